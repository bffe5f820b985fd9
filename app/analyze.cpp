// merrowin --analyze, and the console's view of a measuring run.

#include "app/analyze.h"

#include "core/clock.h"
#include "core/log.h"
#include "core/paths.h"
#include "library/measurelibrary.h"
#include "library/songlibrary.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QLockFile>
#include <QTimer>

#include <memory>

namespace {

// Adds the newline and converts with qPrintable, then flushes at once, so each line shows up right
// away even when the output is piped or redirected.
void Print(FILE* to, const QString& text)
{
    std::fputs(qPrintable(text + QLatin1Char('\n')), to);
    std::fflush(to);
}

// The most failures listed one by one at the end of a run.
constexpr int FailuresListed = 100;

} // namespace

QString TimeLeftText(int seconds)
{
    // Whole hours keep their minutes as two digits and drop leftover seconds: 7500 gives 2 h and
    // 300 s, so "2 h 05 min"; 190 gives "3 min 10 s".
    if (seconds >= 3600)
        return QStringLiteral("%1 h %2 min").arg(seconds / 3600).arg(seconds % 3600 / 60, 2, 10, QLatin1Char('0'));
    if (seconds >= 60)
        return QStringLiteral("%1 min %2 s").arg(seconds / 60).arg(seconds % 60);
    return QStringLiteral("%1 s").arg(seconds);
}

// The two connections use `measuring` as their context, so they end when it is destroyed; both
// must be made before the run starts, or early signals are lost.
void PrintMeasuringProgress(LibraryMeasuring& measuring, FILE* to)
{
    // Shared so the lambda's copies keep one timer alive; it starts invalid, so the first progress
    // signal always prints.
    auto lastLine = std::make_shared<QElapsedTimer>();
    QObject::connect(&measuring, &LibraryMeasuring::progress, &measuring,
                     [lastLine, to](int done, int total, int secondsLeft) {
                         // Skips lines less than a second after the last one, but never the one
                         // where done reaches total, so the final count always shows.
                         if (lastLine->isValid() && lastLine->elapsed() < 1000 && done < total)
                             return;
                         lastLine->start();
                         // A negative secondsLeft, or a finished count, prints no estimate.
                         Print(to, QStringLiteral("Measured %1 / %2%3")
                                       .arg(done)
                                       .arg(total)
                                       .arg(secondsLeft >= 0 && done < total
                                                ? QStringLiteral(", about %1 left").arg(TimeLeftText(secondsLeft))
                                                : QString()));
                     });
    QObject::connect(&measuring, &LibraryMeasuring::finished, &measuring, [&measuring, to] {
        const MeasureSummary& s = measuring.summary();
        Print(to, QStringLiteral("Loudness measured: %1. Not measured: %2.").arg(s.measured).arg(s.failed));
        // Lists at most FailuresListed entries; with 130 failures, 100 are printed and the line
        // below adds "... and 30 more".
        for (int i = 0; i < s.failures.size() && i < FailuresListed; ++i)
            Print(to, QStringLiteral("  not measured: ") + s.failures[i].path + QStringLiteral(" (") + s.failures[i].why
                          + QLatin1Char(')'));
        if (s.failures.size() > FailuresListed)
            Print(to, QStringLiteral("  ... and %1 more (the warning log names each)").arg(s.failures.size() - FailuresListed));
        if (s.gone > 0)
            Print(to, QStringLiteral("Entries removed while being measured: %1.").arg(s.gone));
        // The count left is total minus done, which the next run picks up again.
        if (s.cancelled)
            Print(to, QStringLiteral("Stopped with %1 entries left; measuring again goes on with them.")
                          .arg(s.total - s.done()));
    });
}

// Returns 2 or 3 before touching the song list; otherwise runs the measuring in a local event loop
// until it finishes or `stop` cancels it.
int RunAnalyze(const QString& folder, const std::atomic<bool>& stop)
{
    const StationPaths paths(folder);
    if (!QFileInfo::exists(paths.settingsFile())) {
        Print(stderr, folder + QStringLiteral(" holds no station."));
        return 2;
    }
    // The song list is written here: never beside a station that runs.
    QLockFile lock(paths.lockFile());
    // With a stale time of 0, a lock is never taken over because of its age.
    lock.setStaleLockTime(0);
    if (!lock.tryLock(0)) {
        // LockFailedError means another process holds the lock; any other error means the lock
        // file could not be made in the folder.
        Print(stderr, lock.error() == QLockFile::LockFailedError
                          ? QStringLiteral("The station is running on this folder: its Edit > Measure Loudness "
                                           "measures while it plays.")
                          : QStringLiteral("The station folder cannot be written: ") + paths.folder());
        return 3;
    }
    SystemClock clock;
    Log log(clock, paths.folder());
    SongLibrary library(paths, log, clock);
    // The song list must be loaded before its entries are searched for unmeasured ones.
    library.SonglistLoad();

    LibraryMeasuring measuring(library, log);
    // Saved often: a stop loses at most a few seconds of measuring.
    measuring.setSave([&library] { library.SonglistSave(); }, 5000, 200);
    // Only entries without a measurement are queued, so an interrupted run resumes where it
    // stopped.
    const QStringList todo = UnmeasuredPaths(library.entries());
    if (todo.isEmpty()) {
        Print(stdout, QStringLiteral("All %1 entries are measured.").arg(library.count()));
        return 0;
    }
    Print(stdout, QStringLiteral("Measuring %1 of %2 entries (the others are measured); Ctrl+C stops, and the "
                                 "next run goes on from there.")
                      .arg(todo.size())
                      .arg(library.count()));
    PrintMeasuringProgress(measuring, stdout);
    QEventLoop loop;
    QObject::connect(&measuring, &LibraryMeasuring::finished, &loop, &QEventLoop::quit);
    QTimer watch;
    // `stop` is set from a signal handler, so it is polled here every 100 ms; stopping the timer
    // makes cancel run only once.
    QObject::connect(&watch, &QTimer::timeout, &loop, [&] {
        if (stop && measuring.running()) {
            watch.stop();
            Print(stdout, QStringLiteral("Stopping..."));
            measuring.cancel();
        }
    });
    watch.start(100);
    measuring.start(todo);
    loop.exec();
    // Files that could not be measured still give 0; only a cancelled run gives 1.
    return measuring.summary().cancelled ? 1 : 0;
}
