#include "core/clock.h"
#include "core/constants.h"
#include "core/paths.h"
#include "core/textcompare.h"
#include "library/songlibrary.h"
#include "player/mpvplayers.h"
#include "player/simulatedplayers.h"
#include "playout/aircheck.h"
#include "media/tonewav.h"
#include "shell/demostation.h"
#include "station/simulation.h"
#include "station/station.h"
#include "testutil.h"

#include <QCoreApplication>
#include <QDir>
#include <QRegularExpression>
#include <QElapsedTimer>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <csignal>
#include <QProcess>
#include <QTest>

using namespace testutil;

namespace {

// The demo station started on 4 May 2026 at `start`, with simulated players
// and speakers on a virtual clock; `titles` and `times` record what aired.
struct SimulatedDemo
{
    QTemporaryDir dir;
    QString error;
    bool made = MakeDemoStation(dir.path(), &error);
    VirtualClock clock;
    Station station;
    Simulation simulation;
    bool loaded = false;
    QStringList titles;
    QList<QDateTime> times;
    QStringList talks;
    QStringList files;
    QList<int> lengths;

    explicit SimulatedDemo(QTime start)
        : clock(QDateTime(QDate(2026, 5, 4), start))
        , station(clock, dir.path())
        , simulation(station, clock)
    {
        station.setPlayerProgram(QString());
        simulation.prepare();
        loaded = made && station.Form_Load() == Station::LoadResult::Loaded;
        PlayoutView view;
        view.onAir = [this](int player, const QString& title, int seconds) {
            titles << title;
            times << clock.now();
            files << station.playerTable().NowPlayingFile[player];
            lengths << seconds;
        };
        view.spoken = [this](const QString& text) { talks << text; };
        station.playout().setView(view);
    }
};

// How long a test on real players waits for the first song on air; only the
// liveness is checked here, never the time it took.
constexpr int FirstSongWithin = 90000;

// The demo station on real mpv instances (null output), ticked in real time.
struct RealDemo
{
    QTemporaryDir dir;
    QString error;
    bool made = MakeDemoStation(dir.path(), &error);
    SystemClock clock;
    Station station{clock, dir.path()};
    bool loaded = made && station.Form_Load() == Station::LoadResult::Loaded;

    ~RealDemo()
    {
        if (!loaded)
            return;
        station.stopPlayers();
        station.Form_Unload();
        for (const QString& c : station.playerTable().WaClass)
            station.players().WaClose(c);
    }
    // Ticks at the interval the playout asks for until `done` or `ms` pass.
    bool tickFor(int ms, const std::function<bool()>& done)
    {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < ms && !done()) {
            station.playout().TimerPos_Timer();
            QThread::msleep(std::max(10, station.playout().tickIntervalMs));
            // As the station's event loop does: the speech engine reports
            // the end of its rendering by a signal.
            QCoreApplication::processEvents();
        }
        return done();
    }
};

} // namespace

