// The dead-air sensor on simulated players and a virtual clock: a player
// that says it plays but sends nothing audible is found, the next item
// started, the player restarted if that does not help; intended silence
// (Manual mode, the operator's Fade and Cut) is left alone.

#include "deskrig.h"
#include "playoutrig.h"
#include "player/outputlevel.h"

#include <QJsonObject>
#include <QLabel>
#include <QRegularExpression>
#include <QTest>

#include <cmath>

using namespace testutil;

namespace {

constexpr double Silence = -std::numeric_limits<double>::infinity();

// Twelve one-minute songs; the players restart as the station's do.
struct Rig : PlayoutRig
{
    // What a file sends at a position (dBFS before the volume).
    std::function<double(const QString&, qint64)> level = [](const QString&, qint64) { return SimulatedPlayers::LoudDb; };

    Rig()
    {
        for (int i = 0; i < 12; ++i)
            song(QStringLiteral("Artist %1").arg(i), QStringLiteral("Song %1").arg(i), "0060", 48 + i);
        prog.FormatFinder();
        players.setLevelOf([this](const QString& f, qint64 at) { return level(f, at); });
        PlayoutHooks hooks;
        hooks.restartPlayer = [this](int p) {
            players.start(table.cls(p));
            return true;
        };
        playout.setHooks(hooks);
    }
    double threshold() const { return constants.DeadAirLevel; }
    bool audible() const { return playout.outputLevelDb() >= threshold(); }
    // Ticks until `done` or `seconds` pass; true when done.
    bool runUntil(double seconds, const std::function<bool()>& done)
    {
        const qint64 end = clock.monotonicMs() + qint64(seconds * 1000);
        while (clock.monotonicMs() < end) {
            if (done())
                return true;
            playout.TimerPos_Timer();
            clock.advanceMs(playout.tickIntervalMs);
        }
        return done();
    }
    // Auto mode, the first song on wa1 at `position` seconds.
    void autoSongAt(double position)
    {
        playout.TimerPos_Timer();
        runUntil(10, [&] { return players.WaIsPlaying("wa1") == 1; });
        runUntil(position + 1, [&] { return players.WaGetPosition("wa1") >= position * 1000; });
    }
    // The number in the first warning matching `pattern` (its one capture).
    std::optional<double> logged(const QString& pattern)
    {
        const QRegularExpression re(QStringLiteral("^") + pattern + QStringLiteral("$"));
        for (const QString& w : warnings())
            if (const auto m = re.match(w); m.hasMatch())
                return m.captured(1).toDouble();
        return std::nullopt;
    }
    QStringList deadAirLines()
    {
        return warnings().filter(QRegularExpression(QStringLiteral("^Dead air")));
    }
};

enum Fault { SilentStretch, VolumeZero, Muted, StopsAnswering, AudioStalls };

} // namespace

