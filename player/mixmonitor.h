#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QProcess>
#include <QString>

#include <deque>
#include <optional>

// The level of what the sound server sends out: the monitor of the
// station's sink (PULSE_SINK, else the default sink) recorded with `parec`
// as 8 kHz mono and measured as the peak of the last quarter second. A
// muted or lost sink reads as silence here while the players still report
// sound. The recorder is started without waiting for it, and again (at
// most every 5 seconds) when it ends.
class MixMonitor : public QObject
{
    Q_OBJECT
public:
    explicit MixMonitor(QObject* parent = nullptr);
    ~MixMonitor() override;

    // Where the station plays into a sound server that `parec` can record.
    static bool Available();
    // The monitor source for `sink` ("" for the default sink).
    static QString MonitorSource(const QString& sink);
    // `parec`'s arguments for raw 16-bit samples of the station's sink
    // monitor (the sink of PULSE_SINK, else the default one).
    static QStringList RecorderArguments(int rate, int channels, int latencyMs, const QString& clientName);

    void start();
    void stop();
    // dBFS of the mix over the last quarter second; nothing when the
    // recorder is not running or has sent nothing for a second.
    std::optional<double> levelDb() const;

private:
    void readLevels();
    void restartLater();

    QProcess m_recorder;
    QElapsedTimer m_clock;
    qint64 m_lastStartMs = -100000;
    bool m_running = false;
    QByteArray m_carry;            // an odd byte left from the last read
    struct Block { qint64 atMs; int peak; };
    std::deque<Block> m_blocks;    // per read: when, and its peak sample
};
