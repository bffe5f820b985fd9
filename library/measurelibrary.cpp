// Measuring the library's entries in the background.

#include "library/measurelibrary.h"

#include "core/log.h"
#include "core/textcompare.h"
#include "library/entrytable.h"
#include "library/fields.h"
#include "library/measuredfields.h"
#include "library/songlibrary.h"

#include <QCoreApplication>
#include <QThread>

#include <sys/resource.h>
#include <unistd.h>

QStringList UnmeasuredPaths(const EntryTable& table)
{
    QStringList paths;
    // Rows run from 1; row 0 of the table holds the field headers.
    for (int i = 1; i <= table.count(); ++i) {
        const QStringView path = table.field(Field::Path, i);
        if (path.isEmpty())
            continue; // a deleted entry
        for (int f = Field::Loudness; f <= Field::Segue; ++f)
            if (table.field(f, i).isEmpty()) {
                paths << path.toString();
                break;
            }
    }
    return paths;
}

int EntryRowOfPath(const SongLibrary& library, const QString& path)
{
    const EntryTable& table = library.entries();
    const SearchResult r = library.EntrySearch(path, Field::Path, library.count());
    if (!r.found)
        return 0;
    // Paths differing only in case compare equal: the exact one among them.
    int first = r.index;
    // The search can land on any of several neighbouring rows whose paths match case-blind: this
    // walks back to the first of them, then forward looking for the exact spelling. When none
    // matches exactly, the row the search found is used.
    while (first > 1 && SameText(table.field(Field::Path, first - 1), path))
        --first;
    for (int i = first; i <= table.count() && SameText(table.field(Field::Path, i), path); ++i)
        if (table.field(Field::Path, i) == path)
            return i;
    return r.index;
}

MeasureWorker::MeasureWorker(QStringList paths, AnalyzeOptions options, const std::atomic_bool& cancel)
    : m_paths(std::move(paths))
    , m_options(options)
    , m_cancel(cancel)
{
}

void MeasureWorker::run()
{
    // Below the playout and the players: the measuring takes what they leave.
    setpriority(PRIO_PROCESS, gettid(), 10);
    for (const QString& path : m_paths) {
        if (m_cancel.load())
            return;
        const AudioAnalysis a = AnalyzeAudio(path, m_options, &m_cancel);
        // A failed analysis while cancel is set counts as cut short and is not sent. A result that
        // completed ok is still sent even if cancel came meanwhile.
        if (m_cancel.load() && !a.ok())
            return; // cut short: measured again next time
        Q_EMIT measured(path, a);
    }
}

LibraryMeasuring::LibraryMeasuring(SongLibrary& library, Log& log, QObject* parent)
    : QObject(parent)
    , m_library(library)
    , m_log(log)
{
}

LibraryMeasuring::~LibraryMeasuring()
{
    stop();
}

void LibraryMeasuring::setSave(std::function<void()> save, int everyMs, int everyEntries)
{
    m_save = std::move(save);
    m_saveEveryMs = everyMs;
    // Clamped to 1 so that store() saves only once at least one new figure is waiting; with 0,
    // m_unsaved >= 0 would hold after every result.
    m_saveEveryEntries = std::max(1, everyEntries);
}

bool LibraryMeasuring::start()
{
    return start(UnmeasuredPaths(m_library.entries()));
}

bool LibraryMeasuring::start(const QStringList& paths)
{
    if (running() || paths.isEmpty())
        return false;
    // Each run starts from a clean summary and unsaved count. m_cancel is cleared before the
    // worker, which holds a reference to it, is created.
    m_summary = MeasureSummary{};
    m_summary.total = int(paths.size());
    m_cancel = false;
    m_unsaved = 0;
    m_watch.start();
    m_sinceSave.start();
    m_worker = std::make_unique<MeasureWorker>(paths, m_options, m_cancel);
    connect(m_worker.get(), &MeasureWorker::measured, this, &LibraryMeasuring::store, Qt::QueuedConnection);
    MeasureWorker* worker = m_worker.get();
    // The worker object belongs to this thread and is deleted in workerDone; only run() executes
    // on the new thread, through a raw pointer that stays valid until that thread has been waited
    // for.
    m_thread = QThread::create([worker] { worker->run(); });
    // Emitted on the worker's thread after its last result: queued behind it.
    connect(m_thread, &QThread::finished, this, &LibraryMeasuring::workerDone, Qt::QueuedConnection);
    m_log.LogWrite(QStringLiteral("Measuring the loudness of %1 entries").arg(paths.size()), QStringLiteral("log"));
    m_thread->start();
    return true;
}

void LibraryMeasuring::cancel()
{
    if (running())
        m_cancel = true;
}

void LibraryMeasuring::stop()
{
    if (!running())
        return;
    m_cancel = true;
    m_thread->wait();
    // The results already sent, and the end of the run.
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
    if (running())
        workerDone();
}

void LibraryMeasuring::store(const QString& path, const AudioAnalysis& analysis)
{
    if (!running())
        return; // a result left over from a run already closed
    const int row = EntryRowOfPath(m_library, path);
    if (row == 0) {
        ++m_summary.gone;
    } else if (analysis.ok()) {
        StoreAnalysis(m_library.entries(), row, analysis);
        ++m_summary.measured;
        ++m_unsaved;
    } else {
        ++m_summary.failed;
        m_summary.failures.append({path, analysis.error});
        m_log.LogWarning(QStringLiteral("Loudness not measured: ") + path + QStringLiteral(" (") + analysis.error
                         + QLatin1Char(')'));
    }
    // A save happens once enough new figures have piled up, or when at least one is waiting and
    // the interval since the last save has passed. Failures and gone entries never count toward
    // it.
    if (m_unsaved >= m_saveEveryEntries || (m_unsaved > 0 && m_sinceSave.elapsed() >= m_saveEveryMs))
        save();
    const int done = m_summary.done();
    const qint64 ms = m_watch.elapsed();
    // Seconds left extrapolate the average time per file: with 10 of 100 done in 20,000 ms, 20000
    // * 90 / 10 / 1000 = 180.
    Q_EMIT progress(done, m_summary.total, done > 0 ? int(ms * (m_summary.total - done) / done / 1000) : -1);
}

void LibraryMeasuring::save()
{
    if (m_save)
        m_save();
    m_unsaved = 0;
    m_sinceSave.start();
}

void LibraryMeasuring::workerDone()
{
    // Both the queued finished signal and stop() can reach here; the null check turns the second
    // call into a no-op.
    if (!m_thread)
        return;
    m_thread->wait(); // finished: returns at once
    delete m_thread;
    m_thread = nullptr;
    m_worker.reset();
    // A file cut short by cancel is never reported, so fewer results than files marks the run as
    // cancelled.
    m_summary.cancelled = m_summary.done() < m_summary.total;
    if (m_unsaved > 0)
        save();
    const QString outcome = m_summary.cancelled ? QStringLiteral("measuring stopped") : QStringLiteral("measuring done");
    m_log.LogWrite(QStringLiteral("Loudness %1: %2 measured, %3 not measured, %4 of %5 entries left")
                       .arg(outcome)
                       .arg(m_summary.measured)
                       .arg(m_summary.failed)
                       .arg(m_summary.total - m_summary.done())
                       .arg(m_summary.total),
                   QStringLiteral("log"));
    Q_EMIT finished();
}
