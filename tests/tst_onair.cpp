// What keeps the station on air: no dead air, nothing scheduled dropped, no
// tick held up, on the virtual clock with simulated players.

#include "playoutrig.h"

#include "core/paths.h"
#include "media/tonewav.h"
#include "playout/lengthmeasurer.h"

#include <QDeadlineTimer>
#include <QTest>
#include <QThread>

using namespace testutil;

namespace {

// A station of `songs` songs of `seconds` each, an ad, its format found.
struct Rig : PlayoutRig
{
    int spot = 0;
    explicit Rig(int songs = 12, const QString& seconds = "0060")
    {
        for (int i = 0; i < songs; ++i)
            song(QStringLiteral("Artist %1").arg(i), QStringLiteral("Song %1").arg(i), seconds, 48 + i);
        spot = song("Ad", "spot", "0030", 100);
        lib.setEntries(Field::Category, spot, "ads");
        lengths[lib.Entries(Field::Path, spot)] = 30;
        prog.FormatFinder();
    }
    // Auto mode on, the first item on air.
    void startAuto()
    {
        playout.TimerPos_Timer();
        run(5.3);
        QVERIFY(playout.AutoMode);
    }
    void scheduleAd(const QString& hhmm)
    {
        writeFile(prog.insertFile(), crlf({"[Ads]", "0=" + lib.Entries(Field::Path, spot)}));
        IniWrite(prog.scheduleFile(), hhmm, "InsertOne", "Ads", log);
    }
    int rowOf(int entry)
    {
        for (int row = 0; row < lib.cueList().count(); ++row)
            if (lib.cueList().number(row) == entry)
                return row;
        return -1;
    }
    int airings(const QString& path)
    {
        return int(logTexts(log.fileFor("log")).count(path));
    }
};

// Paths that count as gone while `gone` is set (a music share lost).
struct MissingMusic
{
    bool gone = false;
    MissingMusic()
    {
        SetMissingPaths([this](const QString& p) { return gone && p.endsWith(QLatin1String(".mp3")); });
    }
    ~MissingMusic() { SetMissingPaths({}); }
};

} // namespace

