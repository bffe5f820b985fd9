// The dead-air sensor on the demo station with real mpv instances, ticked
// in real time: a file with 20 s of digital silence in its middle, a player
// turned to volume 0 over its socket from outside, a player stopped dead
// (SIGSTOP). Each time the station is back on air (its measured output at
// or above the level) within DeadAirSeconds + 2 s. The players play into a
// sound server of the test's own (null output when there is none), whose
// mix is recorded: the dead air and the sound after it are heard there too.

#include "core/clock.h"
#include "core/constants.h"
#include "library/songlibrary.h"
#include "player/mpvplayers.h"
#include "shell/demostation.h"
#include "soundserver.h"
#include "station/station.h"
#include "testutil.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QLocalSocket>
#include <QProcess>
#include <QCoreApplication>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <cmath>
#include <csignal>

using namespace testutil;

namespace {

// How long the first song may take to come up on a busy machine (four
// players start); only the liveness is checked, never the time it took.
constexpr int FirstSongWithin = 90000;

// A mono 16-bit WAV: `loud` seconds of a 440 Hz tone at half scale, then
// `silent` seconds of zeros, then `loud` seconds of tone again.
QByteArray SilentMiddleWav(double loud, double silent)
{
    constexpr int rate = 44100;
    QByteArray pcm;
    auto tone = [&] {
        for (int i = 0; i < int(loud * rate); ++i) {
            const qint16 v = qint16(16000 * std::sin(2 * M_PI * 440 * i / rate));
            pcm.append(char(v & 0xFF)).append(char((v >> 8) & 0xFF));
        }
    };
    tone();
    pcm.append(QByteArray(int(silent * rate) * 2, '\0'));
    tone();
    QByteArray wav;
    auto u32 = [&](quint32 v) { for (int k = 0; k < 4; ++k) wav.append(char((v >> (8 * k)) & 0xFF)); };
    auto u16 = [&](quint16 v) { wav.append(char(v & 0xFF)).append(char(v >> 8)); };
    wav.append("RIFF");
    u32(quint32(36 + pcm.size()));
    wav.append("WAVEfmt ");
    u32(16);
    u16(1);
    u16(1);
    u32(rate);
    u32(rate * 2);
    u16(2);
    u16(16);
    wav.append("data");
    u32(quint32(pcm.size()));
    return wav + pcm;
}

struct RealStation
{
    QTemporaryDir dir;
    QString error;
    bool made = MakeDemoStation(dir.path(), &error);
    SystemClock clock;
    Station station{clock, dir.path()};
    bool loaded = made && station.Form_Load() == Station::LoadResult::Loaded;
    QStringList stopped; // sockets whose player got SIGSTOP

    ~RealStation()
    {
        for (const QString& socket : stopped)
            signalProcessesMentioning("--input-ipc-server=" + socket, SIGCONT);
        if (!loaded)
            return;
        station.stopPlayers();
        station.Form_Unload();
        for (const QString& c : station.playerTable().WaClass)
            station.players().WaClose(c);
    }
    Playout& playout() { return station.playout(); }
    bool audible() { return playout().outputLevelDb() >= station.constants().DeadAirLevel; }
    QString socket(int p) { return static_cast<MpvPlayers&>(station.players()).socketPath(station.playerTable().cls(p)); }
    // Ticks at the interval the playout asks for until `done` or `ms` pass.
    bool tickFor(int ms, const std::function<bool()>& done)
    {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < ms && !done()) {
            playout().TimerPos_Timer();
            QThread::msleep(std::max(10, playout().tickIntervalMs));
            QCoreApplication::processEvents(); // the mix monitor's recorder reports
        }
        return done();
    }
    // The main player whose song started last, heard, with time to spare.
    int songOnAir()
    {
        int best = 0;
        for (int p = 1; p <= 2; ++p)
            if (playout().playing[p] && !playout().fading[p] && playout().TrackTime[p] - playout().position[p] > 25
                && (!best || playout().position[p] < playout().position[best]))
                best = p;
        return best && audible() ? best : 0;
    }
    QStringList deadAirLines()
    {
        return logTexts(station.log().fileFor("warning")).filter(QRegularExpression("^Dead air"));
    }
};

