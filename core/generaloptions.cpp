/*
 * Runs the general options dialog as data: m_text holds one box text per entry of rows(), at the
 * same index. shown converts the running Constants into display units (hours, minutes, 0-100
 * volume), and tbxEdit_LostFocus checks and clamps a box when it is left. cmdApply_Click converts
 * each box back into stored units, updates Constants and writes every key to the Constants section
 * one at a time, then writes cfg_dev2 when the chosen output device differs from the loaded one.
 * The constructor fills the boxes; Form_Load refreshes them and lists the devices.
 */
#include "core/generaloptions.h"

#include "core/constants.h"
#include "core/inifile.h"
#include "core/log.h"
#include "core/password.h"
#include "core/paths.h"
#include "core/sysinfo.h"

#include <QFile>

#include <cmath>

namespace {

QString Number(double v)
{
    // Uses twelve significant digits with trailing zeros dropped, so a value such as 1/24 days
    // times 24 shows as "1" and not with rounding noise.
    return QString::number(v, 'g', 12);
}

} // namespace

// Shown whenever a password is stored, so the stored hash never appears in the box.
const QString GeneralOptions::PasswordUnchanged = QStringLiteral("********");

const QList<GeneralOptions::Row>& GeneralOptions::rows()
{
    // Each key appears once, so rowOf finds a single row. The display order here differs from the
    // write order in cmdApply_Click.
    static const QList<Row> list{
        {"Name to use for unknown artists", "", "Unknown"},
        {"Artist not to be repeated within", "hour(s)", "ArtistNoRepeatTime"},
        {"Name to use for ads", "", "Ad"},
        {"Songname not to be repeated within", "song(s)", "SongNoRepeatTime"},
        {"Password", "", "sw"},
        {"Clash item not to be repeated within", "song(s)", "ClashNoRepeatTime"},
        {"Name to use for ID's", "", "Id"},
        {"Song not to be repeated within", "hour(s)", "PathNoRepeatTime"},
        {"Name to use for jingles", "", "Jingle"},
        {"Items in Cue List in Auto Mode", "", "AutoCueSongs"},
        {"Max. songs in History List", "", "HistSongs"},
        {"Cued songs saved at Auto", "", "MaxManSave"},
        {"String to use to indicate talk", "", "Talk"},
        {"Normal fade out time for a song", "seconds", "FadeTime"},
        {"Default Text Speaker", "", "DefTxtSpkr"},
        {"Normal overlap time between songs", "seconds", "OverlapTime"},
        {"Default Song Speaker", "", "DefSongSpkr"},
        {"Random song-picking variation", "minutes", "RandVar"},
        {"Build time for speech", "seconds", "BuildTime"},
        {"Music Volume", "(0-100)", "MusicVolHi"},
        {"Randomized songs min", "day(s) old", "MinRand"},
        {"Randomized songs max", "day(s) old", "MaxRand"},
        {"Dead air below", "dBFS", "DeadAirLevel"},
        {"Dead air after", "seconds", "DeadAirSeconds"},
        {"Target loudness (0 = off)", "LUFS", "TargetLoudness"},
    };
    return list;
}

int GeneralOptions::rowOf(const char* key)
{
    const QList<Row>& r = rows();
    for (int i = 0; i < r.size(); ++i)
        if (qstrcmp(r[i].key, key) == 0)
            return i;
    // A key that is not in rows() gives -1.
    return -1;
}

GeneralOptions::GeneralOptions(Constants& constants, const StationPaths& paths, Log& log)
    : m_c(constants)
    , m_paths(paths)
    , m_log(log)
{
    // Gives m_text exactly one entry per row, which tbxEdit_Change and tbxEdit_LostFocus rely on
    // in their bounds checks.
    for (int i = 0; i < rows().size(); ++i)
        m_text << shown(i);
}

