// Measured loudness, cue-in and segue points at playout, on simulated
// players and a virtual clock: the gain and start each item gets, when the
// next item comes in, the expected air times, and that items without the
// figures play as before.

#include "playoutrig.h"

#include "library/measuredfields.h"

#include <QTest>

using namespace testutil;

namespace {

// Songs of 60 s in Auto mode: X plays, Y is next (W makes the three songs
// Auto mode needs).
struct Rig : PlayoutRig
{
    int x = 0;
    int y = 0;
    Rig()
    {
        defaultLength = 60;
        constants.AutoCueSongs = 0;
        song("Artist X", "Title X", "0060");
        song("Artist Y", "Title Y", "0060");
        song("Artist W", "Title W", "0060");
        x = entry("Title X");
        y = entry("Title Y");
        lib.cueList().insert(0, {lib.CueText(y), y, {}});
        playout.firstTickPending = false;
    }
    void measure(int index, const QString& lu, const QString& tp, const QString& ci, const QString& sg)
    {
        lib.setEntries(Field::Loudness, index, lu);
        lib.setEntries(Field::TruePeak, index, tp);
        lib.setEntries(Field::CueIn, index, ci);
        lib.setEntries(Field::Segue, index, sg);
    }
    QString path(int index) const { return lib.Entries(Field::Path, index); }
    int playerOf(int index) const
    {
        for (int p = 1; p <= 3; ++p)
            if (table.NowPlayingFile[p] == path(index))
                return p;
        return 0;
    }
    // Plays X, runs until Y starts; X's position when it did (ms), or -1.
    int xPositionWhenYStarts()
    {
        playout.AutoMode = true;
        play(x);
        const int px = playerOf(x);
        for (int i = 0; i < 1000 && playerOf(y) == 0; ++i)
            run(0.1);
        const int py = playerOf(y);
        return py ? players.WaGetPosition(table.cls(px)) - players.WaGetPosition(table.cls(py)) : -1;
    }
};

} // namespace

