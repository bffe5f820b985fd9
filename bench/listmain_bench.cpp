// The Main List of a large library: every list command on it, each with its
// refresh and save, and ListMain beside GNU sort ordering the same
// "Artist - Song" lines without regard to case. Run by bench/listmain.sh on
// a song list made by library_bench (about one artist per ten songs; without
// an artists file the first ListMain makes the artist records).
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
#include <ctime>
#include <functional>

namespace {

double g_cpu = 0; // processor time of the last Time(), ms

// Processor time of the whole process, all threads, in milliseconds.
double CpuMs()
{
    timespec t {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// Wall time (median); the processor time of the same run goes to g_cpu, a
// steadier figure on a busy machine.
template<typename F>
double Time(F f, int runs = 3)
{
    // Pairs sort by wall time first, so g_cpu is the processor time of the median wall run, not
    // the median processor time.
    QList<std::pair<double, double>> ms;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer t;
        const double cpu = CpuMs();
        t.start();
        f();
        ms << std::pair{t.nsecsElapsed() / 1e6, CpuMs() - cpu};
    }
    std::sort(ms.begin(), ms.end());
    // With three runs this takes index 1; with one run, index 0.
    g_cpu = ms[ms.size() / 2].second;
    return ms[ms.size() / 2].first;
}

// Answers every question with the next of its answers, and Yes.
class Answers : public Prompter
{
public:
    // Answers are taken in order. When none are left, InputBox returns no value.
    QStringList next;
    void MsgBox(const QString&) override {}
    std::optional<QString> InputBox(const QString&, const QString&, const QString&) override
    {
        if (next.isEmpty())
            return std::nullopt;
        return next.takeFirst();
    }
    // Every confirmation is answered Yes, so commands go ahead without waiting.
    bool YesNo(const QString&, const QString&) override { return true; }
};

// The largest time passed to Report, printed at the end.
double g_worst = 0;

void Report(const char* what, double ms)
{
    g_worst = std::max(g_worst, ms);
    std::printf("  %-44s %8.0f ms  (processor %5.0f ms)\n", what, ms, g_cpu);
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
    // Rows are 1-based; every entry gets Show and Visible set to "1" before the lists are built.
    for (int i = 1; i <= lib.count(); ++i) {
        lib.setEntries(Field::Show, i, QStringLiteral("1"));
        lib.setEntries(Field::Visible, i, QStringLiteral("1"));
    }
    Constants constants;
    Language language(paths.folder());
    Answers answers;
    Prompter* prompter = &answers;
    // The random source is deterministic: it steps by 0.07 from 0.32 and drops back to 0.1 once
    // above 0.9, as in 0.88, 0.95, 0.1.
    double random = 0.25;
    ListCommands lists(paths, lib, constants, language, clock, prompter,
                       [&] { return random = random > 0.9 ? 0.1 : random + 0.07; }, [] { return true; });
    const int n = lib.count();
    // The temporary directory holds the lines for sort and goes away when main returns.
    QTemporaryDir tmp;
    const QString lines = tmp.filePath(QStringLiteral("lines.txt"));
    {
        QFile f(lines);
        f.open(QIODevice::WriteOnly);
        QByteArray text;
        // One "Artist - Song" line per entry, the same text ListMain orders.
        for (int i = 1; i <= n; ++i)
            text += (lib.Entries(Field::Artist, i) + QStringLiteral(" - ") + lib.Entries(Field::Song, i)).toUtf8() + '\n';
        f.write(text);
    }
    // The entries currently in the Main List, used as the selection for "all selected" commands.
    auto all = [&] { return lists.mainList().entries(); };
    // Every n-th row of the Main List, as entry numbers: with 250 rows and every 100, rows 0, 100
    // and 200.
    auto some = [&](int every) {
        QList<int> picked;
        for (int row = 0; row < lists.mainList().count(); row += every)
            picked << lists.mainList().number(row);
        return picked;
    };

    std::printf("Main List of %d entries, %d artists (median of 3 wall times; commands include their save)\n", n,
                std::max(0, lib.artistCount()));
    // Timed once, since only the first ListMain makes the artist records.
    Report("first ListMain (makes the artist records)", Time([&] { lists.ListMain(Field::Artist); }, 1));
    std::printf("  (%d artist records)\n", lib.artistCount());
    // Kept for the ratio against sort at the end.
    const double byArtist = Time([&] { lists.ListMain(Field::Artist); });
    Report("ListMain by artist", byArtist);
    Report("ListMain by genre", Time([&] { lists.ListMain(Field::Genre); }));
    Report("ListMain by last time", Time([&] { lists.ListMain(Field::LastTime); }));
    Report("SonglistSave", Time([&] { lib.SonglistSave(); }));
    Report("Show All", Time([&] { lists.mnuShowAll_Click(); }));
    Report("Invert (twice)", Time([&] {
               lists.mnuShowInvert_Click();
               lists.mnuShowInvert_Click();
           }));
    Report("Invisible Entries (on and off)", Time([&] {
               lists.mnuShowInvisible_Click();
               lists.mnuShowInvisible_Click();
           }));
    Report("Doubles", Time([&] { lists.mnuShowDoubles_Click(); }));
    // Show All between commands so each one starts from the full list.
    lists.mnuShowAll_Click();
    Report("Search \"golden\" in artist, song, info", Time([&] {
               lists.cmdSearchOK_Click(QStringLiteral("golden"), true, true, true);
           }));
    lists.mnuShowAll_Click();
    Report("Only Selected (one in a hundred)", Time([&] {
               lists.mnuShowSel_Click(some(100));
               lists.mnuShowAll_Click();
           }));
    Report("Select Dead Entries (no file exists)", Time([&] { lists.DeadEntriesSelect(); }));
    Report("Song Info List, sort caption", Time([&] {
               lists.lbxInfo_Click(5);
               lists.InfoLines(n / 2);
               lists.sortCaption();
           }));
    Report("Add Category, all selected", Time([&] {
               // The answer is set inside the timed work so each run's InputBox gets it.
               answers.next = {QStringLiteral("benchmark")};
               lists.mnuAddCat_Click(all());
           }));
    Report("Remove Category, all selected", Time([&] {
               answers.next = {QStringLiteral("benchmark")};
               lists.mnuRemCat_Click(all());
           }));
    Report("Random Last Times, all selected", Time([&] { lists.mnuRandTime_Click(all()); }));
    Report("Scatter By Artist, all selected", Time([&] { lists.mnuScatter_Click(all(), false); }));
    Report("Scatter By Category, all selected", Time([&] { lists.mnuScatter_Click(all(), true); }));
    // Selects the info line that the following Edit Info changes.
    lists.lbxInfo_Click(Field::Comment - 1);
    Report("Edit Info (comment), all selected", Time([&] {
               answers.next = {QStringLiteral("bench")};
               lists.mnuEdInfo_Click(all());
           }));
    // Each of the six Edit Alpha variants is timed once over every entry.
    for (int i = 0; i < 6; ++i) {
        const QByteArray what = "Edit Alpha " + QByteArray::number(i) + ", all selected";
        Report(what.constData(), Time([&] { lists.mnuEdAl_Click(i, all()); }, 1));
    }
    Report("Export as text", Time([&] { lists.mnuExport_Click(0); }));
    Report("Export as HTML", Time([&] { lists.mnuExport_Click(1); }));
    // The commands that delete files or entries run once, since they change what a repeat would
    // meet.
    Report("Delete From Hard Disk (files gone), all", Time([&] { lists.mnuDelHardDisk_Click(all()); }, 1));
    Report("Delete From Main List, one in a hundred", Time([&] { lists.mnuDelete_Click(some(100)); }, 1));
    Report("Delete From Main List, all the rest", Time([&] { lists.mnuDelete_Click(all()); }, 1));
    std::printf("  slowest command: %.0f ms\n", g_worst);

    // The same lines ordered by GNU sort, for scale.
    const double sortPeer = Time([&] {
        QProcess p;
        p.setStandardOutputFile(QProcess::nullDevice());
        // "sort -f" folds case. Its output goes to the null device, so the time is sorting plus
        // process start.
        p.start(QStringLiteral("sort"), {QStringLiteral("-f"), lines});
        p.waitForFinished(-1);
    });
    std::printf("  GNU sort -f of the same \"Artist - Song\" lines: %.0f ms; ratio ListMain by artist/sort %.2f\n",
                sortPeer, byArtist / sortPeer);
    return 0;
}
