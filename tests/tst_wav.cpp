/*
 * Tests the WAV tools on real files in a temporary folder. WavTime measures a file and, when its
 * context allows, repairs or converts it in place, while ResampleSpeech, DropSilentRuns, WavLevel
 * and MergeWav are called directly. Each test builds a Log on a fixed virtual clock and a
 * WavContext naming a temp file and a name that the warnings end with. It then checks returned
 * durations, the bytes left on disk and the warning log's lines. One test runs songs through a
 * PlayoutRig to show that measuring at start writes none of them.
 */
#include "core/clock.h"
#include "core/log.h"
#include "media/wavtools.h"
#include "mediafixtures.h"
#include "playoutrig.h"
#include "testutil.h"

#include <memory>
#include <vector>

#include <QTemporaryDir>
#include <QTest>

using namespace fixtures;
using namespace testutil;

class TestWav : public QObject
{
    Q_OBJECT

private:
    // One folder serves the whole test object, so files stay between test functions; only the log
    // folder is cleared before each.
    QTemporaryDir m_dir;
    // A fixed virtual time, so log output does not depend on the wall clock.
    VirtualClock m_clock{QDateTime(QDate(2026, 6, 2), QTime(11, 0))};

    // Writes the bytes under the temp folder and returns the full path; the same name overwrites
    // the earlier file.
    QString put(const QString& name, const QByteArray& bytes)
    {
        const QString p = m_dir.filePath(name);
        writeFile(p, bytes);
        return p;
    }
    // Lines of the log's warning file, oldest first, so last() is the newest warning.
    static QStringList warnings(Log& log) { return logTexts(log.fileFor(QStringLiteral("warning"))); }

private Q_SLOTS:
    // Qt Test calls init before every test function; dropping the log folder makes warnings() see
    // only this test's lines.
    void init() { QDir(m_dir.filePath("log")).removeRecursively(); }

