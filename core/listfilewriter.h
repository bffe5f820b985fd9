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

    void append(QStringView text) { m_buffer.append(text); }
    void append(QLatin1StringView text) { m_buffer.append(text); }
    // A field value: TABs and line breaks would split the record, so they
    // become blanks.
    void appendValue(QStringView value);
    void endLine();
    void commit();

private:
    void flush();

    QSaveFile m_file;
    QString m_buffer;
};

// Keeps the current `file` as `backup`, replacing the old backup in one step.
void KeepAsBackup(const QString& file, const QString& backup);
