// Song library benchmark: load and save of generated song lists against a
// plain read and write of the same bytes, peak memory against the file size,
// and lookups per second. Run by bench/library.sh.
//
//   library_bench generate N sorted|shuffled DIR
//   library_bench time DIR          timings (median of 5)
//   library_bench rss DIR           load only, then peak RSS in KiB
//   library_bench ini DIR MB KEYS   reading KEYS keys of an MB-megabyte settings file

#include "core/clock.h"
#include "core/inifile.h"
#include "core/log.h"
#include "core/paths.h"
#include "library/songlibrary.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <functional>

namespace {

// The word pool for generated artist, title and album phrases; words may repeat within a phrase.
const char* Words[] = {"Love", "Night", "Blue", "Heart", "Fire", "Rain", "Dance", "Dream",
                       "Summer", "River", "Golden", "Road", "Time", "Light", "Stone", "Wild",
                       "Moon", "City", "Ocean", "Silver", "Shadow", "Angel", "Storm", "Sweet"};
const char* Genres[] = {"Pop", "Rock", "Soul", "Jazz", "Country", "Dance", "Folk", "Blues"};
const char* Categories[] = {"pop", "rock", "70s", "80s", "90s", "gold", "new", "slow", "fast"};

QString Phrase(QRandomGenerator& g, int words)
{
    QStringList parts;
    for (int i = 0; i < words; ++i)
        parts << QString::fromLatin1(Words[g.bounded(int(std::size(Words)))]);
    return parts.join(QLatin1Char(' '));
}

// Writes songlist.mrw and artists.mrw in dir from seed 42, so the same N always gives the same
// files. Each song line is tab-separated fields, each opened by a two-letter tag.
int Generate(int n, bool sorted, const QString& dir)
{
    QDir().mkpath(dir);
    QRandomGenerator g(42);
    // About one artist per ten songs, never fewer than one: N = 5 still gets one artist.
    const int artists = std::max(1, n / 10);
    QStringList artistNames;
    for (int a = 0; a < artists; ++a)
        artistNames << Phrase(g, 1 + g.bounded(3)) + QStringLiteral(" %1").arg(a);
    QStringList lines;
    lines.reserve(n);
    for (int i = 0; i < n; ++i) {
        const QString& artist = artistNames[g.bounded(artists)];
        const QString title = Phrase(g, 1 + g.bounded(4));
        const QString album = Phrase(g, 2);
        // The trailing index i makes every path unique; the track number cycles 01 to 14.
        const QString path = QStringLiteral("/home/radio/music/%1/%2/%3 - %4 %5.mp3")
                                 .arg(artist, album)
                                 .arg(1 + i % 14, 2, 10, QLatin1Char('0'))
                                 .arg(title)
                                 .arg(i);
        // Duration is 120 to 419, padded to four digits. Two of nine categories are picked
        // independently, so they can be the same. The year runs from 1960 to 2024, and the last
        // time falls within 30 days after a fixed start.
        lines << QStringLiteral("ar%1\tso%2\tdu%3\tca%4 %5\tge%6\tab%7\tyr%8\tlt%9")
                         .arg(artist, title)
                         .arg(120 + g.bounded(300), 4, 10, QLatin1Char('0'))
                         .arg(QString::fromLatin1(Categories[g.bounded(9)]),
                              QString::fromLatin1(Categories[g.bounded(9)]),
                              QString::fromLatin1(Genres[g.bounded(8)]), album)
                         .arg(1960 + g.bounded(65))
                         .arg(QDateTime(QDate(2026, 1, 1), QTime(0, 0))
                                  .addSecs(g.bounded(30 * 86400))
                                  .toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")))
                     + QStringLiteral("\tslEnglish\toe%1\tts%2\tte%3\tpa%4\tvi1\tsh1")
                           .arg(g.bounded(5))
                           .arg(g.bounded(20))
                           .arg(g.bounded(5))
                           .arg(path);
    }
    // The view runs from just after "\tpa" to the end of the line, so it also holds the
    // "\tvi1\tsh1" that ends every line.
    auto pathOf = [](const QString& l) { return QStringView(l).sliced(l.indexOf(QLatin1String("\tpa")) + 3); };
    if (sorted)
        std::stable_sort(lines.begin(), lines.end(), [&](const QString& a, const QString& b) {
            return pathOf(a).compare(pathOf(b), Qt::CaseInsensitive) < 0;
        });
    else
        std::shuffle(lines.begin(), lines.end(), std::mt19937(7));
    QFile f(dir + QStringLiteral("/songlist.mrw"));
    f.open(QIODevice::WriteOnly);
    for (const QString& l : lines)
        f.write(l.toUtf8() + "\r\n");
    QFile a(dir + QStringLiteral("/artists.mrw"));
    a.open(QIODevice::WriteOnly);
    // The artists file is sorted without regard to case, like the sorted song list. It uses LF
    // line ends where the song list uses CRLF.
    std::sort(artistNames.begin(), artistNames.end(), [](const QString& x, const QString& y) {
        return x.compare(y, Qt::CaseInsensitive) < 0;
    });
    for (const QString& name : artistNames)
        a.write(QStringLiteral("ar%1\tph%1\talEnglish\tcyUK\n").arg(name).toUtf8());
    return 0;
}

// Takes a copy and sorts it. For an even count it returns the upper middle: of four values, index
// 2.
double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Runs work runs times and returns the median wall time in milliseconds.
double TimeMs(const std::function<void()>& work, int runs = 5)
{
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer t;
        t.start();
        work();
        times.push_back(t.nsecsElapsed() / 1e6);
    }
    return Median(times);
}

// Reads the peak resident size from the Linux /proc/self/status VmHWM line, in KiB. "VmHWM:
// 123456 kB" gives 123456. Without the line it returns 0.
long PeakRssKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    status.open(QIODevice::ReadOnly);
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    return 0;
}

