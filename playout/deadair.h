#pragma once

#include <QtGlobal>

// One stretch of dead air at a time: the output below the station's level
// while something is meant to be on air. Each look says what, if anything,
// has just happened: the quiet passed the time limit (first round), passed
// it again (each further round), sound came back, or nothing is meant to be
// on air any more. Quiet shorter than the limit is no event.
class DeadAirWatch
{
public:
    enum class Step { None, Round, BackOnAir, Over };
    struct Event
    {
        Step step = Step::None;
        int round = 0;        // Round: 1 when the limit first passed, then 2, 3...
        qint64 lengthMs = 0;  // how long the quiet has lasted
    };

    // `meant`: something is meant to be on air; `audible`: the output is at
    // or above the level; `quietFromMs`: when a quiet found only now began
    // (audio found stalled began before it was judged so), else `nowMs`.
    // Times are the monotonic clock's.
    Event look(qint64 nowMs, bool meant, bool audible, qint64 limitMs, qint64 quietFromMs);
    // A round has passed and the sound is not back.
    bool active() const { return m_round > 0; }
    int round() const { return m_round; }

private:
    qint64 m_quietSince = -1;
    int m_round = 0;
};

// What the dead-air watch did over the station's run.
struct DeadAirStats
{
    int events = 0;        // stretches that passed the limit
    int recovered = 0;     // of them, ended by sound coming back
    qint64 longestMs = 0;  // the longest of those, from the quiet's start
    qint64 totalMs = 0;    // all of those together
    double meanSeconds() const { return recovered ? totalMs / 1000.0 / recovered : 0; }
};