// The demo station, run for two hours on a virtual clock with simulated players.
class TestStation : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void demoStationTwoHours()
    {
        QTemporaryDir dir;
        QString error;
        QVERIFY2(MakeDemoStation(dir.path(), &error), qPrintable(error));
        VirtualClock clock(QDateTime(QDate(2026, 5, 4), QTime(5, 50)));
        Station station(clock, dir.path());
        station.setPlayerProgram(QString());
        Simulation simulation(station, clock);
        simulation.prepare();
        station.programming().seed(5);
        QCOMPARE(station.Form_Load(), Station::LoadResult::Loaded);

        struct Aired { QDateTime at; QString title; int player; };
        QList<Aired> aired;
        QStringList talks;
        PlayoutView view;
        view.onAir = [&](int player, const QString& title, int) {
            if (station.playerTable().NowPlayingFile[player] != station.playout().speechFile())
                aired.append({clock.now(), title, player});
        };
        view.spoken = [&](const QString& text) { talks << text; };
        Playout& playout = station.playout();
        playout.setView(view);
        const qint64 longest = simulation.runUntil(clock.now().addSecs(2 * 3600));
        station.stopPlayers();
        station.Form_Unload();

        QVERIFY2(aired.size() > 100, qPrintable(QString::number(aired.size())));
        QVERIFY2(longest <= 2000, qPrintable(QString::number(longest)));
        // No song title twice within SongNoRepeatTime songs.
        QStringList songs;
        for (const Aired& a : aired) {
            const QString artist = a.title.section(" - ", 0, 0);
            if (artist != "Ad" && artist != "Id" && artist != "Jingle")
                songs << a.title;
        }
        const int limit = station.constants().SongNoRepeatTime;
        for (int i = 0; i < songs.size(); ++i)
            for (int j = i + 1; j < songs.size() && j <= i + limit; ++j)
                QVERIFY2(songs[i] != songs[j], qPrintable(songs[i]));
        // Both ads of each half past, around their minute (queued ahead, they
        // start at the nearest overlap point); an id at each hour, on player 3.
        for (const QTime half : {QTime(6, 30), QTime(7, 30)}) {
            const QDateTime minute(QDate(2026, 5, 4), half);
            int ads = 0;
            for (const Aired& a : aired)
                if (a.title.startsWith("Ad - ") && qAbs(a.at.secsTo(minute.toOffsetFromUtc(clock.now().offsetFromUtc()))) <= 120)
                    ++ads;
            QCOMPARE(ads, 2);
        }
        int ids = 0;
        for (const Aired& a : aired)
            if (a.title.startsWith("Id - ")) {
                ++ids;
                QCOMPARE(a.player, 3);
            }
        QCOMPARE(ids, 2);
        // The time at each hour, and the announcements of the formats.
        QVERIFY2(talks.filter(QRegularExpression("^(It|The time) is ")).size() >= 2, qPrintable(talks.join('\n')));
        QVERIFY(talks.filter("Next: ").size() + talks.filter("Here is ").size() >= 5);
        QVERIFY(!logTexts(station.log().fileFor("warning")).join('\n').contains("Empty file"));
        // The lists were saved: the played songs carry their last-play times.
        QVERIFY(readFile(dir.filePath("songlist.mrw")).contains("lt2026-05-04 07:"));
        QVERIFY(!logTexts(station.log().fileFor("warning")).join('\n').contains("silence"));
    }

    // A restart in Auto mode saves the Cue List; the next start resumes it
    // in Auto mode at once.
    void restartResumesTheCueList()
    {
        QTemporaryDir dir;
        QString error;
        QVERIFY2(MakeDemoStation(dir.path(), &error), qPrintable(error));
        VirtualClock clock(QDateTime(QDate(2026, 5, 4), QTime(10, 0)));
        QStringList cued;
        {
            Station station(clock, dir.path());
            station.setPlayerProgram(QString());
            Simulation simulation(station, clock);
            simulation.prepare();
            QCOMPARE(station.Form_Load(), Station::LoadResult::Loaded);
            simulation.runUntil(clock.now().addSecs(600));
            QVERIFY(station.playout().AutoMode);
            const ItemList& cue = station.library().cueList();
            for (int row = 0; row < cue.count(); ++row)
                cued << cue.text(row);
            QVERIFY(!cued.isEmpty());
            bool quit = false;
            station.setQuit([&] { quit = true; });
            station.mnuRestart_Click();
            QVERIFY(quit && station.restartRequested());
            // Unlocked (no password): no "hide" for the companion.
            const QStringList args = station.restartArguments("/opt/merrowin", {"--station", dir.path()});
            QCOMPARE(args, (QStringList{QString::number(QCoreApplication::applicationPid()), "/opt/merrowin",
                                        "--station", dir.path()}));
            station.setEditMode(false);
            QVERIFY(station.restartArguments("/opt/merrowin", {}).first().endsWith("hide"));
            station.Form_Unload();
            QVERIFY(QFile::exists(dir.filePath("cuelist.mrw")));
            QVERIFY(logTexts(station.log().fileFor("warning")).contains("Restart (with music if playing)"));
        }
        Station again(clock, dir.path());
        again.setPlayerProgram(QString());
        Simulation simulation(again, clock);
        simulation.prepare();
        QCOMPARE(again.Form_Load(), Station::LoadResult::Loaded);
        again.playout().TimerPos_Timer(); // the first tick
        QVERIFY(again.playout().AutoMode);
        QVERIFY(!again.playout().autoStartPending);
        QStringList resumed;
        for (int row = 0; row < again.library().cueList().count(); ++row)
            resumed << again.library().cueList().text(row);
        QCOMPARE(resumed, cued);
        QVERIFY(QDir(dir.path()).entryList({"cuelist.*"}).isEmpty());
    }

    // A player that dies mid-song is started again; the next item goes on
    // air within three seconds and the lost one is not played again.
    void aDeadPlayerIsStartedAgain()
    {
        SimulatedDemo demo(QTime(10, 10));
        QVERIFY2(demo.loaded, qPrintable(demo.error));
        VirtualClock& clock = demo.clock;
        Station& station = demo.station;
        Simulation& simulation = demo.simulation;
        const QStringList& aired = demo.titles;
        simulation.runUntil(clock.now().addSecs(60));
        const int p = station.playout().playing[1] ? 1 : 2;
        QVERIFY(station.playout().playing[p]);
        const QString lost = aired.last();
        auto& players = static_cast<SimulatedPlayers&>(station.players());
        players.kill(station.playerTable().cls(p));
        const int before = int(aired.size());
        simulation.runUntil(clock.now().addSecs(3));
        QVERIFY(aired.size() > before);
        QVERIFY(aired.mid(before).indexOf(lost) < 0);
        QVERIFY(logTexts(station.log().fileFor("warning")).contains("Player " + station.playerTable().cls(p) + " restarted"));
        QCOMPARE(players.WaIsPlaying(station.playerTable().cls(p)) >= 0, true);
        station.Form_Unload();
    }

    // The demo station on real mpv instances (null output): the instance
    // playing is killed; the next item is on air within three seconds. A
    // talk waiting to be spoken over the song's end (the hour's time talk)
    // is rendered then and goes on air first, the next song after it.
    void realPlayerKilledMidSong_data()
    {
        QTest::addColumn<QString>("talk");
        QTest::newRow("nothing cued") << QString();
        QTest::newRow("a talk waiting") << QStringLiteral("talk time");
    }

    void realPlayerKilledMidSong()
    {
        QFETCH(QString, talk);
        if (QStandardPaths::findExecutable("mpv").isEmpty())
            QSKIP("mpv is not installed");
        RealDemo demo;
        QVERIFY2(demo.loaded, qPrintable(demo.error));
        Station& station = demo.station;
        auto tickFor = [&](int ms, const std::function<bool()>& done) { return demo.tickFor(ms, done); };
        QList<QPair<QDateTime, QString>> aired;
        PlayoutView view;
        QStringList files;
        view.onAir = [&](int player, const QString& title, int) {
            aired.append({QDateTime::currentDateTime(), title});
            files << station.playerTable().NowPlayingFile[player];
        };
        station.playout().setView(view);
        const auto songOnAir = [&] { return station.playout().playing[1] || station.playout().playing[2]; };
        // The first song follows the start of four players and the opening
        // items: on a machine busy with other suites that can take long.
        QVERIFY(tickFor(FirstSongWithin, songOnAir));
        tickFor(1500, [] { return false; });
        ItemList& cue = station.library().cueList();
        if (!talk.isEmpty()) {
            // Long before its rendering is due: the talk has nothing ready.
            station.speech().CueTalk(talk);
            QVERIFY(station.playout().isTalkLine(cue, cue.count() - 1));
            QVERIFY(!station.speech().SpeakGenerating && !station.speech().SpeakGenerated);
        }
        const int p = station.playout().playing[1] ? 1 : 2;
        QVERIFY(!station.playout().playing[3 - p]);
        const QString cls = station.playerTable().cls(p);
        // Find the instance's process by its socket and kill it.
        const QString socket = static_cast<MpvPlayers&>(station.players()).socketPath(cls);
        QCOMPARE(signalProcessesMentioning("--input-ipc-server=" + socket, SIGKILL), 1);
        const int before = int(aired.size());
        const QDateTime killedAt = QDateTime::currentDateTime();
        QVERIFY(tickFor(6000, [&] { return aired.size() > before; }));
        QVERIFY2(killedAt.msecsTo(aired.last().first) <= 3000, qPrintable(QString::number(killedAt.msecsTo(aired.last().first))));
        if (!talk.isEmpty()) {
            QCOMPARE(files.last(), station.playout().speechFile());
            // The song after it starts under the talk's end.
            QVERIFY(tickFor(30000, [&] { return aired.size() > before + 1; }));
            QVERIFY(files.last() != station.playout().speechFile());
        }
        QVERIFY(tickFor(3000, [&] { return logTexts(station.log().fileFor("warning")).contains("Player " + cls + " restarted"); }));
        QVERIFY(logTexts(station.log().fileFor("log")).contains(files.last())); // the as-run log names the new item
    }

    // Manual mode on real mpv: the operator plays a file that is no audio,
    // then a clip shorter than a tick. The window is never held up, the song
    // on air plays on unfaded, and nothing says the bad file aired.
    void realManualPlayOfBadFiles()
    {
        if (QStandardPaths::findExecutable("mpv").isEmpty() || QStandardPaths::findExecutable("sox").isEmpty())
            QSKIP("mpv or sox is not installed");
        RealDemo demo;
        QVERIFY2(demo.loaded, qPrintable(demo.error));
        Station& station = demo.station;
        QTemporaryDir& dir = demo.dir;
        auto tickFor = [&](int ms, const std::function<bool()>& done) { return demo.tickFor(ms, done); };
        Playout& playout = station.playout();
        QStringList alerts;
        PlayoutView view;
        view.alert = [&](const QString& a) { alerts << a; };
        playout.setView(view);
        QVERIFY(tickFor(FirstSongWithin, [&] { return playout.playing[1] || playout.playing[2]; }));
        playout.btnAuto_Click(); // Manual: the song plays on
        QVERIFY(!playout.AutoMode);
        const int p = playout.playing[1] ? 1 : 2;
        const QString onAir = station.playerTable().NowPlayingFile[p];
        const int history = station.library().histList().count();
        const QString title = QString::fromUtf8(readFile(dir.filePath("trktitle.txt")));
        const QString garbage = dir.filePath("garbage.mp3");
        writeFile(garbage, QByteArray(4096, 'x'));
        const QString clip = dir.filePath("clip.wav");
        QCOMPARE(QProcess::execute("sox", {"-n", "-r", "44100", "-c", "1", clip, "synth", "0.02", "sine", "440"}), 0);
        ItemList& cue = station.library().cueList();
        cue.clear();
        cue.insert(0, {garbage, 0, {}});
        QElapsedTimer held;
        held.start();
        playout.btnPlay_Click({0});
        QVERIFY2(held.elapsed() < 2000, qPrintable(QString::number(held.elapsed())));
        QVERIFY(tickFor(3000, [&] { return cue.count() == 0; }));
        QVERIFY(logTexts(station.log().fileFor("warning")).contains("Warning: Couldn't play file " + garbage));
        QVERIFY(!alerts.filter(garbage).isEmpty());
        QCOMPARE(station.playerTable().NowPlayingFile[p], onAir);
        QVERIFY(playout.playing[p]);
        QVERIFY(!playout.fading[p]);
        QCOMPARE(station.library().histList().count(), history);
        QCOMPARE(QString::fromUtf8(readFile(dir.filePath("trktitle.txt"))), title);
        // The short clip: answered at once, the song on air still plays.
        cue.insert(0, {clip, 0, {}});
        held.restart();
        playout.btnPlay_Click({0});
        QVERIFY(tickFor(3000, [&] { return !playout.startPending(); }));
        QVERIFY2(held.elapsed() < 3000, qPrintable(QString::number(held.elapsed())));
        QVERIFY(!logTexts(station.log().fileFor("warning")).contains("Warning: Couldn't play file " + clip));
        QVERIFY(playout.tickStats().worstBlockMs < 2000);
    }

    // The clock set back an hour, then forward a day: warned about, and the
    // station keeps playing and takes up the schedule of the new time.
    void clockJumps()
    {
        SimulatedDemo demo(QTime(9, 50));
        QVERIFY2(demo.loaded, qPrintable(demo.error));
        VirtualClock& clock = demo.clock;
        Station& station = demo.station;
        Simulation& simulation = demo.simulation;
        const QList<QDateTime>& aired = demo.times;
        const QStringList& titles = demo.titles;
        simulation.runUntil(clock.now().addSecs(600));
        clock.setNow(clock.now().addSecs(-3600));
        const qsizetype before = aired.size();
        simulation.runUntil(clock.now().addSecs(600));
        QVERIFY(aired.size() > before + 5);
        // The tick's warning once (song selection warns of future last-play times).
        QVERIFY(logTexts(station.log().fileFor("warning")).contains("System clock has been set back with at least 0.04 days, or 3600 seconds."));
        clock.setNow(clock.now().addDays(1).addSecs(3000)); // just before 10:00 next day
        const qsizetype later = aired.size();
        simulation.runUntil(clock.now().addSecs(900));
        QVERIFY(aired.size() > later + 5);
        QVERIFY(logTexts(station.log().fileFor("warning")).filter("System clock has been set forward with 1.").size() == 1);
        // The id of the hour (10:00) aired in the new day.
        bool id = false;
        for (qsizetype i = later; i < titles.size(); ++i)
            id = id || titles[i].startsWith("Id - ");
        QVERIFY2(id, qPrintable(titles.mid(later).join(" | ") + " || " + logTexts(station.log().fileFor("Ad")).join(" | ") + QString::fromUtf8(readFile(demo.dir.filePath("insert.mrw")))));
        QVERIFY(simulation.longestSilenceMs() <= 3000);
        station.Form_Unload();
    }

    // The clock set back a few minutes just after a scheduled talk: the
    // minute comes round again, and the talk is not queued (nor spoken) a
    // second time.
    void aTalkIsSpokenOnceAcrossAClockSetBack()
    {
        SimulatedDemo demo(QTime(9, 57));
        QVERIFY2(demo.loaded, qPrintable(demo.error));
        demo.simulation.runUntil(demo.clock.now().addSecs(300)); // through 10:00
        // The hour's talk ("talk time"), not the format's ("talk thatwas").
        const QRegularExpression hourTalk("^(It is [^,]*\\. (You are|This is)|The time is)");
        QCOMPARE(demo.talks.filter(hourTalk).size(), 1);
        demo.clock.setNow(demo.clock.now().addSecs(-240));
        demo.simulation.runUntil(demo.clock.now().addSecs(400)); // through 10:00 again
        QCOMPARE(demo.talks.filter(hourTalk).size(), 1);
        QCOMPARE(demo.talks.removeDuplicates(), 0);
        demo.station.Form_Unload();
    }

    // A Force=1 minute reached in Manual mode with nothing on air switches
    // to Auto and the music follows its inserts at once; each insert of the
    // minute airs once, the minute's format holds, and the mode label has no
    // ad pending once the ads aired.
    void aForcedMinuteInManualModeGoesOnAir_data()
    {
        QTest::addColumn<QStringList>("minute");
        QTest::newRow("talk and id") << QStringList{"Format=Evening", "Force=1", "TalkBefore=talk time", "InsertOne=Ids"};
        QTest::newRow("ads") << QStringList{"Format=Evening", "Force=1", "InsertAll=Ads"};
    }
    void aForcedMinuteInManualModeGoesOnAir()
    {
        QFETCH(QStringList, minute);
        SimulatedDemo demo(QTime(14, 10));
        QVERIFY2(demo.loaded, qPrintable(demo.error));
        const QString schedule = demo.dir.filePath("schedule.mrw");
        for (const QString& line : minute)
            IniWrite(schedule, "14:20", line.section('=', 0, 0), line.section('=', 1), demo.station.log());
        demo.simulation.runUntil(demo.clock.now().addSecs(60));
        demo.station.playout().btnAuto_Click(); // Manual: the song ends, nothing follows
        QVERIFY(!demo.station.playout().AutoMode);
        demo.simulation.runUntil(QDateTime(demo.clock.now().date(), QTime(14, 19, 50)));
        const qsizetype before = demo.titles.size();
        const qint64 silentBefore = demo.simulation.longestSilenceMs();
        QVERIFY(silentBefore > 60 * 1000);
        demo.simulation.runUntil(QDateTime(demo.clock.now().date(), QTime(14, 25)));
        QVERIFY(demo.station.playout().AutoMode);
        // Items aired after the minute: inserts, then songs, without a gap.
        const QStringList aired = demo.titles.mid(before);
        QVERIFY2(aired.size() >= 3, qPrintable(aired.join(" | ")));
        qint64 gap = 0;
        for (qsizetype i = before + 1; i < demo.times.size(); ++i)
            gap = std::max(gap, demo.times[i - 1].secsTo(demo.times[i]) - demo.lengths[i - 1]);
        QVERIFY2(gap <= 5, qPrintable(QString::number(gap) + " s: " + aired.join(" | ")));
        QCOMPARE(aired.filter(QRegularExpression("^Id - ")).size(), minute.contains("InsertOne=Ids") ? 1 : 0);
        QCOMPARE(demo.station.programming().CurrentFormat(), QString("Evening"));
        QVERIFY(!demo.station.playout().modeCaptions().lblAuto.contains("Pending"));
        demo.station.Form_Unload();
    }

    // In Manual mode an ad minute shows "Ads Pending" until its ads aired,
    // then the mode label is Manual again.
    void adsPendingEndsWhenTheAdsAired()
    {
        SimulatedDemo demo(QTime(14, 10));
        QVERIFY2(demo.loaded, qPrintable(demo.error));
        IniWrite(demo.dir.filePath("schedule.mrw"), "14:15", "InsertAll", "Ads", demo.station.log());
        // As real players, each start is confirmed a moment later.
        auto* players = dynamic_cast<SimulatedPlayers*>(&demo.station.players());
        QVERIFY(players);
        players->setLoadDelayMs(300);
        demo.simulation.runUntil(demo.clock.now().addSecs(30));
        demo.station.playout().btnAuto_Click();
        demo.simulation.runUntil(QDateTime(demo.clock.now().date(), QTime(14, 15, 1)));
        QCOMPARE(demo.station.playout().modeCaptions().lblAuto, QString("Ads Pending"));
        const qsizetype before = demo.titles.size();
        // Second by second: whenever no ad is left in the Cue List, none is
        // shown pending.
        const ItemList& cue = demo.station.library().cueList();
        const QString ad = demo.station.constants().Ad;
        while (demo.clock.now().time() < QTime(14, 18)) {
            demo.simulation.runUntil(demo.clock.now().addSecs(1));
            bool adInCue = false;
            for (int row = 0; row < cue.count(); ++row)
                adInCue = adInCue || SameText(cue.cueInfo(1, row), ad);
            if (!adInCue)
                QVERIFY(demo.station.playout().modeCaptions().lblAuto != QString("Ads Pending"));
        }
        QVERIFY(!demo.titles.mid(before).filter(QRegularExpression("^Ad - ")).isEmpty());
        demo.station.Form_Unload();
    }

    // The simulator is honest about silence: every second with nothing on
    // air counts, in Manual mode too, and a station that never airs reports
    // its whole run as silent.
    void simulatedSilenceIsCountedHonestly()
    {
        SimulatedDemo demo(QTime(14, 10)); // no schedule entry: the countdown is silent
        QVERIFY2(demo.loaded, qPrintable(demo.error));
        demo.simulation.runUntil(demo.clock.now().addSecs(60));
        QVERIFY2(demo.simulation.startupSilenceMs() >= 5000 && demo.simulation.startupSilenceMs() <= 5500, qPrintable(QString::number(demo.simulation.startupSilenceMs())));
        QVERIFY(demo.simulation.longestSilenceMs() <= 2000);
        demo.station.playout().btnAuto_Click(); // Manual: the song ends, nothing follows
        demo.simulation.runUntil(demo.clock.now().addSecs(900));
        QVERIFY2(demo.simulation.longestSilenceMs() >= 600 * 1000,
                 qPrintable(QString::number(demo.simulation.longestSilenceMs())));
        demo.station.Form_Unload();

        SimulatedDemo quiet(QTime(14, 0));
        QVERIFY2(quiet.loaded, qPrintable(quiet.error));
        SetMissingPaths([](const QString&) { return true; }); // not one file plays
        quiet.simulation.runUntil(quiet.clock.now().addSecs(3600));
        SetMissingPaths({});
        QVERIFY(quiet.titles.isEmpty());
        QVERIFY(quiet.simulation.startupSilenceMs() >= 3590 * 1000);
        quiet.station.Form_Unload();
    }

    // Files outside the song list (an insert, the spoken talk) last as long
    // as they really do in a simulation.
    void simulatedFilesHaveTheirRealLengths()
    {
        SimulatedDemo demo(QTime(14, 0));
        QVERIFY2(demo.loaded, qPrintable(demo.error));
        const QString extra = demo.dir.filePath("extra insert.wav");
        writeFile(extra, ToneWav(7.0, 440, 8000, 8000));
        Log& log = demo.station.log();
        IniWrite(demo.dir.filePath("insert.mrw"), "Extra", "0", extra, log);
        IniWrite(demo.dir.filePath("schedule.mrw"), "14:05", "InsertOne", "Extra", log);
        demo.simulation.runUntil(demo.clock.now().addSecs(1200));
        const qsizetype at = demo.files.indexOf(extra);
        QVERIFY(at >= 0);
        QCOMPARE(demo.lengths[at], 7);
        QVERIFY(demo.times[at + 1].secsTo(demo.times[at]) <= 0);
        QVERIFY(qAbs(demo.times[at].secsTo(demo.times[at + 1]) - 7) <= 4); // the next item at its overlap
        QVERIFY(logTexts(demo.station.log().fileFor("Ad")).contains(extra + " played"));
        demo.station.Form_Unload();
    }

    // The disk full (no file can grow) for an hour on air: every save
    // fails with a warning and the station keeps playing; the files stay as
    // they were; when space returns, the next saves succeed.
    void aFullDiskLosesNothing()
    {
        SimulatedDemo demo(QTime(9, 50));
        QVERIFY2(demo.loaded, qPrintable(demo.error));
        QTemporaryDir& dir = demo.dir;
        VirtualClock& clock = demo.clock;
        Station& station = demo.station;
        Simulation& simulation = demo.simulation;
        const QStringList& titles = demo.titles;
        simulation.runUntil(clock.now().addSecs(900));
        station.library().SonglistSave();

        const QStringList files = QDir(dir.path()).entryList({"*.mrw"}, QDir::Files);
        QHash<QString, QByteArray> before;
        for (const QString& f : files)
            before[f] = readFile(dir.filePath(f));
        QStringList warnings;
        station.log().setMirror([&](const QString& level, const QString& text) {
            if (level == "warning")
                warnings << text;
        });
        const qsizetype airedBefore = titles.size();
        {
            FileSizeLimit full{0};
            QVERIFY(full.set());
            simulation.runUntil(clock.now().addSecs(3600)); // 10:05 to 11:05: the ads, talks, the id
            station.library().SonglistSave();
        }
        // On air all along, the format's rotation going on (jingles and
        // talks between the songs) and each insert aired once.
        const QStringList full = titles.mid(airedBefore);
        QVERIFY(full.size() > 30);
        QVERIFY(simulation.longestSilenceMs() <= 3000);
        QVERIFY(full.filter("Jingle - ").size() >= 2);
        // Talks come round too; with no room their audio cannot be made, so
        // each is skipped with its warning.
        QVERIFY(warnings.filter("Empty file, could not play talkfile").size() >= 3);
        QCOMPARE(full.filter("Id - ").size(), 1);
        QCOMPARE(full.filter("Ad - Corner Bakery").size(), 1);
        QCOMPARE(full.filter("Ad - City Garage").size(), 1);
        QVERIFY(!warnings.filter("Error in writing to file " + dir.filePath("formats.mrw")).isEmpty());
        QVERIFY(!warnings.filter(QRegularExpression("Recovered Error: .* in SonglistSave")).isEmpty());
        for (const QString& f : files)
            QVERIFY2(readFile(dir.filePath(f)) == before[f], qPrintable(f + " changed while the disk was full"));
        QCOMPARE(QDir(dir.path()).entryList({"*.mrw.*"}, QDir::Files | QDir::Hidden), QStringList()); // no half-written copies
        QVERIFY(station.programming().rotations().unsavedCount() > 0);
        // Space again: the values kept back and the library are saved.
        simulation.runUntil(clock.now().addSecs(300));
        station.library().SonglistSave();
        QVERIFY(readFile(dir.filePath("histlist.mrw")) != before["histlist.mrw"]);
        QCOMPARE(station.programming().rotations().unsavedCount(), 0);
        SongLibrary reloaded(station.paths(), station.log(), clock);
        reloaded.SonglistLoad();
        QCOMPARE(reloaded.count(), station.library().count());
        station.Form_Unload();
    }

    // The check of what aired: repeats the selection chose without relaxing
    // its rules are caught; relaxed ones, and those after a clock set back,
    // are not held against it.
    void airCheckCatchesRepeats()
    {
        SimulatedDemo demo(QTime(9, 0));
        QVERIFY2(demo.loaded, qPrintable(demo.error));
        VirtualClock& clock = demo.clock;
        Station& station = demo.station;
        SongLibrary& lib = station.library();
        QList<int> larks; // songs of one artist
        for (int e = 1; e <= lib.count(); ++e)
            if (lib.Entries(Field::Artist, e) == "The Larks")
                larks << e;
        QVERIFY(larks.size() >= 3);
        AirCheck check(station.constants(), lib);
        const QDateTime t = clock.now();
        check.picked(larks[0], 0, false);
        check.aired(larks[0], t, 0);
        check.picked(larks[1], 0, false);
        check.aired(larks[1], t.addSecs(1800), 1800000); // the artist after half an hour
        QCOMPARE(check.violations(), 1);
        check.picked(larks[2], 2, false);
        check.aired(larks[2], t.addSecs(2400), 2400000); // the same, with the rules relaxed
        check.clockSetBack(2500000);
        check.picked(larks[0], 0, false);
        check.aired(larks[0], t.addSecs(2600), 2600000); // the entry itself, after a clock set back
        check.picked(larks[0], 0, false);
        check.aired(larks[0], t.addSecs(9000), 9000000); // the entry again within 27 hours
        QCOMPARE(check.exempt(), 2);
        const QString song0 = "The Larks - " + lib.Entries(Field::Song, larks[0]);
        QCOMPARE(check.examples(),
                 (QStringList{"2026-05-04 09:30:00 The Larks - " + lib.Entries(Field::Song, larks[1]) + ": the artist again after 1800 s",
                              "2026-05-04 11:30:00 " + song0 + ": the entry again after 6400 s",
                              "2026-05-04 11:30:00 " + song0 + ": the title again 1 items later",
                              "2026-05-04 11:30:00 " + song0 + ": the title again 4 items later"}));
        station.Form_Unload();
    }

    // The same seed gives the same programme, random last-play times included.
    void aSeedRepeatsARun()
    {
        auto run = [](QStringList& aired) {
            QTemporaryDir dir;
            QString error;
            QVERIFY(MakeDemoStation(dir.path(), &error));
            VirtualClock clock(QDateTime(QDate(2026, 5, 4), QTime(9, 0)));
            Station station(clock, dir.path());
            station.setPlayerProgram(QString());
            Simulation simulation(station, clock);
            simulation.prepare();
            station.programming().seed(11);
            QCOMPARE(station.Form_Load(), Station::LoadResult::Loaded);
            PlayoutView view;
            view.onAir = [&](int player, const QString& title, int) {
                aired << clock.now().toString("hh:mm:ss") + QString::number(player) + title;
            };
            station.playout().setView(view);
            simulation.runUntil(clock.now().addSecs(1800));
            station.Form_Unload();
        };
        QStringList first, second;
        run(first);
        run(second);
        QVERIFY(first.size() > 20);
        QCOMPARE(second, first);
    }
};

QTEST_GUILESS_MAIN(TestStation)
#include "tst_station.moc"
