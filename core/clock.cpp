#include "core/clock.h"

#include <QElapsedTimer>

double Clock::timer() const
{
    const QTime t = now().time();
    return t.msecsSinceStartOfDay() / 1000.0;
}

QDateTime SystemClock::now() const
{
    return QDateTime::currentDateTime();
}

qint64 SystemClock::monotonicMs() const
{
    static const QElapsedTimer started = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return started.elapsed();
}

VirtualClock::VirtualClock(QDateTime start)
{
    setNow(start);
}

void VirtualClock::setNow(const QDateTime& t)
{
    // A fixed offset from UTC: moving the clock then needs no look-up in the
    // time-zone database, which made a simulated day take minutes. (A
    // daylight-saving change during a virtual run is not followed.)
    m_now = t.toOffsetFromUtc(t.offsetFromUtc());
}

QString DateTimeText(const QDateTime& t)
{
    return t.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
}

QDateTime ParseDateTime(const QString& text)
{
    const QString t = text.trimmed();
    for (const char* format : {"yyyy-MM-dd hh:mm:ss", "yyyy-MM-dd hh:mm", "yyyy-MM-dd"}) {
        const QDateTime d = QDateTime::fromString(t, QLatin1String(format));
        if (d.isValid())
            return d;
    }
    return QDateTime();
}
