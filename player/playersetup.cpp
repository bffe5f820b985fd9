/*
 * Finds the mpv program, builds each instance's command line and starts the instances as detached
 * processes, then polls them until each reports a version. WinampLoad launches the instances that
 * are not playing and records them in m_starting with a clock; instancesReady (or
 * waitForInstances) must then be called to check their versions and apply the 10-second limit.
 * launch first ends whatever still holds the instance's socket. fatal clears the saved player
 * folder and closes idle instances. PlayerLengthProbe drives the second player to read file
 * lengths.
 */
#include "player/playersetup.h"

#include "core/constants.h"
#include "core/inifile.h"
#include "core/log.h"
#include "core/paths.h"
#include "core/prompter.h"
#include "player/outputlevel.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QCoreApplication>

#include <csignal>
#include <unistd.h>

QString PlayerExtensionList()
{
    QStringList list{"mp3", "cda", "wav", "aac", "ogg", "m4a", "wma", "flac", "opus",
                     "mp2", "mp1", "aiff", "ape", "wv", "mka"};
    static const QStringList notAudio{"mpg", "mpeg", "m2v", "avi", "flv", "nsv", "swf", "wmv",
                                      "asf", "ogm", "m3u", "m3u8", "pls", "b4s", "wpl", "asx"};
    for (const QString& e : notAudio)
        list.removeAll(e);
    // Each prepend puts its type first, so walking wma..mp3 leaves mp3, cda, wav, aac, ogg, m4a,
    // wma at the head in that order; removing first keeps each type listed once.
    for (const char* first : {"wma", "m4a", "ogg", "aac", "wav", "cda", "mp3"}) {
        list.removeAll(QLatin1String(first));
        list.prepend(QLatin1String(first));
    }
    // The first pass cuts the trailing ";*."; later passes drop the last pattern while the text is
    // over 259 characters and still holds a ';', e.g. "*.mp3;*.cda;*." becomes "*.mp3;*.cda".
    QString patterns = QStringLiteral("*.") + list.join(QStringLiteral(";*.")) + QStringLiteral(";*.");
    do
        patterns.truncate(patterns.lastIndexOf(QLatin1Char(';')));
    while (patterns.size() > 259 && patterns.contains(QLatin1Char(';')));
    return patterns;
}

bool AudioOutputPresent(const QString& asoundCards, const QString& runtimeDir, const QString& pulseServer)
{
    QFile cards(asoundCards);
    if (cards.open(QIODevice::ReadOnly)) {
        const QByteArray text = cards.readAll();
        // An empty cards file, or one saying "no soundcards", counts as no card; a missing file
        // falls through to the socket checks.
        if (!text.trimmed().isEmpty() && !text.contains("no soundcards"))
            return true;
    }
    QString server = pulseServer.trimmed();
    // "unix:/run/pulse/native" becomes "/run/pulse/native"; a value that then does not start with
    // '/', such as a host name, is not counted.
    if (server.startsWith(QLatin1String("unix:")))
        server.remove(0, 5);
    if (server.startsWith(QLatin1Char('/')) && QFileInfo::exists(server))
        return true;
    if (runtimeDir.isEmpty())
        return false;
    return QFileInfo::exists(runtimeDir + QStringLiteral("/pulse/native"))
           || QFileInfo::exists(runtimeDir + QStringLiteral("/pipewire-0"));
}

QString PlayerSocketFolder(const StationPaths& paths)
{
    const QString run = paths.file(QStringLiteral("run"));
    // A Unix socket path on Linux holds at most 107 bytes plus the terminating zero, so a deeper
    // station folder would leave mpv unable to create its socket.
    if (QFile::encodeName(run + QStringLiteral("/wa1.sock")).size() <= 107)
        return run;
    QString base = QString::fromLocal8Bit(qgetenv("XDG_RUNTIME_DIR"));
    if (base.isEmpty())
        base = QDir::tempPath();
    // The first 16 hex digits of the SHA-1 of the station folder give each station folder its own
    // subfolder, short enough to keep socket paths under the limit.
    const QByteArray id = QCryptographicHash::hash(paths.folder().toUtf8(), QCryptographicHash::Sha1)
                              .toHex()
                              .left(16);
    return base + QStringLiteral("/merrowin-") + QString::fromLatin1(id);
}

PlayerSetup::PlayerSetup(const StationPaths& paths, Log& log, Constants& constants,
                         const QList<AudioDevice>& devices, MpvPlayers& players, PlayerTable& table,
                         Prompter* prompter, std::function<void(int ms)> sleepMs)
    : m_paths(paths)
    , m_log(log)
    , m_constants(constants)
    , m_devices(devices)
    , m_players(players)
    , m_table(table)
    , m_prompter(prompter)
    , m_sleepMs(std::move(sleepMs))
{
}

