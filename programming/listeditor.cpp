/*
 * Edits a sectioned settings file as a flat list of text lines. load turns each shown section into
 * a name line followed by its indented values, the edit calls change that list and mark it as
 * needing apply, and apply turns the lines back into sections and writes the whole file. Whether a
 * line is a name or a value rests only on its leading Indent. A sibling .bak file holds the state
 * before the last apply, and the sections the station keeps itself are carried over as they are.
 */
#include "programming/listeditor.h"

#include "core/inifile.h"
#include "core/log.h"
#include "core/paths.h"

#include <QFile>

const QString ListEditor::Indent = QStringLiteral("     ");

// The backup replaces the text after the last dot: "st/insert.mrw" gives "st/insert.bak", and a
// name with no dot gets ".bak" appended to the whole.
ListEditor::ListEditor(const QString& file, bool formats, Log& log)
    : m_file(file)
    , m_backup(file.left(file.lastIndexOf(QLatin1Char('.'))) + QStringLiteral(".bak"))
    , m_formats(formats)
    , m_log(log)
{
}

bool ListEditor::hidden(const QString& section) const
{
    return section.compare(QLatin1String("LastItem"), Qt::CaseInsensitive) == 0
           || section.compare(QLatin1String("LastCue"), Qt::CaseInsensitive) == 0
           || (m_formats && section.compare(QLatin1String("DefaultFormat"), Qt::CaseInsensitive) == 0);
}

// Restores a missing file from the backup, or makes a backup when none exists; when neither file
// exists nothing happens.
void ListEditor::backupCheck()
{
    if (!QFile::exists(m_file) && QFile::exists(m_backup))
        QFile::copy(m_backup, m_file);
    if (QFile::exists(m_file) && !QFile::exists(m_backup))
        QFile::copy(m_file, m_backup);
}

// Keys are dropped here; apply renumbers each section's values from 0, so only their order
// survives. Apply starts disabled because the lines match the file.
void ListEditor::load()
{
    backupCheck();
    m_lines.clear();
    if (!PathExists(m_file))
        return;
    for (const QString& section : IniSectionNames(m_file)) {
        if (hidden(section))
            continue;
        m_lines << section;
        for (const IniPair& p : IniSection(m_file, section))
            m_lines << Indent + p.value;
    }
    m_applyEnabled = false;
}

bool ListEditor::addSection(const QString& name, QString* message)
{
    const QString n = name.trimmed();
    if (n.isEmpty())
        return false;
    if (hidden(n)) {
        if (message)
            *message = n + QStringLiteral(" is not an allowed name.");
        return false;
    }
    m_lines << n;
    m_applyEnabled = true;
    return true;
}

// A valid row puts the value right below it, so row 2 inserts at 3; any other row, such as -1,
// appends at the end.
void ListEditor::addValue(int row, const QString& value)
{
    const int at = row >= 0 && row < m_lines.size() ? row + 1 : int(m_lines.size());
    m_lines.insert(at, Indent + value.trimmed());
    m_applyEnabled = true;
}

void ListEditor::setLine(int row, const QString& text)
{
    if (row < 0 || row >= m_lines.size())
        return;
    m_lines[row] = m_lines[row].startsWith(Indent) ? Indent + text.trimmed() : text.trimmed();
    m_applyEnabled = true;
}

// The returned row is the one above the removed line, clamped: removing row 0 of three lines
// returns 0, removing row 4 of five returns 3.
int ListEditor::remove(int row)
{
    if (row < 0 || row >= m_lines.size())
        return -1;
    m_lines.removeAt(row);
    m_applyEnabled = true;
    if (m_lines.isEmpty())
        return -1;
    return std::clamp(row - 1, 0, int(m_lines.size()) - 1);
}

// Moving the first line up or the last line down clamps to the same row, leaving the list as it
// was but still enabling apply.
int ListEditor::move(int row, bool down)
{
    if (row < 0 || row >= m_lines.size())
        return row;
    const int to = std::clamp(row + (down ? 1 : -1), 0, int(m_lines.size()) - 1);
    m_lines.move(row, to);
    m_applyEnabled = true;
    return to;
}

// QFile::copy does not overwrite, so the old backup is removed first. Values that come before any
// name line are gathered into a DefaultFormat section. For the formats file every DefaultFormat
// section is then dropped and one holding only 0=all is appended, so edits never change it.
void ListEditor::apply()
{
    if (QFile::exists(m_file)) {
        QFile::remove(m_backup);
        QFile::copy(m_file, m_backup);
    }
    QList<IniSectionData> sections;
    // The sections the station keeps stay as they are.
    if (PathExists(m_file))
        for (const QString& s : IniSectionNames(m_file))
            if (s.compare(QLatin1String("LastItem"), Qt::CaseInsensitive) == 0
                || s.compare(QLatin1String("LastCue"), Qt::CaseInsensitive) == 0)
                sections.append({s, IniSection(m_file, s)});
    IniSectionData* current = nullptr;
    for (const QString& line : std::as_const(m_lines)) {
        if (!line.startsWith(Indent)) {
            sections.append({line.trimmed(), {}});
            current = &sections.last();
            continue;
        }
        if (!current) {
            sections.append({QStringLiteral("DefaultFormat"), {}});
            current = &sections.last();
        }
        current->pairs.append({QString::number(current->pairs.size()), line.trimmed()});
    }
    if (m_formats) {
        sections.removeIf([](const IniSectionData& s) {
            return s.name.compare(QLatin1String("DefaultFormat"), Qt::CaseInsensitive) == 0;
        });
        sections.append({QStringLiteral("DefaultFormat"), {{QStringLiteral("0"), QStringLiteral("all")}}});
    }
    IniWriteSections(m_file, sections, m_log);
    m_applyEnabled = false;
}
