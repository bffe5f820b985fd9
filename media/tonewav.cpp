#include "media/tonewav.h"

#include <QtEndian>

#include <algorithm>
#include <cmath>

QByteArray ToneWav(double seconds, double base, double amplitude, int rate)
{
    // Counted in 64 bits and kept within what a WAV file's 32-bit sizes
    // can describe, whatever length is asked for.
    rate = std::max(rate, 1);
    const double asked = std::isfinite(seconds) ? std::max(0.0, seconds) * rate : 0.0;
    const qint64 n = qint64(std::min(asked, double(MaxToneSamples)));
    seconds = double(n) / rate;
    QByteArray data(qsizetype(n * 2), Qt::Uninitialized);
    // Sines stepped by the recurrence s[i] = 2 cos(w) s[i-1] - s[i-2]: the
    // same tones as sin() per sample, at a fraction of the cost.
    struct Sine
    {
        double k, previous, current;
        Sine(double hz, int rate)
            : k(2 * std::cos(2 * M_PI * hz / rate)), previous(-std::sin(2 * M_PI * hz / rate)), current(0)
        {
        }
        double next()
        {
            const double value = current;
            const double following = k * current - previous;
            previous = current;
            current = following;
            return value;
        }
    };
    Sine partial1(base, rate), partial2(base * 1.5, rate), partial3(base * 2, rate), tremolo(2, rate);
    const double fadeIn = std::min(0.5, seconds / 4);
    const double fadeOut = std::min(1.0, seconds / 4);
    for (qint64 i = 0; i < n; ++i) {
        const double t = double(i) / rate;
        const double envelope = std::min(1.0, std::min(t / fadeIn, (seconds - t) / fadeOut));
        const double beat = 0.75 + 0.25 * tremolo.next();
        const double v = amplitude * envelope * beat
                         * (partial1.next() * 0.6 + partial2.next() * 0.3 + partial3.next() * 0.1);
        qToLittleEndian(qint16(std::lround(v)), data.data() + 2 * i);
    }
    QByteArray out;
    auto le32 = [&](quint32 v) { char b[4]; qToLittleEndian(v, b); out.append(b, 4); };
    auto le16 = [&](quint16 v) { char b[2]; qToLittleEndian(v, b); out.append(b, 2); };
    out.append("RIFF");
    le32(quint32(36 + data.size()));
    out.append("WAVEfmt ");
    le32(16);
    le16(1);
    le16(1);
    le32(quint32(rate));
    le32(quint32(rate * 2));
    le16(2);
    le16(16);
    out.append("data");
    le32(quint32(data.size()));
    return out + data;
}
