/*
 * Appends timestamped lines to one file per level and day, and tells whether files are held open
 * by reading the descriptor links each process shows under /proc. LogWrite hands every line to the
 * mirror first. Then, when logging is enabled, it opens the file in append mode, adds a header to
 * a new file and closes it again. The open-file checks build one HeldFile per path and walk
 * /proc/<pid>/fd of each process, stopping once every file is marked.
 */
#include "core/log.h"

#include "core/clock.h"
#include "core/inifile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

Log::Log(const Clock& clock, const QString& stationFolder)
    : m_clock(clock)
    , m_folder(stationFolder + QStringLiteral("/log"))
{
}

void Log::setVersionTexts(const QString& programVersion, const QString& systemVersion)
{
    m_programVersion = programVersion;
    m_systemVersion = systemVersion;
}

QString Log::fileFor(const QString& level) const
{
    // The ad level is named by an operator setting: keep it a plain file name.
    QString name = level;
    // Slashes and NUL are replaced so a level such as ads/night stays one file,
    // ads_night_<day>.log, inside the log folder.
    name.replace(QLatin1Char('/'), QLatin1Char('_'));
    name.replace(QChar(0), QLatin1Char('_'));
    return m_folder + QLatin1Char('/') + name + QLatin1Char('_')
           + m_clock.now().toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(".log");
}

void Log::LogWrite(const QString& text, const QString& level)
{
    if (m_mirror)
        m_mirror(level, text);
    if (!m_enabled)
        return;
    // The folder is created on demand. If that fails, the open below fails and the line is lost
    // like any other.
    if (!QFileInfo::exists(m_folder))
        QDir().mkpath(m_folder);

    const QDateTime now = m_clock.now();
    const QString path = fileFor(level);
    QFile file(path);
    // This is checked before opening, since opening in append mode creates the file.
    const bool isNew = !file.exists();
    QString out;
    if (isNew) {
        out += QStringLiteral(" \tMerrowin Version: ") + m_programVersion + QStringLiteral("\r\n");
        out += QStringLiteral(" \t") + m_systemVersion + QStringLiteral("\r\n");
        out += QStringLiteral(" \t \r\n");
    }
    out += DateTimeText(now) + QStringLiteral(" \t") + text + QStringLiteral("\r\n");
    const QByteArray bytes = out.toUtf8();
    const bool written = file.open(QIODevice::WriteOnly | QIODevice::Append) && file.write(bytes) == bytes.size()
                         && file.flush();
    // Only warning lines are echoed. LogWarning also writes the same text at the log level, and a
    // failure there stays silent.
    if (!written && level == QLatin1String("warning"))
        std::fprintf(stderr, "%s (not logged: %s)\n", qPrintable(DateTimeText(now) + QLatin1Char(' ') + text),
                     qPrintable(file.errorString()));
}

void Log::LogTiming(const QString& text)
{
    LogWrite(text, QStringLiteral("log"));
    LogWrite(text, QStringLiteral("timing"));
}

void Log::LogWarning(const QString& text)
{
    LogWrite(text, QStringLiteral("log"));
    LogWrite(text, QStringLiteral("warning"));
}

bool IsFileOpen(const QString& path, Log& log)
{
    const bool open = FileHeldOpen(path);
    // Records 70 when the file is held and 0 otherwise, for callers reading lastFileError().
    log.setLastFileError(open ? 70 : 0);
    return open;
}

