// Makes the files and entries bench/analyze_library.sh measures: FILES WAV
// files of 2 to 5 seconds (22050 Hz mono, chords at levels from about -40
// to -6 dBFS) in MUSIC_DIR, each added as an entry without measured figures
// to the song list of the station in STATION_DIR.
//
//   analyze_library_bench STATION_DIR MUSIC_DIR FILES

#include "core/clock.h"
#include "core/log.h"
#include "core/paths.h"
#include "library/entrytable.h"
#include "library/fields.h"
#include "library/songlibrary.h"
#include "media/tonewav.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <cstdio>

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    if (argc < 4) {
        std::fprintf(stderr, "usage: analyze_library_bench STATION_DIR MUSIC_DIR FILES\n");
        return 2;
    }
    const QString station = QString::fromLocal8Bit(argv[1]);
    const QDir music(QString::fromLocal8Bit(argv[2]));
    const int files = QString::fromLocal8Bit(argv[3]).toInt();
    QDir().mkpath(music.path());
    SystemClock clock;
    const StationPaths paths(station);
    Log log(clock, station);
    SongLibrary lib(paths, log, clock);
    lib.SonglistRead();
    EntryTable added;
    qint64 bytes = 0;
    for (int i = 0; i < files; ++i) {
        const double seconds = 2 + (i * 37 % 31) / 10.0;
        const double amplitude = 330 + (i * 53 % 97) * 170; // -40 .. -6 dBFS
        const QString name = QStringLiteral("Bench %1 - Tone %2.wav").arg(i / 100, 3, 10, QLatin1Char('0')).arg(i);
        const QByteArray wav = ToneWav(seconds, 110 + (i * 13) % 600, amplitude, 22050);
        QFile out(music.filePath(name));
        if (!out.open(QIODevice::WriteOnly) || out.write(wav) != wav.size()) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(out.fileName()));
            return 1;
        }
        bytes += wav.size();
        const QString path = music.filePath(name);
        const QString duration = QStringLiteral("%1").arg(int(seconds), 4, 10, QLatin1Char('0'));
        const QString artist = QStringLiteral("Bench %1").arg(i / 100);
        const QString title = QStringLiteral("Tone %1").arg(i);
        EntryTable::Builder b;
        b.add(Field::Artist, artist);
        b.add(Field::Song, title);
        b.add(Field::Duration, duration);
        b.add(Field::Category, u"bench");
        b.add(Field::LastTime, u"2026-01-01 00:00:00");
        b.add(Field::Path, path); // no Visible: hidden in the Main List
        added.append(b);
    }
    lib.entries().appendTable(std::move(added));
    lib.entries().sortBy(Field::Path);
    lib.SonglistSave();
    std::printf("%d files (%.1f MB) in %s; song list of %d entries\n", files, bytes / 1e6, qPrintable(music.path()),
                lib.count());
    return 0;
}
