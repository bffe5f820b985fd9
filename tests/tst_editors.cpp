// The schedule editor and the list editor of the insert, formats and talk
// files.

#include "core/clock.h"
#include "core/inifile.h"
#include "core/log.h"
#include "core/paths.h"
#include "programming/listeditor.h"
#include "programming/scheduleeditor.h"
#include "testutil.h"

#include <QTemporaryDir>
#include <QTest>

using namespace testutil;

namespace {

struct Rig
{
    QTemporaryDir dir;
    VirtualClock clock{QDateTime(QDate(2026, 5, 4), QTime(10, 0))};
    StationPaths paths{dir.path()};
    Log log{clock, dir.path()};
    QString formats = dir.filePath("formats.mrw");

    Rig()
    {
        writeFile(formats, crlf({"[LastItem]", "Day=2", "[Day]", "0=pop", "1=rock", "[DefaultFormat]", "0=pop",
                                 "[LastCue]", "Ads=2026-05-04 09:30"}));
    }
};

} // namespace

class TestEditors : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void formatsApplyKeepsWhatTheStationKeeps()
    {
        Rig r;
        ListEditor e(r.formats, true, r.log);
        e.load();
        QCOMPARE(e.lines(), (QStringList{"Day", "     pop", "     rock"}));
        QVERIFY(QFile::exists(r.dir.filePath("formats.bak")));
        QString message;
        QVERIFY(!e.addSection("LastCue", &message));
        QCOMPARE(message, QString("LastCue is not an allowed name."));
        QVERIFY(!e.addSection("defaultformat", &message));
        QVERIFY(e.addSection("Night", &message));
        e.addValue(3, "slow");
        e.addValue(3, "jazz"); // below "Night": before "slow"
        e.setLine(1, "  pop gold ");
        QCOMPARE(e.remove(2), 1); // "rock" goes, "pop gold" is selected
        QVERIFY(e.applyEnabled());
        e.apply();
        QCOMPARE(IniSection(r.formats, "DefaultFormat"), (QList<IniPair>{{"0", "all"}}));
        QCOMPARE(IniRead(r.formats, "LastItem", "Day"), QString("2"));
        QCOMPARE(IniRead(r.formats, "LastCue", "Ads"), QString("2026-05-04 09:30"));
        QCOMPARE(IniSection(r.formats, "Day"), (QList<IniPair>{{"0", "pop gold"}}));
        QCOMPARE(IniSection(r.formats, "Night"), (QList<IniPair>{{"0", "jazz"}, {"1", "slow"}}));
        QVERIFY(!e.applyEnabled());
        QVERIFY(readFile(r.dir.filePath("formats.bak")).contains("rock")); // the state before Apply
    }

    void moveAndDelete()
    {
        Rig r;
        ListEditor e(r.formats, true, r.log);
        e.load();
        QCOMPARE(e.move(2, true), 2); // already the last line
        QCOMPARE(e.move(2, false), 1);
        QCOMPARE(e.lines(), (QStringList{"Day", "     rock", "     pop"}));
        QCOMPARE(e.remove(0), 0);
        QCOMPARE(e.remove(0), 0);
        QCOMPARE(e.remove(0), -1); // empty
    }

    void valuesBeforeAnySectionAndTheInsertFile()
    {
        Rig r;
        const QString insert = r.dir.filePath("insert.mrw");
        writeFile(insert, crlf({"[LastCue]", "Ads=x", "[Ads]", "0=/a.mp3"}));
        ListEditor e(insert, false, r.log);
        e.load();
        QCOMPARE(e.lines(), (QStringList{"Ads", "     /a.mp3"}));
        QVERIFY(e.addSection("DefaultFormat", nullptr)); // only the formats keep it
        e.apply();
        QCOMPARE(IniRead(insert, "LastCue", "Ads"), QString("x"));
        QCOMPARE(IniRead(insert, "Ads", "0"), QString("/a.mp3"));
    }

    void scheduleMinutesAndSettings()
    {
        Rig r;
        writeFile(r.dir.filePath("schedule.mrw"), crlf({"[06:00]", "Format=Day", "[00:00]", "Format=Night"}));
        ScheduleEditor s(r.paths, r.log);
        QCOMPARE(s.minutes(0), (QStringList{"06:00", "00:00"}));
        QCOMPARE(s.minutes(1).size(), 1440);
        QCOMPARE(s.minutes(2).size(), 288);
        QCOMPARE(s.minutes(3).size(), 96);
        QCOMPARE(s.minutes(4).last(), QString("23:00"));
        QCOMPARE(s.choices("formats"), (QStringList{"", "Day", "DefaultFormat"}));
        bool days[8] = {false, true, true, true, true, true, false, false};
        s.setDays("06:00", days);
        QCOMPARE(s.value("06:00", "Days"), QString("67"));
        QVERIFY(!s.runsOn("06:00", 6) && s.runsOn("06:00", 1));
        for (bool& d : days)
            d = true;
        s.setDays("06:00", days);
        QVERIFY(IniSection(s.file(), "06:00").size() == 1); // Days deleted, Format stays
        s.set("12:30", "InsertAll", "Ads");
        s.set("12:30", "InsertAllRandom", "1");
        s.set("12:30", "InsertAllRandom", "");
        QCOMPARE(IniSection(s.file(), "12:30"), (QList<IniPair>{{"InsertAll", "Ads"}}));
        s.clear("12:30");
        QVERIFY(!s.minutes(0).contains("12:30"));
        s.close();
        QVERIFY(readFile(r.dir.filePath("schedule.bak")).contains("[06:00]"));
    }
};

QTEST_GUILESS_MAIN(TestEditors)
#include "tst_editors.moc"
