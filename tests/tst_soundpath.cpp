// The real audio path the air tests rely on: a sound server of the test's own
// with a null sink, mpv playing into it, and its monitor recorded.

#include "media/tonewav.h"
#include "player/playersetup.h"
#include "soundserver.h"
#include "testutil.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

using namespace soundtest;

// The levels of a recording's 100 ms steps above -40 dBFS, sorted.
static QList<double> loudSteps(const PcmCapture& pcm)
{
    QList<double> loud;
    for (int step = 0; step < 200; ++step)
        if (const auto db = RmsDb(pcm, step / 10.0, (step + 1) / 10.0); db && *db > -40)
            loud << *db;
    std::sort(loud.begin(), loud.end());
    return loud;
}

class TestSoundPath : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void toneComesBackAtItsLevel()
    {
        QTemporaryDir dir;
        const QString tone = dir.filePath("tone.wav");
        testutil::writeFile(tone, ToneWav(3, 440, 9000, 44100));
        const std::optional<PcmCapture> toneSamples = ReadRecording(tone);
        QVERIFY(toneSamples);
        const QList<double> played = loudSteps(*toneSamples);
        QVERIFY(played.size() >= 29 && played.size() <= 30);
        const std::optional<double> playedEnergy = EnergyDb(*toneSamples);
        QVERIFY(playedEnergy);

        SoundServer server;
        QString why;
        QVERIFY2(server.start(&why), qPrintable(why));
        AirRecorder recorder;
        const QString capture = dir.filePath("capture.wav");
        QVERIFY(recorder.start(capture));
        QThread::msleep(300);
        QProcess mpv;
        mpv.start("mpv", {"--no-config", "--no-video", "--no-terminal", "--ao=pulse", tone});
        QVERIFY(mpv.waitForFinished(30000));
        QCOMPARE(mpv.exitCode(), 0);
        QThread::msleep(300);
        recorder.stop();

        // As long and as loud: as many loud steps, and the same sound
        // energy in each channel (silence around the tone adds none).
        const std::optional<PcmCapture> recorded = ReadRecording(capture);
        QVERIFY(recorded);
        const QList<double> captured = loudSteps(*recorded);
        QVERIFY2(captured.size() >= 29 && captured.size() <= 31, qPrintable(QString::number(captured.size())));
        const std::optional<double> capturedEnergy = EnergyDb(*recorded);
        QVERIFY(capturedEnergy);
        QVERIFY2(std::abs(*capturedEnergy - *playedEnergy) < 0.5,
                 qPrintable(QStringLiteral("played %1 dB, captured %2 dB").arg(*playedEnergy).arg(*capturedEnergy)));
    }

    // The station counts the test's sound server as an audio device: it
    // gives its players no null output then.
    void serverCountsAsDevice()
    {
        QTemporaryDir dir;
        testutil::writeFile(dir.filePath("cards"), "--- no soundcards ---\n");
        QVERIFY(!AudioOutputPresent(dir.filePath("cards"), dir.filePath("none")));
        SoundServer server;
        QString why;
        QVERIFY2(server.start(&why), qPrintable(why));
        QVERIFY(AudioOutputPresent(dir.filePath("cards")));
        QVERIFY(AudioOutputPresent(dir.filePath("cards"), dir.filePath("none")));
        server.stop();
        QVERIFY(!AudioOutputPresent(dir.filePath("cards"), dir.filePath("none")));
    }
};

QTEST_GUILESS_MAIN(TestSoundPath)
#include "tst_soundpath.moc"