class TestCuePoints : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The gain that brings an item to the target, its true peak kept at or
    // under -1 dBTP.
    void gainToTheTarget_data()
    {
        QTest::addColumn<double>("loudness");
        QTest::addColumn<double>("truePeak"); // NaN: not measured
        QTest::addColumn<double>("target");
        QTest::addColumn<double>("gain");
        QTest::newRow("loud song brought down") << -9.5 << -0.2 << -16.0 << -6.5;
        QTest::newRow("quiet song brought up") << -24.0 << -12.0 << -16.0 << 8.0;
        QTest::newRow("raise held by the true peak") << -24.0 << -4.0 << -16.0 << 3.0;
        QTest::newRow("peak already over the ceiling: lowered") << -16.0 << 0.5 << -16.0 << -1.5;
        QTest::newRow("no true peak measured") << -20.0 << qQNaN() << -16.0 << 4.0;
        QTest::newRow("near silence: raise limited") << -65.0 << -50.0 << -16.0 << 20.0;
    }
    void gainToTheTarget()
    {
        QFETCH(double, loudness);
        QFETCH(double, truePeak);
        QFETCH(double, target);
        QFETCH(double, gain);
        const auto peak = qIsNaN(truePeak) ? std::nullopt : std::optional<double>(truePeak);
        QCOMPARE(LoudnessGainDb(loudness, peak, target), gain);
    }

    // What the player is told for each entry: its gain and its cue-in;
    // entries without figures, a target of 0 and unusable figures play
    // the file as it is.
    void playbackOfAnEntry_data()
    {
        QTest::addColumn<QString>("lu");
        QTest::addColumn<QString>("tp");
        QTest::addColumn<QString>("ci");
        QTest::addColumn<double>("target");
        QTest::addColumn<double>("gain");
        QTest::addColumn<double>("start");
        QTest::newRow("measured") << "-10.00" << "-2.00" << "1.25" << -16.0 << -6.0 << 1.25;
        QTest::newRow("not measured") << "" << "" << "" << -16.0 << 0.0 << 0.0;
        QTest::newRow("target off: cue-in still used") << "-10.00" << "-2.00" << "1.25" << 0.0 << 0.0 << 1.25;
        QTest::newRow("hand-edited text") << "loud" << "x" << "soon" << -16.0 << 0.0 << 0.0;
        QTest::newRow("cue-in past the end") << "-16.00" << "-3.00" << "59.5" << -16.0 << 0.0 << 0.0;
        QTest::newRow("negative cue-in") << "-18.00" << "-3.00" << "-4" << -16.0 << 2.0 << 0.0;
    }
    void playbackOfAnEntry()
    {
        QFETCH(QString, lu);
        QFETCH(QString, tp);
        QFETCH(QString, ci);
        QFETCH(double, target);
        QFETCH(double, gain);
        QFETCH(double, start);
        Rig r;
        r.constants.TargetLoudness = target;
        r.measure(r.x, lu, tp, ci, QString());
        r.play(r.x);
        const int p = r.playerOf(r.x);
        QVERIFY(p > 0);
        const ItemPlayback how = r.players.instance(r.table.cls(p)).playback;
        QCOMPARE(how.gainDb, gain);
        QCOMPARE(how.startSeconds, start);
        // The player starts at the cue-in, and the gain shows in its level.
        QCOMPARE(r.players.WaGetPosition(r.table.cls(p)), int(start * 1000));
        r.run(1);
        QCOMPARE(r.players.WaGetOutput(r.table.cls(p)).peakDb, SimulatedPlayers::LoudDb + gain);
    }

    // The next item comes in at the station's overlap (3 s) before the
    // segue point, on the millisecond; the item's own overlap figure still rules;
    // without a segue point, 3 s before the file's end in whole seconds of
    // position ("3 s left" is first seen at 3.5 s).
    void nextItemAtTheSegue_data()
    {
        QTest::addColumn<QString>("segue");
        QTest::addColumn<QString>("ownOverlap");
        QTest::addColumn<int>("expectedMs"); // X's position when Y starts, at the earliest
        QTest::addColumn<int>("slackMs");
        QTest::newRow("no segue point") << "" << "" << 56500 << 600;
        QTest::newRow("segue 10 s before the end") << "50.00" << "" << 47000 << 5;
        QTest::newRow("segue 1.37 s before the end") << "58.63" << "" << 55630 << 5;
        QTest::newRow("segue 2.59 s before the end") << "57.41" << "" << 54410 << 5;
        QTest::newRow("own overlap figure rules") << "50.00" << "5" << 54500 << 600;
        QTest::newRow("segue past the end ignored") << "75.00" << "" << 56500 << 600;
    }
    void nextItemAtTheSegue()
    {
        QFETCH(QString, segue);
        QFETCH(QString, ownOverlap);
        QFETCH(int, expectedMs);
        QFETCH(int, slackMs);
        Rig r;
        r.measure(r.x, "-16.00", "-2.00", "", segue);
        r.lib.setEntries(Field::OverlapEnd, r.x, ownOverlap);
        const int at = r.xPositionWhenYStarts();
        QVERIFY2(at >= 0, "Y never started");
        QVERIFY2(at >= expectedMs && at <= expectedMs + slackMs, qPrintable(QString::number(at)));
    }

    // An item heard from its cue-in and followed at its segue point: the
    // Cue List's expected air time of the next item holds.
    void airTimeFollowsCueInAndSegue()
    {
        Rig r;
        const int z = r.song("Artist Z", "Title Z", "0060");
        r.x = r.entry("Title X");
        r.y = r.entry("Title Y");
        r.lib.cueList().insert(0, {r.lib.CueText(z), z, {}});
        r.measure(r.y, "-16.00", "-2.00", "6.00", "44.00");
        r.playout.AutoMode = true;
        r.play(r.x);
        r.run(1);
        // Predicted while X plays: Y from 56.5 s, heard from 6 s, Z 3 s
        // before Y's segue point at 44 s.
        const QList<QDateTime> times = r.playout.expectedAirTimes(r.clock.now());
        QCOMPARE(times.size(), 2);
        const QDateTime zPredicted = times[0];
        QDateTime yStarted;
        while (r.playerOf(z) == 0 && r.clock.now() < zPredicted.addSecs(30)) {
            r.run(0.1);
            if (!yStarted.isValid() && r.playerOf(r.y))
                yStarted = r.clock.now();
        }
        QVERIFY(r.playerOf(z) > 0 && yStarted.isValid());
        QVERIFY2(std::abs(zPredicted.msecsTo(r.clock.now())) <= 1000,
                 qPrintable(zPredicted.toString("HH:mm:ss.zzz") + " vs " + r.clock.now().toString("HH:mm:ss.zzz")));
        // Y aired from its cue-in to 3 s before its segue point: 35 s.
        QVERIFY2(std::abs(yStarted.msecsTo(r.clock.now()) - 35000) <= 1000,
                 qPrintable(QString::number(yStarted.msecsTo(r.clock.now()))));
    }
};

QTEST_GUILESS_MAIN(TestCuePoints)
#include "tst_cuepoints.moc"
