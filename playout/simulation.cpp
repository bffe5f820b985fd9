/*
 * Runs a station on a virtual clock: prepare replaces sleeps with clock advances and installs
 * simulated speech and players, and runUntil repeatedly ticks the playout and moves the clock by
 * the interval each tick asked for. It also tracks the longest Auto-mode stretch with players 1 to
 * 3 all silent.
 */
#include "playout/simulation.h"

#include "core/clock.h"
#include "core/constants.h"
#include "core/station.h"
#include "library/songlibrary.h"

Simulation::Simulation(Station& station, VirtualClock& clock)
    : m_station(station)
    , m_clock(clock)
{
}

void Simulation::prepare()
{
    m_station.setSleep([this](int ms) { m_clock.advanceMs(ms); });
    m_station.setSpeechEngineFactory(
        [this] { return std::make_unique<SimulatedSpeechEngine>(m_clock, m_speech); });
    // Simulated renderings close their files at once.
    m_station.speech().setFileOpenCheck([](const QString&) { return false; });
    m_station.useSimulatedPlayers([this](const QString& path) {
        SongLibrary& lib = m_station.library();
        const SearchResult r = lib.EntrySearch(path, Field::Path, lib.count());
        // A listed file lasts its Duration, but never less than one second; unknown paths or
        // unreadable durations last 15.
        return r.found ? std::max(1.0, ParseNumber(lib.Entries(Field::Duration, r.index)).value_or(15)) : 15.0;
    });
}

qint64 Simulation::runUntil(const QDateTime& end)
{
    Playout& playout = m_station.playout();
    while (m_clock.now() < end) {
        playout.TimerPos_Timer();
        // A fade's 1 ms request still advances 10 ms per tick.
        const int step = std::max(10, playout.tickIntervalMs);
        const bool quiet = playout.AutoMode && !playout.playing[1] && !playout.playing[2] && !playout.playing[3];
        // Resets on any sound or in Manual mode; three quiet 100 ms ticks make 300.
        m_silence = quiet ? m_silence + step : 0;
        m_longestSilence = std::max(m_longestSilence, m_silence);
        m_clock.advanceMs(step);
    }
    return m_longestSilence;
}