class TestOnAir : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // An ad the look-ahead queued before its minute stays through a switch
    // to Manual mode and back and a format change, and airs (logged so).
    void queuedAdsSurviveModeAndFormatChanges()
    {
        Rig r(12, "0600");
        r.scheduleAd("14:20");
        r.startAuto();
        r.run(20); // the Cue List fills; the look-ahead reaches 14:20
        QVERIFY(r.rowOf(r.spot) >= 0);
        QCOMPARE(r.lib.cueList().cueInfo(1, r.rowOf(r.spot)), ScheduledKind);
        r.playout.btnAuto_Click(); // Manual
        QVERIFY(r.rowOf(r.spot) >= 0);
        r.playout.btnAuto_Click(); // Auto
        writeFile(r.prog.formatsFile(), crlf({"[Other]", "0=pop"}));
        r.prog.cboFrmtChg_Click("Other");
        QVERIFY(r.rowOf(r.spot) >= 0);
        r.run(40 * 60);
        QCOMPARE(r.rowOf(r.spot), -1);
        const QString path = r.lib.Entries(Field::Path, r.spot);
        QVERIFY(logTexts(r.log.fileFor("Ad")).contains(path + " played"));
        QCOMPARE(r.airings(path), 1);
    }

    // A program ending without keeping its Cue List forgets the inserts it
    // queued and did not air: the next start queues them again for their
    // minute, so the ad still airs once.
    void queuedInsertsComeBackAfterANormalRestart()
    {
        Rig r(12, "0600");
        r.scheduleAd("14:20");
        r.startAuto();
        r.run(20);
        QVERIFY(r.rowOf(r.spot) >= 0);
        r.prog.ForgetQueuedInserts(); // the program ends
        QCOMPARE(r.rowOf(r.spot), -1);
        r.lib.cueList().clear(); // the next one starts with an empty Cue List
        // ... and its look-ahead offers the minute to the schedule again.
        r.prog.ScheduleCheck(QDateTime(r.clock.now().date(), QTime(14, 20)), QString());
        QVERIFY(r.rowOf(r.spot) >= 0);
        r.run(25 * 60);
        const QString path = r.lib.Entries(Field::Path, r.spot);
        QVERIFY(logTexts(r.log.fileFor("Ad")).contains(path + " played"));
        QCOMPARE(r.airings(path), 1);
    }

    // DefaultFormat ran dry (the music gone for a while): Auto mode goes off,
    // and comes back by itself within a minute of the music's return.
    void autoComesBackWhenTheMusicDoes()
    {
        MissingMusic music;
        Rig r;
        r.startAuto();
        music.gone = true;
        r.run(300);
        QVERIFY(!r.playout.AutoMode);
        QVERIFY(r.prog.ranDry());
        music.gone = false;
        r.run(61);
        QVERIFY(r.warnings().contains("Trying Auto mode again"));
        QVERIFY(r.playout.AutoMode);
        r.run(5);
        QVERIFY(r.playout.playing[1] || r.playout.playing[2]);
    }

    // The same ad queued for two minutes: the first airing takes its own
    // line off the Cue List, not the other (an ad was lost so in a week's
    // soak).
    void theSameAdQueuedTwiceAirsTwice()
    {
        Rig r;
        r.startAuto();
        const QString spot = r.lib.Entries(Field::Path, r.spot);
        ItemList& cue = r.lib.cueList();
        for (int i = 0; i < 2; ++i)
            cue.insert(cue.count(), {r.lib.CueText(r.spot), r.spot, {r.constants.Ad, QString(), QString()}});
        r.run(200);
        QCOMPARE(r.airings(spot), 2);
        QCOMPARE(r.rowOf(r.spot), -1);
    }

    // An insert queued ahead that reaches the bottom long before its minute
    // (the songs before it were shorter than their lines said) waits: the
    // songs play, and it airs at its minute, not half an hour early.
    void anInsertFarAheadOfItsMinuteWaits()
    {
        Rig r;
        r.startAuto();
        const QString spot = r.lib.Entries(Field::Path, r.spot);
        ItemList& cue = r.lib.cueList();
        cue.insert(cue.count(), {r.lib.CueText(r.spot), r.spot, {ScheduledKind, "2026-05-04 14:30", QString()}});
        r.run(600);
        QCOMPARE(r.airings(spot), 0);
        QVERIFY(r.playout.playing[1] || r.playout.playing[2]);
        r.run(1500);
        QCOMPARE(r.airings(spot), 1);
    }

    // A Cue List longer than the library has artists (every artist cued, the
    // rules find nothing more): the station plays what is cued and stays in
    // Auto mode, never silent.
    void aLongCueListOnASmallLibraryStaysOnAir()
    {
        Rig r(0);
        for (int i = 0; i < 30; ++i)
            r.song(QStringLiteral("Artist %1").arg(i % 6), QStringLiteral("Song %1").arg(i), "0060", 48 + i);
        r.prog.FormatFinder();
        r.constants.AutoCueSongs = 20;
        r.startAuto();
        int silentTicks = 0, worst = 0;
        for (int s = 0; s < 3600; ++s) {
            r.run(1);
            QVERIFY2(r.playout.AutoMode, qPrintable(QString::number(s)));
            silentTicks = r.playout.playing[1] || r.playout.playing[2] ? 0 : silentTicks + 1;
            worst = std::max(worst, silentTicks);
        }
        QVERIFY2(worst <= 3, qPrintable(QString::number(worst)));
        QVERIFY(!r.warnings().contains("Warning: No songs found in format: DefaultFormat"));
    }

    // A player that played on through a restart: the next item still
    // overlaps its end by OverlapTime.
    void overlapAfterARestart()
    {
        Rig r;
        const QString first = r.lib.Entries(Field::Path, r.entry("Song 0"));
        r.players.WaClearList("wa1");
        r.players.WaAddFile(first, "wa1");
        r.players.WaPlay("wa1", false);
        r.clock.advanceSecs(20);
        writeFile(r.paths.cuelistBase() + ".mrw", crlf({r.lib.Entries(Field::Path, r.entry("Song 3")) + "\t\t\t0"}));
        r.playout.TimerPos_Timer(); // the first tick of the new program
        QCOMPARE(r.playout.overlapEnd[1], 3);
        QCOMPARE(r.playout.TrackTime[1], 60);
        while (r.players.instance("wa2").plays == 0)
            r.run(0.1);
        const double at = r.players.WaGetPosition("wa1") / 1000.0;
        QVERIFY2(at >= 56.5 && at <= 56.7, qPrintable(QString::number(at)));
    }

    // Overlap, talk-over and fade values that make no sense (negative, past
    // the item) never stop the playout.
    void nonsenseOverlapsNeverSilence()
    {
        Rig r(12);
        for (int e = 1; e <= r.lib.count(); ++e) {
            r.lib.setEntries(Field::OverlapEnd, e, e % 2 ? "-30" : "9999");
            r.lib.setEntries(Field::TalkoverEnd, e, "-30");
            r.lib.setEntries(Field::Fadeout, e, "-5");
        }
        r.startAuto();
        const int before = r.players.instance("wa1").plays + r.players.instance("wa2").plays;
        r.run(1800);
        const int songs = r.players.instance("wa1").plays + r.players.instance("wa2").plays - before;
        QVERIFY2(songs >= 28, qPrintable(QString::number(songs)));
        QVERIFY(r.warnings().filter("seconds of silence").isEmpty());
    }

    // A two-hour item: the schedule is looked at an hour ahead at most, and
    // the inserts wait for the item's end instead of cutting into it.
    void aLongItemIsNotCutForInserts()
    {
        Rig r(12, "0060");
        const int longOne = r.song("Long", "concert", "7200", 500);
        r.lengths[r.lib.Entries(Field::Path, longOne)] = 7200;
        for (const char* hhmm : {"14:15", "14:45", "15:15", "15:45"})
            r.scheduleAd(hhmm);
        r.lib.cueList().insert(0, {r.lib.CueText(longOne), longOne, {}});
        r.startAuto();
        QCOMPARE(r.table.NowPlayingFile[1], r.lib.Entries(Field::Path, longOne));
        r.run(600);
        const QStringList queued = logTexts(r.log.fileFor("Ad"));
        QVERIFY(!queued.isEmpty());
        for (const QString& line : queued)
            QVERIFY2(line.endsWith("14:15") || line.endsWith("14:45"), qPrintable(line));
        r.run(7180 - 600 - 6);
        QCOMPARE(r.players.WaIsPlaying("wa1"), 1); // still on air, unfaded
        QVERIFY(!r.playout.fading[1]);
        QCOMPARE(r.players.instance("wa2").plays, 0);
        QCOMPARE(r.players.instance("wa1").plays, 1);
    }

    // A length past belief (a damaged header, a hand-edited list) does not
    // have the playout plan days ahead: one tick offers at most an hour of
    // minutes to the schedule, and no tick holds the thread.
    void anAbsurdLengthIsNotBelieved()
    {
        Rig r;
        QStringList schedule;
        for (int m = 0; m < 24 * 60; m += 5)
            schedule << QStringLiteral("[%1:%2]").arg(m / 60, 2, 10, QChar('0')).arg(m % 60, 2, 10, QChar('0'))
                     << "InsertOne=Ads";
        writeFile(r.prog.scheduleFile(), crlf(schedule));
        writeFile(r.prog.insertFile(), crlf({"[Ads]", "0=" + r.lib.Entries(Field::Path, r.spot)}));
        const int absurd = r.song("Broken", "header", "99999999", 500);
        r.lib.cueList().insert(0, {r.lib.CueText(absurd), absurd, {}});
        r.lib.cueList().insert(0, {r.lib.CueText(2), 2, {}});
        r.startAuto();
        r.run(30);
        QVERIFY2(logTexts(r.log.fileFor("Ad")).size() <= 13, qPrintable(QString::number(logTexts(r.log.fileFor("Ad")).size())));
        QCOMPARE(r.playout.tickStats().worstBlockMs, 0);
    }

    // A file the players refuse in Auto mode: the next item starts at once,
    // and the selection passes the file over from then on.
    void aBadFileIsSkippedAndPassedOver()
    {
        Rig r(8);
        const QString bad = r.lib.Entries(Field::Path, 4);
        r.lengths[bad] = -1;
        r.lib.setEntries(Field::LastTime, 4, "2020-01-01 00:00:00"); // the longest unplayed
        r.startAuto();
        r.run(3 * 3600);
        QVERIFY(r.lib.badFiles().isBad(bad));
        QCOMPARE(r.warnings().count("Warning: Couldn't play file " + bad), 1);
        QVERIFY(r.warnings().filter("seconds of silence").isEmpty());
        for (int row = 0; row < r.lib.histList().count(); ++row)
            QVERIFY(r.lib.histList().number(row) != 4);
    }

    // Entries whose length no header tells (OGG, FLAC ...) are not measured
    // through a player at start-up: the first tick holds nothing up.
    void unmeasuredEntriesDoNotHoldTheStart()
    {
        // Measuring through a player waits up to 10 s a file.
        struct SlowRig : Rig
        {
            int measureLength(const QString&) override
            {
                clock.advanceSecs(10);
                return -1;
            }
        } r;
        for (int i = 0; i < 3; ++i) {
            const QString path = r.dir.filePath(QStringLiteral("free%1.ogg").arg(i));
            writeFile(path, "not really ogg");
            const QString title = QStringLiteral("form %1").arg(i);
            EntryTable::Builder b;
            b.add(Field::Artist, u"Free");
            b.add(Field::Song, title);
            b.add(Field::Path, path);
            r.lib.entries().insert(r.lib.EntrySearch(path, Field::Path, r.lib.count()).index, b);
        }
        r.playout.TimerPos_Timer();
        QCOMPARE(r.playout.tickStats().worstBlockMs, 0);
        r.run(5.3);
        QVERIFY(r.playout.AutoMode);
        QVERIFY(r.playout.playing[1]);
    }

    // Lengths the list lacks are read from the files on a worker thread in a
    // real station: the tick asks and goes on; the answer comes later, with
    // the warnings for the log.
    void lengthsAreMeasuredAwayFromTheTick()
    {
        QTemporaryDir dir;
        const QString wav = dir.filePath("seven.wav");
        writeFile(wav, ToneWav(7.0, 440, 8000, 8000));
        const QString junk = dir.filePath("junk.ogg");
        writeFile(junk, "not audio");
        LengthMeasurer m(dir.filePath("temp.tmp"));
        m.setBackground(true);
        QVERIFY(!m.lengthOf(wav));
        QVERIFY(!m.lengthOf(junk));
        QList<LengthMeasurer::Measured> done;
        QDeadlineTimer deadline(10000);
        while (done.size() < 2 && !deadline.hasExpired()) {
            done += m.takeMeasured();
            QThread::msleep(10);
        }
        QCOMPARE(done.size(), 2);
        QCOMPARE(m.lengthOf(wav), std::optional<int>(7));
        QCOMPARE(m.lengthOf(junk), std::optional<int>(-1));
        const auto bad = std::find_if(done.cbegin(), done.cend(), [&](const auto& d) { return d.path == junk; });
        QVERIFY(bad->warnings.contains("Warning: Couldn't get tracktime of " + junk));
    }

    // Every tick that holds the thread over 200 ms, or comes late, is
    // written to the timing log, and the worst is kept.
    void slowTicksAreLogged()
    {
        Rig r;
        r.startAuto();
        PlayoutView v;
        bool slow = true;
        v.setClock = [&](const QDateTime&) {
            if (std::exchange(slow, false))
                r.clock.advanceMs(350);
        };
        r.playout.setView(v);
        r.run(2);
        QCOMPARE(r.playout.tickStats().worstBlockMs, 350);
        QVERIFY(logTexts(r.log.fileFor("timing")).contains("Tick took 350 ms"));
    }

    // Nothing says an item aired unless a player confirmed it: with the
    // players gone, nothing is "on air".
    void onAirOnlyWhatPlays()
    {
        Rig r;
        QStringList aired;
        PlayoutView v;
        v.onAir = [&](int, const QString& title, int) { aired << title; };
        r.playout.setView(v);
        for (const QString c : {"wa1", "wa2", "wa3"})
            r.players.kill(c);
        r.startAuto();
        r.run(10);
        QVERIFY(aired.isEmpty());
        QVERIFY(!QFile::exists(r.dir.filePath("trktitle.txt")));
        QCOMPARE(r.lib.histList().count(), 0);
    }
};

QTEST_GUILESS_MAIN(TestOnAir)
#include "tst_onair.moc"
