#pragma once

#include "speech/simulatedspeech.h"

#include <QDateTime>

#include <functional>

class Station;
class VirtualClock;

// Runs a station on a virtual clock: simulated players whose files last as
// long as the song list says (15 seconds for files it does not know), the
// playout ticked at the interval it asks for (at least 10 ms: fades need no
// finer steps on a virtual clock), as fast as the machine allows.
class Simulation
{
public:
    Simulation(Station& station, VirtualClock& clock);

    // Before Form_Load: simulated players and speakers, waits that move the clock.
    void prepare();
    // Ticks until `end`; the longest time in Auto mode with nothing playing.
    qint64 runUntil(const QDateTime& end);
    qint64 longestSilenceMs() const { return m_longestSilence; }

private:
    Station& m_station;
    VirtualClock& m_clock;
    qint64 m_silence = 0;
    qint64 m_longestSilence = 0;
    SimulatedSpeechControl m_speech;
};
