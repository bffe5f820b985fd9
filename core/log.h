#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

class Clock;

// The station's daily log files: one file per level and day in the "log"
// folder of the station, "<level>_yyyy-mm-dd.log". A new file starts with
// three header lines; every line is "yyyy-mm-dd hh:nn:ss " TAB text, CR LF.
// Each line opens and closes the file, so other programs may read or move
// the files at any time. Logging never fails visibly: a line that cannot be
// written is lost, except a warning, which then goes to standard error (with
// the disk full or the folder unwritable, the operator still sees why saves
// fail).
class Log
{
public:
    Log(const Clock& clock, const QString& stationFolder);

    bool enabled() const { return m_enabled; }
    void setEnabled(bool on) { m_enabled = on; }

    void setVersionTexts(const QString& programVersion, const QString& systemVersion);
    QString programVersion() const { return m_programVersion; }
    QString systemVersion() const { return m_systemVersion; }

    QString logFolder() const { return m_folder; }
    QString fileFor(const QString& level) const;

    void LogWrite(const QString& text, const QString& level);
    void LogDebug(const QString& text) { LogWrite(text, QStringLiteral("debug")); }
    void LogTiming(const QString& text);
    void LogWarning(const QString& text);

    // The most recent error number caught by a file-handling routine.
    int lastFileError() const { return m_lastFileError; }
    void setLastFileError(int number) { m_lastFileError = number; }

    const Clock& clock() const { return m_clock; }

    // Also hands every line (level, text) to `mirror`, even while writing to
    // files is off: tools and the headless station print what they log.
    void setMirror(std::function<void(const QString& level, const QString& text)> mirror)
    {
        m_mirror = std::move(mirror);
    }

    // A file the station could not save, and why: the caller has logged it;
    // this tells the operator too (the window shows it, the headless station
    // prints it).
    void fileNotSaved(const QString& file, const QString& why)
    {
        if (m_notSaved)
            m_notSaved(file, why);
    }
    void setNotSaved(std::function<void(const QString& file, const QString& why)> notSaved)
    {
        m_notSaved = std::move(notSaved);
    }

private:
    const Clock& m_clock;
    QString m_folder;
    bool m_enabled = true;
    QString m_programVersion;
    QString m_systemVersion;
    int m_lastFileError = 0;
    std::function<void(const QString&, const QString&)> m_mirror;
    std::function<void(const QString&, const QString&)> m_notSaved;
};

// True when the file exists and some process holds it open (the speech and
// player code wait on this before touching a file another program writes).
bool IsFileOpen(const QString& path, Log& log);
// The same question without the log's error number; `evenDeleted` also
// counts a file of that name that was deleted while some process held it.
// Each asks every process on the host, which takes longer the more there are.
bool FileHeldOpen(const QString& path, bool evenDeleted = false);
// The question for several files at once, with one look through the
// processes: for each path, whether it exists and some process holds it.
QList<bool> FilesHeldOpen(const QStringList& paths);
// Whether the file exists and our own process or one of `processes` (those
// we started to write it) holds it open: no other process is looked at.
bool FileHeldOpenBy(const QString& path, const QList<qint64>& processes);

// The menu switch "Produce Log-files": turns logging off or on, records the
// choice as ProdLog in the Constants section of the settings file.
void mnuLog_Click(Log& log, const QString& settingsFile);