QString GeneralOptions::shown(int row) const
{
    // An out-of-range row yields a Row with a null key, which matches nothing, so the result is an
    // empty text.
    const QByteArray key = rows().value(row).key;
    if (key == "Unknown") return m_c.Unknown;
    // Stored in days, shown in hours: the default 1/24 shows as 1.
    if (key == "ArtistNoRepeatTime") return Number(m_c.ArtistNoRepeatTime * 24);
    if (key == "Ad") return m_c.Ad;
    if (key == "SongNoRepeatTime") return QString::number(m_c.SongNoRepeatTime);
    if (key == "sw") return m_c.sw.isEmpty() ? QString() : PasswordUnchanged;
    if (key == "ClashNoRepeatTime") return QString::number(m_c.ClashNoRepeatTime);
    if (key == "Id") return m_c.Id;
    if (key == "PathNoRepeatTime") return Number(m_c.PathNoRepeatTime * 24);
    if (key == "Jingle") return m_c.Jingle;
    if (key == "AutoCueSongs") return QString::number(m_c.AutoCueSongs);
    if (key == "HistSongs") return QString::number(m_c.HistSongs);
    if (key == "MaxManSave") return QString::number(m_c.MaxManSave);
    if (key == "Talk") return m_c.Talk;
    if (key == "FadeTime") return Number(m_c.FadeTime);
    if (key == "DefTxtSpkr") return m_c.DefTxtSpkr;
    if (key == "OverlapTime") return QString::number(m_c.OverlapTime);
    if (key == "DefSongSpkr") return m_c.DefSongSpkr;
    // Stored in days, shown in minutes: the default 30/1440 shows as 30.
    if (key == "RandVar") return Number(m_c.RandVar * 1440);
    if (key == "BuildTime") return QString::number(m_c.BuildTime);
    // Converts 0..255 to a percentage rounded to two decimals: 255 shows as 100, and 128 as 50.2
    // (50.196 rounded).
    if (key == "MusicVolHi") return Number(std::round(m_c.MusicVolHi * 100.0 / 255 * 100) / 100);
    if (key == "MinRand") return Number(m_c.MinRand);
    if (key == "MaxRand") return Number(m_c.MaxRand);
    if (key == "DeadAirLevel") return Number(m_c.DeadAirLevel);
    if (key == "DeadAirSeconds") return QString::number(m_c.DeadAirSeconds);
    if (key == "TargetLoudness") return Number(m_c.TargetLoudness);
    return QString();
}

void GeneralOptions::backupStep()
{
    const QString file = m_paths.settingsFile();
    const QString backup = m_paths.settingsBackup();
    // If only the backup exists, it restores the settings file. If only the file exists, it
    // creates the backup. If both or neither exist, nothing is copied.
    if (!QFile::exists(file) && QFile::exists(backup))
        QFile::copy(backup, file);
    if (QFile::exists(file) && !QFile::exists(backup))
        QFile::copy(file, backup);
}

void GeneralOptions::Form_Load(const QList<AudioDevice>& devices, bool devicesListed)
{
    backupStep();
    for (int i = 0; i < rows().size(); ++i)
        m_text[i] = shown(i);
    // With the ids cleared, listDevices finds no earlier choice and selects the loaded device.
    m_deviceIds.clear();
    m_device = -1;
    listDevices(devices, devicesListed);
    m_applyEnabled = false;
}

void GeneralOptions::listDevices(const QList<AudioDevice>& devices, bool devicesListed)
{
    // Takes the chosen identifier before the lists are cleared, so the choice can be found again
    // in the new list.
    const QString chosen = m_deviceIds.value(m_device);
    m_deviceLines.clear();
    m_deviceIds.clear();
    m_device = -1;
    m_loadedDevice = -1;
    m_devicesEnabled = devicesListed;
    if (!devicesListed) {
        // With devices disabled, m_device stays -1, so Apply never writes a device.
        m_deviceLines << QStringLiteral("Can't do this");
        return;
    }
    for (const AudioDevice& d : devices) {
        m_deviceLines << d.description;
        m_deviceIds << d.identifier;
        // The first listed device whose Cfg2FromIdentifier result equals the stored cfg_dev2
        // counts as the loaded one; if none matches, this stays -1.
        if (m_loadedDevice < 0 && Cfg2FromIdentifier(d.identifier) == m_c.cfg_dev2)
            m_loadedDevice = int(m_deviceIds.size()) - 1;
    }
    // The operator's choice survives a new listing when its identifier is still present; otherwise
    // the loaded device (possibly -1) is selected.
    m_device = chosen.isEmpty() || !m_deviceIds.contains(chosen) ? m_loadedDevice : int(m_deviceIds.indexOf(chosen));
}

bool GeneralOptions::needsCurrentPassword() const
{
    // True only when a password is stored and the box no longer shows the placeholder, that is, it
    // has been edited or cleared.
    return !m_c.sw.isEmpty() && m_text.value(rowOf("sw")) != PasswordUnchanged;
}

bool GeneralOptions::confirmCurrentPassword(const QString& typed)
{
    if (PasswordMatches(m_c.sw, typed))
        return true;
    // Puts the placeholder back, so a later Apply leaves the stored password alone.
    m_text[rowOf("sw")] = shown(rowOf("sw"));
    return false;
}

void GeneralOptions::Form_Unload()
{
    backupStep();
}

