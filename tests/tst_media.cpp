/*
 * Unit tests for the media readers: MPEG frame-header decoding, first-frame search past leading
 * and trailing tags, Xing and VBRI length headers, ID3 v1 and v2 tag parsing, WAV and CD-audio
 * lengths, and the GetTrackTime dispatcher that picks among them before it asks a player. Most
 * tests build byte images with the fixture helpers and read them through MemorySource. The
 * track-time tests write real files into a temporary directory through put, and log there under a
 * fixed VirtualClock. FakePlayers records every path it is asked to measure, so a test can prove
 * whether a file-based reader answered on its own. The last test replays mutated seeds through
 * every reader.
 */
#include "core/clock.h"
#include "core/log.h"
#include "media/bytesource.h"
#include "media/id3.h"
#include "media/mp3time.h"
#include "media/tracktime.h"
#include "media/wavtools.h"
#include "mediafixtures.h"
#include "testutil.h"

#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

using namespace fixtures;
using namespace testutil;

namespace {

// Player query whose answers the tests set directly. measureLength returns length and appends the
// path to measured, so an empty list proves no player was consulted. status and files are indexed
// by player number, 0 to 4.
class FakePlayers : public PlayerQuery
{
public:
    // Returned by every measureLength call; -1 is what the tests use for a player that cannot
    // measure.
    int length = -1;
    // Paths handed to measureLength, in call order.
    QStringList measured;
    int status[5] = {0, 0, 0, 0, 0};
    QString files[5];
    int measureLength(const QString& path) override { measured << path; return length; }
    int isPlaying(int n) override { return status[n]; }
    QString nowPlayingFile(int n) override { return files[n]; }
};

// Builds exactly size bytes: back-to-back 417-byte fixture frames, the last one cut where the tail
// must begin, then the tail. For size 1000000 and a 128-byte tag, 999872 frame bytes are written,
// so the final frame is partial, and a size-based length still counts its bytes.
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
    // Fixed virtual time, so log entries read back do not depend on the wall clock.
    VirtualClock m_clock{QDateTime(QDate(2026, 6, 1), QTime(10, 0))};

    // Writes the bytes under the temporary directory and returns the full path, so readers that
    // take file names get real files.
    QString put(const QString& name, const QByteArray& bytes)
    {
        const QString p = m_dir.filePath(name);
        writeFile(p, bytes);
        return p;
    }
    // Lines the log wrote to its warning file.
    static QStringList warnings(Log& log) { return logTexts(log.fileFor(QStringLiteral("warning"))); }

private Q_SLOTS:
    // Each row gives bytes 2 to 4 of a header whose first byte is 0xFF, plus the fields expected.
    // MPEG1 layer III lengths follow 144 × bitrate / rate, truncated: 144 × 128000 / 44100 =
    // 417.96 gives 417, and the padding row adds one byte for 418.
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
    // For rejected headers only the version string and a zero frame length are compared. The
    // reserved-version row leaves the version at 0.0, while the other rejects still report 1.0, so
    // the version is filled before the later checks fail.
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
        // Position counts from 1. The length comes from the bytes between the first frame and the
        // trailing tags: (1000000 − 0 − 128) × 8 / 128000 = 62.492 s exactly.
        MemorySource f(CbrFile(1000000, tag));
        QCOMPARE(FindFirstFrame(f).position, 1);
        QCOMPARE(FindFirstFrame(f).trailingTags, 128);
        QVERIFY(qAbs(MpegDuration(f) - 62.492) < 1e-9);

