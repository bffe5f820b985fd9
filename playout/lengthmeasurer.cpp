/*
 * Measures audio file lengths at once on the caller's thread or, in background mode, on one worker
 * thread that the first queued ask starts. lengthOf first merges finished results, then answers
 * from the known table; otherwise it measures directly or queues the path once and returns nothing
 * until a later call finds the result. The worker measures outside the lock and hands results back
 * through m_done, and takeMeasured passes each result on once.
 */
#include "playout/lengthmeasurer.h"

#include "core/clock.h"
#include "core/log.h"
#include "media/tracktime.h"
#include "media/wavtools.h"

#include <algorithm>

LengthMeasurer::LengthMeasurer(const QString& tempFile)
    : m_tempFile(tempFile)
{
}

LengthMeasurer::~LengthMeasurer()
{
    {
        QMutexLocker lock(&m_mutex);
        m_stop = true;
        m_queue.clear();
    }
    m_wake.wakeAll();
    if (m_worker.joinable())
        m_worker.join();
}

LengthMeasurer::Measured LengthMeasurer::measure(const QString& path) const
{
    // The station's log is not the worker's to write: the warnings travel
    // with the result.
    Measured m{path, -1, {}};
    SystemClock clock;
    Log quiet(clock, QString());
    quiet.setEnabled(false);
    // A disabled log with a mirror: warning-level lines are kept on the result instead of being
    // written anywhere.
    quiet.setMirror([&m](const QString& level, const QString& text) {
        if (level == QLatin1String("warning"))
            m.warnings << text;
    });
    WavContext wav(quiet, m_tempFile + QStringLiteral(".measure"));
    m.seconds = std::min(GetTrackTime(path, wav, nullptr), MaxTrackSeconds);
    return m;
}

void LengthMeasurer::work()
{
    for (;;) {
        QString path;
        {
            QMutexLocker lock(&m_mutex);
            while (!m_stop && m_queue.empty())
                m_wake.wait(&m_mutex);
            // Stop is checked before the queue, so the thread returns even if paths are still
            // queued.
            if (m_stop)
                return;
            path = m_queue.front();
            m_queue.pop_front();
        }
        // Measured without the lock, so lengthOf and collect are not held up while a slow file is
        // read.
        Measured m = measure(path);
        QMutexLocker lock(&m_mutex);
        m_done.append(std::move(m));
    }
}

std::optional<int> LengthMeasurer::lengthOf(const QString& path)
{
    collect();
    if (const auto known = m_known.constFind(path); known != m_known.cend())
        return *known;
    if (!m_background) {
        Measured m = measure(path);
        m_known.insert(path, m.seconds);
        m_fresh.append(std::move(m));
        return m_known.value(path);
    }
    // m_asked keeps a path from being queued twice while it is measured; collect drops it once its
    // result is known.
    if (!m_asked.contains(path)) {
        m_asked.insert(path);
        {
            QMutexLocker lock(&m_mutex);
            m_queue.push_back(path);
        }
        if (!m_worker.joinable())
            m_worker = std::thread([this] { work(); });
        m_wake.wakeOne();
    }
    return std::nullopt;
}

void LengthMeasurer::collect()
{
    QList<Measured> done;
    {
        QMutexLocker lock(&m_mutex);
        done.swap(m_done);
    }
    for (const Measured& m : std::as_const(done)) {
        m_known.insert(m.path, m.seconds);
        m_asked.remove(m.path);
    }
    m_fresh.append(done);
}

QList<LengthMeasurer::Measured> LengthMeasurer::takeMeasured()
{
    collect();
    return std::exchange(m_fresh, {});
}
