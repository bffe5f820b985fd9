#pragma once

#include <QDateTime>

// The station's one source of time. Schedules, logs and last-play times use
// now(); fades and time-outs use timer(), the seconds since midnight with
// fractions. Production uses SystemClock; tests and the simulator use
// VirtualClock, which only moves when told to.
class Clock
{
public:
    virtual ~Clock() = default;
    virtual QDateTime now() const = 0;
    double timer() const;
    // Milliseconds that only go forward, whatever is done to the date and
    // time (players measure what they played with it).
    virtual qint64 monotonicMs() const = 0;
};

class SystemClock final : public Clock
{
public:
    QDateTime now() const override;
    qint64 monotonicMs() const override;
};

class VirtualClock final : public Clock
{
public:
    explicit VirtualClock(QDateTime start);
    QDateTime now() const override { return m_now; }
    // Sets the date and time (the monotonic count stays where it is).
    void setNow(const QDateTime& t);
    void advanceMs(qint64 ms)
    {
        m_now = m_now.addMSecs(ms);
        m_monotonic += ms;
    }
    void advanceSecs(double s) { advanceMs(qint64(s * 1000.0)); }
    qint64 monotonicMs() const override { return m_monotonic; }

private:
    QDateTime m_now;
    qint64 m_monotonic = 0;
};

// "yyyy-mm-dd hh:nn:ss", the date-time text of every file and log line.
QString DateTimeText(const QDateTime& t);

// A date-time text of the station's files ("yyyy-mm-dd hh:nn:ss", also
// without seconds or without the time); an invalid QDateTime when the text
// is not a date.
QDateTime ParseDateTime(const QString& text);