    void repairs_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<double>("seconds");
        QTest::addColumn<QString>("warning");
        QTest::addColumn<QByteArray>("repaired");
        // A canonical 44-byte header plus 8000 mono 16-bit samples at 8000 Hz: 16000 data bytes,
        // one second.
        const QByteArray good = wav(8000, 1, QList<qint16>(8000, 100));
        QByteArray badRiff = good;
        // The RIFF size at offset 4 is made far smaller than the file; the repair restores it,
        // since the expected result is the good file.
        badRiff.replace(4, 4, le32(12));
        QTest::newRow("bad RIFF size") << badRiff << 1.0 << "Trying to correct bad RIFF size in %1 Anna" << good;
        QByteArray noData = good;
        // Overwriting the chunk id at offset 36 leaves the file with no data chunk.
        noData.replace(36, 4, "junk");
        QTest::newRow("missing data chunk") << noData << 1.0 << "Trying to correct data header in %1 Anna" << good;
        QByteArray zeroSize = good;
        // The data size at offset 40 set to zero.
        zeroSize.replace(40, 4, le32(0));
        QTest::newRow("zero data size") << zeroSize << 1.0
                                        << "Trying to correct bad data size in %1. SampleRate:8000 Anna" << good;
        // 99 bytes is below the accepted minimum: -1 and the file stays as it is even with repair
        // on.
        QTest::newRow("too small") << good.left(99) << -1.0 << "File too small, size:99 %1 Anna" << good.left(99);
        QByteArray noRiff = good;
        noRiff.replace(0, 4, "RIFX");
        QTest::newRow("no RIFF") << noRiff << -1.0 << "No RIFF header in %1 Anna" << noRiff;
        QByteArray noFmt = good;
        // A wrong fmt chunk id at offset 12 cannot be repaired.
        noFmt.replace(12, 4, "fmt_");
        QTest::newRow("no fmt") << noFmt << -1.0 << "No fmt  header in %1 Anna" << noFmt;
        QByteArray threeChannels = good;
        // The channel count at offset 22; only 1 or 2 are accepted.
        threeChannels.replace(22, 2, le16(3));
        QTest::newRow("3 channels") << threeChannels << -1.0 << "3 rather than 1 or 2 channels in %1 Anna"
                                    << threeChannels;
        QByteArray hugeFmt = good;
        // The fmt chunk size at offset 16 now reaches far past the end of the file.
        hugeFmt.replace(16, 4, le32(0x7FFFFFF0));
        QTest::newRow("fmt size past the end") << hugeFmt << -1.0 << "Bad fmt  header in %1 Anna" << hugeFmt;
        // 800 samples at 8000 Hz give 0.1 s; no warning and nothing rewritten.
        QTest::newRow("with a LIST chunk") << wav(8000, 1, QList<qint16>(800, 5), true) << 0.1 << ""
                                           << wav(8000, 1, QList<qint16>(800, 5), true);
        // Valid files: nothing to repair, nothing written.
        const QList<qint16> second(8000, 100);
        // LIST holds 5 bytes and junk 3, both odd, so each is followed by a pad byte.
        const QByteArray padded = wavWith(8000, 1, second, chunk("LIST", "INFOx") + chunk("junk", "abc"));
        QTest::newRow("odd-sized chunks with their pad bytes") << padded << 1.0 << "" << padded;
        // The same odd chunk with its pad byte left out still reads as valid and is left alone.
        const QByteArray unpadded = wavWith(8000, 1, second, chunk("LIST", "INFOx", false));
        QTest::newRow("odd-sized chunk without its pad byte") << unpadded << 1.0 << "" << unpadded;
        // Sizes past the end: the data the file holds.
        QByteArray streamed = good;
        // An all-ones data size: the length comes from the bytes present, and the repair writes
        // the real size.
        streamed.replace(40, 4, le32(0xFFFFFFFF));
        QTest::newRow("streamed data size") << streamed << 1.0 << "" << good;
        QByteArray slow = good;
        // The byte rate at offset 28 is wrong but not used for PCM timing, so it measures one
        // second and is not rewritten.
        slow.replace(28, 4, le32(1)); // PCM: the rate and block size decide
        QTest::newRow("PCM byte rate of 1") << slow << 1.0 << "" << slow;
        // The header plus 8000 data bytes is 4000 samples, 0.5 s; both sizes still claim a full
        // second and are repaired to match 4000 samples.
        QByteArray cut = good.left(44 + 8000);
        QTest::newRow("cut off") << cut << 0.5 << "Trying to correct bad RIFF size in %1 Anna"
                                 << wav(8000, 1, QList<qint16>(4000, 100));
    }
    void repairs()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(double, seconds);
        QFETCH(QString, warning);
        QFETCH(QByteArray, repaired);
        Log log(m_clock, m_dir.path());
        WavContext ctx(log, m_dir.filePath("temp.tmp"), "Anna");
        const QString p = put("song.wav", bytes);
        // The check pass must return the same length as the repair pass and leave every byte
        // unchanged.
        ctx.repair = false; // a check changes nothing
        QCOMPARE(WavTime(p, false, ctx), seconds);
        QCOMPARE(readFile(p), bytes);
        ctx.repair = true;
        QCOMPARE(WavTime(p, false, ctx), seconds);
        QCOMPARE(readFile(p), repaired);
        // An empty expectation means neither pass logged any warning.
        if (warning.isEmpty())
            QVERIFY(warnings(log).isEmpty());
        else
            QCOMPARE(warnings(log).last(), warning.arg(p));
    }

    // Songs the station measures (at every start, those without a length)
    // are read, never written: not a valid file with odd-sized chunks, not
    // a damaged one, not one that is read-only. Only a repair the operator
    // asks for writes.
    void songsAreMeasuredNeverWritten()
    {
        PlayoutRig r;
        const QList<qint16> second(8000, 100);
        const QByteArray good = wav(8000, 1, second);
        QByteArray badRiff = good;
        badRiff.replace(4, 4, le32(12));
        QByteArray noData = good;
        noData.replace(36, 4, "junk");
        QByteArray streamed = good;
        streamed.replace(40, 4, le32(0xFFFFFFFF));
        // One valid file with odd-sized chunks (the bext body is 601 bytes) and three damaged ones
        // that a repair would rewrite.
        const QList<QPair<QString, QByteArray>> songs{
            {"Odd - Chunks", wavWith(8000, 1, second, chunk("LIST", "INFOx") + chunk("bext", QByteArray(601, 'b')))},
            {"Bad - Riff", badRiff},
            {"No - Data", noData},
            {"Streamed - Size", streamed},
        };
        std::vector<std::unique_ptr<WriteWatch>> watches;
        for (const auto& [name, bytes] : songs) {
            const QString path = r.dir.filePath(name + ".wav");
            writeFile(path, bytes);
            // Read-only for everyone, so a write attempt cannot succeed silently.
            QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther);
            // The name splits at " - " into artist and title.
            const QString artist = name.section(" - ", 0, 0);
            const QString title = name.section(" - ", 1);
            EntryTable::Builder b; // holds views of the texts
            b.add(Field::Artist, artist);
            b.add(Field::Song, title);
            // A zero duration marks the entry as one without a length, which the first tick
            // measures.
            b.add(Field::Duration, u"0000");
            b.add(Field::Path, path);
            b.add(Field::Visible, u"1");
            r.lib.entries().insert(r.lib.EntrySearch(path, Field::Path, r.lib.count()).index, b);
            // Watches the file for writes; ok() confirms that watching started.
            watches.push_back(std::make_unique<WriteWatch>(path));
            QVERIFY(watches.back()->ok());
        }
        // Running the rig for this span includes the first tick.
        r.run(0.2); // the first tick measures entries without a length
        for (int i = 1; i <= r.lib.count(); ++i)
            QCOMPARE(r.lib.Entries(Field::Duration, i), QString("0001"));
        for (int i = 0; i < songs.size(); ++i) {
            const QString path = r.dir.filePath(songs[i].first + ".wav");
            // No write seen and the bytes are identical: measuring neither repaired nor touched
            // any file.
            QVERIFY2(!watches[i]->written(), qPrintable(path));
            QCOMPARE(readFile(path), songs[i].second);
        }
    }

    void conversionDoublesA22050Segment()
    {
        Log log(m_clock, m_dir.path());
        WavContext ctx(log, m_dir.filePath("temp.tmp"), "Anna");
        QList<qint16> in;
        for (int i = 0; i < 1000; ++i)
            in << qint16(1000 + i);
        const QString p = put("seg.wav", wav(22050, 1, in));
        // true asks for conversion, so the file is rewritten at 44100 Hz.
        const double d = WavTime(p, true, ctx);
        const QByteArray out = readFile(p);
        // Sample rate at offset 24 and byte rate at 28: 44100 frames times 2 bytes gives 88200.
        QCOMPARE(Le32Of(out, 24), 44100u);
        QCOMPARE(Le32Of(out, 28), 88200u);
        // Twice the samples, following the ramp (a band-limited converter
        // rings at the ramp's abrupt start and end), then zeros up to a
        // quarter of a second.
        const QList<qint16> s = samplesOf(out);
        // Output sample i lies at input position i/2, so its value is near 1000 + i/2; samples
        // before 300 and from 1700 on are skipped for ringing.
        for (int i = 300; i < 1700; ++i)
            QVERIFY2(std::abs(s[i] - (1000 + i / 2.0)) <= 2, qPrintable(QString::number(i) + ": " + QString::number(s[i])));
        // Past sample 2010 (twice the 1000 input samples, plus slack) only padding zeros remain.
        QVERIFY(std::all_of(s.begin() + 2010, s.end(), [](qint16 v) { return v == 0; }));
        // A quarter second at 44100 Hz is 11025 samples; up to two more are allowed.
        QVERIFY(s.size() >= 11025 && s.size() <= 11027);
        // Duration is data bytes over byte rate: 11025 samples give 22050 / 88200 = 0.25 s.
        QCOMPARE(d, s.size() * 2 / 88200.0);
        // The data size excludes the 44-byte header and the RIFF size excludes the first 8 bytes,
        // both recomputed after conversion.
        QCOMPARE(Le32Of(out, 40), quint32(out.size() - 44));
        QCOMPARE(Le32Of(out, 4), quint32(out.size() - 8));
    }

    // Speech converted to 44100 Hz carries no image of its upper partials:
    // a 9 kHz tone at 22050 Hz must not come back with a 13.05 kHz mirror
    // (linear interpolation leaves one about 10 dB down).
    void conversionLeavesNoImage()
    {
        // One second of a 9 kHz sine at 22050 Hz; its mirror would appear at 22050 − 9000 = 13050
        // Hz.
        QList<qint16> in;
        for (int i = 0; i < 22050; ++i)
            in << qint16(std::lround(12000 * std::sin(2 * M_PI * 9000 * i / 22050.0)));
        QByteArray pcm(reinterpret_cast<const char*>(in.constData()), in.size() * 2);
        const QByteArray out = ResampleSpeech(pcm, 22050, 44100, 1);
        const auto* v = reinterpret_cast<const qint16*>(out.constData());
        const qsizetype n = out.size() / 2;
        // One second at 44100 Hz, allowing 16 samples of difference at the edges.
        QVERIFY(std::abs(n - 44100) <= 16);
        // Goertzel power over the middle second-half, away from the edges.
        auto power = [&](double hz) {
            const double w = 2 * M_PI * hz / 44100;
            double s1 = 0, s2 = 0;
            for (qsizetype i = 4410; i < n - 4410; ++i) {
                const double s0 = v[i] + 2 * std::cos(w) * s1 - s2;
                s2 = s1;
                s1 = s0;
            }
            return s1 * s1 + s2 * s2 - 2 * std::cos(w) * s1 * s2;
        };
        // −60 dB means the mirror carries under a millionth of the tone's power.
        const double imageDb = 10 * std::log10(power(13050) / power(9000));
        QVERIFY2(imageDb < -60, qPrintable(QString::number(imageDb)));
        // Stereo frames keep their channels apart; silence runs shrink.
        QCOMPARE(DropSilentRuns(QByteArray(4000, 0), 2).size(), 0);
        // Two stereo frames around 400 zero bytes (100 silent frames); the run is cut to 8 bytes,
        // two frames, and the outer frames keep their channel order.
        const QByteArray frames = QByteArray("\1\0\2\0", 4) + QByteArray(400, 0) + QByteArray("\3\0\4\0", 4);
        QCOMPARE(DropSilentRuns(frames, 2), QByteArray("\1\0\2\0", 4) + QByteArray(8, 0) + QByteArray("\3\0\4\0", 4));
        // A zero input rate gives a null result instead of a conversion.
        QVERIFY(ResampleSpeech(pcm, 0, 44100, 1).isNull());
    }

    void silenceAndShortSegments()
    {
        Log log(m_clock, m_dir.path());
        WavContext ctx(log, m_dir.filePath("temp.tmp"), "Anna");
        // Digital silence converts to nothing and is not padded.
        const QString silent = put("silent.wav", wav(22050, 1, QList<qint16>(5000, 0)));
        // 5000 zero samples convert to zero length with no quarter-second padding.
        QCOMPARE(WavTime(silent, true, ctx), 0.0);
        QCOMPARE(samplesOf(readFile(silent)).size(), 0);
        // A short segment lasts at least a quarter second.
        const QString shortOne = put("short.wav", wav(44100, 1, QList<qint16>(2205, 300)));
        const double d = WavTime(shortOne, true, ctx);
        QVERIFY2(d >= 0.25 && d < 0.2502, qPrintable(QString::number(d)));
    }

    void levelling()
    {
        Log log(m_clock, m_dir.path());
        WavContext ctx(log, m_dir.filePath("temp.tmp"), "Anna");
        // 8820 loud samples at amplitude 12000, then 4410 quiet ones at 1000.
        const QList<qint16> in = sine(8820, 12000, 100) + sine(4410, 1000, 60);
        const QByteArray bytes = wav(44100, 1, in);
        const QString src = put("lvl.wav", bytes);
        const QString out = m_dir.filePath("lvl-out.wav");

        // A gain of 0 dB copies the source byte for byte.
        QVERIFY(WavLevel(0, src, out, 1, in.size() * 2, 45, ctx));
        QCOMPARE(readFile(out), bytes);

        QVERIFY(WavLevel(15, src, out, 1, in.size() * 2, 45, ctx));
        const QList<qint16> s = samplesOf(readFile(out));
        QCOMPARE(s.size(), in.size());
        // +15 dB is a factor of about 5.62: 12000 would become about 67000, far over the ceiling,
        // while 1000 becomes about 5623.
        const double factor = std::pow(10.0, 15 / 20.0);
        for (int i = 0; i < s.size(); ++i)
            QVERIFY(qAbs(int(s[i])) <= 30720);
        // The loud part is held at the ceiling, the quiet part gets the full gain.
        QCOMPARE(*std::max_element(s.begin(), s.begin() + 8820), qint16(30720));
        // Sample 8835 lies in the quiet part and gets the exact gain, rounded to nearest.
        QCOMPARE(s[8820 + 15], qint16(std::nearbyint(in[8820 + 15] * factor)));

        QVERIFY(WavLevel(-6, src, out, 1, in.size() * 2, 45, ctx));
        // −6 dB is a factor of about 0.501, applied without limiting.
        QCOMPARE(samplesOf(readFile(out))[25], qint16(std::nearbyint(in[25] * std::pow(10.0, -6 / 20.0))));

        // 1000 bytes are 500 samples, too few for the window; the call fails and logs the count.
        QVERIFY(!WavLevel(6, src, out, 1, 1000, 45, ctx));
        QCOMPARE(warnings(log).last(), QStringLiteral("500 DataSizeInt < 2 * IntWindow in WavLevel"));
    }

    void processLevelsBySpeakerGain()
    {
        Log log(m_clock, m_dir.path());
        WavContext ctx(log, m_dir.filePath("temp.tmp"), "Anna");
        // A 6 dB gain, a factor of 10^0.3, about 1.995: 1000 becomes 1995.
        ctx.gain = 6;
        const QString p = put("gain.wav", wav(44100, 1, QList<qint16>(4410, 1000)));
        WavTime(p, true, ctx);
        QCOMPARE(samplesOf(readFile(p))[100], qint16(std::nearbyint(1000 * std::pow(10.0, 0.3))));
        // The temp file used while processing is gone afterwards.
        QVERIFY(!QFile::exists(ctx.tempFile));
    }

    void mergeThreeSegments()
    {
        Log log(m_clock, m_dir.path());
        WavContext ctx(log, m_dir.filePath("temp.tmp"), "Anna");
        const QString a = put("mrwj1.wav", wav(44100, 1, QList<qint16>(44100, 7)));
        const QString b = put("mrwj2.wav", wav(44100, 1, QList<qint16>(22050, 8), true));
        const QString c = put("mrwj3.wav", wav(44100, 1, QList<qint16>(11025, 9)));
        QList<double> times;
        const QString merged = m_dir.filePath("mrwjm.wav");
        // A missing file and a name that is not a file are skipped, and the merged path is
        // returned.
        QCOMPARE(MergeWav({a, m_dir.filePath("gone.wav"), b, "notafile.nix", c}, times, merged, ctx), merged);
        // One time per input in order, 0 for each skipped: 44100, 22050 and 11025 samples give 1,
        // 0.5 and 0.25 s.
        QCOMPARE(times, (QList<double>{1.0, 0, 0.5, 0, 0.25}));
        const QList<qint16> s = samplesOf(readFile(merged));
        // 77175 samples, the three sources end to end.
        QCOMPARE(s.size(), 44100 + 22050 + 11025);
        QCOMPARE(s[0], qint16(7));
        QCOMPARE(s[44100], qint16(8));
        QCOMPARE(s.last(), qint16(9));
        // Merged sources are deleted.
        QVERIFY(!QFile::exists(a) && !QFile::exists(b) && !QFile::exists(c));
        QVERIFY(warnings(log).contains(m_dir.filePath("gone.wav") + " exists not. (MergeWav)"));
        Log quiet(m_clock, m_dir.path());
        // A separate log and context, so this check adds nothing to the first log.
        WavContext check(quiet, ctx.tempFile);
        // 1 + 0.5 + 0.25 = 1.75 s, read back from the written header.
        QCOMPARE(WavTime(merged, false, check), 1.75);

        // Nothing usable: no merged file.
        const QString silent = put("mrwj4.wav", wav(44100, 1, {}));
        // An empty source leaves nothing to merge, so the string notawav comes back instead of a
        // path.
        QCOMPARE(MergeWav({silent}, times, merged, ctx), QStringLiteral("notawav"));
    }

    // A file to merge that a process holds open is left out; the merged
    // file is waited for while one holds it (here let go during the second
    // wait), and given up after five seconds of waits.
    void mergeWaitsForHeldFiles()
    {
        Log log(m_clock, m_dir.path());
        WavContext ctx(log, m_dir.filePath("temp.tmp"), "Anna");
        const QString a = put("held1.wav", wav(44100, 1, QList<qint16>(44100, 7)));
        const QString b = put("held2.wav", wav(44100, 1, QList<qint16>(22050, 8)));
        const QString merged = m_dir.filePath("heldm.wav");
        writeFile(merged, "the talk on air");
        // Holds the merged target open, as playout would.
        auto onAir = std::make_unique<QFile>(merged);
        QVERIFY(onAir->open(QIODevice::ReadOnly));
        QFile writing(b);
        // A source held open is left out of the merge rather than waited for.
        QVERIFY(writing.open(QIODevice::ReadOnly));
        int waits = 0;
        // Replaces real sleeps; the second wait releases the target, so the merge proceeds after
        // exactly two waits.
        ctx.sleepMs = [&](int) {
            if (++waits == 2)
                onAir.reset();
        };
        QList<double> times;
        QCOMPARE(MergeWav({a, b}, times, merged, ctx), merged);
        QCOMPARE(waits, 2);
        QCOMPARE(times, (QList<double>{1.0, 0}));
        QVERIFY(warnings(log).contains(b + " is open. (MergeWav)"));
        // Only the first source's 44100 samples were merged.
        QCOMPARE(samplesOf(readFile(merged)).size(), 44100);

        QFile stillOnAir(merged);
        QVERIFY(stillOnAir.open(QIODevice::ReadOnly));
        int waitedMs = 0;
        // Adds up the requested sleep times; the target stays held, so the waits run until the
        // 5000 ms limit.
        ctx.sleepMs = [&](int ms) { waitedMs += ms; };
        const QString c = put("held3.wav", wav(44100, 1, QList<qint16>(11025, 9)));
        QCOMPARE(MergeWav({c}, times, merged, ctx), QStringLiteral("notawav"));
        QCOMPARE(waitedMs, 5000);
        QVERIFY(warnings(log).contains("MergeFile is open. Leaving procedure MergeWav."));
        QVERIFY(QFile::exists(c)); // not merged, not removed
    }

    // Inputs the fuzzer found; each once broke a rule of the sanitizers.
    void fuzzFindings()
    {
        Log log(m_clock, m_dir.path());
        WavContext ctx(log, m_dir.filePath("temp.tmp"), "Anna");
        // A byte rate of 2e9 at 4096 Hz: the converted rate passed 32 bits,
        // and the padding to a quarter second asked for a gigabyte.
        const QString p = put("rate.wav", QByteArray::fromHex("52494646f632cdcd57415645666d74201a00000001000100001000000000a27a0400100000000000000000000000000000000000000000000000000000fe7a7ade000000000000000000004d00000000000000000064617461e500415600658585ffff9acd"));
        // Despite the extreme header, conversion ends at or under a quarter second.
        const double d = WavTime(p, true, ctx);
        QVERIFY(d >= 0 && d < 0.2502);
        // The output uses the fixed 88200-byte rate, whatever the input claimed.
        QCOMPARE(Le32Of(readFile(p), 28), 88200u);
        // A quarter second at 88200 bytes/s is 22050 bytes; the bound shows the padding stayed
        // small.
        QVERIFY(readFile(p).size() < 30000);
    }

private:
    // Reads the unsigned little-endian 32-bit field at byte offset at, the byte order of WAV
    // header fields.
    static quint32 Le32Of(const QByteArray& b, int at) { return qFromLittleEndian<quint32>(b.constData() + at); }
};

// Runs every private slot under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(TestWav)
#include "tst_wav.moc"
