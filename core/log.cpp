#include "core/log.h"

#include "core/clock.h"
#include "core/inifile.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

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
    if (!QFileInfo::exists(m_folder))
        QDir().mkpath(m_folder);

    const QDateTime now = m_clock.now();
    const QString path = fileFor(level);
    QFile file(path);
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
    log.setLastFileError(open ? 70 : 0);
    return open;
}

bool FileHeldOpen(const QString& path, bool evenDeleted)
{
    struct stat target {};
    const bool exists = ::stat(QFile::encodeName(path).constData(), &target) == 0;
    if (!exists && !evenDeleted)
        return false;
    // A deleted file still held open shows in /proc as its old path with
    // " (deleted)" after it, the folder's links resolved.
    const QFileInfo info(path);
    const QByteArray deleted = QFile::encodeName(QDir(info.absolutePath()).canonicalPath() + QLatin1Char('/')
                                                 + info.fileName() + QStringLiteral(" (deleted)"));
    // Every open descriptor of every process we may look at is a link under
    // /proc/<pid>/fd; stat() follows it to the file it names.
    QDirIterator procs(QStringLiteral("/proc"), QDir::Dirs | QDir::NoDotAndDotDot);
    while (procs.hasNext()) {
        const QString pidDir = procs.next();
        bool isPid = false;
        procs.fileName().toLongLong(&isPid);
        if (!isPid)
            continue;
        QDirIterator fds(pidDir + QStringLiteral("/fd"), QDir::AllEntries | QDir::System
                                                             | QDir::NoDotAndDotDot);
        while (fds.hasNext()) {
            const QByteArray fd = QFile::encodeName(fds.next());
            struct stat st {};
            if (exists && ::stat(fd.constData(), &st) == 0 && st.st_dev == target.st_dev
                && st.st_ino == target.st_ino)
                return true;
            if (evenDeleted) {
                char link[4096];
                const ssize_t n = ::readlink(fd.constData(), link, sizeof link);
                if (n > 0 && QByteArrayView(link, n) == deleted)
                    return true;
            }
        }
    }
    return false;
}

void mnuLog_Click(Log& log, const QString& settingsFile)
{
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
