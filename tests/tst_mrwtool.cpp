/*
 * Runs the mrwtool binary as a child process on files built in a temporary directory and checks
 * its output, error text and exit code for each command. Each result line is tab-separated with
 * the file's path last. Exit code 0 means every file worked, 1 means at least one file failed
 * while the others were still reported, and 2 means an unknown command.
 */
#include "mediafixtures.h"
#include "testutil.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>

using namespace fixtures;
using namespace testutil;

class TestMrwtool : public QObject
{
    Q_OBJECT

    struct Run
    {
        int code;
        QString out;
        QString err;
    };
    // Waits up to 30 s and keeps standard output and standard error apart, so a test can check the
    // result lines and the warnings separately.
    Run run(const QStringList& args)
    {
        QProcess p;
        p.start(QStringLiteral(MRWTOOL), args);
        p.waitForFinished(30000);
        return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()),
                QString::fromUtf8(p.readAllStandardError())};
    }

private Q_SLOTS:
    void commands()
    {
        QTemporaryDir dir;
        const QString song = dir.filePath("a.wav");
        // 16000 mono samples at 8000 Hz make 2 seconds, which is why every duration line below
        // reads "2".
        QByteArray bytes = wav(8000, 1, QList<qint16>(16000, 3));
        // Bytes 4 to 7 hold the little-endian RIFF chunk size; setting it to 1 makes the header
        // disagree with the real data length.
        bytes.replace(4, 4, le32(1)); // a bad RIFF size: reported, not repaired
        writeFile(song, bytes);
        const QString tagged = dir.filePath("t.mp3");
        writeFile(tagged, id3v2(3, id3Frame(3, "TIT2", QByteArray("\0Title", 6))) + QByteArray(300, 'x')
                              + id3v1("Old", "Band", "c", 17));

        Run r = run({"duration", song});
        QCOMPARE(r.code, 0);
        QCOMPARE(r.out, "2\t" + song + "\n");
        r = run({"wav", song});
        QCOMPARE(r.out, "2\t" + song + "\n");
        QVERIFY(r.err.contains("Trying to correct bad RIFF size in " + song));
        // A plain "wav" run only warns: the bytes on disk must be exactly as written.
        QCOMPARE(readFile(song), bytes);
        // Only when the operator asks is the file repaired.
        r = run({"wav", "--repair", song});
        QCOMPARE(r.out, "2\t" + song + "\n");
        QCOMPARE(readFile(song), wav(8000, 1, QList<qint16>(16000, 3)));
        r = run({"tags", tagged});
        // Genre 17 is shown as Rock, per the ID3v1 genre list. The v2 tag carries only a title
        // frame (its leading zero byte is the ID3v2 text-encoding byte), so its other cells stay
        // empty.
        QCOMPARE(r.out, tagged + "\tv1\tOld\tBand\tAlbum\t1999\tc\tRock\t\n" + tagged
                            + "\tv2\tTitle\t\t\t\t\t\t\n");
        // A missing file must not stop the run: the next file is still reported, and only the exit
        // code turns to 1.
        r = run({"duration", dir.filePath("missing.mp3"), song});
        QCOMPARE(r.code, 1);
        QVERIFY(r.err.contains("no such file: " + dir.filePath("missing.mp3")));
        QCOMPARE(r.out, "2\t" + song + "\n");
        QCOMPARE(run({"frobnicate", song}).code, 2);
        r = run({"--help"});
        QCOMPARE(r.code, 0);
        QVERIFY(r.out.contains("duration FILE..."));
    }

    // One line per file: five figures and the path, or the error and the path.
    void analyze()
    {
        QTemporaryDir dir;
        // 1 s of silence, then 3 s of a stereo 997 Hz sine at -20 dBFS.
        QList<qint16> samples(2 * 48000, 0);
        for (int i = 0; i < 3 * 48000; ++i) {
            // 3276.7 is a tenth of 32767, a peak 20 dB below full scale, which is the -20 dBTP the
            // checks below expect.
            const auto v = qint16(std::lround(3276.7 * std::sin(2 * M_PI * 997 * i / 48000.0)));
            samples << v << v;
        }
        const QString song = dir.filePath("song.wav");
        writeFile(song, wav(48000, 2, samples));
        const QString text = dir.filePath("notes.mp3");
        writeFile(text, QByteArray("not audio at all\n").repeated(100));
        const Run r = run({"analyze", song, text});
        QCOMPARE(r.code, 1);
        const QStringList lines = r.out.split('\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 2);
        const QStringList cells = lines[0].split('\t');
        QCOMPARE(cells.size(), 6);
        QCOMPARE(cells[5], song);
        // LUFS (the silence's edge lowers it a little), LU (the onset gives
        // the range a little), dBTP, cue-in s, segue s.
        const double want[] = {-20.2, 1, -20, 1, 4};
        // The tolerances match the fields of want in order: loudness, range, true peak, cue-in and
        // segue.
        const double within[] = {0.2, 1, 0.1, 0.1, 0.1};
        for (int i = 0; i < 5; ++i)
            QVERIFY2(std::abs(cells[i].toDouble() - want[i]) <= within[i], qPrintable(lines[0]));
        QVERIFY2(lines[1].startsWith("error: not an audio file") && lines[1].endsWith("\t" + text),
                 qPrintable(lines[1]));
    }
};

QTEST_GUILESS_MAIN(TestMrwtool)
#include "tst_mrwtool.moc"