int Time(const QString& dir)
{
    SystemClock clock;
    StationPaths paths(dir);
    Log log(clock, dir);
    // Logging is off so log writes do not add to the timings.
    log.setEnabled(false);
    const QString file = dir + QStringLiteral("/songlist.mrw");
    const QString copy = dir + QStringLiteral("/plain.mrw");
    const qint64 bytes = QFileInfo(file).size();

    QByteArray data;
    // The plain read and write of the same bytes are the baselines the library figures are divided
    // by.
    const double plainRead = TimeMs([&] {
        QFile f(file);
        f.open(QIODevice::ReadOnly);
        data = f.readAll();
    });
    // QSaveFile writes to a temporary file and replaces the target on commit.
    const double plainWrite = TimeMs([&] {
        QSaveFile f(copy);
        f.open(QIODevice::WriteOnly);
        f.write(data);
        f.commit();
    });
    data.clear();

    // The first load puts a shuffled file in order; time what the station
    // meets at start-up: the file as generated.
    SongLibrary lib(paths, log, clock);
    // The generated bytes are kept so that each of the five timed loads starts from the file as
    // generated.
    const QByteArray original = [&] { QFile f(file); f.open(QIODevice::ReadOnly); return f.readAll(); }();
    std::vector<double> loads;
    for (int i = 0; i < 5; ++i) {
        { QFile f(file); f.open(QIODevice::WriteOnly); f.write(original); }
        // A new library each run, so nothing loaded before carries over.
        SongLibrary fresh(paths, log, clock);
        QElapsedTimer t;
        t.start();
        fresh.SonglistRead();
        loads.push_back(t.nsecsElapsed() / 1e6);
    }
    // The library used for saving and lookups loads the restored file.
    lib.SonglistRead();
    const double load = Median(loads);
    const double save = TimeMs([&] { lib.SonglistSave(); });

    // Lookups: paths found by binary search, artists through ArtistRow with
    // the one-name cache defeated by never asking for the same name twice.
    QRandomGenerator g(1);
    const int n = lib.count();
    QStringList probes;
    for (int i = 0; i < 200000; ++i)
        probes << lib.Entries(Field::Path, 1 + g.bounded(n));
    // The first searches after a load read the texts; from the 257th on the
    // table has made its search aids (once, timed apart).
    QElapsedTimer t;
    t.start();
    int found = 0;
    for (int i = 0; i < 1000; ++i)
        found += lib.InMainList(probes[i]) ? 1 : 0;
    const double firstThousand = t.nsecsElapsed() / 1e6;
    t.restart();
    found = 0;
    // The full run includes the first thousand probes again, now with the search aids made.
    for (const QString& p : probes)
        found += lib.InMainList(p) ? 1 : 0;
    const double searchPerSec = probes.size() / (t.nsecsElapsed() / 1e9);
    QStringList artists;
    for (int i = 0; i < 200000; ++i)
        artists << lib.Artists(1, 1 + (i * 7919) % lib.artistCount());
    t.restart();
    long rows = 0;
    for (const QString& a : artists)
        rows += lib.ArtistRow(a);
    const double artistPerSec = artists.size() / (t.nsecsElapsed() / 1e9);

    std::printf("songs %d  file %.1f MB\n", n, bytes / 1e6);
    std::printf("  plain read   %8.1f ms   SonglistRead %8.1f ms   ratio %.2f\n", plainRead, load,
                load / plainRead);
    std::printf("  plain write  %8.1f ms   SonglistSave %8.1f ms   ratio %.2f  (all four files)\n",
                plainWrite, save, save / plainWrite);
    std::printf("  EntrySearch %.2f M/s (%d found; the first 1000 searches, search aids made on the"
                " way, %.1f ms)   ArtistRow %.2f M/s\n",
                searchPerSec / 1e6, found, firstThousand, artistPerSec / 1e6);
    QFile::remove(copy);
    return rows > 0 ? 0 : 1;
}

