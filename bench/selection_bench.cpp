// Song selection on generated libraries: one SelectNextItem for a plain line,
// a "+a +b -c" line and a line that needs three relaxing passes, beside a
// bare std::sort of as many doubles; and a whole day of programming (480
// picks with the Cue and History lists moving) from 50k songs.
//   selection_bench N [day]

#include "core/clock.h"
#include "core/constants.h"
#include "core/inifile.h"
#include "core/log.h"
#include "core/paths.h"
#include "library/songlibrary.h"
#include "programming/cuelist.h"
#include "programming/programming.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <random>
#include <vector>

namespace {

// Songs point at real (empty) files, shared round-robin above 100k songs.
QString SongFile(int i)
{
    // Indexes from 100000 up wrap onto the same names, zero-padded to six digits: song 7 and song
    // 100007 both point at f000007.mp3.
    return QStringLiteral("/dev/shm/mrwsel/f%1.mp3").arg(i % 100000, 6, 10, QLatin1Char('0'));
}

// Missing files are created once, so a later run reuses them. Every entry then comes from a
// generator with a fixed seed, so the same n always yields the same library.
void Generate(SongLibrary& lib, int n, const QDateTime& now)
{
    QDir().mkpath(QStringLiteral("/dev/shm/mrwsel"));
    for (int i = 0; i < std::min(n, 100000); ++i)
        if (!QFile::exists(SongFile(i))) {
            QFile f(SongFile(i));
            f.open(QIODevice::WriteOnly);
        }
    static const char* cats[] = {"pop", "rock", "70s", "80s", "gold", "slow", "fast", "new"};
    std::mt19937 g(3);
    for (int i = 0; i < n; ++i) {
        EntryTable::Builder b;
        // Artists are drawn from n/10 names (at least one), about ten songs each: n = 50000 gives
        // 5000 artists.
        const QString artist = QStringLiteral("Artist %1").arg(g() % std::max(1, n / 10));
        const QString title = QStringLiteral("Title %1").arg(i);
        // Two of the eight words, drawn independently, so a category can hold the same word twice.
        QString category = QString::fromLatin1(cats[g() % 8]) + QLatin1Char(' ') + QString::fromLatin1(cats[g() % 8]);
        // g() % 720 is 0 to 719, so ordinary songs were last played 30 to 749 hours before now.
        double hoursAgo = 30 + (g() % (30 * 24));
        // One index in a hundred takes this branch, e.g. 100 songs out of 10000.
        if (i % 100 == 0) { // the "recent" songs, all played within 20.5 hours
            category += QStringLiteral(" recent");
            hoursAgo = (g() % 2050) / 100.0;
        }
        const QString last = DateTimeText(now.addSecs(qint64(-hoursAgo * 3600)));
        const QString path = SongFile(i);
        b.add(Field::Artist, artist);
        b.add(Field::Song, title);
        b.add(Field::Category, category);
        b.add(Field::LastTime, last);
        b.add(Field::Path, path);
        b.add(Field::Duration, u"0200");
        lib.entries().append(b);
    }
    lib.entries().sortBy(Field::Path);
}

// Takes a copy and needs a non-empty vector; of five samples it returns the third smallest.
double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    // Without an argument 10000 songs are built; a non-numeric argument gives 0.
    const int n = argc > 1 ? QByteArray(argv[1]).toInt() : 10000;
    const bool day = argc > 2 && QByteArray(argv[2]) == "day";
    QTemporaryDir dir;
    // The virtual clock starts at a fixed moment, so the generated last-play times relative to it
    // repeat from run to run; only the day loop moves it.
    VirtualClock clock(QDateTime(QDate(2026, 5, 4), QTime(6, 0)));
    StationPaths paths(dir.path());
    Log log(clock, dir.path());
    log.setEnabled(false);
    Constants constants;
    SongLibrary lib(paths, log, clock);
    Generate(lib, n, clock.now());
    Programming prog(paths, log, constants, lib, clock);
    prog.seed(1);
    IniWrite(prog.formatsFile(), "Plain", "0", "all", log);
    IniWrite(prog.formatsFile(), "Words", "0", "+pop +80s -slow", log);
    // Only the recent songs carry this word, and all of them were played within 20.5 hours of the
    // start.
    IniWrite(prog.formatsFile(), "Relax", "0", "+recent", log);

    if (day) {
        prog.FormatSet("Plain");
        IniWrite(prog.formatsFile(), "Plain", "1", "rock 80s", log);
        IniWrite(prog.formatsFile(), "Plain", "2", "+gold -fast", log);
        QElapsedTimer t;
        t.start();
        int picks = 0;
        // Each song that goes on air moves the clock 180 s, so 480 aired songs make 480 × 180 =
        // 86400 s, one day.
        for (int i = 0; i < 480; ++i) {
            int index = 0;
            // Only a pick that returns "file" is cued and counted in picks.
            if (prog.SelectNextItem(index) == QLatin1String("file")) {
                prog.CueAdd(index, false, QString());
                ++picks;
            }
            while (lib.cueList().count() >= constants.AutoCueSongs) {
                // The bottom line goes on air.
                const int played = lib.cueList().number(lib.cueList().count() - 1);
                CueRemove(lib, paths, log, played, false, QString());
                // The aired song gets the current time as its last-play time before the clock
                // moves on, so the songs of one loop are stamped 3 minutes apart.
                lib.setEntries(Field::LastTime, played, DateTimeText(clock.now()));
                lib.ArtistLastTimeSet(played);
                HistoryAdd(lib, constants, played, QString());
                clock.advanceSecs(180);
            }
        }
        std::printf("day of programming: %d songs, 480 picks (%d songs) in %.2f s\n", n, picks,
                    t.nsecsElapsed() / 1e9);
        return 0;
    }

    // Times five picks with the chosen format and returns the median in milliseconds; the clock
    // does not move between them.
    auto timePick = [&](const char* format) {
        prog.FormatSet(QString::fromLatin1(format));
        std::vector<double> ms;
        for (int i = 0; i < 5; ++i) {
            QElapsedTimer t;
            t.start();
            int index = 0;
            prog.SelectNextItem(index);
            ms.push_back(t.nsecsElapsed() / 1e6);
        }
        return Median(ms);
    };
    const double plain = timePick("Plain");
    const double words = timePick("Words");
    const double relax = timePick("Relax");
    std::vector<double> sorts;
    std::mt19937_64 g(9);
    std::uniform_real_distribution<double> u(-1e6, 0);
    for (int i = 0; i < 5; ++i) {
        // A fresh random vector each round, so no round sorts data that is already in order.
        std::vector<double> v(static_cast<size_t>(n));
        for (double& x : v)
            x = u(g);
        QElapsedTimer t;
        t.start();
        std::sort(v.begin(), v.end());
        sorts.push_back(t.nsecsElapsed() / 1e6);
    }
    const double sort = Median(sorts);
    // Each ratio divides a pick's median by the median of sorting n doubles.
    std::printf("%8d songs  bare sort %8.2f ms | plain %8.2f ms (%.2fx) | +a +b -c %8.2f ms (%.2fx) | "
                "three relaxings %8.2f ms (%.2fx)\n",
                n, sort, plain, plain / sort, words, words / sort, relax, relax / sort);
    return 0;
}
