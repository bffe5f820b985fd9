#include "media/loudness.h"
#include "testutil.h"

#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <cmath>

using namespace testutil;

namespace {

// A stretch of a test signal: seconds of a sine at a peak level in dBFS
// (silence when the level is -inf).
struct Stretch
{
    double seconds;
    double dbfs;
    double hz = 997;
    double phase = 0;
};
using Stretches = QList<Stretch>;

constexpr double Silence = -HUGE_VAL;

// A 16-bit PCM WAV file of the stretches, the same sine on every channel.
QByteArray SignalWav(const Stretches& stretches, int channels, int rate)
{
    QByteArray data;
    for (const Stretch& s : stretches) {
        const qint64 n = std::llround(s.seconds * rate);
        const double amplitude = std::isfinite(s.dbfs) ? 32767 * std::pow(10, s.dbfs / 20) : 0;
        for (qint64 i = 0; i < n; ++i) {
            const qint16 v = qint16(std::lround(amplitude * std::sin(2 * M_PI * s.hz * double(i) / rate + s.phase)));
            for (int c = 0; c < channels; ++c) {
                char b[2];
                qToLittleEndian(v, b);
                data.append(b, 2);
            }
        }
    }
    QByteArray out("RIFF");
    auto le32 = [&](quint32 v) { char b[4]; qToLittleEndian(v, b); out.append(b, 4); };
    auto le16 = [&](quint16 v) { char b[2]; qToLittleEndian(v, b); out.append(b, 2); };
    le32(quint32(36 + data.size()));
    out.append("WAVEfmt ");
    le32(16);
    le16(1);
    le16(quint16(channels));
    le32(quint32(rate));
    le32(quint32(rate * channels * 2));
    le16(quint16(channels * 2));
    le16(16);
    out.append("data");
    le32(quint32(data.size()));
    return out + data;
}

// A song-like test file: 1.5 s of silence, 6 s of a -20 dBFS tone, 2.5 s of
// silence.
const Stretches HeadAndTail{{1.5, Silence}, {6, -20}, {2.5, Silence}};

QString Ffmpeg()
{
    return QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
}

// Runs ffmpeg quietly; false when it failed (an encoder it lacks).
bool RunFfmpeg(const QStringList& args, QString* stderrText = nullptr)
{
    QProcess p;
    p.start(Ffmpeg(), QStringList{"-hide_banner", "-nostats", "-y"} + args);
    if (!p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished();
        return false;
    }
    if (stderrText)
        *stderrText = QString::fromUtf8(p.readAllStandardError());
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

} // namespace

Q_DECLARE_METATYPE(Stretches)

class TestLoudness : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Known signals: the loudness a sine reads by EBU R 128 (a stereo sine
    // reads its peak level in LUFS, and so does a mono one: it airs on both
    // speakers and is measured as dual mono), its true peak,
    // and where its sound starts and stops for good.
    void figuresOfKnownSignals_data()
    {
        QTest::addColumn<Stretches>("stretches");
        QTest::addColumn<int>("channels");
        QTest::addColumn<int>("rate");
        QTest::addColumn<double>("loudness"); // NaN: not checked
        QTest::addColumn<double>("truePeak");
        QTest::addColumn<double>("cueIn");
        QTest::addColumn<double>("segue");
        const double any = std::nan("");
        QTest::newRow("stereo -20 dBFS, EBU reference") << Stretches{{10, -20}} << 2 << 48000 << -20.0 << -20.0 << 0.0 << 10.0;
        QTest::newRow("stereo -10 dBFS, 44.1 kHz") << Stretches{{8, -10}} << 2 << 44100 << -10.0 << -10.0 << 0.0 << 8.0;
        QTest::newRow("mono -10 dBFS") << Stretches{{8, -10}} << 1 << 44100 << -10.0 << -10.0 << 0.0 << 8.0;
        // Gating blocks half in the silence lower the figure a little.
        QTest::newRow("silent head and tail") << HeadAndTail << 2 << 44100 << any << -20.0 << 1.5 << 7.5;
        // A quiet coda 25 dB under the song: the segue is where the song
        // ends, not where the file does.
        QTest::newRow("quiet coda") << Stretches{{0.5, Silence}, {5, -20}, {4, -45}, {1, Silence}} << 2 << 44100
                                    << any << -20.0 << 0.5 << 5.5;
        // Hum under the cue-in level is not a start.
        QTest::newRow("hum before the start") << Stretches{{2, -62, 100}, {5, -20}} << 2 << 44100 << any << -20.0
                                              << 2.0 << 7.0;
        // A quarter of the rate at 45 degrees: every sample is 3 dB under the
        // wave's crest, which only an oversampled (true) peak sees.
        QTest::newRow("peak between samples") << Stretches{{4, -6, 11025, M_PI / 4}} << 2 << 44100 << any << -6.0
                                              << 0.0 << 4.0;
        // The loudest moment in the last samples: none is left out.
        QTest::newRow("peak at the very end") << Stretches{{3, -30}, {0.05, -3}} << 2 << 44100 << any << -3.0
                                              << 0.0 << 3.05;
    }
    void figuresOfKnownSignals()
    {
        QFETCH(Stretches, stretches);
        QFETCH(int, channels);
        QFETCH(int, rate);
        QFETCH(double, loudness);
        QFETCH(double, truePeak);
        QFETCH(double, cueIn);
        QFETCH(double, segue);
        QTemporaryDir dir;
        const QString file = dir.filePath("signal.wav");
        writeFile(file, SignalWav(stretches, channels, rate));
        const AudioAnalysis a = AnalyzeAudio(file);
        QVERIFY2(a.ok(), qPrintable(a.error));
        const QString got = QStringLiteral("I %1 TP %2 cue-in %3 segue %4 range %5")
                                .arg(a.loudness).arg(a.truePeak).arg(a.cueIn).arg(a.segue).arg(a.range);
        double length = 0;
        for (const Stretch& s : stretches)
            length += s.seconds;
        QVERIFY2(std::abs(a.duration - length) < 0.001, qPrintable(got));
        if (!std::isnan(loudness))
            QVERIFY2(std::abs(a.loudness - loudness) <= 0.1, qPrintable(got));
        // The tone's abrupt start rings in the oversampler a few tenths of a
        // dB over the tone; a sample peak would miss the crest by 3 dB.
        QVERIFY2(std::abs(a.truePeak - truePeak) <= 0.5, qPrintable(got));
        QVERIFY2(std::abs(a.cueIn - cueIn) <= 0.1, qPrintable(got));
        QVERIFY2(std::abs(a.segue - segue) <= 0.1, qPrintable(got));
        if (stretches.size() == 1)
            QVERIFY2(a.range < 0.5, qPrintable(got)); // a steady tone has no range
        // The command-line tool finds the true peak in a second thread: the
        // same samples in the same order, so the same figures.
        AnalyzeOptions beside;
        beside.ownThreadForPeak = true;
        const AudioAnalysis b = AnalyzeAudio(file, beside);
        QVERIFY2(b.ok(), qPrintable(b.error));
        QCOMPARE(b.truePeak, a.truePeak);
        QCOMPARE(b.loudness, a.loudness);
        QCOMPARE(b.segue, a.segue);
    }

    // Levels differing by 20 dB read 20 LU apart, whatever the rate.
    void levelsCompare()
    {
        QTemporaryDir dir;
        writeFile(dir.filePath("loud.wav"), SignalWav({{6, -8, 440}}, 2, 44100));
        writeFile(dir.filePath("soft.wav"), SignalWav({{6, -28, 440}}, 2, 22050));
        const AudioAnalysis loud = AnalyzeAudio(dir.filePath("loud.wav"));
        const AudioAnalysis soft = AnalyzeAudio(dir.filePath("soft.wav"));
        QVERIFY(loud.ok() && soft.ok());
        QVERIFY2(std::abs(loud.loudness - soft.loudness - 20) < 0.1,
                 qPrintable(QStringLiteral("%1 %2").arg(loud.loudness).arg(soft.loudness)));
    }

    // Files that give no figures say why, and nothing crashes or hangs.
    void filesWithoutFiguresSayWhy_data()
    {
        QTest::addColumn<QByteArray>("bytes"); // "<dir>": a folder; "<none>": no file
        QTest::addColumn<QString>("because");
        const QByteArray header = SignalWav({{1, -20}}, 2, 44100).left(44);
        QTest::newRow("no file") << QByteArray("<none>") << "no such file";
        QTest::newRow("a folder") << QByteArray("<dir>") << "not a regular file";
        QTest::newRow("empty") << QByteArray() << "empty file";
        QTest::newRow("text") << QByteArray("arArtist\tsoSong\r\n").repeated(50) << "not an audio file";
        QTest::newRow("header cut short") << header.left(30) << "not an audio file";
        QTest::newRow("header without data") << header << "no audio";
        QTest::newRow("silence") << SignalWav({{3, Silence}}, 2, 44100) << "silent";
        QTest::newRow("hiss under the gate") << SignalWav({{3, -80}}, 2, 44100) << "silent";
        QByteArray noise(64 * 1024, '\0');
        for (int i = 0; i < noise.size(); ++i)
            noise[i] = char((i * 7919 + (i >> 5) * 104729) & 0xFF);
        QTest::newRow("noise") << noise << "not an audio file";
    }
    void filesWithoutFiguresSayWhy()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, because);
        QTemporaryDir dir;
        QString file = dir.filePath("song.wav");
        if (bytes == "<dir>")
            QDir().mkdir(file);
        else if (bytes != "<none>")
            writeFile(file, bytes);
        const AudioAnalysis a = AnalyzeAudio(file);
        QVERIFY2(!a.ok(), "figures for a file that has none");
        QVERIFY2(a.error.contains(because), qPrintable(a.error));
    }

    // A file cut off in its audio: the part that is there is measured, as
    // the same sound in a whole file is.
    void cutFileMeasuresWhatIsThere()
    {
        QTemporaryDir dir;
        const QString cut = dir.filePath("cut.wav");
        const QString intact = dir.filePath("intact.wav");
        writeFile(cut, SignalWav({{1, Silence}, {9, -20}}, 2, 44100).left(44 + 4 * 44100 * 4)); // 4 of 10 s
        writeFile(intact, SignalWav({{1, Silence}, {3, -20}}, 2, 44100));
        const AudioAnalysis a = AnalyzeAudio(cut);
        const AudioAnalysis b = AnalyzeAudio(intact);
        QVERIFY2(a.ok() && b.ok(), qPrintable(a.error + b.error));
        QVERIFY2(std::abs(a.duration - 4) < 0.01, qPrintable(QString::number(a.duration)));
        QVERIFY2(std::abs(a.cueIn - 1) <= 0.1, qPrintable(QString::number(a.cueIn)));
        QVERIFY2(std::abs(a.segue - 4) <= 0.1, qPrintable(QString::number(a.segue)));
        QCOMPARE(a.loudness, b.loudness);
        QCOMPARE(a.truePeak, b.truePeak);
    }

    void cancelledAnalysisStops()
    {
        QTemporaryDir dir;
        writeFile(dir.filePath("a.wav"), SignalWav({{5, -20}}, 2, 44100));
        const std::atomic_bool cancel{true};
        const AudioAnalysis a = AnalyzeAudio(dir.filePath("a.wav"), {}, &cancel);
        QCOMPARE(a.error, QStringLiteral("cancelled"));
    }

    // Encoded copies of one file read as the file does: the decoders' delay
    // and padding do not move the cue points. (ffmpeg makes the copies; a
    // row whose encoder it lacks is skipped.)
    void encodedFormats_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("codec");
        QTest::newRow("MP3") << "a.mp3" << QStringList{"-c:a", "libmp3lame", "-b:a", "192k"};
        QTest::newRow("OGG Vorbis") << "a.ogg" << QStringList{"-c:a", "libvorbis", "-q:a", "5"};
        QTest::newRow("FLAC") << "a.flac" << QStringList{"-c:a", "flac"};
        QTest::newRow("M4A AAC") << "a.m4a" << QStringList{"-c:a", "aac", "-b:a", "192k"};
        QTest::newRow("Opus") << "a.opus" << QStringList{"-c:a", "libopus", "-b:a", "128k"};
    }
    void encodedFormats()
    {
        QFETCH(QString, name);
        QFETCH(QStringList, codec);
        if (Ffmpeg().isEmpty())
            QSKIP("no ffmpeg to encode with");
        QTemporaryDir dir;
        const QString source = dir.filePath("source.wav");
        writeFile(source, SignalWav(HeadAndTail, 2, 44100));
        const QString file = dir.filePath(name);
        if (!RunFfmpeg(QStringList{"-i", source} + codec + QStringList{file}))
            QSKIP("ffmpeg cannot encode this format here");
        const AudioAnalysis original = AnalyzeAudio(source);
        const AudioAnalysis a = AnalyzeAudio(file);
        QVERIFY2(original.ok() && a.ok(), qPrintable(a.error));
        const QString got = QStringLiteral("I %1 TP %2 cue-in %3 segue %4")
                                .arg(a.loudness).arg(a.truePeak).arg(a.cueIn).arg(a.segue);
        QVERIFY2(std::abs(a.loudness - original.loudness) < 0.5, qPrintable(got));
        QVERIFY2(std::abs(a.truePeak - original.truePeak) < 1, qPrintable(got));
        QVERIFY2(std::abs(a.cueIn - 1.5) <= 0.1, qPrintable(got));
        QVERIFY2(std::abs(a.segue - 7.5) <= 0.1, qPrintable(got));

        // Damage in the middle (a run of bytes overwritten) is skipped over.
        QByteArray bytes = readFile(file);
        for (qsizetype i = bytes.size() / 2; i < bytes.size() / 2 + 1500; ++i)
            bytes[i] = char(i * 37);
        writeFile(file, bytes);
        const AudioAnalysis damaged = AnalyzeAudio(file);
        QVERIFY2(damaged.ok(), qPrintable(damaged.error));
        QVERIFY2(std::abs(damaged.cueIn - 1.5) <= 0.1, qPrintable(QString::number(damaged.cueIn)));
    }

    // The integrated loudness and true peak agree with ffmpeg's own EBU R 128
    // meter on the same files.
    void agreesWithFfmpeg()
    {
        if (Ffmpeg().isEmpty())
            QSKIP("no ffmpeg");
        QTemporaryDir dir;
        const QString wav = dir.filePath("song.wav");
        writeFile(wav, SignalWav({{0.7, Silence}, {3, -14, 220}, {4, -26, 1800}, {1, -40, 5000}}, 2, 44100));
        const QString mp3 = dir.filePath("song.mp3");
        QStringList files{wav};
        if (RunFfmpeg({"-i", wav, "-c:a", "libmp3lame", "-b:a", "160k", mp3}))
            files << mp3;
        for (const QString& file : files) {
            QString report;
            QVERIFY(RunFfmpeg({"-i", file, "-af", "ebur128=peak=true", "-f", "null", "-"}, &report));
            const QString summary = report.mid(report.lastIndexOf(QStringLiteral("Summary:")));
            const auto integrated = QRegularExpression(QStringLiteral(R"(I:\s+(-?[0-9.]+) LUFS)")).match(summary);
            const auto peak = QRegularExpression(QStringLiteral(R"(Peak:\s+(-?[0-9.]+) dBFS)")).match(summary);
            QVERIFY2(integrated.hasMatch() && peak.hasMatch(), qPrintable(summary));
            const AudioAnalysis a = AnalyzeAudio(file);
            QVERIFY2(a.ok(), qPrintable(a.error));
            const QString both = QStringLiteral("%1: ours I %2 TP %3, ffmpeg I %4 TP %5")
                                     .arg(file).arg(a.loudness).arg(a.truePeak)
                                     .arg(integrated.captured(1), peak.captured(1));
            // ffmpeg prints one decimal.
            QVERIFY2(std::abs(a.loudness - integrated.captured(1).toDouble()) <= 0.1 + 0.05, qPrintable(both));
            QVERIFY2(std::abs(a.truePeak - peak.captured(1).toDouble()) <= 0.5, qPrintable(both));
        }
    }
};

QTEST_GUILESS_MAIN(TestLoudness)
#include "tst_loudness.moc"