class TestDeadAir : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // What the level filter reports, through the player's volume and mute.
    void levelFromPlayerReport_data()
    {
        QTest::addColumn<QJsonValue>("peak");
        QTest::addColumn<QJsonValue>("volume");
        QTest::addColumn<QJsonValue>("mute");
        QTest::addColumn<double>("expected");
        QTest::addColumn<qint64>("samples");
        const QJsonValue none;
        QTest::newRow("full volume") << QJsonValue("-6.000000") << QJsonValue(100.0) << QJsonValue(false) << -6.0 << qint64(4096);
        // mpv's volume is cubic: half is (1/2)^3, about -18.06 dB.
        QTest::newRow("half volume") << QJsonValue("-6.000000") << QJsonValue(50.0) << QJsonValue(false)
                                     << -6 + 60 * std::log10(0.5) << qint64(4096);
        QTest::newRow("volume 0") << QJsonValue("-6.000000") << QJsonValue(0.0) << QJsonValue(false) << Silence << qint64(4096);
        QTest::newRow("muted") << QJsonValue("-6.000000") << QJsonValue(100.0) << QJsonValue(true) << Silence << qint64(4096);
        QTest::newRow("digital silence") << QJsonValue("-inf") << QJsonValue(100.0) << QJsonValue(false) << Silence << qint64(4096);
        QTest::newRow("nothing measured yet") << none << QJsonValue(100.0) << QJsonValue(false) << Silence << qint64(-1);
        QTest::newRow("volume unknown") << QJsonValue("-20.5") << none << none << -20.5 << qint64(4096);
    }
    void levelFromPlayerReport()
    {
        QFETCH(QJsonValue, peak);
        QFETCH(QJsonValue, volume);
        QFETCH(QJsonValue, mute);
        QFETCH(double, expected);
        QFETCH(qint64, samples);
        QJsonObject metadata;
        if (!peak.isUndefined() && !peak.isNull()) {
            metadata.insert("lavfi.astats.Overall.Peak_level", peak);
            metadata.insert("lavfi.astats.Overall.Number_of_samples", QString::number(samples) + ".000000");
        }
        const PlayerOutput out = ParseMpvOutput(metadata.isEmpty() ? QJsonValue() : QJsonValue(metadata), volume, mute);
        const double level = OutputLevelDb(out);
        if (std::isinf(expected))
            QVERIFY2(std::isinf(level) && level < 0, qPrintable(QString::number(level)));
        else
            QVERIFY2(std::abs(level - expected) < 0.01, qPrintable(QString::number(level)));
        QCOMPARE(out.samples, samples);
        // No answer at all is silence, whatever was measured before.
        PlayerOutput gone = out;
        gone.answered = false;
        QVERIFY(std::isinf(OutputLevelDb(gone)));
    }

    // A player that says it plays yet sends nothing audible: the station is
    // back on air within DeadAirSeconds + 2 s, each step in the warning log
    // with its length. A player that stops answering is replaced by the
    // player watchdog before the limit: back on air without a dead-air event.
    void backOnAirAfterEachFault_data()
    {
        QTest::addColumn<int>("fault");
        QTest::addColumn<bool>("sensorActs");
        QTest::newRow("20 s of digital silence in a song") << int(SilentStretch) << true;
        QTest::newRow("volume set to 0 from outside") << int(VolumeZero) << true;
        QTest::newRow("muted from outside") << int(Muted) << true;
        QTest::newRow("audio stops flowing, player answers") << int(AudioStalls) << true;
        QTest::newRow("player stops answering") << int(StopsAnswering) << false;
    }
    void backOnAirAfterEachFault()
    {
        QFETCH(int, fault);
        QFETCH(bool, sensorActs);
        Rig r;
        r.autoSongAt(20);
        QVERIFY(r.audible());
        const QString first = r.players.instance("wa1").file;
        const qint64 at = r.clock.monotonicMs();
        switch (Fault(fault)) {
        case SilentStretch:
            r.level = [first](const QString& f, qint64 pos) {
                return f == first && pos >= 20000 && pos < 40000 ? Silence : SimulatedPlayers::LoudDb;
            };
            break;
        case VolumeZero:
            r.players.instance("wa1").volume = 0;
            break;
        case Muted:
            r.players.instance("wa1").mute = true;
            break;
        case AudioStalls:
            r.players.stall("wa1");
            break;
        case StopsAnswering:
            r.players.hang("wa1");
            break;
        }
        const int limit = r.constants.DeadAirSeconds;
        const int aired = r.lib.histList().count();
        QVERIFY(r.runUntil(3, [&] { return !r.audible(); }));
        QVERIFY(r.runUntil(limit + 5, [&] { return r.audible(); }));
        const double back = (r.clock.monotonicMs() - at) / 1000.0;
        QVERIFY2(back <= limit + 2, qPrintable(QString::number(back)));
        QCOMPARE(r.lib.histList().count(), aired + 1); // the next item went on air
        if (!sensorActs) {
            QCOMPARE(r.playout.deadAirStats().events, 0);
            QVERIFY(r.deadAirLines().isEmpty());
            return;
        }
        const auto detected = r.logged(QStringLiteral("Dead air for (\\d+\\.\\d) s on player 1: next item started"));
        QVERIFY2(detected && *detected > limit && *detected <= limit + 0.5, qPrintable(r.deadAirLines().join('\n')));
        const auto recovered = r.logged(QStringLiteral("Dead air on player 1 over: back on air after (\\d+\\.\\d) s"));
        QVERIFY2(recovered && *recovered >= *detected && *recovered <= limit + 2, qPrintable(r.deadAirLines().join('\n')));
        QCOMPARE(r.players.instance("wa2").plays, 1); // on the other player
        QCOMPARE(r.playout.deadAirStats().events, 1);
        QCOMPARE(r.playout.deadAirStats().recovered, 1);
        QCOMPARE(r.deadAirLines().size(), 2);
        QVERIFY(!r.playout.deadAirNow());
    }

    // Silence the station means is no dead air: normal play with its
    // overlaps and fades, the operator's Fade (longer than the limit, on a
    // quiet song, so its end stays below the level for more than the limit)
    // and Cut, and Manual mode with nothing playing.
    void noEventForIntendedSilence_data()
    {
        QTest::addColumn<QString>("what");
        QTest::newRow("ten minutes of Auto mode") << "auto";
        // The operator's Music Volume at 20 of 100: the players' gain of
        // -42 dB is the station's own choice, not a silent player.
        QTest::newRow("Auto mode at a low music volume") << "low";
        QTest::newRow("operator's Fade") << "fade";
        QTest::newRow("operator's Cut") << "cut";
        QTest::newRow("Manual mode, nothing playing") << "idle";
    }
    void noEventForIntendedSilence()
    {
        QFETCH(QString, what);
        Rig r;
        r.playout.TimerPos_Timer();
        if (what == "auto" || what == "low") {
            if (what == "low")
                r.constants.MusicVolHi = 51;
            r.run(600);
            QVERIFY(r.lib.histList().count() >= 10); // it did play
        } else {
            r.playout.btnAuto_Click(); // the countdown cancelled: Manual mode
            QVERIFY(!r.playout.AutoMode);
            if (what != "idle") {
                r.constants.FadeTime = 20;
                r.level = [](const QString&, qint64) { return -30.0; };
                r.playout.btnCue_Click({1});
                r.playout.btnPlay_Click({0});
                r.run(5);
                QVERIFY(r.audible());
                what == "fade" ? r.playout.btnFade_Click() : r.playout.btnCut_Click();
                if (what == "fade")
                    QVERIFY(r.playout.fading[1]);
            }
            r.run(60);
            QCOMPARE(r.players.WaIsPlaying("wa1"), 0);
        }
        QCOMPARE(r.playout.deadAirStats().events, 0);
        QVERIFY2(r.deadAirLines().isEmpty(), qPrintable(r.deadAirLines().join('\n')));
    }

    // Manual mode: the operator is told (log and banner), nothing is
    // started for them; the banner goes when the sound is back.
    void manualModeOnlyTellsTheOperator()
    {
        Rig r;
        QStringList banners;
        PlayoutView v;
        v.deadAir = [&](const QString& text) { banners << text; };
        r.playout.setView(v);
        r.playout.TimerPos_Timer();
        r.playout.btnAuto_Click();
        r.playout.btnCue_Click({1, 2});
        r.playout.btnPlay_Click({0});
        const QString file = r.players.instance("wa1").file;
        r.level = [file](const QString& f, qint64 pos) {
            return f == file && pos >= 5000 && pos < 25000 ? Silence : SimulatedPlayers::LoudDb;
        };
        r.run(30);
        const auto detected = r.logged(QStringLiteral("Dead air for (\\d+\\.\\d) s on player 1: left to the operator \\(Manual mode\\)"));
        QVERIFY2(detected, qPrintable(r.deadAirLines().join('\n')));
        const auto back = r.logged(QStringLiteral("Dead air on player 1 over: back on air after (\\d+\\.\\d) s"));
        QVERIFY2(back && *back >= 19.5 && *back <= 20.5, qPrintable(r.deadAirLines().join('\n')));
        QCOMPARE(r.players.instance("wa2").plays, 0);
        QCOMPARE(r.lib.cueList().count(), 1); // the other cued song still waits
        QCOMPARE(banners.size(), 2);
        QVERIFY(banners[0].contains("Dead air") && banners[0].contains("wa1"));
        QVERIFY(banners[1].isEmpty());
    }

    // The players sound but the sound server's output is silent (a muted
    // sink): in Auto mode too, the operator is told once and nothing is
    // skipped or restarted; when the output is heard again it is over.
    // Without a measured mix nothing changes.
    void silentSinkOnlyTellsTheOperator()
    {
        Rig r;
        QStringList banners;
        PlayoutView v;
        v.deadAir = [&](const QString& text) { banners << text; };
        r.playout.setView(v);
        bool sinkMuted = false;
        bool mixKnown = true;
        r.playout.setMixLevel([&]() -> std::optional<double> {
            if (!mixKnown)
                return std::nullopt;
            return sinkMuted ? Silence : -14.0;
        });
        r.autoSongAt(5);
        const QString onAir = r.players.instance("wa1").file;
        sinkMuted = true;
        r.run(30);
        const auto detected = r.logged(QStringLiteral(
            "Dead air for (\\d+\\.\\d) s on player 1: the player sounds, the sound server's output is silent "
            "\\(sink muted or lost\\): left to the operator"));
        QVERIFY2(detected && *detected >= 8 && *detected < 8.5, qPrintable(r.deadAirLines().join('\n')));
        QCOMPARE(r.deadAirLines().size(), 1);
        QCOMPARE(r.players.instance("wa1").file, onAir); // the same song plays on
        QCOMPARE(r.players.instance("wa2").plays, 0);
        QCOMPARE(banners.size(), 1);
        QVERIFY2(banners[0].contains("sound server"), qPrintable(banners[0]));
        sinkMuted = false;
        r.run(1);
        QVERIFY2(r.logged(QStringLiteral("Dead air on player 1 over: back on air after (\\d+\\.\\d) s")),
                 qPrintable(r.deadAirLines().join('\n')));
        QCOMPARE(banners.size(), 2);
        QVERIFY(banners[1].isEmpty());
        // A mix that is not measured (recorder down) is no dead air.
        mixKnown = false;
        r.run(20);
        QCOMPARE(r.deadAirLines().size(), 2);
    }

    // The next item is silent too: the player is restarted and the other
    // main player takes the item after; each step logged with its length.
    void stillSilentRestartsThePlayer()
    {
        Rig r;
        r.autoSongAt(20);
        r.level = [](const QString&, qint64) { return Silence; }; // everything silent
        const int limit = r.constants.DeadAirSeconds;
        QVERIFY(r.runUntil(limit + 1, [&] { return r.players.instance("wa2").plays == 1; }));
        const int wa1Plays = r.players.instance("wa1").plays;
        const QString restarted = "Dead air for (\\d+\\.\\d) s on player 2: player wa2 restarted, "
                                  "next item started on the other player";
        QVERIFY(r.runUntil(limit + 1, [&] { return r.logged(restarted).has_value(); }));
        const auto second = r.logged(restarted);
        QVERIFY2(second && *second > 2 * limit && *second <= 2 * limit + 0.5, qPrintable(r.deadAirLines().join('\n')));
        QCOMPARE(r.players.instance("wa1").plays, wa1Plays + 1); // the other main player
        QCOMPARE(r.players.instance("wa2").plays, 0);            // a fresh instance
        r.level = [](const QString&, qint64) { return SimulatedPlayers::LoudDb; };
        QVERIFY(r.runUntil(1, [&] { return r.audible(); }));
        r.run(0.5);
        const auto back = r.logged("Dead air on player 1 over: back on air after (\\d+\\.\\d) s");
        QVERIFY2(back && *back >= *second, qPrintable(r.deadAirLines().join('\n')));
        QCOMPARE(r.playout.deadAirStats().events, 1);
    }

    // The main window: the red banner while the player on air is turned
    // down to nothing from outside, gone once the next item is heard.
    void bannerShownAndCleared()
    {
        DeskRig d;
        Playout& playout = d.station->playout();
        d.run(6);
        auto* players = dynamic_cast<SimulatedPlayers*>(&d.station->players());
        QVERIFY(players);
        // A song (not a jingle or id) on a main player, well before its end.
        auto songPlayer = [&] {
            for (int p = 1; p <= 2; ++p)
                if (playout.playing[p] && !playout.fading[p] && playout.TrackTime[p] - playout.position[p] > 20)
                    return p;
            return 0;
        };
        for (int i = 0; i < 400 && !songPlayer(); ++i)
            d.run(0.5);
        const int p = songPlayer();
        QVERIFY(p);
        auto* banner = d.get<QLabel>("lblAlert");
        QVERIFY(banner);
        auto shown = [&] { return banner->isVisible() && banner->text().contains("Dead air"); };
        QVERIFY(!shown());
        players->instance(d.station->playerTable().cls(p)).volume = 0;
        const int limit = d.station->constants().DeadAirSeconds;
        for (int i = 0; i < (limit + 2) * 10 && !shown(); ++i)
            d.run(0.1);
        QVERIFY2(shown(), qPrintable(banner->text()));
        QVERIFY(banner->text().contains(d.station->playerTable().cls(p)));
        d.shot("deadair-banner");
        for (int i = 0; i < 20 && shown(); ++i)
            d.run(0.1);
        QVERIFY2(playout.outputLevelDb() >= d.station->constants().DeadAirLevel, qPrintable(d.warnings().join('\n')));
        QVERIFY2(!shown(), qPrintable(banner->text()));
    }
};

QTEST_MAIN(TestDeadAir)
#include "tst_deadair.moc"
