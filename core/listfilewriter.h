#pragma once

#include <QSaveFile>
#include <QString>

// Writes a list file X.mrw so that a crash or a full disk at any moment
// leaves X.mrw complete: the previous X.mrw first becomes X.bak (a second
// name for the same file, no copy), then the new text goes to a temporary
// file that is flushed to disk and renamed over X.mrw by commit(). Until
// commit() the old X.mrw stays in place. Text is UTF-8 with CR LF line ends,
// written in blocks. Failures throw StationError.
class ListFileWriter
{
public:
    explicit ListFileWriter(const QString& base);

    // ASCII text such as field codes and separators.
    void append(QLatin1StringView text);
    // A field value: TABs and line breaks would split the record, so they
    // become blanks.
    void appendValue(QStringView value);
    void endLine();
    void commit();

private:
    char* reserve(qsizetype bytes);
    void flush();

    QSaveFile m_file;
    QByteArray m_buffer; // UTF-8, written out in blocks
    qsizetype m_used = 0;
};

// Keeps the current `file` as `backup`, replacing the old backup in one step.
void KeepAsBackup(const QString& file, const QString& backup);
