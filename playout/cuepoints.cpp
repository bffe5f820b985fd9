// Where an item's sound begins and ends, and how loud it plays: the measured
// cue-in, segue point and loudness of a Main List entry applied at playout.
// An entry without these figures plays exactly as its file and its overlap
// fields say.

#include "playout/playout.h"

#include "core/constants.h"
#include "library/fields.h"
#include "library/measuredfields.h"
#include "library/songlibrary.h"

#include <algorithm>
#include <cmath>

namespace {

// A figure of a measured field, or nothing when it is empty or no number.
std::optional<double> Figure(const SongLibrary& library, int field, int index)
{
    return ParseNumber(library.Entries(field, index));
}

} // namespace

qint64 Playout::entryCueInMs(int index) const
{
    return std::llround(entryPlayback(index).startSeconds * 1000);
}

ItemPlayback Playout::entryPlayback(int index) const
{
    ItemPlayback how;
    if (index < 1 || index > m_library.count())
        return how;
    if (m_constants.TargetLoudness != 0)
        if (const auto loudness = Figure(m_library, Field::Loudness, index))
            how.gainDb = LoudnessGainDb(*loudness, Figure(m_library, Field::TruePeak, index),
                                        m_constants.TargetLoudness);
    // A cue-in that would leave less than a second of the item is not used
    // (a hand-edited or stale figure).
    const auto length = ParseNumber(m_library.Entries(Field::Duration, index));
    if (const auto cueIn = Figure(m_library, Field::CueIn, index))
        if (*cueIn > 0 && length && *cueIn < *length - 1)
            how.startSeconds = *cueIn;
    return how;
}

qint64 Playout::entryOverlapAtMs(int index, int length) const
{
    if (index < 1 || index > m_library.count() || ParseWholeNumber(m_library.Entries(Field::OverlapEnd, index)))
        return -1;
    const auto segue = Figure(m_library, Field::Segue, index);
    const double cueIn = Figure(m_library, Field::CueIn, index).value_or(0);
    if (!segue || !(*segue > cueIn && *segue < std::max(length, 0)))
        return -1;
    return std::max<qint64>(0, std::llround((*segue - m_constants.OverlapTime) * 1000));
}

int Playout::entryPoint(int index, int field, int length) const
{
    length = std::max(length, 0);
    if (index < 1 || index > m_library.count())
        return std::clamp(m_constants.OverlapTime, 0, length);
    if (const auto own = ParseWholeNumber(m_library.Entries(field, index)))
        return std::clamp(*own, 0, length);
    // Without its own figure: the station's overlap before the point where
    // its sound falls away, when that was measured.
    int tail = 0;
    const auto segue = Figure(m_library, Field::Segue, index);
    const double cueIn = Figure(m_library, Field::CueIn, index).value_or(0);
    if (segue && *segue > cueIn && *segue < length)
        tail = int(std::lround(length - *segue));
    return std::clamp(m_constants.OverlapTime + tail, 0, length);
}