// Logs the message, shows it when a prompter is set, clears WinampPath so the next start searches
// again, and closes idle instances; returning false lets callers write "return fatal(...)".
bool PlayerSetup::fatal(const QString& message)
{
    m_log.LogWarning(message);
    if (m_prompter)
        m_prompter->MsgBox(message);
    IniWrite(m_paths.settingsFile(), QStringLiteral("Winamp"), QStringLiteral("WinampPath"),
             QString(), m_log);
    WinampUnLoad(false);
    return false;
}

namespace {

// A program the station may run: an executable regular file that only its
// owner (root or this user) may change, in a folder likewise.
bool TrustedProgram(const QString& path)
{
    const QFileInfo f(path);
    if (!f.isFile() || !f.isExecutable())
        return false;
    auto safe = [](const QFileInfo& i) {
        const uint owner = i.ownerId();
        const bool ownOrRoot = owner == 0 || owner == uint(::getuid());
        return ownOrRoot && !(i.permissions() & (QFile::WriteGroup | QFile::WriteOther));
    };
    // Both the symlink-resolved file and its folder must pass, so a link is judged by its target.
    return safe(QFileInfo(f.canonicalFilePath())) && safe(QFileInfo(QFileInfo(f.canonicalFilePath()).absolutePath()));
}

} // namespace

// Order: the WinampPath setting, then PATH, then m_searchFolders; a folder counts only when its
// mpv passes TrustedProgram. A folder found by search is saved to WinampPath, so the next call
// succeeds at the first step. Returns false without running fatal.
bool PlayerSetup::locatePlayer()
{
    const QString settings = m_paths.settingsFile();
    const QString folder = IniRead(settings, QStringLiteral("Winamp"), QStringLiteral("WinampPath"));
    auto playerIn = [](const QString& dir) { return !dir.isEmpty() && TrustedProgram(dir + QStringLiteral("/mpv")); };
    if (playerIn(folder)) {
        m_program = folder + QStringLiteral("/mpv");
        m_log.LogWarning(QStringLiteral("Player program: ") + m_program);
        return true;
    }
    m_log.LogWarning(QStringLiteral("Something wrong with WinampPath; it's not ")
                     + (folder.isEmpty() ? QStringLiteral("set") : folder));
    QString found;
    m_log.LogWarning(QStringLiteral("Looking now in: PATH"));
    const QString onPath = QStandardPaths::findExecutable(QStringLiteral("mpv"));
    if (!onPath.isEmpty()) {
        found = QFileInfo(onPath).absolutePath();
        m_log.LogWarning(QStringLiteral("Found ") + found);
    }
    // The loop stops once the folder found so far passes; otherwise a later passing folder
    // replaces a PATH folder that failed the checks.
    for (const QString& dir : m_searchFolders) {
        if (!found.isEmpty() && playerIn(found))
            break;
        m_log.LogWarning(QStringLiteral("Also bad. Now trying: ") + dir);
        if (playerIn(dir))
            found = dir;
    }
    if (found.isEmpty() || !playerIn(found))
        return false;
    m_log.LogWarning(QStringLiteral("Found ") + found + QStringLiteral(". Seems OK!"));
    IniWrite(settings, QStringLiteral("Winamp"), QStringLiteral("WinampPath"), found, m_log);
    m_program = found + QStringLiteral("/mpv");
    m_log.LogWarning(QStringLiteral("Player program: ") + m_program);
    return true;
}

QStringList PlayerSetup::arguments(int instance) const
{
    const QString cls = m_table.cls(instance);
    // Instance 4 starts at the second player's music volume, the others at MusicVolHi, converted
    // from 0..255 to mpv's 0..100 and written with one decimal.
    const int volume = instance == 4 ? m_constants.MusicVolP2 : m_constants.MusicVolHi;
    // What a file may make the player do is limited to playing it: no
    // playlists or references followed, no scripts, no network.
    QStringList args{QStringLiteral("--idle=yes"), QStringLiteral("--no-video"),
                     QStringLiteral("--no-config"), QStringLiteral("--no-terminal"),
                     QStringLiteral("--access-references=no"), QStringLiteral("--ytdl=no"),
                     QStringLiteral("--load-scripts=no"), QStringLiteral("--load-auto-profiles=no"),
                     QStringLiteral("--load-stats-overlay=no"), QStringLiteral("--load-osd-console=no"),
                     QStringLiteral("--demuxer-lavf-o=protocol_whitelist=[file]"),
                     QStringLiteral("--input-ipc-server=") + m_players.socketPath(cls),
                     QStringLiteral("--volume=") + QString::number(MpvProtocol::Volume(volume), 'f', 1)};
    // The main and identification players measure what they send, so the
    // station hears dead air that they would not report.
    if (instance <= 3)
        args << LevelFilterArgument();
    // m_audioOverride, when set, replaces the device check; without output every instance gets the
    // null audio output so it can still be started and driven.
    const bool audio = m_audioOverride.value_or(AudioOutputPresent());
    if (!audio) {
        args << QStringLiteral("--ao=null");
    } else if (instance == 4) {
        for (const AudioDevice& d : m_devices)
            if (d.identifier != QString(32, QLatin1Char('0'))
                && Cfg2FromIdentifier(d.identifier) == m_constants.cfg_dev2)
                args << QStringLiteral("--audio-device=") + d.name;
    }
    return args;
}

