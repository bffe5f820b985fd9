/*
 * Measures the level of the sound server's output by running `parec` as a child process.
 * readLevels reduces each chunk of its stdout to one peak sample, stamped with m_clock and kept in
 * a deque. levelDb turns the largest peak still inside the window into dBFS. start and stop set
 * m_running, which restartLater checks, so an ended or failed recorder is brought back only while
 * monitoring is wanted.
 */
#include "player/mixmonitor.h"

#include <QFile>
#include <QStandardPaths>
#include <QTimer>
#include <QtEndian>

#include <cmath>
#include <cstdlib>
#include <limits>

namespace {
// With one channel of 16-bit samples this is 16000 bytes a second from the recorder.
constexpr int Rate = 8000;
// Blocks older than this no longer count toward the peak.
constexpr qint64 WindowMs = 250;
constexpr qint64 StaleMs = 1000;
// The least time between two starts of the recorder; the default m_lastStartMs lets the first
// restart run at once.
constexpr qint64 RestartGapMs = 5000;
} // namespace

MixMonitor::MixMonitor(QObject* parent)
    : QObject(parent)
{
    // Every timestamp here is milliseconds on this clock.
    m_clock.start();
    m_recorder.setProcessChannelMode(QProcess::SeparateChannels);
    m_recorder.setStandardErrorFile(QProcess::nullDevice());
    connect(&m_recorder, &QProcess::readyReadStandardOutput, this, &MixMonitor::readLevels);
    // A recorder that fails to start emits no finished, so that case is restarted from
    // errorOccurred; crashes still arrive through finished and are not restarted twice.
    connect(&m_recorder, &QProcess::finished, this, [this] { restartLater(); });
    connect(&m_recorder, &QProcess::errorOccurred, this, [this](QProcess::ProcessError e) {
        if (e == QProcess::FailedToStart)
            restartLater();
    });
}

MixMonitor::~MixMonitor()
{
    stop();
}

bool MixMonitor::Available()
{
    return !QStandardPaths::findExecutable(QStringLiteral("parec")).isEmpty()
           && (!qEnvironmentVariableIsEmpty("PULSE_SERVER")
               || (!qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")
                   && QFile::exists(qEnvironmentVariable("XDG_RUNTIME_DIR") + QStringLiteral("/pulse/native"))));
}

QString MixMonitor::MonitorSource(const QString& sink)
{
    return sink.trimmed().isEmpty() ? QStringLiteral("@DEFAULT_MONITOR@") : sink.trimmed() + QStringLiteral(".monitor");
}

QStringList MixMonitor::RecorderArguments(int rate, int channels, int latencyMs, const QString& clientName)
{
    // The sink name comes from the environment: passed as one argument, it
    // can only choose what is recorded.
    return {QStringLiteral("--device=") + MonitorSource(qEnvironmentVariable("PULSE_SINK")),
            QStringLiteral("--raw"),
            QStringLiteral("--format=s16le"),
            QStringLiteral("--rate=%1").arg(rate),
            QStringLiteral("--channels=%1").arg(channels),
            QStringLiteral("--latency-msec=%1").arg(latencyMs),
            QStringLiteral("--client-name=") + clientName};
}

void MixMonitor::start()
{
    m_running = true;
    if (m_recorder.state() != QProcess::NotRunning)
        return;
    m_lastStartMs = m_clock.elapsed();
    m_carry.clear();
    m_recorder.start(QStringLiteral("parec"), RecorderArguments(Rate, 1, 50, QStringLiteral("merrowin-monitor")));
}

void MixMonitor::stop()
{
    m_running = false;
    // m_running is cleared first so the finished signal from this kill does not schedule a
    // restart.
    if (m_recorder.state() == QProcess::NotRunning)
        return;
    m_recorder.kill();
    m_recorder.waitForFinished(500);
}

void MixMonitor::restartLater()
{
    if (!m_running)
        return;
    // Started at 10000 ms and ended at 11200 ms gives a wait of 3800 ms; ended at 16000 ms gives
    // 0.
    const qint64 wait = std::max<qint64>(0, m_lastStartMs + RestartGapMs - m_clock.elapsed());
    QTimer::singleShot(int(wait), this, [this] {
        // stop or another start may have come during the wait.
        if (m_running && m_recorder.state() == QProcess::NotRunning)
            start();
    });
}

void MixMonitor::readLevels()
{
    // Seven bytes in give whole = 6, and one byte is carried so the next read stays aligned on
    // samples.
    QByteArray bytes = m_carry + m_recorder.readAllStandardOutput();
    const qsizetype whole = bytes.size() & ~qsizetype(1);
    m_carry = bytes.mid(whole);
    int peak = 0;
    for (qsizetype i = 0; i < whole; i += 2)
        peak = std::max(peak, std::abs(int(qFromLittleEndian<qint16>(bytes.constData() + i))));
    const qint64 now = m_clock.elapsed();
    if (whole > 0)
        m_blocks.push_back({now, peak});
    // Old blocks are dropped only here, when output arrives, so levelDb filters by age again.
    while (!m_blocks.empty() && now - m_blocks.front().atMs > WindowMs)
        m_blocks.pop_front();
}

std::optional<double> MixMonitor::levelDb() const
{
    if (m_recorder.state() != QProcess::Running || m_blocks.empty()
        || m_clock.elapsed() - m_blocks.back().atMs > StaleMs)
        return std::nullopt;
    int peak = 0;
    for (const Block& b : m_blocks)
        if (m_clock.elapsed() - b.atMs <= WindowMs)
            peak = std::max(peak, b.peak);
    if (peak == 0)
        return -std::numeric_limits<double>::infinity();
    // 16384 gives about -6.02 dB and 32768 gives 0.
    return 20 * std::log10(peak / 32768.0);
}
