#pragma once

#include "speech/simulatedspeech.h"

#include <QDateTime>
#include <QHash>
#include <QString>

#include <functional>
#include <random>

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
    ~Simulation();

    // Before Form_Load: simulated players and speakers, waits that move the clock.
    void prepare();
    // Ticks until `end`; the longest time in Auto mode with nothing playing.
    qint64 runUntil(const QDateTime& end);
    // Faults at random moments (seeded): a player dies (every 2 hours or
    // so), the speech engine hangs for two minutes (every 6 hours or so),
    // the clock is set back an hour or forward ten minutes (once a day or
    // so). Each is reported through `report`.
    void setFaults(quint64 seed, std::function<void(const QString&)> report);
    qint64 longestSilenceMs() const { return m_longestSilence; }

private:
    Station& m_station;
    VirtualClock& m_clock;
    qint64 m_silence = 0;
    qint64 m_longestSilence = 0;
    SimulatedSpeechControl m_speech;
    void injectFault();
    bool m_faults = false;
    std::mt19937_64 m_faultRandom;
    qint64 m_nextFaultMs = 0;
    qint64 m_hangUntilMs = -1;
    std::function<void(const QString&)> m_report;
    QHash<QString, qint64> m_missing; // path: when it is back (monotonic ms)
    qint64 m_nextReturnMs = -1;
};