// Closes idle instances before launching, so each instance not playing is started fresh; a playing
// one is skipped and never version-checked. With onlyLast only instance 4 is considered. Does not
// wait; the clock started here bounds instancesReady.
bool PlayerSetup::WinampLoad(bool onlyLast)
{
    m_table.WaClass = {QStringLiteral("wa1"), QStringLiteral("wa2"), QStringLiteral("wa3"),
                       QStringLiteral("wa4")};
    m_constants.cfg_dev2 = IniRead(m_paths.settingsFile(), QStringLiteral("Constants"),
                                   QStringLiteral("cfg_dev2"), QString(34, QLatin1Char('0')));
    if (!locatePlayer())
        return fatal(QStringLiteral("mpv MUST be installed for this application to run."));
    WinampUnLoad(onlyLast);
    m_extensions = PlayerExtensionList();
    QDir().mkpath(QFileInfo(m_players.socketPath(QStringLiteral("wa1"))).absolutePath());
    const bool audio = m_audioOverride.value_or(AudioOutputPresent());
    // m_silentWarned keeps this warning to one per PlayerSetup, however often WinampLoad runs.
    if (!audio && !m_silentWarned) {
        m_log.LogWarning(QStringLiteral("No audio output device found; players run silent."));
        m_silentWarned = true;
    }
    m_starting.clear();
    m_startClock.start();
    for (int i = 1; i <= 4; ++i) {
        if ((onlyLast && i != 4) || m_players.WaIsPlaying(m_table.cls(i)) == 1)
            continue;
        if (!launch(i))
            return fatal(QStringLiteral("Could not detect mpv running!"));
        m_starting << i;
    }
    return true;
}

// Walks m_starting from the end so removeAt does not skip an entry; a version of 0 means no answer
// yet. With an invalid clock (WinampLoad never ran) the limit never expires.
int PlayerSetup::instancesReady()
{
    for (int k = int(m_starting.size()) - 1; k >= 0; --k) {
        const int i = m_starting[k];
        const int version = m_players.WaGetVersion(m_table.cls(i));
        if (version == 0)
            continue;
        checkVersion(i, version);
        m_starting.removeAt(k);
    }
    if (m_starting.isEmpty())
        return 1;
    if (m_startClock.isValid() && m_startClock.elapsed() > 10000) {
        m_starting.clear();
        fatal(QStringLiteral("Could not detect mpv running!"));
        return -1;
    }
    return 0;
}

int PlayerSetup::waitForInstances(int timeoutMs)
{
    // Returns 0 if the deadline passes first; the default 15 s outlasts the 10-second limit, so it
    // normally ends with 1 or -1.
    QDeadlineTimer deadline(timeoutMs);
    int ready;
    while ((ready = instancesReady()) == 0 && !deadline.hasExpired())
        m_sleepMs(50);
    return ready;
}

void PlayerSetup::checkVersion(int i, int version)
{
    // Logged in hex, as VersionNumber builds it: 0x2301 appears as 2301. An old version only warns
    // and sets tooOld.
    m_log.LogWarning(QStringLiteral("mpv Version: ") + QString::number(version, 16).toUpper());
    if (version < MinimumVersion) {
        m_tooOld = true;
        m_log.LogWarning(QStringLiteral("You are running version ") + QString::number(version, 16).toUpper()
                         + QStringLiteral(" of mpv. You should upgrade to version ")
                         + QString::number(MinimumVersion, 16).toUpper()
                         + QStringLiteral(" or better. Results may be unpredictable."));
    }
    m_players.WaClearList(m_table.cls(i));
}

void PlayerSetup::endInstance(int i)
{
    // Whatever holds the socket (a hung instance, or one whose socket we
    // lost) is ended by its process id, checked to be a player of this
    // socket, so two never play at once.
    const QString cls = m_table.cls(i);
    const QString socket = m_players.socketPath(cls);
    const QByteArray needle = socket.toUtf8();
    // Checks both the id the connection reports and the one this object launched; ids of 0 or
    // below, and this process's own, are skipped.
    for (const qint64 pid : {m_players.instancePid(cls), m_launched[i]}) {
        if (pid <= 0 || pid == QCoreApplication::applicationPid())
            continue;
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
        // Process ids can be reused, so only a process whose command line contains this socket's
        // path is killed.
        if (cmdline.open(QIODevice::ReadOnly) && cmdline.readAll().contains(needle)) {
            ::kill(pid_t(pid), SIGKILL);
            m_log.LogWarning(QStringLiteral("Player ") + cls + QStringLiteral(" (process %1) ended").arg(pid));
        }
    }
    // Dropping the connection and removing the file lets the new instance create its socket at the
    // same path.
    m_players.dropConnection(cls);
    QFile::remove(socket);
}

