#pragma once

#include <QDate>
#include <QSaveFile>
#include <QString>

// Writes a list file X.mrw so that a crash or a full disk at any moment
// leaves X.mrw complete: the new text goes to a temporary file that is
// flushed to disk and renamed over X.mrw by commit(); until then the old
// X.mrw stays in place. A target that cannot be written is refused before
// anything else is touched. Then the previous X.mrw, when it is a readable
// regular file, becomes X.bak (a second name for the same file, no copy) and,
// with `daily` set, that day's copy in the backups folder, which keeps the
// last file replaced on each of the last `days` days. Text is UTF-8 with
// CR LF line ends, written in blocks. Failures of the save throw
// StationError; a backup that cannot be kept does not stop the save (see
// backupProblem()) and leaves no stray file.
struct DailyCopies
{
    QString folder; // empty: none
    QDate day;
    int days = 7;
};

class ListFileWriter
{
public:
    explicit ListFileWriter(const QString& base, const DailyCopies& daily = DailyCopies());

    // Why the previous file could not be kept as X.bak or as the day's copy
    // (the save went on), or empty.
    QString backupProblem() const { return m_backupProblem; }

    // ASCII text such as field codes and separators.
    void append(QLatin1StringView text);
    // A field value: TABs and line breaks would split the record and a NUL
    // byte would make the file binary, so they become blanks.
    void appendValue(QStringView value);
    // Writing a whole line at once: space() gives room for `bytes` more,
    // advance() takes what was written there.
    char* space(qsizetype bytes);
    void advance(qsizetype bytes);
    // The most bytes a value of `units` UTF-16 units takes as UTF-8.
    static qsizetype MostBytes(qsizetype units) { return 3 * units; }
    // Writes a value as appendValue does at `out`, which has room for
    // MostBytes(value.size()); the bytes written.
    static qsizetype EncodeValue(QStringView value, char* out);
    void endLine();
    void commit();

private:
    char* reserve(qsizetype bytes);
    void flush();

    QSaveFile m_file;
    QByteArray m_buffer; // UTF-8, written out in blocks
    qsizetype m_used = 0;
    QString m_backupProblem;
};

// Keeps the current `file` as `backup`, replacing the old backup in one step
// (nothing is left behind when that fails). Throws StationError.
void KeepAsBackup(const QString& file, const QString& backup);

// The day's copies of list `name` ("songlist") in `folder`, newest first.
QStringList DailyCopyFiles(const QString& folder, const QString& name);
