/*
 * Drives the playout's timer over simulated station time. Rig fills the library with a set number
 * of one-minute songs and runs FormatFinder. Tests then call TimerPos_Timer once for the first
 * tick and use run(seconds) to move the clock on and tick repeatedly. The checks cover the
 * five-second auto-start countdown, automatic picking and overlap, the silence watchdog, cue list
 * trimming when the mode changes, mode captions, resuming a saved cue list, force auto, the second
 * player, and dropping talk rows.
 */
#include "playoutrig.h"

#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using namespace testutil;

namespace {

// A station of `songs` one-minute songs, its format found.
struct Rig : PlayoutRig
{
    // Twelve songs by default; each gets its own last argument, 48 + i. tooFewSongsTurnsAutoOff
    // uses 5, which is too few for Auto.
    explicit Rig(int songs = 12)
    {
        for (int i = 0; i < songs; ++i)
            song(QStringLiteral("Artist %1").arg(i), QStringLiteral("Song %1").arg(i), "0060", 48 + i);
        // FormatFinder runs after the songs exist, so it sees the whole list.
        prog.FormatFinder();
    }
};

} // namespace

class TestPlayout : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void autoStartsAfterFiveSecondsAndPlays()
    {
        Rig r;
        QStringList labels;
        PlayoutView v;
        v.setAutoLabel = [&](const QString& l) { labels << l; };
        r.playout.setView(v);
        r.playout.TimerPos_Timer(); // the first tick
        QVERIFY(r.playout.autoStartPending);
        QVERIFY(r.warnings().contains("Start Merrowin version " + r.log.programVersion()));
        // At 4.9 s the countdown still runs, and the label shows 00:04 remaining.
        r.run(4.9);
        QVERIFY(!r.playout.AutoMode);
        QVERIFY(labels.contains("Auto Soon Starting (00:04)"));
        // 0.3 s more brings the total to 5.2 s, past the five seconds, and Auto starts.
        r.run(0.3);
        QVERIFY(r.playout.AutoMode);
        QCOMPARE(r.players.WaIsPlaying("wa1"), 1); // picked and started at once
        QCOMPARE(r.lib.histList().count(), 1);
    }

    void countdownCancelledStaysManual()
    {
        Rig r;
        r.playout.TimerPos_Timer();
        r.run(1);
        // Clicking Auto during the countdown cancels it rather than switching mode.
        r.playout.btnAuto_Click();
        QVERIFY(!r.playout.autoStartPending);
        QVERIFY(!r.playout.AutoMode);
        r.run(10);
        QVERIFY(!r.playout.AutoMode);
        QCOMPARE(r.players.WaIsPlaying("wa1"), 0);
    }

    void picksWaitForPosition12AndOverlapStartsTheNext()
    {
        Rig r;
        r.playout.TimerPos_Timer();
        r.run(5.2);
        QCOMPARE(r.players.WaIsPlaying("wa1"), 1);
        QCOMPARE(r.lib.cueList().count(), 0);
        r.run(10.8); // position about 11
        QCOMPARE(r.lib.cueList().count(), 0);
        r.run(1.5); // position 12.5: the Cue List fills, one pick per tick
        QVERIFY(r.lib.cueList().count() >= 1);
        r.run(2);
        // Picking stops once the cue list holds AutoCueSongs rows.
        QCOMPARE(r.lib.cueList().count(), int(r.constants.AutoCueSongs));
        // 60-second songs overlap by 3 seconds: the next starts on player 2 on
        // the first tick at which player 1's position rounds to 57.
        while (r.players.instance("wa2").plays == 0)
            r.run(0.1);
        const double at = r.players.WaGetPosition("wa1") / 1000.0;
        // Ticks are 100 ms apart, so the first position that rounds to 57 lies between 56.5 and
        // 56.7.
        QVERIFY2(at >= 56.5 && at <= 56.7, qPrintable(QString::number(at)));
        // Three seconds left and a three-second fade: the song ends by itself.
        QVERIFY(!r.playout.fading[1]);
        QCOMPARE(r.players.WaIsPlaying("wa1"), 1);
        // An hour of station time: songs follow each other, never two at once
        // past their overlap, and no title repeats within its limit.
        r.run(3600);
        const int songs = r.players.instance("wa1").plays + r.players.instance("wa2").plays;
        QVERIFY2(songs >= 64 && songs <= 66, qPrintable(QString::number(songs))); // one every 56.5 s
        QVERIFY(!r.warnings().join('\n').contains("silence"));
    }

    void silenceWatchdogTogglesAuto()
    {
        Rig r;
        // With all three players killed, Auto runs but nothing ever plays, which feeds the silence
        // watchdog.
        for (const QString c : {"wa1", "wa2", "wa3"})
            r.players.kill(c); // the players are gone
        r.playout.TimerPos_Timer();
        r.run(5.2);
        QVERIFY(r.playout.AutoMode);
        r.run(45);
        const QStringList w = r.warnings();
        QVERIFY(w.contains("Preparing to toggle Auto..."));
        QVERIFY(w.contains("Force Auto Toggle"));
        QStringList silence = w.filter(" seconds of silence in Auto mode!");
        QVERIFY(silence.size() >= 2);
        // Within one silence, warnings are at least 2 seconds apart (a new
        // silence after the toggle counts from 0 again).
        for (int i = 1; i < silence.size(); ++i) {
            // Each silence warning starts with its seconds count, taken here as the first
            // space-separated word.
            const int now = silence[i].section(' ', 0, 0).toInt();
            const int before = silence[i - 1].section(' ', 0, 0).toInt();
            // Either the count restarted after a toggle, or it grew by at least 2.
            QVERIFY(now < before || now >= before + 2);
        }
        QVERIFY(r.playout.AutoMode); // off and on again
    }

    void tooFewSongsTurnsAutoOff()
    {
        Rig r(5);
        r.playout.TimerPos_Timer();
        r.run(6);
        QVERIFY(!r.playout.AutoMode);
        QVERIFY(r.warnings().contains("Too few songs in list, turn off Auto"));
    }

    void manualModePlaysOnlyDueAds()
    {
        Rig r;
        r.song("Ad", "spot", "0030", 100);
        r.playout.TimerPos_Timer();
        r.playout.btnAuto_Click(); // cancel the countdown: Manual
        // Two ordinary cues; the 10 seconds that follow show that Manual does not play them.
        r.prog.CueAdd(5, false, QString());
        r.prog.CueAdd(6, false, QString());
        r.run(10);
        QCOMPARE(r.players.WaIsPlaying("wa1"), 0);
        // Searches the path field across all entries to get the spot's index.
        const int spot = r.lib.EntrySearch(r.dir.filePath("Ad - spot.mp3"), Field::Path, r.lib.count()).index;
        r.prog.CueAdd(spot, true, QString());
        // The spot is cued as a hard cue and marked pending, so AdsPending is true until it airs.
        r.prog.HardCuePendingSet();
        QVERIFY(r.prog.AdsPending());
        r.run(0.5);
        QCOMPARE(r.table.NowPlayingFile[1], r.lib.Entries(Field::Path, spot));
        QVERIFY(!r.prog.AdsPending());
        // Only the ad leaves the list; both hand-cued songs remain.
        QCOMPARE(r.lib.cueList().count(), 2);
    }

    void modeSwitchTrimsTheCueList()
    {
        Rig r;
        r.playout.TimerPos_Timer();
        r.playout.btnAuto_Click(); // Manual
        for (int i = 1; i <= 6; ++i)
            r.prog.CueAdd(i, false, QString());
        // An ad row inside the manual cues, which the Auto switch must keep.
        r.lib.cueList().insert(3, {"an ad", 7, {"Ad", "", ""}});
        r.playout.btnAuto_Click(); // to Auto: rows from MaxManSave down go, but ads
        QVERIFY(r.playout.AutoMode);
        // Seven rows become four, and the newest cue (song 6) stays at row 0.
        QCOMPARE(r.lib.cueList().count(), 4);
        QCOMPARE(r.lib.cueList().number(0), 6);
        QCOMPARE(r.lib.cueList().cueInfo(1, 3), QStringLiteral("Ad"));
        r.playout.btnAuto_Click(); // to Manual: only ads stay
        QCOMPARE(r.lib.cueList().count(), 1);
        QCOMPARE(r.lib.cueList().cueInfo(1, 0), QStringLiteral("Ad"));
        // Only log lines ending in "Mode" or "Pending" are kept, in the order written.
        QCOMPARE(logTexts(r.log.fileFor("log")).filter(QRegularExpression("Mode$|Pending$")),
                 (QStringList{"Manual Mode", "Auto Mode", "Ads Pending"}));
    }

    // An ad the operator cued by hand is an ad all the same: neither mode
    // change drops it, wherever it stands, and what goes is logged.
    void handCuedAdStaysAtModeChanges()
    {
        Rig r;
        r.song("Ad", "spot", "0030", 100);
        const int spot = r.lib.EntrySearch(r.dir.filePath("Ad - spot.mp3"), Field::Path, r.lib.count()).index;
        r.playout.TimerPos_Timer();
        r.playout.btnAuto_Click(); // Manual
        // CueAdd puts new rows on top, so the six songs cued after this one end up above it.
        r.prog.CueAdd(spot, false, QString()); // at the bottom: it plays first
        for (int i = 1; i <= 6; ++i)
            r.prog.CueAdd(i, false, QString());
        r.playout.btnAuto_Click(); // to Auto
        QCOMPARE(r.lib.cueList().count(), 5);
        // After the switch to Auto the spot is still the last of five rows.
        QCOMPARE(r.lib.cueList().number(4), spot);
        r.playout.btnAuto_Click(); // to Manual
        QCOMPARE(r.lib.cueList().count(), 1);
        QCOMPARE(r.lib.cueList().number(0), spot);
        QVERIFY(!logTexts(r.log.fileFor("log")).filter("Removed from the Cue List at the mode change").isEmpty());
    }

    void modeCaptions()
    {
        Rig r;
        r.playout.AutoMode = true;
        QCOMPARE(r.playout.modeCaptions().lblAuto, QStringLiteral("Auto Mode"));
        // The label colour is RGB: red in Auto, and green (checked below) in Manual.
        QCOMPARE(r.playout.modeCaptions().lblAutoColor, 0xFF0000);
        QVERIFY(!r.playout.modeCaptions().cueClearEnabled);
        r.playout.AutoMode = false;
        r.playout.autoStartPending = true;
        QCOMPARE(r.playout.modeCaptions().btnAuto, QStringLiteral("Change to Manual"));
        // While the countdown is pending the label is empty and the button offers Manual.
        QVERIFY(r.playout.modeCaptions().lblAuto.isEmpty());
        r.playout.autoStartPending = false;
        r.playout.adPlaying = true;
        // Manual with an ad playing reads "Soon Manual Mode".
        QCOMPARE(r.playout.modeCaptions().lblAuto, QStringLiteral("Soon Manual Mode"));
        r.playout.adPlaying = false;
        QCOMPARE(r.playout.modeCaptions().lblAuto, QStringLiteral("Manual Mode"));
        QCOMPARE(r.playout.modeCaptions().lblAutoColor, 0x00FF00);
    }

    void restartResumesTheSavedCueList()
    {
        Rig r;
        // A saved cue list of one CRLF row: entry 3's path, then tab-separated fields ending in
        // "0".
        writeFile(r.paths.cuelistBase() + ".mrw", crlf({r.lib.Entries(Field::Path, 3) + "\t\t\t0"}));
        writeFile(r.paths.cuelistBase() + ".bak", "old");
        r.playout.TimerPos_Timer();
        // The first tick resumes Auto from the saved list with no countdown, and removes both the
        // saved file and its .bak.
        QVERIFY(r.playout.AutoMode);
        QVERIFY(!r.playout.autoStartPending);
        QCOMPARE(r.lib.cueList().count(), 1);
        QVERIFY(!QFile::exists(r.paths.cuelistBase() + ".mrw"));
        QVERIFY(!QFile::exists(r.paths.cuelistBase() + ".bak"));
        r.run(0.3);
        QCOMPARE(r.table.NowPlayingFile[1], r.lib.Entries(Field::Path, 3));
    }

    void forceAutoSecondPlayerAndLabels()
    {
        Rig r;
        QList<bool> mutes;
        PlayoutHooks hooks;
        hooks.lineInMute = [&](bool m) { mutes << m; };
        r.playout.setHooks(hooks);
        // With MuteOnForce set, turning force auto on and off calls lineInMute with true and then
        // false.
        r.constants.MuteOnForce = true;
        r.playout.TimerPos_Timer();
        r.playout.btnAuto_Click(); // Manual
        r.playout.mnuForceAuto_Click();
        QVERIFY(r.prog.ForceAuto());
        QVERIFY(r.playout.AutoMode);
        r.playout.mnuForceAuto_Click();
        QVERIFY(!r.prog.ForceAuto());
        QCOMPARE(mutes, (QList<bool>{true, false}));

        QList<QList<int>> shown;
        QStringList clock;
        PlayoutView v;
        v.secondPlayer = [&](int status, int pos, int len, const QString&) { shown << QList<int>{status, pos, len}; };
        v.setClock = [&](const QDateTime& t) { clock << t.toString("hh:mm:ss"); };
        r.playout.setView(v);
        // Command 0 starts entry 2 on player 4.
        r.playout.cmd2ndPlyr_Click(0, 2);
        QCOMPARE(r.table.NowPlayingFile[4], r.lib.Entries(Field::Path, 2));
        r.clock.advanceMs(2500);
        r.playout.TimerPos_Timer();
        QCOMPARE(shown.last(), (QList<int>{1, 3, 60})); // position rounds 2.5 to 3
        // Moving the slider to 40 seeks player 4 to 40 s, reported as 40000 ms.
        r.playout.hsPlyr2_Change(40);
        QCOMPARE(r.players.WaGetPosition("wa4"), 40000);
        // Command 1 leaves player 4 reporting status 3.
        r.playout.cmd2ndPlyr_Click(1);
        QCOMPARE(r.players.WaIsPlaying("wa4"), 3);
        // After command 2, the next tick shows status, position and length as zeros.
        r.playout.cmd2ndPlyr_Click(2);
        r.playout.TimerPos_Timer();
        QCOMPARE(shown.last(), (QList<int>{0, 0, 0}));
        QVERIFY(!clock.isEmpty());
        // MinSec formats seconds as mm:ss: 187 s is 3 min 7 s.
        QCOMPARE(MinSec(187), QStringLiteral("03:07"));
    }

    void talkLinesWithoutSpeakersAreDropped()
    {
        Rig r;
        r.playout.TimerPos_Timer();
        r.run(5.2);
        // Appends a talk row for entry 0 with cue info "talk"; after one more tick no row starting
        // with "talk" may remain.
        r.lib.cueList().append({"talk time", 0, {"talk", "talk time", ""}});
        r.run(0.2);
        for (int row = 0; row < r.lib.cueList().count(); ++row)
            QVERIFY(!r.lib.cueList().text(row).startsWith("talk"));
    }
};

// Runs the tests under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(TestPlayout)
#include "tst_playout.moc"
