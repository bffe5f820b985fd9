#pragma once

#include <QString>
#include <QStringList>

class Log;

// The list editor of the insert, formats and talk files: the file as lines,
// a section name at the margin and each value under it indented by five
// blanks; the sections the station keeps itself ("LastItem", "LastCue", and
// "DefaultFormat" of the formats) are neither shown nor touched.
class ListEditor
{
public:
    static const QString Indent;

    // `file` is "<station>/<kind>.mrw"; its backup "<kind>.bak".
    ListEditor(const QString& file, bool formats, Log& log);

    QStringList lines() const { return m_lines; }
    bool applyEnabled() const { return m_applyEnabled; }

    void backupCheck();
    void load();
    // A new section after the last line; false with the message when the
    // name is one the station keeps.
    bool addSection(const QString& name, QString* message);
    // A value under line `row` (at the end when there is no such line).
    void addValue(int row, const QString& value);
    // The line's new text (a value keeps its indent).
    void setLine(int row, const QString& text);
    // Removes a line; the line to select afterwards (-1 when none is left).
    int remove(int row);
    // One place down (or up); the line's new row.
    int move(int row, bool down);
    // Writes the sections of the list; the kept sections stay as they are.
    void apply();

private:
    bool hidden(const QString& section) const;

    QString m_file;
    QString m_backup;
    bool m_formats;
    Log& m_log;
    QStringList m_lines;
    bool m_applyEnabled = false;
};
