// A crash (SIGKILL) at any moment of a save leaves either the old or the new
// file complete: the song list and every settings file the station rewrites.

#include "core/clock.h"
#include "core/inifile.h"
#include "core/log.h"
#include "core/paths.h"
#include "library/songlibrary.h"
#include "testutil.h"

#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

namespace {

// Starts the helper, lets it save for a random while, kills it.
void SaveAndKill(const QStringList& args, QRandomGenerator& random)
{
    QProcess p;
    p.start(SAVECRASHER, args);
    QVERIFY(p.waitForStarted());
    QVERIFY(p.waitForReadyRead(60000)); // "ready": the first version is saved
    QTest::qWait(int(random.bounded(150)));
    ::kill(pid_t(p.processId()), SIGKILL);
    QVERIFY(p.waitForFinished());
}

} // namespace

class TestCrashSafety : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void songListSurvivesKills()
    {
        const int entries = 100000;
        const int kills = qEnvironmentVariableIntValue("MERROWIN_CRASH_KILLS") > 0
                              ? qEnvironmentVariableIntValue("MERROWIN_CRASH_KILLS")
                              : 200;
        QTemporaryDir dir;
        VirtualClock clock(QDateTime(QDate(2026, 5, 4), QTime(9, 0)));
        StationPaths paths(dir.path());
        Log log(clock, dir.path());
        QRandomGenerator random(11);
        for (int k = 0; k < kills; ++k) {
            SaveAndKill({dir.path(), "songlist", QString::number(entries)}, random);
            SongLibrary lib(paths, log, clock);
            lib.SonglistRead();
            QCOMPARE(lib.count(), entries);
            // One version throughout: the old file or the new one, whole.
            const QString first = lib.Entries(Field::Comment, 1);
            QVERIFY(first == "A" || first == "B");
            QCOMPARE(lib.Entries(Field::Comment, entries), first);
            QCOMPARE(lib.Entries(Field::Path, entries), QString("/music/0099999.mp3"));
        }
    }

    void settingsFilesSurviveKills()
    {
        QTemporaryDir dir;
        StationPaths paths(dir.path());
        QRandomGenerator random(12);
        for (int k = 0; k < 100; ++k) {
            SaveAndKill({dir.path(), "settings"}, random);
            QVERIFY(!IniRead(paths.settingsFile(), "Constants", "HistSongs").isEmpty());
            QVERIFY(!IniRead(paths.file("formats.mrw"), "LastItem", "Day").isEmpty());
            QVERIFY(IniRead(paths.file("schedule.mrw"), "06:00", "Format").startsWith("Day"));
            QVERIFY(!IniRead(paths.file("insert.mrw"), "LastCue", "Ads").isEmpty());
            const QString speed = IniRead(paths.file("speakers.mrw"), "de", "Speed");
            QVERIFY(!speed.isEmpty());
            QCOMPARE(IniRead(paths.file("speakers.mrw"), "en-us", "Speed"), speed); // one version
        }
    }
};

QTEST_GUILESS_MAIN(TestCrashSafety)
#include "tst_crashsafety.moc"