        // Lyrics3 v2 before the tag: its size + 128.
        const QByteArray lyrics2 = "LYRICSBEGIN" + QByteArray(100, 'x') + "000111LYRICS200" + tag;
        // Only the size the Lyrics3 v2 block states, 111 bytes from LYRICSBEGIN, is added to the
        // 128 of the ID3v1 tag. The six-digit size field and the end marker are not part of the
        // expected 239.
        MemorySource f2(CbrFile(500000, lyrics2));
        QCOMPARE(FindFirstFrame(f2).trailingTags, 111 + 128);
        // Lyrics3 v1: from LYRICSBEGIN to the end, wider than 8 bits.
        const QByteArray lyrics1 = "LYRICSBEGIN" + QByteArray(300, 'y') + "LYRICSEND" + tag;
        MemorySource f1(CbrFile(500000, lyrics1));
        // The expected count is all 448 bytes: 11 + 300 + 9 of Lyrics3 plus the 128-byte tag.
        QCOMPARE(FindFirstFrame(f1).trailingTags, lyrics1.size());
    }

    void leadingTagIsScannedThrough()
    {
        // A sync pattern inside the tag that no second frame confirms is skipped.
        QByteArray lead = id3v2(3, id3Frame(3, "TIT2", QByteArray("\0Hi\xFF\xFB\x90\x04", 8)), 50);
        // The title text carries 0xFF and the same header bytes as the first headerDecoder row, so
        // a search that trusted one header would stop inside the tag. The expected position, one
        // past the tag in 1-based counting, shows that the first real frame is chosen.
        const QByteArray file = lead + CbrFile(100000, QByteArray());
        MemorySource f(file);
        QCOMPARE(FindFirstFrame(f).position, lead.size() + 1);
    }

    // Offsets are where the Xing tag starts after the 4-byte header, one row per version and
    // channel mode. The length is 1000 frames times samples per frame over the rate: 1000 × 1152 /
    // 44100 = 26.12 s, and 1000 × 576 / 22050 gives the same for MPEG2.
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
        // Writes the tag, flags and a count of 1000 frames into the first frame's body, 4 + offset
        // bytes in. 999 more frames follow, so the count matches the bytes.
        first.replace(4 + offset, 12, "Xing" + be32(1) + be32(1000));
        QByteArray file = first;
        for (int i = 1; i < 1000; ++i)
            file += frame(quint8(b2), Rate128, quint8(b4), h.frameLength);
        MemorySource f(file);
        QVERIFY(qAbs(XingTime(f, FindFirstFrame(f)) - seconds) < 1e-9);
        QVERIFY(qAbs(MpegDuration(f) - seconds) < 1e-9);
        // The same header one byte further is not found.
        QByteArray shifted = first;
        shifted.replace(4 + offset, 12, QByteArray(12, '\0'));
        // Zeroing the original spot and writing one byte later leaves no tag where the version and
        // mode put it, so XingTime gives -1 for not found.
        shifted.replace(5 + offset, 12, "Xing" + be32(1) + be32(1000));
        MemorySource g(shifted + frame(quint8(b2), Rate128, quint8(b4), h.frameLength));
        QCOMPARE(XingTime(g, FindFirstFrame(g)), -1.0);
        // No frame count: the length of the frames there are, from the size.
        first.replace(4 + offset, 8, "Xing" + be32(6));
        MemorySource n(first + frame(quint8(b2), Rate128, quint8(b4), h.frameLength));
        QCOMPARE(XingTime(n, FindFirstFrame(n)), -3.0);
        QCOMPARE(MpegDuration(n), 2.0 * h.frameLength * 8 / (h.bitrate * 1000.0));
    }

    // Readers that can answer from the file are tried before the player. In these cases the result
    // is whole seconds with the fraction dropped: 26.12 gives 26, 10.43 gives 10, and 62.49 gives
    // 62.
    void trackTime()
    {
        Log log(m_clock, m_dir.path());
        WavContext ctx(log, m_dir.filePath("temp.tmp"), "voice");
        FakePlayers players;
        players.length = 77;
        const QByteArray xingFile = xingFrame(1000) + mpegFrames(repeated(9, 999));
        // An upper-case extension still picks the MPEG reader; the Xing count of 1000 frames,
        // matched by the bytes, gives 26.
        QCOMPARE(GetTrackTime(put("vbr.MP3", xingFile), ctx, &players), 26);
        // The length a hostile header claims (112,195,064 s) is not believed.
        QCOMPARE(GetTrackTime(put("absurd.mp3", xingFrame(0xFFFFFFFF) + mpegFrames(repeated(9, 399))), ctx, &players),
                 10);
        // Other formats: libavformat, not the player.
        QCOMPARE(GetTrackTime(put("x.flac", flac(44100, 2, 44100 * 3)), ctx, &players), 3);
        // Size-based, as in cbrWithTrailingTags: 62.49 s truncated to 62.
        QCOMPARE(GetTrackTime(put("cbr.mp3", CbrFile(1000000, id3v1("", "", "", 0))), ctx, &players), 62);
        // The .cda length is read from the file's own bytes, with no player asked.
        QCOMPARE(GetTrackTime(put("t.cda", QByteArray(41, '\0') + char(5) + char(3)), ctx, &players), 185);
        // None of the answers above came from the player.
        QVERIFY(players.measured.isEmpty());

        // No confirmed frame, no extension, other formats: the player decides.
        const QString lone = put("lone.mp3", frame(V1L3, Rate128, Stereo, 417) + QByteArray(10, 'x'));
        // One frame with no second to confirm it is not taken as MPEG, so the player's 77 is used.
        QCOMPARE(GetTrackTime(lone, ctx, &players), 77);
        QCOMPARE(GetTrackTime(put("noext", "abc"), ctx, &players), 77);
        QCOMPARE(GetTrackTime(put("a.ogg", "OggS"), ctx, &players), 77);
        // Exactly the three fallbacks reached the player.
        QCOMPARE(players.measured.size(), 3);
        players.length = -1;
        // When the player cannot measure either, the result is -1 and a warning is logged. The
        // missing file also gives -1, yet the check below expects a single warning, the one for
        // lone.
        QCOMPARE(GetTrackTime(lone, ctx, &players), -1);
        QCOMPARE(GetTrackTime(m_dir.filePath("missing.mp3"), ctx, &players), -1);
        QCOMPARE(warnings(log), QStringList{"Warning: Couldn't get tracktime of " + lone});

        const QString shortCda = put("short.cda", "x");
        // A one-byte .cda is too short to hold a length; the warning names GetCDATrackTime and the
        // end-of-file error.
        QCOMPARE(GetCDATrackTime(shortCda, log), -1);
        QVERIFY(warnings(log).last().startsWith("62, Recovered Error: Input past end of file in GetCDATrackTime"));
    }

    void cdDriveBusy()
    {
        // Mount table in the /proc/mounts layout that marks cd under the temp directory as an
        // iso9660 mount; CdDriveBusyBy reads it from this path.
        const QString mounts = put("mounts", "/dev/sda1 / ext4 rw 0 0\n/dev/sr0 " + m_dir.path().toUtf8()
                                                 + "/cd iso9660 ro 0 0\n");
        QDir(m_dir.path()).mkpath("cd");
        const QString mp3 = put("cd/a.mp3", "x");
        const QString cda = put("cd/Track01.cda", "x");
        FakePlayers players;
        players.status[2] = 1;
        players.files[2] = m_dir.filePath("cd/b.mp3");
        // The result is the number of a player with nonzero status whose file is on the same
        // drive, or 0. In these cases a .cda is also needed on one side: an MP3 asked about while
        // player 2 plays an MP3 gives 0, while a .cda gives 2.
        QCOMPARE(CdDriveBusyBy(mp3, players, mounts), 0);
        QCOMPARE(CdDriveBusyBy(cda, players, mounts), 2);
        players.status[2] = 0;
        QCOMPARE(CdDriveBusyBy(cda, players, mounts), 0);
        players.status[4] = 3;
        players.files[4] = m_dir.filePath("cd/Track02.cda");
        // A player on a .cda of the drive makes even the MP3 busy, and status 3 counts as well as
        // 1.
        QCOMPARE(CdDriveBusyBy(mp3, players, mounts), 4);
        // A file not on an optical drive.
        QCOMPARE(CdDriveBusyBy(put("h.cda", "x"), players, mounts), 0);
    }

    void id3v1Fields()
    {
        // The title's spaces are trimmed. A zero at comment byte 28 followed by 7 makes the last
        // byte a track number, leaving 28 comment characters. Genre 17 maps to Rock, and album and
        // year are the values the fixture writes.
        MemorySource f(QByteArray(500, 'z') + id3v1("  Title  ", "Artist", QByteArray(28, 'c') + '\0' + char(7), 17));
        const TagInfo t = Id3V1Parse(f);
        QCOMPARE(t.Title, QStringLiteral("Title"));
        QCOMPARE(t.Artist, QStringLiteral("Artist"));
        QCOMPARE(t.Album, QStringLiteral("Album"));
        QCOMPARE(t.Year, QStringLiteral("1999"));
        QCOMPARE(t.Comment, QString(28, QLatin1Char('c')));
        QCOMPARE(t.Track, QStringLiteral("7"));
        QCOMPARE(t.Genre, QStringLiteral("Rock"));

        // A 30-byte comment with no zero at byte 28 has no track; 147, the last of the 148 genres,
        // is Synthpop.
        const QByteArray last = id3v1("T", "A", QByteArray(30, 'c'), 147);
        MemorySource g(last);
        QCOMPARE(Id3V1Parse(g).Genre, QStringLiteral("Synthpop"));
        QCOMPARE(Id3V1Parse(g).Track, QString());
        // A genre number past the list gives an empty genre rather than an error.
        MemorySource h(id3v1("T", "A", "C", 255));
        QCOMPARE(Id3V1Parse(h).Genre, QString());
        // 127 bytes cannot hold the 128-byte tag, so nothing is parsed.
        MemorySource tooShort(id3v1("T", "A", "C", 1).left(127));
        QVERIFY(Id3V1Parse(tooShort).isEmpty());
        QCOMPARE(Id3Genres().size(), 148);
    }

    void id3v2Fields()
    {
        // The frames cover: double quotes turned into apostrophes, COMM text after its language
        // and description, a flagged album dropped, the genre kept as written rather than mapped,
        // the track trimmed, UTF-16 with a byte-order mark, and a 300-byte year whose size needs
        // more than one byte.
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
        // Version 2.2 uses three-letter IDs; the 400-byte title needs a size above 255, and
        // encoding 3 is UTF-8.
        MemorySource v2(id3v2(2, id3Frame(2, "TT2", QByteArray("\0", 1) + QByteArray(400, 't'))
                                     + id3Frame(2, "TP1", QByteArray("\3Bj\xC3\xB6rk", 7))));
        QCOMPARE(Id3V2Parse(v2).Title.size(), 400);
        QCOMPARE(Id3V2Parse(v2).Artist, QStringLiteral("Björk"));
        // Version 2.4 keeps the year in TDRC; encoding 2 is big-endian UTF-16 with no mark, giving
        // X and Y.
        MemorySource v4(id3v2(4, id3Frame(4, "TDRC", QByteArray("\0", 1) + "2024")
                                     + id3Frame(4, "TIT2", QByteArray("\2\0X\0Y", 5))
                                     + id3Frame(4, "TALB", QByteArray("\0", 1) + QByteArray(200, 'a'))));
        QCOMPARE(Id3V2Parse(v4).Year, QStringLiteral("2024"));
        QCOMPARE(Id3V2Parse(v4).Title, QStringLiteral("XY"));
        QCOMPARE(Id3V2Parse(v4).Album.size(), 200);
        // A major version above 4 is refused whole.
        MemorySource v5(id3v2(5, id3Frame(4, "TIT2", QByteArray("\0x", 2))));
        QVERIFY(Id3V2Parse(v5).isEmpty());

        // A stated size beyond the file gives nothing.
        QByteArray big = id3v2(3, id3Frame(3, "TIT2", QByteArray("\0Big", 4)));
        // Bytes 6 to 9 of the tag header hold its synchsafe size, and a claimed 1000000 bytes runs
        // past the image.
        big.replace(6, 4, synchsafe(1000000));
        MemorySource b(big);
        QVERIFY(Id3V2Parse(b).isEmpty());
    }

    // Lengths of real-world MPEG shapes: encoder headers checked against
    // the bytes, constant bitrate from the size, everything else counted.
    void mpegLengths_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<double>("seconds");
        QTest::addColumn<int>("method");
        // The method column records which path MpegDuration took: the encoder header, the file
        // size at one bitrate, or counting each frame.
        const int header = int(MpegMethod::Header), cbr = int(MpegMethod::ConstantBitrate),
                  counted = int(MpegMethod::Counted);
        const double f = V1L3FrameSeconds;
        QList<int> mixed;
        // 300 entries cycling four values, so frames differ one to the next. mixed.mid(1) drops
        // one for the rows whose first frame is the header.
        for (int i = 0; i < 300; ++i)
            mixed << QList<int>{9, 14, 5, 11}[i % 4];
        QTest::newRow("Xing count the bytes hold") << xingFrame(1000) + mpegFrames(repeated(9, 999)) << 1000 * f
                                                   << header;
        QTest::newRow("LAME Info count") << xingFrame(400, 1, "Info") + mpegFrames(repeated(9, 399)) << 400 * f
                                         << header;
        // A count no file this size could hold is ignored and the size rule used: 400 × 417 × 8 /
        // 128000 = 10.425 s.
        QTest::newRow("Xing of 0xFFFFFFFF frames") << xingFrame(0xFFFFFFFF) + mpegFrames(repeated(9, 399))
                                                   << 400 * 417 * 8 / 128000.0 << cbr;
        QTest::newRow("Xing of far fewer frames than there are")
            << xingFrame(100) + mpegFrames(repeated(9, 999)) << 1000 * 417 * 8 / 128000.0 << cbr;
        QTest::newRow("Xing without a frame count") << xingFrame(0, 6) + mpegFrames(repeated(9, 399))
                                                    << 400 * 417 * 8 / 128000.0 << cbr;
        QTest::newRow("VBRI count") << vbriFrame(300) + mpegFrames(mixed.mid(1)) << 300 * f << header;
        QTest::newRow("VBRI of more frames than the bytes hold")
            << vbriFrame(100000) + mpegFrames(mixed.mid(1)) << 299 * f << counted;
        QTest::newRow("variable bitrate without a header") << mpegFrames(mixed) << 300 * f << counted;
        QTest::newRow("variable bitrate opening with one bitrate")
            << mpegFrames(repeated(1, 100) + mixed) << 400 * f << counted;
        QTest::newRow("free format") << freeFormatFrames(200, 600) << 200 * f << counted;
        QTest::newRow("junk between frames")
            << mpegFrames(repeated(9, 100)) + QByteArray(20000, 'j') + mpegFrames(repeated(9, 100)) << 200 * f
            << counted;
        // Cover art holding what looks like a stream of frames.
        QTest::newRow("frames inside a leading tag")
            << id3v2(3, id3Frame(3, "APIC", QByteArray(20, 'p') + mpegFrames(repeated(1, 40)))) + mpegFrames(mixed)
            << 300 * f << counted;
    }
    void mpegLengths()
    {
        QFETCH(QByteArray, file);
        QFETCH(double, seconds);
        QFETCH(int, method);
        MemorySource f(file);
        // Filled through the pointer; starting at None shows that MpegDuration set it.
        MpegMethod how = MpegMethod::None;
        const double d = MpegDuration(f, &how);
        QVERIFY2(qAbs(d - seconds) < 1e-6, qPrintable(QString("%1 s, not %2 s").arg(d).arg(seconds)));
        QCOMPARE(int(how), method);
    }

    // A length no reader believes is asked of the next: an A-law WAV header
    // whose byte rate of 1 claims 100,000 s of 12.5 s of samples.
    void unbelievableLengthsGoToTheNextReader()
    {
        Log log(m_clock, m_dir.path());
        WavContext ctx(log, m_dir.filePath("temp.tmp"), "voice");
        // 50000 16-bit samples make 100000 data bytes.
        QByteArray bytes = wav(8000, 1, QList<qint16>(50000, 1000));
        // In the canonical RIFF header, offsets 20, 28, 32 and 34 hold the format tag, byte rate,
        // block align and bits per sample. WavTime divides the 100000 bytes by the byte rate of 1,
        // while 100000 / 8000 = 12.5 s is the true length.
        bytes.replace(20, 2, le16(6)); // A-law: 8000 one-byte samples a second
        bytes.replace(28, 6, le32(1) + le16(1));
        bytes.replace(34, 2, le16(8));
        const QString p = put("slow.wav", bytes);
        QCOMPARE(WavTime(p, false, ctx), 100000.0);
        FakePlayers players;
        players.length = 200000;
        // GetTrackTime rejects 100000 s, goes on to a reader that gives 12, and never asks the
        // player for its 200000.
        QCOMPARE(GetTrackTime(p, ctx, &players), 12);
        QVERIFY(players.measured.isEmpty());
        // Nothing believes it: unknown, even when the player claims it.
        const QString junk = put("junk.ogg", QByteArray(5000, 'j'));
        // The player is asked this time, but its 200000 fails the same check, so the result is
        // unknown.
        QCOMPARE(GetTrackTime(junk, ctx, &players), -1);
        QCOMPARE(players.measured, QStringList{junk});
    }

    // A named pipe among the files: every reader gives "unknown" at once,
    // nothing opens it (an open would block), no player is handed it.
    void namedPipesAreUnknownAtOnce()
    {
        Log log(m_clock, m_dir.path());
        WavContext ctx(log, m_dir.filePath("temp.tmp"), "voice");
        ctx.repair = true;
        FakePlayers players;
        players.length = 77;
        for (const QString name : {"pipe.mp3", "pipe.wav", "pipe.flac", "pipe.cda", "pipe"}) {
            const QString p = m_dir.filePath(name);
            // FifoWatch makes a FIFO at p and reports whether anything opened it; made() must hold
            // for the checks below to mean anything.
            FifoWatch fifo(p);
            QVERIFY(fifo.made());
            QVERIFY(Id3V1Read(p).isEmpty());
            QVERIFY(Id3V2Read(p).isEmpty());
            // The player's length is 77, so -1 shows no player was asked, which measured confirms
            // after the loop.
            QCOMPARE(GetTrackTime(p, ctx, &players), -1);
            QCOMPARE(WavTime(p, true, ctx), -1.0);
            QVERIFY2(!fifo.opened(), qPrintable(name));
            QFile::remove(p);
        }
        QVERIFY(players.measured.isEmpty());
        // Only the extensionless pipe, last in the loop, is checked as the latest warning.
        QCOMPARE(warnings(log).last(), "Warning: Couldn't get tracktime of " + m_dir.filePath("pipe"));
    }

    // Version 2.4 frames with format flags, read as tag libraries read them.
    void id3v24FormatFlags_data()
    {
        QTest::addColumn<QByteArray>("tag");
        QTest::addColumn<QString>("title");
        const QByteArray plain("\3Caf\xC3\xA9 Noir", 11);
        const QString title = QString::fromUtf8("Café Noir");
        // Wraps one frame in a version 2.4 tag and writes the tag-level flags into header byte 5.
        auto tag = [](const QByteArray& frame, quint8 tagFlags = 0) {
            QByteArray t = id3v2(4, frame);
            t[5] = char(tagFlags);
            return t;
        };
        QTest::newRow("plain") << tag(id3Frame(4, "TIT2", plain)) << title;
        // A synchsafe data length indicator comes before the text and must be skipped.
        QTest::newRow("data length indicator")
            << tag(id3Frame(4, "TIT2", synchsafe(quint32(plain.size())) + plain, 0x01)) << title;
        QTest::newRow("unsynchronised frame")
            << tag(id3Frame(4, "TIT2", QByteArray("\0Ab\xFF\x00\xE0 z", 8), 0x02)) << QString::fromLatin1("Ab\xFF\xE0 z");
        QTest::newRow("unsynchronised with length")
            << tag(id3Frame(4, "TIT2", synchsafe(7) + QByteArray("\0Ab\xFF\x00\xE0 z", 8), 0x03))
            << QString::fromLatin1("Ab\xFF\xE0 z");
        // The same scheme, set for the whole tag in its header flags instead of on the frame.
        QTest::newRow("unsynchronised tag") << tag(id3Frame(4, "TIT2", QByteArray("\0Ab\xFF\x00\xE0 z", 8)), 0x80)
                                            << QString::fromLatin1("Ab\xFF\xE0 z");
        // The group byte before the text is skipped.
        QTest::newRow("grouped") << tag(id3Frame(4, "TIT2", "\x07" + plain, 0x40)) << title;
        // Compressed and encrypted frames give no title rather than undecoded bytes.
        QTest::newRow("compressed") << tag(id3Frame(4, "TIT2", synchsafe(10) + plain, 0x09)) << QString();
        QTest::newRow("encrypted") << tag(id3Frame(4, "TIT2", "\x01" + plain, 0x04)) << QString();
        QTest::newRow("length past the frame")
            << tag(id3Frame(4, "TIT2", synchsafe(1000) + plain, 0x01)) << title;
    }
    void id3v24FormatFlags()
    {
        QFETCH(QByteArray, tag);
        QFETCH(QString, title);
        MemorySource f(tag + mpegFrames(repeated(9, 3)));
        QCOMPARE(Id3V2Parse(f).Title, title);
    }

    // The comment among several comment frames: not an iTunes data block.
    void comments_data()
    {
        QTest::addColumn<QByteArray>("frames");
        QTest::addColumn<QString>("comment");
        auto comm = [](const QByteArray& description, const QByteArray& text) {
            return id3Frame(3, "COMM", QByteArray("\0eng", 4) + description + QByteArray(1, '\0') + text);
        };
        // A described block of loudness figures; it and the other iTun-described frames must be
        // passed over.
        const QByteArray norm = comm("iTunNORM", " 000002F1 000002A8 0000158A 000013C6");
        QTest::newRow("iTunNORM first") << norm + comm("", "Great song") << "Great song";
        QTest::newRow("only iTunes blocks")
            << norm + comm("iTunSMPB", " 00000000 00000210") + comm("iTunPGAP", "0") << QString();
        // A described comment is taken when the only other frame is a block.
        QTest::newRow("described comment after a block") << norm + comm("Songs-DB", "Mood: calm") << "Mood: calm";
        // Of two comment frames, the one with an empty description wins, even when it comes
        // second.
        QTest::newRow("no description wins") << comm("Songs-DB", "Mood: calm") + comm("", "Plain") << "Plain";
        // Little-endian UTF-16 with its mark, one code unit per QChar.
        auto utf16 = [](const QString& text) {
            QByteArray b("\xFF\xFE");
            for (QChar c : text)
                b += le16(c.unicode());
            return b;
        };
        QTest::newRow("UTF-16 iTunNORM")
            << id3Frame(3, "COMM", QByteArray("\1eng", 4) + utf16("iTunNORM") + QByteArray(2, '\0') + utf16(" 1"))
                   + comm("", "Words")
            << "Words";
    }
    void comments()
    {
        QFETCH(QByteArray, frames);
        QFETCH(QString, comment);
        MemorySource f(id3v2(3, frames));
        QCOMPARE(Id3V2Parse(f).Comment, comment);
    }

    // A version 2.4 frame of several UTF-16 values, each with its own
    // byte-order mark: no mark comes through as a character.
    void utf16MultiValues()
    {
        // Values are split at each two-byte zero and joined with a space.
        const QByteArray le("\1\xFF\xFE" "A\0n\0n\0a\0" "\0\0" "\xFF\xFE" "B\0o\0b\0", 21);
        // Big-endian, little-endian, then no mark: the order before.
        const QByteArray mixed("\1\xFE\xFF\0X" "\0\0" "\xFF\xFE" "Y\0" "\0\0" "Z\0", 15);
        // After Y's little-endian mark, the unmarked Z is read little-endian too.
        MemorySource f(id3v2(4, id3Frame(4, "TPE1", le) + id3Frame(4, "TIT2", mixed)));
        const TagInfo t = Id3V2Parse(f);
        QCOMPARE(t.Artist, QStringLiteral("Anna Bob"));
        QCOMPARE(t.Title, QStringLiteral("X Y Z"));
    }

    // Every reader survives truncated and random input.
    void hostileInput()
    {
        Log log(m_clock, m_dir.path());
        WavContext ctx(log, m_dir.filePath("temp.tmp"), "v");
        // A fixed seed makes every run mutate the same bytes, so a crash repeats.
        QRandomGenerator g(11);
        QList<QByteArray> seeds{
            id3v2(3, id3Frame(3, "TIT2", QByteArray("\1\xFF\xFEx", 4)) + id3Frame(3, "COMM", "\1eng\xFF\xFE")),
            id3v2(4, id3Frame(4, "COMM", QByteArray("\2eng\0", 5))), CbrFile(3000, id3v1("a", "b", "c", 3)),
            wav(22050, 1, sine(3000, 9000, 50)), QByteArray("RIFF") + le32(0xFFFFFFFF) + "WAVEfmt " + le32(0xFFFFFF00)};
        // 400 rounds cycle through the five seeds. Every third round is cut at a random length
        // from 0 to the whole, and 0 to 7 random bytes are then overwritten.
        for (int round = 0; round < 400; ++round) {
            QByteArray b = seeds[round % seeds.size()];
            if (round % 3 == 0)
                b.truncate(g.bounded(int(b.size()) + 1));
            for (int k = g.bounded(8); k > 0 && !b.isEmpty(); --k)
                b[g.bounded(int(b.size()))] = char(g.bounded(256));
            // Results are ignored: the readers only have to survive the mutated bytes.
            MemorySource m(b);
            Id3V1Parse(m);
            Id3V2Parse(m);
            MpegDuration(m);
            CdaTrackTime(m);
            // WavTime reads files, so each mutation is written out, and its flag alternates
            // between rounds.
            const QString p = put("fuzz.wav", b);
            WavTime(p, round % 2 == 0, ctx);
        }
    }
};

QTEST_GUILESS_MAIN(TestMedia)
#include "tst_media.moc"
