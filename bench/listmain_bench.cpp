// The Main List of a large library: ListMain by artist and by another field,
// and a search, beside GNU sort ordering the same "Artist - Song" lines
// without regard to case. Run by bench/listmain.sh on a song list made by
// library_bench.
//
//   listmain_bench DIR

#include "core/clock.h"
#include "core/constants.h"
#include "core/log.h"
#include "core/paths.h"
#include "core/prompter.h"
#include "library/listcommands.h"
#include "library/songlibrary.h"
#include "shell/language.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

namespace {

double Median(QList<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

template<typename F>
double Time(F f, int runs = 5)
{
    QList<double> ms;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer t;
        t.start();
        f();
        ms << t.nsecsElapsed() / 1e6;
    }
    return Median(ms);
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: listmain_bench DIR\n");
        return 2;
    }
    SystemClock clock;
    StationPaths paths(QString::fromLocal8Bit(argv[1]));
    Log log(clock, paths.folder());
    SongLibrary lib(paths, log, clock);
    lib.SonglistLoad();
    for (int i = 1; i <= lib.count(); ++i) {
        lib.setEntries(Field::Show, i, QStringLiteral("1"));
        lib.setEntries(Field::Visible, i, QStringLiteral("1"));
    }
    Constants constants;
    Language language(paths.folder());
    Prompter* prompter = nullptr;
    ListCommands lists(paths, lib, constants, language, clock, prompter, [] { return 0.5; }, [] { return true; });
    lists.ListMain(Field::Artist); // the artist records made once

    const double byArtist = Time([&] { lists.ListMain(Field::Artist); });
    const double byYear = Time([&] { lists.ListMain(Field::Genre); });
    const double search = Time([&] { lists.cmdSearchOK_Click(QStringLiteral("golden"), true, true, false); });
    const int found = lists.mainList().count();

    QTemporaryDir tmp;
    const QString lines = tmp.filePath(QStringLiteral("lines.txt"));
    {
        QFile f(lines);
        f.open(QIODevice::WriteOnly);
        QByteArray all;
        for (int i = 1; i <= lib.count(); ++i)
            all += (lib.Entries(Field::Artist, i) + QStringLiteral(" - ") + lib.Entries(Field::Song, i)).toUtf8() + '\n';
        f.write(all);
    }
    const double sortPeer = Time([&] {
        QProcess p;
        p.setStandardOutputFile(QProcess::nullDevice());
        p.start(QStringLiteral("sort"), {QStringLiteral("-f"), lines});
        p.waitForFinished(-1);
    });
    std::printf("Main List of %d entries (median of 5)\n", lib.count());
    std::printf("  ListMain by artist:  %.0f ms\n", byArtist);
    std::printf("  ListMain by genre:   %.0f ms\n", byYear);
    std::printf("  search \"golden\":     %.0f ms (%d found)\n", search, found);
    std::printf("  GNU sort -f, same lines: %.0f ms; ratio ListMain/sort %.2f\n", sortPeer, byArtist / sortPeer);
    return 0;
}
