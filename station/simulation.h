#pragma once

#include "speech/simulatedspeech.h"

#include <QDateTime>
#include <QHash>
#include <QString>

#include <functional>
#include <memory>
#include <random>

class QTemporaryDir;
class Station;
class VirtualClock;

// Runs a station on a virtual clock: simulated players whose files last as
// long as the song list says (other files as long as their headers say), the
// playout ticked at the interval it asks for (at least 10 ms: fades need no
// finer steps on a virtual clock), as fast as the machine allows.
class Simulation
{
public:
    Simulation(Station& station, VirtualClock& clock);
    ~Simulation();

    // Before Form_Load: simulated players and speakers, waits that move the clock.
    void prepare();
    // Ticks until `end`; the longest time with nothing audible on air (no
    // player playing at a volume above 0), in any mode, once the first item
    // has gone on air. The time before that is the start-up silence (the
    // whole run when nothing ever aired).
    qint64 runUntil(const QDateTime& end);
    qint64 startupSilenceMs() const { return m_startupSilence; }
    // Faults at random moments (seeded), about ten a day: a player dies,
    // the item on air falls silent for 20 seconds (a silent stretch in its
    // file), the player on air is turned to volume 0 from outside, the
    // speech engine hangs for two minutes, fifty files go for hours, the
    // clock is set back an hour or forward ten minutes, a song's length in
    // the list turns absurd, a named pipe is cued. Each is reported through
    // `report`.
    void setFaults(quint64 seed, std::function<void(const QString&)> report);
    qint64 longestSilenceMs() const { return m_longestSilence; }
    // The silent-file and muted-player faults: how many, and for each the
    // time from the fault until something was audible again. That silence
    // is the dead-air sensor's to end (it waits DeadAirSeconds by design)
    // and is kept out of the longest silence.
    const QList<qint64>& deadAirRecoveriesMs() const { return m_deadAirRecoveries; }
    int deadAirFaults() const { return m_deadAirFaults; }

private:
    double lengthOf(const QString& path);
    // The level of a file now: loud, but for the silent stretches made as
    // faults.
    double levelOf(const QString& path, qint64 positionMs) const;
    // The main player on air (its item started last), 0 when none plays.
    int playerOnAir();
    bool onAir();

    Station& m_station;
    QHash<QString, double> m_lengths; // files outside the list
    QHash<QString, double> m_trueLengths; // entries whose list length was made absurd
    std::unique_ptr<QTemporaryDir> m_pipes; // named pipes made as a fault
    int m_pipeCount = 0;
    VirtualClock& m_clock;
    qint64 m_silence = 0;
    qint64 m_longestSilence = 0;
    qint64 m_startupSilence = 0;
    bool m_aired = false;
    qint64 m_deadAirFaultAt = -1; // a dead-air fault not yet recovered from (monotonic ms)
    int m_deadAirFaults = 0;
    QList<qint64> m_deadAirRecoveries;
    SimulatedSpeechControl m_speech;
    void injectFault();
    bool m_faults = false;
    std::mt19937_64 m_faultRandom;
    qint64 m_nextFaultMs = 0;
    qint64 m_hangUntilMs = -1;
    std::function<void(const QString&)> m_report;
    QHash<QString, qint64> m_missing; // path: when it is back (monotonic ms)
    struct Stretch
    {
        qint64 fromMs;
        qint64 toMs;
    };
    QHash<QString, Stretch> m_silentStretches; // path: silent between these times (monotonic ms)
    qint64 m_nextReturnMs = -1;
};