enum Fault { SilentFile, VolumeZero, Stopped };

} // namespace

class TestDeadAirReal : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void backOnAir_data()
    {
        QTest::addColumn<int>("fault");
        QTest::addColumn<bool>("sensorActs");
        QTest::newRow("file with 20 s of digital silence") << int(SilentFile) << true;
        QTest::newRow("volume 0 over the socket from outside") << int(VolumeZero) << true;
        // Stopped dead, the player stops answering: the player watchdog
        // replaces it within the hang limit, before the dead-air limit.
        QTest::newRow("player stopped with SIGSTOP") << int(Stopped) << false;
    }
    void backOnAir()
    {
        QFETCH(int, fault);
        QFETCH(bool, sensorActs);
        if (QStandardPaths::findExecutable("mpv").isEmpty())
            QSKIP("mpv is not installed");
        soundtest::SoundServer server;
        QString why;
        const bool sound = server.start(&why);
        if (!sound)
            qInfo("no sound server (%s): players on null output", qPrintable(why));
        QTemporaryDir recordings;
        const QString air = recordings.filePath("air.wav");
        soundtest::AirRecorder recorder;
        RealStation s;
        QVERIFY2(s.loaded, qPrintable(s.error));
        QVERIFY(s.tickFor(FirstSongWithin, [&] { return s.songOnAir() != 0; }));
        s.tickFor(1000, [] { return false; });
        int p = s.songOnAir();
        QVERIFY(p);
        const int limit = s.station.constants().DeadAirSeconds;
        // The mix is recorded from before the fault; the fault's moment on
        // the recording is how much it held then.
        if (sound) {
            QVERIFY(recorder.start(air));
            QVERIFY(s.tickFor(5000, [&] { return QFileInfo(air).size() > 44 + 44100 * 4 / 2; }));
        }
        QElapsedTimer since;
        double faultAt = 0; // seconds into the recording
        auto markFault = [&] {
            since.start();
            faultAt = sound ? (QFileInfo(air).size() - 44) / (44100.0 * 4) : 0;
        };
        switch (Fault(fault)) {
        case SilentFile: {
            // Played as the operator's Next would; its silence begins 3 s in.
            const QString wav = s.dir.filePath("music/silent middle.wav");
            writeFile(wav, SilentMiddleWav(3, 20));
            ItemList& cue = s.station.library().cueList();
            cue.append({wav, 0, {}});
            QVERIFY(s.playout().btnNext_Click());
            const int other = 3 - p;
            QVERIFY(s.tickFor(5000, [&] {
                return s.playout().playing[other] && s.station.playerTable().NowPlayingFile[other] == wav;
            }));
            p = other;
            // The dead air starts when the station's output falls below the level.
            QVERIFY(s.tickFor(8000, [&] { return !s.audible(); }));
            markFault();
            break;
        }
        case VolumeZero: {
            QLocalSocket outside;
            outside.connectToServer(s.socket(p));
            QVERIFY(outside.waitForConnected(2000));
            outside.write(R"({"command":["set_property","volume",0]})" "\n");
            QVERIFY(outside.waitForBytesWritten(2000));
            QVERIFY(outside.waitForReadyRead(2000));
            QVERIFY2(outside.readAll().contains("success"), "the player took the volume");
            markFault();
            break;
        }
        case Stopped:
            s.stopped << s.socket(p);
            QCOMPARE(signalProcessesMentioning("--input-ipc-server=" + s.socket(p), SIGSTOP), 1);
            markFault();
            break;
        }
        QVERIFY(s.tickFor(3000, [&] { return !s.audible(); }));
        QVERIFY(s.tickFor((limit + 6) * 1000, [&] { return s.audible(); }));
        const double back = since.elapsed() / 1000.0;
        qInfo("back on air %.1f s after the fault", back);
        QVERIFY2(back <= limit + 2, qPrintable(QString::number(back)));
        if (sound) {
            // The mix itself: quiet a second into the fault, sound within
            // the limit + 2 s of it.
            s.tickFor(1500, [] { return false; });
            recorder.stop();
            const std::optional<PcmCapture> mix = soundtest::ReadRecording(air);
            QVERIFY(mix);
            const auto quiet = soundtest::RmsDb(*mix, faultAt + 1, faultAt + 1.5);
            QVERIFY2(quiet && *quiet < s.station.constants().DeadAirLevel, qPrintable(QString::number(quiet.value_or(1))));
            double heard = -1;
            for (double t = 1.5; t < limit + 4 && heard < 0; t += 0.1)
                if (const auto db = soundtest::RmsDb(*mix, faultAt + t, faultAt + t + 0.1);
                    db && *db >= s.station.constants().DeadAirLevel)
                    heard = t;
            qInfo("the mix back %.1f s after the fault", heard);
            QVERIFY2(heard > 0 && heard <= limit + 2, qPrintable(QString::number(heard)));
        }
        const QStringList lines = s.deadAirLines();
        if (!sensorActs) {
            QVERIFY2(lines.isEmpty(), qPrintable(lines.join('\n')));
            return;
        }
        s.tickFor(1000, [&] { return s.deadAirLines().size() >= 2; });
        const QStringList done = s.deadAirLines();
        const QRegularExpression detected(QStringLiteral("^Dead air for (\\d+\\.\\d) s on player %1: next item started$").arg(p));
        const QRegularExpression over(QStringLiteral("^Dead air on player %1 over: back on air after (\\d+\\.\\d) s$").arg(p));
        QVERIFY2(done.size() == 2 && detected.match(done[0]).hasMatch() && over.match(done[1]).hasMatch(),
                 qPrintable(done.join('\n')));
        QVERIFY(over.match(done[1]).captured(1).toDouble() <= limit + 2);
    }

    // The sink muted at the sound server while a song plays: the players
    // still sound, the station hears the silence on the sink's monitor,
    // says so once and skips nothing; unmuted, it is over.
    void mutedSinkIsHeard()
    {
        if (QStandardPaths::findExecutable("mpv").isEmpty())
            QSKIP("mpv is not installed");
        soundtest::SoundServer server;
        QString why;
        if (!server.start(&why))
            QSKIP(qPrintable("no sound server: " + why));
        RealStation s;
        QVERIFY2(s.loaded, qPrintable(s.error));
        QVERIFY(s.tickFor(FirstSongWithin, [&] { return s.songOnAir() != 0; }));
        s.tickFor(1000, [] { return false; });
        const int p = s.songOnAir();
        QVERIFY(p);
        const QString onAir = s.station.playerTable().NowPlayingFile[p];
        const int limit = s.station.constants().DeadAirSeconds;
        auto pactl = [&](const QString& mute) {
            return QProcess::execute("pactl", {"set-sink-mute", soundtest::SoundServer::sink(), mute}) == 0;
        };
        QVERIFY(pactl("1"));
        QElapsedTimer since;
        since.start();
        const QString expected = QStringLiteral("Dead air for (\\d+\\.\\d) s on player %1: the player sounds, the sound "
                                                "server's output is silent \\(sink muted or lost\\): left to the operator").arg(p);
        QVERIFY2(s.tickFor((limit + 4) * 1000, [&] { return !s.deadAirLines().isEmpty(); }),
                 "the muted sink was not noticed");
        qInfo("muted sink noticed %.1f s after muting", since.elapsed() / 1000.0);
        QVERIFY2(QRegularExpression("^" + expected + "$").match(s.deadAirLines().value(0)).hasMatch(),
                 qPrintable(s.deadAirLines().join('\n')));
        QVERIFY(since.elapsed() <= (limit + 2) * 1000);
        QCOMPARE(s.station.playerTable().NowPlayingFile[p], onAir); // nothing skipped
        QVERIFY(pactl("0"));
        QVERIFY2(s.tickFor(3000, [&] { return s.deadAirLines().size() >= 2; }), qPrintable(s.deadAirLines().join('\n')));
        QVERIFY2(s.deadAirLines().value(1).startsWith(QStringLiteral("Dead air on player %1 over: back on air").arg(p)),
                 qPrintable(s.deadAirLines().join('\n')));
    }
};

QTEST_GUILESS_MAIN(TestDeadAirReal)
#include "tst_deadair_real.moc"