void GeneralOptions::tbxEdit_Change(int row, const QString& text)
{
    if (row < 0 || row >= m_text.size())
        return;
    m_text[row] = text;
    // Any edit enables Apply, even one that types the same text back.
    m_applyEnabled = true;
}

void GeneralOptions::tbxEdit_LostFocus(int row)
{
    if (row < 0 || row >= m_text.size())
        return;
    const QByteArray key = rows()[row].key;
    QString& t = m_text[row];
    // The password box is never checked here; a change to it is guarded by needsCurrentPassword
    // instead.
    if (key == "sw")
        return;
    if (key == "Unknown" || key == "Ad" || key == "Id" || key == "Jingle" || key == "Talk" || key == "DefTxtSpkr"
        || key == "DefSongSpkr") {
        // A name shorter than two characters reverts to the running value, not to what was typed
        // before: with Ad unchanged, "A" becomes "Ad".
        if (t.size() < 2)
            t = shown(row);
        return;
    }
    // An empty target loudness switches the levelling off, as 0 does.
    if (key == "TargetLoudness" && t.trimmed().isEmpty()) {
        t = QStringLiteral("0");
        return;
    }
    const auto v = ParseNumber(t);
    // Text that is not a number reverts to the running value.
    if (!v) {
        t = shown(row);
        return;
    }
    double x = *v;
    auto clamp = [&](double lo, double hi) { x = std::clamp(x, lo, hi); };
    // These three have only a lower bound; any non-negative length is allowed.
    if (key == "ArtistNoRepeatTime" || key == "PathNoRepeatTime" || key == "RandVar") {
        if (x < 0) x = 0;
    } else if (key == "SongNoRepeatTime" || key == "ClashNoRepeatTime") {
        // The bound uses the running HistSongs and AutoCueSongs, not their boxes: with the
        // defaults 20 and 4, a typed 30 becomes 24.
        clamp(0, m_c.HistSongs + m_c.AutoCueSongs);
    } else if (key == "AutoCueSongs") {
        clamp(1, 20);
    } else if (key == "HistSongs") {
        clamp(1, 40);
    } else if (key == "MaxManSave") {
        clamp(0, 32000);
    } else if (key == "FadeTime" || key == "OverlapTime") {
        clamp(1, 20);
    } else if (key == "BuildTime") {
        clamp(10, 120);
    } else if (key == "MusicVolHi") {
        // Rounded before clamping, using the default rounding mode, which rounds halves to even:
        // 50.5 becomes 50.
        x = std::nearbyint(x);
        clamp(0, 100);
    } else if (key == "MinRand" || key == "MaxRand") {
        if (x < 0) x = 0;
    } else if (key == "DeadAirLevel") {
        clamp(-90, -10);
    } else if (key == "DeadAirSeconds") {
        x = std::nearbyint(x);
        clamp(2, 120);
    } else if (key == "TargetLoudness") {
        clamp(-40, 0);
    }
    // The text is rewritten only when clamping or rounding changed the value, so an accepted " 5 "
    // keeps its blanks until Apply trims them.
    if (x != *v)
        t = Number(x);
    // The two ends of the random range move together.
    const int minRow = rowOf("MinRand");
    const int maxRow = rowOf("MaxRand");
    if (key == "MinRand") {
        const auto max = ParseNumber(m_text[maxRow]);
        // Raising the minimum above the maximum copies the checked text into the maximum box: a
        // minimum of 12 with a maximum of 10 leaves both at 12.
        if (max && x > *max)
            m_text[maxRow] = t;
    } else if (key == "MaxRand") {
        const auto min = ParseNumber(m_text[minRow]);
        // Lowering the maximum below the minimum likewise pulls the minimum down to it.
        if (min && x < *min)
            m_text[minRow] = t;
    }
}

void GeneralOptions::comDevOut_Click(int index)
{
    if (!m_devicesEnabled || index < 0 || index >= m_deviceIds.size())
        return;
    // Apply is enabled only when the choice really changes.
    if (index != m_device)
        m_applyEnabled = true;
    m_device = index;
}

