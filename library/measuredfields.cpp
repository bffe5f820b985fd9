/*
 * Moves figures between an AudioAnalysis and an entry's five consecutive measured fields, stored
 * as text with two decimals, and turns a measured loudness into a playback gain.
 */
#include "library/measuredfields.h"

#include <algorithm>
#include <cmath>

static_assert(Field::Segue - Field::Loudness == 4 && Field::Segue == Field::Count,
              "the measured fields follow one another, last in the row");

void StoreAnalysis(EntryTable& table, int row, const AudioAnalysis& a)
{
    const double figures[] = {a.loudness, a.range, a.truePeak, a.cueIn, a.segue};
    // Figure i goes to field Loudness + i, an order the static_assert holds; a non-finite figure
    // is stored empty, like an unmeasured one.
    for (int i = 0; i < 5; ++i) {
        const double v = figures[i];
        table.set(Field::Loudness + i, row,
                  a.ok() && std::isfinite(v) ? QString::number(v, 'f', 2) : QString());
    }
}

std::optional<double> MeasuredFigure(const EntryTable& table, int field, int row)
{
    if (field < Field::Loudness || field > Field::Segue)
        return std::nullopt;
    bool ok = false;
    const double v = table.field(field, row).toDouble(&ok);
    if (!ok || !std::isfinite(v))
        return std::nullopt;
    return v;
}

double LoudnessGainDb(double loudness, std::optional<double> truePeak, double target)
{
    constexpr double PeakCeiling = -1;
    // Example: loudness -20 with target -16 gives +4; a true peak of -3 allows only -1 - (-3) = 2,
    // so 2 dB is returned.
    double gain = target - loudness;
    if (truePeak && std::isfinite(*truePeak))
        gain = std::min(gain, PeakCeiling - *truePeak);
    return std::clamp(gain, -30.0, 20.0);
}
