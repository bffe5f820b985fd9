#include "core/clock.h"
#include "core/log.h"
#include "media/bytesource.h"
#include "media/id3.h"
#include "media/mp3time.h"
#include "media/tracktime.h"
#include "mediafixtures.h"
#include "speech/wavtools.h"
#include "testutil.h"

#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

using namespace fixtures;
using namespace testutil;

namespace {

class FakePlayers : public PlayerQuery
{
public:
    int length = -1;
    QStringList measured;
    int status[5] = {0, 0, 0, 0, 0};
    QString files[5];
    int measureLength(const QString& path) override { measured << path; return length; }
    int isPlaying(int n) override { return status[n]; }
    QString nowPlayingFile(int n) override { return files[n]; }
};

QByteArray CbrFile(qint64 size, const QByteArray& tail)
{
    QByteArray f;
    while (f.size() < size - tail.size())
        f += frame(V1L3, Rate128, Stereo, 417);
    f.truncate(size - tail.size());
    return f + tail;
}

} // namespace

class TestMedia : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    VirtualClock m_clock{QDateTime(QDate(2026, 6, 1), QTime(10, 0))};

    QString put(const QString& name, const QByteArray& bytes)
    {
        const QString p = m_dir.filePath(name);
        writeFile(p, bytes);
        return p;
    }
    static QStringList warnings(Log& log) { return logTexts(log.fileFor(QStringLiteral("warning"))); }

