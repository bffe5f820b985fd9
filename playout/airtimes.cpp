// When the Cue List lines are expected on air, and how they read.

#include "playout/playout.h"

#include "core/clock.h"
#include "core/constants.h"
#include "core/textcompare.h"
#include "library/fields.h"
#include "library/songlibrary.h"
#include "media/tracktime.h"
#include "programming/programming.h"
#include "shell/language.h"
#include "speech/speech.h"

#include <algorithm>

namespace {

// A player reports whole seconds as rounded: an item comes due half a
// second before its remaining time reaches its overlap point.
constexpr qint64 RoundingMs = 500;

} // namespace

bool Playout::isTalkLine(const ItemList& cue, int row) const
{
    return cue.number(row) == 0 && !m_constants.Talk.isEmpty()
           && cue.text(row).startsWith(m_constants.Talk, Qt::CaseInsensitive);
}

QString Playout::cueLineCaption(const ItemList& cue, int row) const
{
    return isTalkLine(cue, row)
               ? TalkCaption(cue.text(row), m_constants.Talk, m_language.LangText(QStringLiteral("Talk")))
               : cue.text(row);
}

QList<QDateTime> Playout::expectedAirTimes(const QDateTime& now) const
{
    const ItemList& cue = m_library.cueList();
    QList<QDateTime> times(cue.count());
    if (!AutoMode || cue.count() == 0)
        return times;
    // The item on air: how long until it reaches a point (its overlap or
    // talk-over end; the overlap to the millisecond where it has one), in
    // milliseconds from now; both main players must.
    // An item started in this tick is on air before its player is next
    // asked: its remaining time is set as it starts.
    auto onAir = [&](int p) { return playing[p] || remaining[p] > 0; };
    auto onAirReaches = [&](const int* points, const qint64* exactMs) {
        qint64 wait = 0;
        for (int p = 1; p <= 2; ++p)
            if (onAir(p))
                wait = std::max(wait, exactMs && exactMs[p] >= 0
                                          ? exactMs[p] - positionMs[p]
                                          : (TrackTime[p] - points[p]) * qint64(1000) - RoundingMs - positionMs[p]);
        return wait;
    };
    // Each main player's time until it is free (ms from now): the end of
    // what it plays, or of its fade.
    qint64 busy[3] = {0, 0, 0};
    const double timer = m_clock.timer();
    for (int p = 1; p <= 2; ++p) {
        if (!onAir(p))
            continue;
        busy[p] = std::max<qint64>(0, TrackTime[p] * qint64(1000) - positionMs[p]);
        if (fading[p]) {
            const double ends = fadeFirstStep[p] ? fadeStart[p] + currentFadeTime : fadeStart[p] + fadeLength[p];
            busy[p] = std::clamp<qint64>(qint64((ends - timer) * 1000), 0, busy[p]);
        }
    }
    // The fade-out of an entry (its own, else the station's), in ms.
    auto fadeOf = [&](int entry) {
        const auto own = entry > 0 ? ParseNumber(m_library.Entries(Field::Fadeout, entry)) : std::nullopt;
        return qint64(std::clamp(own.value_or(m_constants.FadeTime), 0.0, double(MaxTrackSeconds)) * 1000);
    };
    const ItemList& hist = m_library.histList();
    qint64 lastFade = fadeOf(hist.count() > 0 ? hist.number(0) : 0); // of the item that started last
    // A player fading out gives way at once to an item that comes due (the
    // rest of its fade is cut): it counts as free.
    bool givesWay[3] = {false, playing[1] && fading[1], playing[2] && fading[2]};
    auto freeBy = [&](int p) { return givesWay[p] ? 0 : busy[p]; };
    // Something starts at `start` for `length` ms: on the player free first;
    // what the other plays fades out from then.
    auto take = [&](qint64 start, qint64 length, qint64 fade) {
        const int free = freeBy(1) < freeBy(2) || (freeBy(1) == freeBy(2) && busy[1] <= busy[2]) ? 1 : 2;
        const int other = free == 1 ? 2 : 1;
        if (busy[other] > start) {
            busy[other] = std::min(busy[other], start + lastFade);
            givesWay[other] = true;
        }
        busy[free] = start + length;
        givesWay[free] = false;
        lastFade = fade;
    };
    auto freeAt = [&] { return std::min(freeBy(1), freeBy(2)); };
    const int bottom = cue.count() - 1;
    // When the item below the line looked at reaches its overlap point and
    // its talk-over point (ms from now).
    qint64 overlapAt = 0;
    qint64 talkoverAt = 0;
    // While a talk is spoken the next item waits for its end; once that
    // item started, the end lies far ahead and the players tell again.
    const qint64 talkEnds = m_speech.Speaking ? now.msecsTo(m_speech.TalkEndTime) : -1;
    if (m_speech.Speaking && talkEnds < qint64(3600) * 1000) {
        overlapAt = talkoverAt = std::max<qint64>(0, talkEnds);
    } else if (!startPending()) {
        overlapAt = onAirReaches(overlapEnd, overlapAtMs);
        talkoverAt = onAirReaches(talkoverEnd, nullptr);
    }
    for (int row = bottom; row >= 0; --row) {
        if (isTalkLine(cue, row)) {
            // Spoken over the end of the item before it; the next item
            // starts when the talk is over, less its own talk-over.
            const qint64 start = std::max({qint64(0), talkoverAt, freeAt()});
            times[row] = now.addMSecs(start);
            const bool rendered = row == bottom && m_speech.SpeakGenerated;
            const double span = rendered ? m_speech.TalkEndSpan
                                         : std::max(0, expectedLength(cue, row) - m_constants.OverlapTime);
            take(start, qint64((span + m_constants.OverlapTime) * 1000), lastFade);
            overlapAt = talkoverAt = start + qint64(span * 1000);
            continue;
        }
        const qint64 start = std::max({qint64(0), overlapAt, startPending() && row == bottom ? 0 : freeAt()});
        times[row] = now.addMSecs(start);
        // An entry heard from its cue-in reaches its points that much sooner.
        const int entry = cue.number(row);
        const int length = expectedLength(cue, row);
        const qint64 cueIn = entryCueInMs(entry);
        take(start, std::max<qint64>(0, length * qint64(1000) - cueIn), fadeOf(entry));
        const qint64 exact = entryOverlapAtMs(entry, length);
        overlapAt = exact >= 0 ? start + exact - cueIn
                               : start + qint64(length - entryPoint(entry, Field::OverlapEnd, length)) * 1000 - cueIn
                                     - RoundingMs;
        talkoverAt = start + qint64(length - entryPoint(entry, Field::TalkoverEnd, length)) * 1000 - cueIn - RoundingMs;
    }
    return times;
}
