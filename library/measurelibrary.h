#pragma once

#include "media/loudness.h"

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>

class EntryTable;
class Log;
class QThread;
class SongLibrary;

// The entries still to be measured: those with any measured field
// (Field::Loudness .. Field::Segue) empty, by path, in table order.
QStringList UnmeasuredPaths(const EntryTable& table);

// The row of the entry whose path is `path` (the exact spelling first, else
// the one the station's case-blind comparison finds), 0 when none is.
int EntryRowOfPath(const SongLibrary& library, const QString& path);

// Measures a list of files, one after the other, on the thread that calls
// run(). It holds nothing of the station: each result leaves through the
// measured() signal, which a queued connection carries to the thread that
// stores it. A file cut short by cancel is not reported.
class MeasureWorker : public QObject
{
    Q_OBJECT

public:
    MeasureWorker(QStringList paths, AnalyzeOptions options, const std::atomic_bool& cancel);
    void run();

Q_SIGNALS:
    void measured(const QString& path, const AudioAnalysis& analysis);

private:
    const QStringList m_paths;
    const AnalyzeOptions m_options;
    const std::atomic_bool& m_cancel;
};

// How a measuring run went.
struct MeasureSummary
{
    int total = 0; // files to measure when the run began
    int measured = 0; // figures stored
    int failed = 0; // files without figures: `failures` says why
    int gone = 0; // results whose entry had left the list meanwhile
    bool cancelled = false;
    struct Failure
    {
        QString path;
        QString why;
    };
    QList<Failure> failures;
    int done() const { return measured + failed + gone; }
};

// Measures the library's unmeasured entries in the background: a worker
// thread analyses the files (AnalyzeAudio), and each result comes back
// through a queued signal to the thread of this object, where it is stored
// into the entry that has that path now (entries may have been added,
// removed or renumbered meanwhile; a result whose entry is gone is dropped).
// The caller's thread never waits on the worker, except in stop().
// The song list is saved as results come in (every `saveEveryMs` or
// `saveEveryEntries`, whichever comes first) and at the end, so a run
// stopped at any moment is taken up by the next one where it stopped.
class LibraryMeasuring : public QObject
{
    Q_OBJECT

public:
    LibraryMeasuring(SongLibrary& library, Log& log, QObject* parent = nullptr);
    ~LibraryMeasuring() override;

    // How the song list is saved (SongLibrary::SonglistSave in the station),
    // and how often while a run goes on.
    void setSave(std::function<void()> save, int everyMs = 15000, int everyEntries = 500);
    void setOptions(const AnalyzeOptions& options) { m_options = options; }

    // Starts measuring the entries UnmeasuredPaths names, or the given
    // files; false (nothing started) while a run goes on or when there is
    // nothing to measure.
    bool start();
    bool start(const QStringList& paths);
    // Asks the worker to stop; finished() follows once it has.
    void cancel();
    // Cancels and waits for the worker (shutdown): the results it had sent
    // are stored and the list saved before this returns.
    void stop();
    bool running() const { return m_thread != nullptr; }
    const MeasureSummary& summary() const { return m_summary; }

Q_SIGNALS:
    // After each result: files done, files in all, seconds left (-1 not
    // known yet).
    void progress(int done, int total, int secondsLeft);
    // The run is over (done or cancelled) and the song list saved.
    void finished();

private:
    void store(const QString& path, const AudioAnalysis& analysis);
    void workerDone();
    void save();

    SongLibrary& m_library;
    Log& m_log;
    AnalyzeOptions m_options;
    std::function<void()> m_save;
    int m_saveEveryMs = 15000;
    int m_saveEveryEntries = 500;
    std::atomic_bool m_cancel{false};
    QThread* m_thread = nullptr;
    std::unique_ptr<MeasureWorker> m_worker;
    MeasureSummary m_summary;
    QElapsedTimer m_watch;
    QElapsedTimer m_sinceSave;
    int m_unsaved = 0;
};
