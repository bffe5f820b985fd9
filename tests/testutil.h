#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>

#include <csignal>
#include <sys/resource.h>

namespace testutil {

inline void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        qFatal("cannot write %s", qPrintable(path));
    f.write(bytes);
}

inline QByteArray readFile(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray();
    return f.readAll();
}

// Lines joined with CR LF, each line ended.
inline QByteArray crlf(const QStringList& lines)
{
    QByteArray out;
    for (const QString& l : lines)
        out += l.toUtf8() + "\r\n";
    return out;
}

inline QStringList logLines(const QString& path)
{
    return QString::fromUtf8(readFile(path)).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
}

// The texts of a log file's timed lines (what follows "yyyy-mm-dd hh:nn:ss " TAB).
inline QStringList logTexts(const QString& path)
{
    QStringList texts;
    for (const QString& l : logLines(path))
        if (l.size() > 20 && l.at(20) == QLatin1Char('\t'))
            texts << l.mid(21);
    return texts;
}

// A stand-in for espeak-ng that hangs: it lists the voices en-gb and en-us,
// and a rendering starts a helper that keeps the WAV file open, then never
// ends itself. The helpers' process ids are appended to `pidFile`; every
// process of it ends after `seconds` in any case. Returns the program's path.
inline QString writeHangingEspeak(const QString& folder, const QString& pidFile, int seconds)
{
    const QString path = folder + QStringLiteral("/espeak-ng");
    writeFile(path, QStringLiteral(
        "#!/bin/sh\n"
        "if [ \"$1\" = --voices ]; then\n"
        "  echo 'Pty Language       Age/Gender VoiceName          File                 Other Languages'\n"
        "  echo ' 2  en-gb           --/M      English_(Great_Britain) gmw/en'\n"
        "  echo ' 2  en-us           --/M      English_(America)  gmw/en-US'\n"
        "  exit 0\n"
        "fi\n"
        "out=\n"
        "while [ $# -gt 0 ]; do [ \"$1\" = -w ] && out=$2; shift; done\n"
        "if [ -n \"$out\" ]; then sleep %1 >>\"$out\" & echo $! >>'%2'; fi\n"
        "exec sleep %1\n").arg(seconds).arg(pidFile).toUtf8());
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

// Ends the processes whose ids a file lists, one per line.
inline void killListed(const QString& pidFile)
{
    for (const QByteArray& pid : readFile(pidFile).split('\n'))
        if (pid.toInt() > 0)
            ::kill(pid.toInt(), SIGKILL);
}

// Sends `signal` to every process whose command line holds `text` (a socket
// or station path); returns how many got it.
inline int signalProcessesMentioning(const QString& text, int signal)
{
    int hit = 0;
    const QByteArray needle = text.toUtf8();
    for (const QString& pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs))
        if (pid.toInt() > 0 && readFile(QStringLiteral("/proc/") + pid + QStringLiteral("/cmdline")).contains(needle)
            && ::kill(pid.toInt(), signal) == 0)
            ++hit;
    return hit;
}

// While it lives, this process cannot write files beyond `bytes` (a disk
// that is full for every file the station writes): writes fail with EFBIG,
// SIGXFSZ ignored.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &m_old);
        m_previous = std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit small = m_old;
        small.rlim_cur = bytes;
        m_set = setrlimit(RLIMIT_FSIZE, &small) == 0;
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_previous);
    }
    bool set() const { return m_set; }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    struct rlimit m_old {};
    void (*m_previous)(int) = nullptr;
    bool m_set = false;
};

} // namespace testutil