void GeneralOptions::cmdApply_Click(const std::function<void()>& restartSecondPlayer)
{
    // Every key is written with its own IniWrite call, in this order.
    static const char* const order[] = {"Unknown", "ArtistNoRepeatTime", "Ad", "MaxManSave", "SongNoRepeatTime",
                                        "ClashNoRepeatTime", "Id", "PathNoRepeatTime", "RandVar", "sw",
                                        "AutoCueSongs", "Jingle", "HistSongs", "Talk", "FadeTime", "DefTxtSpkr",
                                        "OverlapTime", "DefSongSpkr", "BuildTime", "MusicVolHi", "MinRand", "MaxRand",
                                        "DeadAirLevel", "DeadAirSeconds", "TargetLoudness"};
    const QString file = m_paths.settingsFile();
    const QString section = QStringLiteral("Constants");
    for (const char* key : order) {
        const int row = rowOf(key);
        // Names and numbers are taken trimmed, but the untrimmed box text is what gets written,
        // except for the password and the volume.
        const QString t = m_text[row].trimmed();
        const QByteArray k = key;
        // A box that is not a number counts as 0.
        const double v = ParseNumber(t).value_or(0);
        // Counts are rounded and held within qint16: 40000 becomes 32767.
        auto count = [&] { return qint16(std::clamp(std::lround(v), -32768L, 32767L)); };
        QString written = m_text[row];
        // Conversions back to stored units: hours are divided by 24 and minutes by 1440, the
        // reverse of shown.
        if (k == "Unknown") m_c.Unknown = t;
        else if (k == "ArtistNoRepeatTime") m_c.ArtistNoRepeatTime = v / 24;
        else if (k == "Ad") m_c.Ad = t;
        else if (k == "MaxManSave") m_c.MaxManSave = count();
        else if (k == "SongNoRepeatTime") m_c.SongNoRepeatTime = count();
        else if (k == "ClashNoRepeatTime") m_c.ClashNoRepeatTime = count();
        else if (k == "Id") m_c.Id = t;
        else if (k == "PathNoRepeatTime") m_c.PathNoRepeatTime = v / 24;
        else if (k == "RandVar") m_c.RandVar = v / 1440;
        else if (k == "sw") {
            // The password is kept as its salted hash, never in the clear.
            if (m_text[row] == PasswordUnchanged)
                continue;
            // An emptied box removes the password. The placeholder case was skipped above, so
            // neither Constants nor the file change.
            m_c.sw = m_text[row].isEmpty() ? QString() : PasswordHash(m_text[row]);
            written = m_c.sw;
        } else if (k == "AutoCueSongs") m_c.AutoCueSongs = count();
        else if (k == "Jingle") m_c.Jingle = t;
        else if (k == "HistSongs") m_c.HistSongs = count();
        else if (k == "Talk") m_c.Talk = t;
        else if (k == "FadeTime") m_c.FadeTime = float(v);
        else if (k == "DefTxtSpkr") m_c.DefTxtSpkr = t;
        else if (k == "OverlapTime") m_c.OverlapTime = qint32(std::lround(v));
        else if (k == "DefSongSpkr") m_c.DefSongSpkr = t;
        else if (k == "BuildTime") m_c.BuildTime = qint32(std::lround(v));
        else if (k == "MusicVolHi") {
            // 0-100 to 0-255, half to even: 50 is 127.5, written 128.
            m_c.MusicVolHi = qint32(std::nearbyint(v * 255 / 100));
            // The file receives the 0..255 value, not the percentage typed in the box.
            written = QString::number(m_c.MusicVolHi);
        } else if (k == "MinRand") m_c.MinRand = v;
        else if (k == "MaxRand") m_c.MaxRand = v;
        else if (k == "DeadAirLevel") m_c.DeadAirLevel = v;
        else if (k == "DeadAirSeconds") m_c.DeadAirSeconds = qint32(std::lround(v));
        else if (k == "TargetLoudness") m_c.TargetLoudness = t.isEmpty() ? 0 : v;
        // A failed write is logged by IniWrite, and the loop goes on with the next key.
        IniWrite(file, section, QString::fromLatin1(key), written, m_log);
    }
    // The device is written only when it differs from the loaded one. Updating m_loadedDevice
    // keeps a second Apply from writing and restarting again.
    if (m_device >= 0 && m_device < m_deviceIds.size() && m_device != m_loadedDevice) {
        m_c.cfg_dev2 = Cfg2FromIdentifier(m_deviceIds[m_device]);
        IniWrite(file, section, QStringLiteral("cfg_dev2"), m_c.cfg_dev2, m_log);
        m_loadedDevice = m_device;
        if (restartSecondPlayer)
            restartSecondPlayer();
    }
    // Disabling Apply here means a later OK writes nothing until another edit or device choice.
    m_applyEnabled = false;
}

void GeneralOptions::cmdOK_Click(const std::function<void()>& restartSecondPlayer)
{
    // OK writes only when something has changed since the dialog opened or since the last Apply.
    if (m_applyEnabled)
        cmdApply_Click(restartSecondPlayer);
}
