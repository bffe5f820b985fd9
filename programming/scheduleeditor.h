#pragma once

#include <QDate>
#include <QString>
#include <QStringList>

class Log;
class StationPaths;

// The schedule editor: the minutes listed, and each minute's settings read
// from and written at once into its section of "schedule.mrw".
class ScheduleEditor
{
public:
    ScheduleEditor(const StationPaths& paths, Log& log);

    QString file() const;
    // 0 the scheduled minutes (file order), 1 every minute, 2 every 5th,
    // 3 every 15th, 4 every 60th.
    QStringList minutes(int view) const;
    // The formats, insert groups or talk sections ("formats", "insert",
    // "talk"), the kept sections left out, with an empty choice first.
    QStringList choices(const QString& kind) const;

    QString value(const QString& minute, const QString& key) const;
    // Writes a key of the minute at once; empty deletes it.
    void set(const QString& minute, const QString& key, const QString& value);
    // Days: true for each weekday (1 Monday .. 7 Sunday, index 0 unused) it
    // runs on; "Days" lists the others, and goes when all are on.
    void setDays(const QString& minute, const bool on[8]);
    bool runsOn(const QString& minute, int weekday) const;
    void clear(const QString& minute);
    // Closing: the schedule is copied to "schedule.bak".
    void close();

private:
    const StationPaths& m_paths;
    Log& m_log;
};