private Q_SLOTS:
    void headerDecoder_data()
    {
        QTest::addColumn<int>("b2");
        QTest::addColumn<int>("b3");
        QTest::addColumn<int>("b4");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QString>("version");
        QTest::addColumn<int>("bitrate");
        QTest::addColumn<int>("rate");
        QTest::addColumn<int>("length");
        QTest::newRow("MPEG1 L3 128k") << 0xFB << 0x90 << 0x04 << true << "1.0" << 128 << 44100 << 417;
        QTest::newRow("padding") << 0xFB << 0x92 << 0x04 << true << "1.0" << 128 << 44100 << 418;
        QTest::newRow("MPEG1 L3 320k 48k") << 0xFB << 0xE4 << 0xC4 << true << "1.0" << 320 << 48000 << 960;
        QTest::newRow("MPEG2 L3 64k") << 0xF3 << 0x80 << 0x04 << true << "2.0" << 64 << 22050 << 208;
        QTest::newRow("MPEG2.5 L3 8k") << 0xE3 << 0x18 << 0x04 << true << "2.5" << 8 << 8000 << 72;
        QTest::newRow("MPEG1 L2 384k") << 0xFD << 0xE0 << 0x04 << true << "1.0" << 384 << 44100 << 1253;
        QTest::newRow("MPEG1 L1 448k") << 0xFF << 0xE0 << 0x04 << true << "1.0" << 448 << 44100 << 484;
        QTest::newRow("reserved version") << 0xEB << 0x90 << 0x04 << false << "0.0" << 0 << 0 << 0;
        QTest::newRow("reserved layer") << 0xF9 << 0x90 << 0x04 << false << "1.0" << 0 << 44100 << 0;
        QTest::newRow("free format") << 0xFB << 0x00 << 0x04 << false << "1.0" << 0 << 44100 << 0;
        QTest::newRow("bad bitrate") << 0xFB << 0xF0 << 0x04 << false << "1.0" << 0 << 44100 << 0;
        QTest::newRow("bad rate") << 0xFB << 0x9C << 0x04 << false << "1.0" << 128 << 0 << 0;
    }
    void headerDecoder()
    {
        QFETCH(int, b2);
        QFETCH(int, b3);
        QFETCH(int, b4);
        QFETCH(bool, valid);
        QFETCH(QString, version);
        QFETCH(int, bitrate);
        QFETCH(int, rate);
        QFETCH(int, length);
        MpegHeader h;
        QCOMPARE(DecodeMpegHeader(0xFF, quint8(b2), quint8(b3), quint8(b4), h), valid);
        QCOMPARE(h.version, version);
        QCOMPARE(h.frameLength, length);
        if (!valid)
            return;
        QCOMPARE(h.bitrate, bitrate);
        QCOMPARE(h.sampleRate, rate);
        QCOMPARE(h.frameLength, length);
    }

    void cbrWithTrailingTags()
    {
        // 1 000 000 bytes, first frame at 1, an ID3v1 tag: 62.492 s.
        const QByteArray tag = id3v1("T", "A", "C", 17);
        MemorySource f(CbrFile(1000000, tag));
        QCOMPARE(FindFirstFrame(f).position, 1);
        QCOMPARE(FindFirstFrame(f).trailingTags, 128);
        QVERIFY(qAbs(MpegDuration(f) - 62.492) < 1e-9);

        // Lyrics3 v2 before the tag: its size + 128.
        const QByteArray lyrics2 = "LYRICSBEGIN" + QByteArray(100, 'x') + "000111LYRICS200" + tag;
        MemorySource f2(CbrFile(500000, lyrics2));
        QCOMPARE(FindFirstFrame(f2).trailingTags, 111 + 128);
        // Lyrics3 v1: from LYRICSBEGIN to the end, wider than 8 bits.
        const QByteArray lyrics1 = "LYRICSBEGIN" + QByteArray(300, 'y') + "LYRICSEND" + tag;
        MemorySource f1(CbrFile(500000, lyrics1));
        QCOMPARE(FindFirstFrame(f1).trailingTags, lyrics1.size());
    }

    void leadingTagIsScannedThrough()
    {
        // A sync pattern inside the tag that no second frame confirms is skipped.
        QByteArray lead = id3v2(3, id3Frame(3, "TIT2", QByteArray("\0Hi\xFF\xFB\x90\x04", 8)), 50);
        const QByteArray file = lead + CbrFile(100000, QByteArray());
        MemorySource f(file);
        QCOMPARE(FindFirstFrame(f).position, lead.size() + 1);
    }

    void xing_data()
    {
        QTest::addColumn<int>("b2");
        QTest::addColumn<int>("b4");
        QTest::addColumn<int>("offset");
        QTest::addColumn<double>("seconds");
        QTest::newRow("MPEG1 stereo at 32") << int(V1L3) << int(Stereo) << 32 << 1152 * 1000 / 44100.0;
        QTest::newRow("MPEG1 mono at 17") << int(V1L3) << int(Mono) << 17 << 1152 * 1000 / 44100.0;
        QTest::newRow("MPEG2 stereo at 17") << 0xF3 << int(Stereo) << 17 << 576 * 1000 / 22050.0;
        QTest::newRow("MPEG2 mono at 9") << 0xF3 << int(Mono) << 9 << 576 * 1000 / 22050.0;
    }
    void xing()
    {
        QFETCH(int, b2);
        QFETCH(int, b4);
        QFETCH(int, offset);
        QFETCH(double, seconds);
        MpegHeader h;
        QVERIFY(DecodeMpegHeader(0xFF, quint8(b2), Rate128, quint8(b4), h));
        QByteArray first = frame(quint8(b2), Rate128, quint8(b4), h.frameLength);
        first.replace(4 + offset, 12, "Xing" + be32(1) + be32(1000));
        const QByteArray file = first + frame(quint8(b2), Rate128, quint8(b4), h.frameLength) + QByteArray(5000, '\0');
        MemorySource f(file);
        QVERIFY(qAbs(MpegDuration(f) - seconds) < 1e-9);
        // The same header one byte further is not found.
        QByteArray shifted = first;
        shifted.replace(4 + offset, 12, QByteArray(12, '\0'));
        shifted.replace(5 + offset, 12, "Xing" + be32(1) + be32(1000));
        MemorySource g(shifted + frame(quint8(b2), Rate128, quint8(b4), h.frameLength));
        QCOMPARE(XingTime(g, FindFirstFrame(g)), -1.0);
        // No frame count: no length from the frames.
        first.replace(4 + offset, 8, "Xing" + be32(6));
        MemorySource n(first + frame(quint8(b2), Rate128, quint8(b4), h.frameLength));
        QCOMPARE(XingTime(n, FindFirstFrame(n)), -3.0);
        QCOMPARE(MpegDuration(n), -1.0);
    }

    void trackTime()
    {
        Log log(m_clock, m_dir.path());
        WavContext ctx(log, m_dir.filePath("temp.tmp"), "voice");
        FakePlayers players;
        players.length = 77;
        QByteArray xingFile = frame(V1L3, Rate128, Stereo, 417);
        xingFile.replace(36, 12, "Xing" + be32(1) + be32(1000));
        xingFile += frame(V1L3, Rate128, Stereo, 417);
        QCOMPARE(GetTrackTime(put("vbr.MP3", xingFile), ctx, &players), 26);
        QCOMPARE(GetTrackTime(put("cbr.mp3", CbrFile(1000000, id3v1("", "", "", 0))), ctx, &players), 62);
        QCOMPARE(GetTrackTime(put("t.cda", QByteArray(41, '\0') + char(5) + char(3)), ctx, &players), 185);
        QVERIFY(players.measured.isEmpty());

        // No confirmed frame, no extension, other formats: the player decides.
        const QString lone = put("lone.mp3", frame(V1L3, Rate128, Stereo, 417) + QByteArray(10, 'x'));
        QCOMPARE(GetTrackTime(lone, ctx, &players), 77);
        QCOMPARE(GetTrackTime(put("noext", "abc"), ctx, &players), 77);
        QCOMPARE(GetTrackTime(put("a.ogg", "OggS"), ctx, &players), 77);
        QCOMPARE(players.measured.size(), 3);
        players.length = -1;
        QCOMPARE(GetTrackTime(lone, ctx, &players), -1);
        QCOMPARE(GetTrackTime(m_dir.filePath("missing.mp3"), ctx, &players), -1);
        QCOMPARE(warnings(log), QStringList{"Warning: Couldn't get tracktime of " + lone});

        const QString shortCda = put("short.cda", "x");
        QCOMPARE(GetCDATrackTime(shortCda, log), -1);
        QVERIFY(warnings(log).last().startsWith("62, Recovered Error: Input past end of file in GetCDATrackTime"));
    }

    void cdDriveBusy()
    {
        const QString mounts = put("mounts", "/dev/sda1 / ext4 rw 0 0\n/dev/sr0 " + m_dir.path().toUtf8()
                                                 + "/cd iso9660 ro 0 0\n");
        QDir(m_dir.path()).mkpath("cd");
        const QString mp3 = put("cd/a.mp3", "x");
        const QString cda = put("cd/Track01.cda", "x");
        FakePlayers players;
        players.status[2] = 1;
        players.files[2] = m_dir.filePath("cd/b.mp3");
        QCOMPARE(CdDriveBusyBy(mp3, players, mounts), 0);
        QCOMPARE(CdDriveBusyBy(cda, players, mounts), 2);
        players.status[2] = 0;
        QCOMPARE(CdDriveBusyBy(cda, players, mounts), 0);
        players.status[4] = 3;
        players.files[4] = m_dir.filePath("cd/Track02.cda");
        QCOMPARE(CdDriveBusyBy(mp3, players, mounts), 4);
        // A file not on an optical drive.
        QCOMPARE(CdDriveBusyBy(put("h.cda", "x"), players, mounts), 0);
    }

    void id3v1Fields()
    {
        MemorySource f(QByteArray(500, 'z') + id3v1("  Title  ", "Artist", QByteArray(28, 'c') + '\0' + char(7), 17));
        const TagInfo t = Id3V1Parse(f);
        QCOMPARE(t.Title, QStringLiteral("Title"));
        QCOMPARE(t.Artist, QStringLiteral("Artist"));
        QCOMPARE(t.Album, QStringLiteral("Album"));
        QCOMPARE(t.Year, QStringLiteral("1999"));
        QCOMPARE(t.Comment, QString(28, QLatin1Char('c')));
        QCOMPARE(t.Track, QStringLiteral("7"));
        QCOMPARE(t.Genre, QStringLiteral("Rock"));

        const QByteArray last = id3v1("T", "A", QByteArray(30, 'c'), 147);
        MemorySource g(last);
        QCOMPARE(Id3V1Parse(g).Genre, QStringLiteral("Synthpop"));
        QCOMPARE(Id3V1Parse(g).Track, QString());
        MemorySource h(id3v1("T", "A", "C", 255));
        QCOMPARE(Id3V1Parse(h).Genre, QString());
        MemorySource tooShort(id3v1("T", "A", "C", 1).left(127));
        QVERIFY(Id3V1Parse(tooShort).isEmpty());
        QCOMPARE(Id3Genres().size(), 148);
    }

    void id3v2Fields()
    {
        const QByteArray frames =
            id3Frame(3, "TIT2", QByteArray("\0", 1) + "Say \"Hello\"") // an 11-character text
            + id3Frame(3, "COMM", QByteArray("\0", 1) + "engdesc" + QByteArray("\0", 1) + "Fine TIT2 text")
            + id3Frame(3, "TALB", QByteArray("\0", 1) + "Flagged", 0x80)
            + id3Frame(3, "TCON", QByteArray("\0", 1) + "(17)")
            + id3Frame(3, "TRCK", QByteArray("\0", 1) + " 3 ")
            + id3Frame(3, "TPE1", QByteArray("\1\xFF\xFE" "A\0r\0t\0i\0s\0t\0", 15))
            + id3Frame(3, "TYER", QByteArray("\0", 1) + QByteArray(300, '9'));
        MemorySource f(id3v2(3, frames) + CbrFile(2000, QByteArray()));
        const TagInfo t = Id3V2Parse(f);
        QCOMPARE(t.Title, QStringLiteral("Say 'Hello'"));
        QCOMPARE(t.Comment, QStringLiteral("Fine TIT2 text"));
        QCOMPARE(t.Album, QString()); // compressed, encrypted or grouped: absent
        QCOMPARE(t.Genre, QStringLiteral("(17)"));
        QCOMPARE(t.Track, QStringLiteral("3"));
        QCOMPARE(t.Artist, QStringLiteral("Artist")); // UTF-16 decoded
        QCOMPARE(t.Year, QString(300, QLatin1Char('9'))); // size read whole

        // A title word inside a comment is not the title frame.
        MemorySource g(id3v2(3, id3Frame(3, "COMM", QByteArray("\0engTIT2\0TIT2 x", 15))));
        QCOMPARE(Id3V2Parse(g).Title, QString());
    }

    void id3v2Versions()
    {
        MemorySource v2(id3v2(2, id3Frame(2, "TT2", QByteArray("\0", 1) + QByteArray(400, 't'))
                                     + id3Frame(2, "TP1", QByteArray("\3Bj\xC3\xB6rk", 7))));
        QCOMPARE(Id3V2Parse(v2).Title.size(), 400);
        QCOMPARE(Id3V2Parse(v2).Artist, QStringLiteral("Björk"));
        MemorySource v4(id3v2(4, id3Frame(4, "TDRC", QByteArray("\0", 1) + "2024")
                                     + id3Frame(4, "TIT2", QByteArray("\2\0X\0Y", 5))
                                     + id3Frame(4, "TALB", QByteArray("\0", 1) + QByteArray(200, 'a'))));
        QCOMPARE(Id3V2Parse(v4).Year, QStringLiteral("2024"));
        QCOMPARE(Id3V2Parse(v4).Title, QStringLiteral("XY"));
        QCOMPARE(Id3V2Parse(v4).Album.size(), 200);
        MemorySource v5(id3v2(5, id3Frame(4, "TIT2", QByteArray("\0x", 2))));
        QVERIFY(Id3V2Parse(v5).isEmpty());

        // A stated size beyond the file gives nothing.
        QByteArray big = id3v2(3, id3Frame(3, "TIT2", QByteArray("\0Big", 4)));
        big.replace(6, 4, synchsafe(1000000));
        MemorySource b(big);
        QVERIFY(Id3V2Parse(b).isEmpty());
    }

    // Every reader survives truncated and random input.
    void hostileInput()
    {
        Log log(m_clock, m_dir.path());
        WavContext ctx(log, m_dir.filePath("temp.tmp"), "v");
        QRandomGenerator g(11);
        QList<QByteArray> seeds{
            id3v2(3, id3Frame(3, "TIT2", QByteArray("\1\xFF\xFEx", 4)) + id3Frame(3, "COMM", "\1eng\xFF\xFE")),
            id3v2(4, id3Frame(4, "COMM", QByteArray("\2eng\0", 5))), CbrFile(3000, id3v1("a", "b", "c", 3)),
            wav(22050, 1, sine(3000, 9000, 50)), QByteArray("RIFF") + le32(0xFFFFFFFF) + "WAVEfmt " + le32(0xFFFFFF00)};
        for (int round = 0; round < 400; ++round) {
            QByteArray b = seeds[round % seeds.size()];
            if (round % 3 == 0)
                b.truncate(g.bounded(int(b.size()) + 1));
            for (int k = g.bounded(8); k > 0 && !b.isEmpty(); --k)
                b[g.bounded(int(b.size()))] = char(g.bounded(256));
            MemorySource m(b);
            Id3V1Parse(m);
            Id3V2Parse(m);
            MpegDuration(m);
            CdaTrackTime(m);
            const QString p = put("fuzz.wav", b);
            WavTime(p, round % 2 == 0, ctx);
        }
    }
};

QTEST_GUILESS_MAIN(TestMedia)
#include "tst_media.moc"