namespace {

// A file looked for among open descriptors: by device and inode while it
// exists; a deleted file still held open shows in /proc as its old path with
// " (deleted)" after it, the folder's links resolved.
struct HeldFile
{
    bool exists = false;
    struct stat st {};
    QByteArray deletedLink; // empty: a deleted file does not count
};

HeldFile LookFor(const QString& path, bool evenDeleted)
{
    HeldFile f;
    // stat() follows links, so a path through a symbolic link matches descriptors of its target.
    f.exists = ::stat(QFile::encodeName(path).constData(), &f.st) == 0;
    if (evenDeleted) {
        const QFileInfo info(path);
        // The folder is resolved because the link text of a deleted file names the real folder,
        // with its links resolved.
        f.deletedLink = QFile::encodeName(QDir(info.absolutePath()).canonicalPath() + QLatin1Char('/')
                                          + info.fileName() + QStringLiteral(" (deleted)"));
    }
    return f;
}

// Marks in `held` every file one of the process's open descriptors names
// (procDir is its /proc folder): each descriptor is a link under fd/, and
// stat() follows it to the file it names. Says whether all are marked.
bool LookInProcess(const QByteArray& procDir, const std::vector<HeldFile>& files, std::vector<bool>& held)
{
    DIR* fds = ::opendir((procDir + "/fd").constData());
    if (!fds)
        return false; // gone, or not ours to look at
    const int dir = ::dirfd(fds);
    while (const dirent* d = ::readdir(fds)) {
        // Skips the . and .. entries of fd/.
        if (d->d_name[0] == '.')
            continue;
        struct stat st {};
        // With flags 0, fstatat follows the descriptor's link, giving the device and inode of the
        // open file itself.
        const bool named = ::fstatat(dir, d->d_name, &st, 0) == 0;
        QByteArray link;
        bool linkRead = false;
        for (size_t i = 0; i < files.size(); ++i) {
            const HeldFile& f = files[i];
            if (held[i])
                continue;
            if (f.exists && named && st.st_dev == f.st.st_dev && st.st_ino == f.st.st_ino) {
                held[i] = true;
            } else if (!f.deletedLink.isEmpty()) {
                // The link text is read at most once per descriptor, and only when some file still
                // needs the deleted-name check. A failed read leaves an empty text, which never
                // equals a non-empty deletedLink.
                if (!linkRead) {
                    char text[4096];
                    const ssize_t n = ::readlinkat(dir, d->d_name, text, sizeof text);
                    link = n > 0 ? QByteArray(text, n) : QByteArray();
                    linkRead = true;
                }
                held[i] = link == f.deletedLink;
            }
        }
    }
    ::closedir(fds);
    return std::all_of(held.begin(), held.end(), [](bool b) { return b; });
}

// Looks through every process we may look at, stopping once all are found.
std::vector<bool> LookEverywhere(const std::vector<HeldFile>& files)
{
    std::vector<bool> held(files.size(), false);
    DIR* procs = ::opendir("/proc");
    if (!procs)
        return held;
    while (const dirent* d = ::readdir(procs)) {
        const char* c = d->d_name;
        // Only names made wholly of digits are process folders; names such as self are skipped.
        while (*c >= '0' && *c <= '9')
            ++c;
        if (c == d->d_name || *c)
            continue; // not a process
        if (LookInProcess(QByteArray("/proc/") + d->d_name, files, held))
            break;
    }
    ::closedir(procs);
    return held;
}

} // namespace

bool FileHeldOpen(const QString& path, bool evenDeleted)
{
    const HeldFile f = LookFor(path, evenDeleted);
    // A missing file with no deleted-name check cannot be held, so the scan is skipped. With
    // evenDeleted the scan runs even when the file is missing.
    if (!f.exists && !evenDeleted)
        return false;
    return LookEverywhere({f}).front();
}

QList<bool> FilesHeldOpen(const QStringList& paths)
{
    std::vector<HeldFile> files;
    bool any = false;
    for (const QString& p : paths) {
        files.push_back(LookFor(p, false));
        any = any || files.back().exists;
    }
    QList<bool> result(paths.size(), false);
    // No path exists, so none can be held and the scan is skipped. Missing paths carry no deleted
    // name, so they stay false either way.
    if (!any)
        return result;
    const std::vector<bool> held = LookEverywhere(files);
    for (qsizetype i = 0; i < paths.size(); ++i)
        result[i] = held[size_t(i)];
    return result;
}

bool FileHeldOpenBy(const QString& path, const QList<qint64>& processes)
{
    const std::vector<HeldFile> files{LookFor(path, false)};
    if (!files.front().exists)
        return false;
    // One held flag is shared across the calls. The own process is checked first, then each listed
    // pid above zero, stopping at the first process that holds the file.
    std::vector<bool> held{false};
    if (LookInProcess("/proc/self", files, held))
        return true;
    for (qint64 pid : processes)
        if (pid > 0 && LookInProcess("/proc/" + QByteArray::number(pid), files, held))
            return true;
    return false;
}

void mnuLog_Click(Log& log, const QString& settingsFile)
{
    // The off message is logged while logging is still on, and the on message after it is switched
    // on, so both reach the files.
    if (log.enabled())
        log.LogWarning(QStringLiteral("Turn off log"));
    log.setEnabled(!log.enabled());
    if (log.enabled()) {
        log.LogWarning(QStringLiteral("Turn on log"));
        IniWrite(settingsFile, QStringLiteral("Constants"), QStringLiteral("ProdLog"),
                 QStringLiteral("1"), log);
    } else {
        IniWrite(settingsFile, QStringLiteral("Constants"), QStringLiteral("ProdLog"),
                 std::nullopt, log);
    }
}