// Peak RSS is taken before and after the load. The difference is the growth the load caused, set
// against both files' sizes.
int Rss(const QString& dir)
{
    SystemClock clock;
    StationPaths paths(dir);
    Log log(clock, dir);
    log.setEnabled(false);
    const long before = PeakRssKiB();
    SongLibrary lib(paths, log, clock);
    lib.SonglistRead();
    const long after = PeakRssKiB();
    const double fileKiB = QFileInfo(dir + QStringLiteral("/songlist.mrw")).size() / 1024.0
                           + QFileInfo(dir + QStringLiteral("/artists.mrw")).size() / 1024.0;
    std::printf("  peak RSS %.1f MB (%.1f MB before loading)  files %.1f MB  "
                "(peak - before) / files = %.2f   peak / files = %.2f\n",
                after / 1024.0, before / 1024.0, fileKiB / 1024.0, (after - before) / fileKiB,
                after / fileKiB);
    return lib.count() > 0 ? 0 : 1;
}

// Reading keys of a large settings file: the first read parses it, later
// reads use the parsed text while the file stays the same.
int Ini(const QString& dir, int megabytes, int keys)
{
    SystemClock clock;
    Log log(clock, dir);
    log.setEnabled(false);
    QDir().mkpath(dir);
    const QString file = dir + QStringLiteral("/large.mrw");
    int sections = 0;
    {
        QFile f(file);
        f.open(QIODevice::WriteOnly);
        QByteArray text;
        // Adds 100-key sections until the text reaches MB MiB. Each section is about 4800 bytes,
        // so 1 MB takes about 219 sections.
        while (text.size() < qint64(megabytes) << 20) {
            text += "[Section" + QByteArray::number(sections++) + "]\r\n";
            for (int k = 0; k < 100; ++k)
                text += "key" + QByteArray::number(k) + "=" + QByteArray(40, 'v') + "\r\n";
        }
        f.write(text);
    }
    QThread::msleep(2100); // a file not changed in the last moments, as at start-up
    auto readKeys = [&](int count) {
        int found = 0;
        for (int i = 0; i < count; ++i)
            found += !IniRead(file, QStringLiteral("Section%1").arg((i * 7919) % sections),
                              QStringLiteral("key%1").arg(i % 100)).isEmpty();
        return found;
    };
    QElapsedTimer t;
    t.start();
    // The first read is timed alone because it parses the whole file.
    readKeys(1);
    const double first = t.nsecsElapsed() / 1e6;
    t.restart();
    const int found = readKeys(keys);
    const double settled = t.nsecsElapsed() / 1e6;
    // A write of its own, followed by the same reads, measures how reads fare right after the file
    // changes.
    IniWrite(file, QStringLiteral("Section1"), QStringLiteral("key1"), QStringLiteral("changed"), log);
    t.restart();
    readKeys(keys);
    const double afterWrite = t.nsecsElapsed() / 1e6;
    std::printf("settings file %.1f MB, %d sections\n", QFileInfo(file).size() / 1e6, sections);
    std::printf("  first key (reads and parses the file)  %8.1f ms\n", first);
    std::printf("  %d more keys                          %8.1f ms (%d found)\n", keys, settled, found);
    std::printf("  %d keys just after a write of its own  %8.1f ms\n", keys, afterWrite);
    QFile::remove(file);
    return found == keys ? 0 : 1;
}

} // namespace

// Picks the mode by the first argument and the exact argument count; anything else prints the
// usage and returns 2.
int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 5 && args[1] == QLatin1String("generate"))
        return Generate(args[2].toInt(), args[3] == QLatin1String("sorted"), args[4]);
    if (args.size() == 3 && args[1] == QLatin1String("time"))
        return Time(args[2]);
    if (args.size() == 3 && args[1] == QLatin1String("rss"))
        return Rss(args[2]);
    if (args.size() == 5 && args[1] == QLatin1String("ini"))
        return Ini(args[2], args[3].toInt(), args[4].toInt());
    // Five saves in a row, for running under a profiler.
    if (args.size() == 3 && args[1] == QLatin1String("save")) { // for profiling
        SystemClock clock;
        StationPaths paths(args[2]);
        Log log(clock, args[2]);
        SongLibrary lib(paths, log, clock);
        lib.SonglistRead();
        for (int i = 0; i < 5; ++i)
            lib.SonglistSave();
        return 0;
    }
    std::fprintf(stderr, "usage: library_bench generate N sorted|shuffled DIR | time DIR | rss DIR"
                         " | ini DIR MEGABYTES KEYS\n");
    return 2;
}
