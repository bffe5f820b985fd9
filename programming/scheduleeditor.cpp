/*
 * Reads and writes the per-minute entries of the station's schedule.mrw for an editing view: the
 * lists of minutes and of sections to choose from, single keys, the Days rule, and a backup copy
 * taken on close.
 */
#include "programming/scheduleeditor.h"

#include "core/inifile.h"
#include "core/paths.h"

#include <QFile>

ScheduleEditor::ScheduleEditor(const StationPaths& paths, Log& log)
    : m_paths(paths)
    , m_log(log)
{
}

QString ScheduleEditor::file() const
{
    return m_paths.file(QStringLiteral("schedule.mrw"));
}

// View 0 lists the minutes that already have entries; views 2, 3 and 4 step through the day by 5,
// 15 and 60 minutes, any other view by 1. View 3 gives 96 entries, 00:00 to 23:45.
QStringList ScheduleEditor::minutes(int view) const
{
    if (view == 0)
        return PathExists(file()) ? IniSectionNames(file()) : QStringList();
    const int step = view == 2 ? 5 : view == 3 ? 15 : view == 4 ? 60 : 1;
    QStringList list;
    for (int m = 0; m < 1440; m += step)
        list << QStringLiteral("%1:%2").arg(m / 60, 2, 10, QLatin1Char('0')).arg(m % 60, 2, 10, QLatin1Char('0'));
    return list;
}

// The leading empty entry lets a key be chosen as unset, and the kind names the file, so "insert"
// reads insert.mrw; DefaultFormat stays among the choices.
QStringList ScheduleEditor::choices(const QString& kind) const
{
    QStringList list{QString()};
    const QString f = m_paths.file(kind + QStringLiteral(".mrw"));
    if (!PathExists(f))
        return list;
    for (const QString& s : IniSectionNames(f))
        if (s.compare(QLatin1String("LastItem"), Qt::CaseInsensitive) != 0
            && s.compare(QLatin1String("LastCue"), Qt::CaseInsensitive) != 0)
            list << s;
    return list;
}

QString ScheduleEditor::value(const QString& minute, const QString& key) const
{
    return IniRead(file(), minute, key);
}

// An empty value is passed as std::nullopt rather than as an empty string, and an empty minute
// writes nothing.
void ScheduleEditor::set(const QString& minute, const QString& key, const QString& v)
{
    if (minute.isEmpty())
        return;
    IniWrite(file(), minute, key, v.isEmpty() ? std::nullopt : std::optional<QString>(v), m_log);
}

// on is read at indexes 1 to 7, Monday to Sunday, and the days switched off are stored, so an
// entry that runs only on weekdays stores "67".
void ScheduleEditor::setDays(const QString& minute, const bool on[8])
{
    QString off;
    for (int d = 1; d <= 7; ++d)
        if (!on[d])
            off += QString::number(d);
    set(minute, QStringLiteral("Days"), off);
}

// A plain substring test on the stored Days text.
bool ScheduleEditor::runsOn(const QString& minute, int weekday) const
{
    return !value(minute, QStringLiteral("Days")).contains(QString::number(weekday));
}

void ScheduleEditor::clear(const QString& minute)
{
    if (!minute.isEmpty())
        IniWrite(file(), minute, std::nullopt, std::nullopt, m_log);
}

// The old backup is removed first because QFile::copy does not overwrite; with no schedule file
// the backup is left as it was.
void ScheduleEditor::close()
{
    const QString backup = m_paths.file(QStringLiteral("schedule.bak"));
    if (QFile::exists(file())) {
        QFile::remove(backup);
        QFile::copy(file(), backup);
    }
}