bool PlayerSetup::launch(int i)
{
    // m_program stays empty until locatePlayer succeeds, so a startInstance before WinampLoad
    // searches here.
    if (m_program.isEmpty() && !locatePlayer())
        return false;
    endInstance(i);
    // Detached: the players outlive the station, so music goes on through a
    // restart.
    qint64 pid = 0;
    QProcess p;
    p.setProgram(m_program);
    p.setArguments(arguments(i));
    p.setStandardInputFile(QProcess::nullDevice());
    p.setStandardOutputFile(QProcess::nullDevice());
    p.setStandardErrorFile(QProcess::nullDevice());
    if (!p.startDetached(&pid)) {
        m_log.LogWarning(QStringLiteral("Error starting wa") + QString::number(i));
        if (m_prompter)
            m_prompter->MsgBox(QStringLiteral("Error starting wa") + QString::number(i));
        return false;
    }
    // Kept so endInstance can end this process even when the connection knows no id for it.
    m_launched[i] = pid;
    return true;
}

void PlayerSetup::recreateLostSockets()
{
    for (int i = 1; i <= 4; ++i) {
        const QString cls = m_table.cls(i);
        // An instance still in m_starting may not have made its socket yet, so it is not counted
        // as lost.
        if (QFileInfo::exists(m_players.socketPath(cls)) || m_starting.contains(i))
            continue;
        // Still reached through the connection made before the socket went?
        const int status = m_players.WaIsPlaying(cls);
        if (status == 1 || status == 3 || status == -1)
            continue; // playing: later; gone: the watchdog starts it
        m_log.LogWarning(QStringLiteral("Player ") + cls + QStringLiteral(" lost its socket; starting it again"));
        // Closing through the old connection stops the idle instance; launch then also ends by
        // process id whatever still holds the path.
        m_players.WaClose(cls);
        launch(i);
    }
}

// Unlike WinampLoad, the instance is not added to m_starting, so instancesReady neither waits for
// it nor checks its version.
bool PlayerSetup::startInstance(int i)
{
    // The tick sees it answer (or not) on its next looks.
    return launch(i);
}

void PlayerSetup::WinampUnLoad(bool onlyLast)
{
    // Paused (3) and idle (0) instances are closed; absent ones (-1) have nothing to close.
    for (int i = onlyLast ? 4 : 1; i <= 4; ++i) {
        const QString cls = m_table.cls(i);
        const int status = m_players.WaIsPlaying(cls);
        // A playing instance goes on: music continues through a restart.
        if (status != 1 && status != -1)
            m_players.WaClose(cls);
    }
}

PlayerLengthProbe::PlayerLengthProbe(PlayerLink& players, PlayerTable& table,
                                     const Constants& constants, std::function<void(int ms)> sleepMs)
    : m_players(players)
    , m_table(table)
    , m_constants(constants)
    , m_sleepMs(std::move(sleepMs))
{
}

// Blocks: up to 101 polls 100 ms apart, about 10 s, for a length above 0, returned in whole
// seconds, or -1 if none came. Afterwards the volume is set to MusicVolP2, not to its value before
// the call.
int PlayerLengthProbe::measureLength(const QString& path)
{
    const QString cls = m_table.Plyr2Class;
    m_players.WaClearList(cls);
    m_players.WaAddFile(path, cls);
    m_table.NowPlayingFile[4] = path;
    // mpv reads a file's length once it opens it: play it, unheard.
    m_players.WaSetVolume(0, cls);
    m_players.WaPlay(cls, false);
    int length = -1;
    for (int waited = 0; waited <= 10000; waited += 100) {
        const int l = m_players.WaGetLength(cls);
        if (l > 0) {
            length = l;
            break;
        }
        m_sleepMs(100);
    }
    m_players.WaStop(cls, false);
    m_players.WaSetVolume(m_constants.MusicVolP2, cls);
    return length;
}

int PlayerLengthProbe::isPlaying(int player)
{
    return m_players.WaIsPlaying(m_table.cls(player));
}

QString PlayerLengthProbe::nowPlayingFile(int player)
{
    // Indices outside 1..4 give an empty name instead of reading past the array.
    return player >= 1 && player <= 4 ? m_table.NowPlayingFile[player] : QString();
}
