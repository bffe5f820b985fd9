// Adding 10,000 tagged MP3 files (100 folders) to a library of 50,000
// entries: the time, and the longest stretch without a chance for the
// playout tick (target: under 20 s, no stretch over 200 ms). Run by
// bench/addfiles.sh on a song list made by library_bench.
//
//   addfiles_bench LIBRARY_DIR MUSIC_DIR [FILES]

#include "core/clock.h"
#include "core/constants.h"
#include "core/log.h"
#include "core/paths.h"
#include "library/addfiles.h"
#include "library/songlibrary.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>

#include <cstdio>

namespace {

// Packs v into the four-byte synchsafe form of an ID3v2 tag size: seven bits per byte, most
// significant first, top bit of each byte clear. For example, 200 gives the bytes 0, 0, 1, 0x48,
// because 200 >> 7 is 1 and 200 & 0x7F is 72. Only values below 2^28 fit.
QByteArray Synchsafe(quint32 v)
{
    const char b[] = {char((v >> 21) & 0x7F), char((v >> 14) & 0x7F), char((v >> 7) & 0x7F), char(v & 0x7F)};
    return QByteArray(b, 4);
}

// Builds one ID3v2.3 text frame: the four-letter id, a plain big-endian 32-bit size, two zero flag
// bytes, then the data. The data starts with a zero encoding byte, and the size counts it, so
// track "5" gets size 2.
QByteArray TextFrame(const char* id, const QByteArray& text)
{
    const QByteArray data = QByteArray(1, '\0') + text;
    const quint32 n = quint32(data.size());
    const char size[] = {char(n >> 24), char(n >> 16), char(n >> 8), char(n)};
    return QByteArray(id) + QByteArray(size, 4) + QByteArray(2, '\0') + data;
}

// A tagged MP3 of `frames` 417-byte frames (128 kbit/s, 44100 Hz).
QByteArray Mp3(const QByteArray& artist, const QByteArray& title, const QByteArray& album, int frames)
{
    // The 64 zero bytes are padding after the frames; they count in the tag size.
    const QByteArray body = TextFrame("TPE1", artist) + TextFrame("TIT2", title) + TextFrame("TALB", album)
                            + TextFrame("TRCK", "5") + QByteArray(64, '\0');
    // The ten-byte tag header is "ID3", version 3.0 and no flags, followed by the size of
    // everything after the header.
    QByteArray out = QByteArray("ID3\x03\x00\x00", 6) + Synchsafe(quint32(body.size())) + body;
    // At 128 kbit/s and 44100 Hz, a frame without padding holds 144 * 128000 / 44100 = 417 bytes
    // once the fraction is dropped. The 20 to 59 frames each call writes make files of roughly
    // half a second to a second and a half.
    QByteArray f(417, '\0');
    f[0] = char(0xFF);
    f[1] = char(0xFB);
    f[2] = char(0x90);
    f[3] = char(0x04);
    for (int i = 0; i < frames; ++i)
        out += f;
    return out;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: addfiles_bench LIBRARY_DIR MUSIC_DIR [FILES]\n");
        return 2;
    }
    const QString music = QString::fromLocal8Bit(argv[2]);
    const int files = argc > 3 ? atoi(argv[3]) : 10000;
    // A fixed seed, so repeated runs make the same files and the same random answers for AddFiles.
    QRandomGenerator g(7);
    // Files are made only when MUSIC_DIR is missing; an existing folder is used as it stands,
    // whatever FILES says.
    if (!QDir(music).exists()) {
        for (int i = 0; i < files; ++i) {
            // i % 100 spreads the tracks over "Folder 000" to "Folder 099"; track 00012 lands in
            // "Folder 012".
            const QString folder = QStringLiteral("%1/Folder %2").arg(music).arg(i % 100, 3, 10, QLatin1Char('0'));
            QDir().mkpath(folder);
            QFile f(QStringLiteral("%1/Track %2.mp3").arg(folder).arg(i, 5, 10, QLatin1Char('0')));
            f.open(QIODevice::WriteOnly);
            // Artists come from 2000 names, and the album changes every 12 tracks.
            f.write(Mp3("Artist " + QByteArray::number(g.bounded(2000)), "Title " + QByteArray::number(i),
                        "Album " + QByteArray::number(i / 12), 20 + g.bounded(40)));
        }
    }
    SystemClock clock;
    StationPaths paths(QString::fromLocal8Bit(argv[1]));
    Log log(clock, paths.folder());
    SongLibrary lib(paths, log, clock);
    lib.SonglistLoad();
    // The library size before adding, for the report.
    const int before = lib.count();
    Constants constants;
    AddFiles adder(paths, lib, constants, clock, log, [&g] { return g.generateDouble(); });
    QElapsedTimer gap;
    qint64 longest = 0;
    // Each yield records the time since the one before; the first yield after invalidate() only
    // starts the timer.
    adder.setYield([&] {
        if (gap.isValid())
            longest = std::max(longest, gap.elapsed());
        gap.restart();
    });
    QElapsedTimer total;
    total.start();
    int added = 0;
    for (const QString& folder : ListFolders(music)) {
        QList<FileItem> items;
        for (const QString& f : ListFiles(folder, {QStringLiteral("*.mp3")}))
            items.append({f, 2, true});
        // Invalidated per folder so the work between two runs is not counted as a stretch.
        gap.invalidate();
        QElapsedTimer run;
        run.start();
        added += int(adder.AddToEntries(items, folder).size());
        // The join at the end of a run has no chance to yield: count it too.
        longest = std::max(longest, gap.isValid() ? gap.elapsed() : run.elapsed());
    }
    const double seconds = total.nsecsElapsed() / 1e9;
    std::printf("added %d files to a library of %d in %.1f s (%d entries now); longest stretch without a tick: %lld ms\n",
                added, before, seconds, lib.count(), longest);
    return 0;
}
