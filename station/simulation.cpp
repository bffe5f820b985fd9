#include "station/simulation.h"

#include "core/clock.h"
#include "core/constants.h"
#include "core/paths.h"
#include "library/songlibrary.h"
#include "media/tracktime.h"
#include "media/wavtools.h"
#include "player/outputlevel.h"
#include "player/simulatedplayers.h"
#include "station/station.h"

#include <QTemporaryDir>

#include <sys/stat.h>

Simulation::Simulation(Station& station, VirtualClock& clock)
    : m_station(station)
    , m_clock(clock)
{
}

Simulation::~Simulation()
{
    if (m_faults)
        SetMissingPaths({});
}

void Simulation::prepare()
{
    m_station.setSleep([this](int ms) { m_clock.advanceMs(ms); });
    m_station.setSpeechEngineFactory(
        [this] { return std::make_unique<SimulatedSpeechEngine>(m_clock, m_speech); });
    // Simulated renderings close their files at once.
    m_station.speech().setFileOpenCheck([](const QString&) { return false; });
    m_station.useSimulatedPlayers([this](const QString& path) { return lengthOf(path); });
    if (auto* players = dynamic_cast<SimulatedPlayers*>(&m_station.players()))
        players->setLevelOf([this](const QString& path, qint64 positionMs) { return levelOf(path, positionMs); });
}

double Simulation::levelOf(const QString& path, qint64) const
{
    const auto s = m_silentStretches.constFind(path);
    const qint64 now = m_clock.monotonicMs();
    if (s != m_silentStretches.cend() && now >= s->fromMs && now < s->toMs)
        return -std::numeric_limits<double>::infinity(); // digital silence
    return SimulatedPlayers::LoudDb;
}

int Simulation::playerOnAir()
{
    Playout& playout = m_station.playout();
    int best = 0;
    for (int p = 1; p <= 2; ++p)
        if (playout.playing[p] && !playout.fading[p] && (!best || playout.position[p] < playout.position[best]))
            best = p;
    return best;
}

double Simulation::lengthOf(const QString& path)
{
    // A list entry lasts as long as the list says; any other file (an
    // insert outside the list, the merged talk) as long as it really is.
    SongLibrary& lib = m_station.library();
    if (const auto real = m_trueLengths.constFind(path); real != m_trueLengths.cend())
        return *real; // the list lies about it (an injected fault)
    const SearchResult r = lib.EntrySearch(path, Field::Path, lib.count());
    if (r.found) {
        const double listed = ParseNumber(lib.Entries(Field::Duration, r.index)).value_or(15);
        return std::clamp(listed, 1.0, double(MaxTrackSeconds));
    }
    if (path == m_station.playout().speechFile()) {
        // Rendered anew for every talk: measured each time.
        WavContext wav(m_station.log(), m_station.paths().file(QStringLiteral("temp.tmp")));
        return WavTime(path, false, wav);
    }
    auto cached = m_lengths.constFind(path);
    if (cached == m_lengths.cend()) {
        WavContext wav(m_station.log(), m_station.paths().file(QStringLiteral("temp.tmp")));
        cached = m_lengths.insert(path, std::min(GetTrackTime(path, wav, nullptr), MaxTrackSeconds));
    }
    // What no header tells the length of is taken as no audio: the
    // simulated player refuses it, as mpv would a file it cannot read.
    return *cached > 0 ? *cached : -1.0;
}

bool Simulation::onAir()
{
    auto* players = dynamic_cast<SimulatedPlayers*>(&m_station.players());
    if (!players)
        return true;
    // Audible: playing, and sending sound at or above the dead-air level
    // after the player's volume.
    for (int p = 1; p <= 3; ++p) {
        const QString cls = m_station.playerTable().cls(p);
        if (players->WaIsPlaying(cls) == 1
            && OutputLevelDb(players->WaGetOutput(cls)) >= m_station.constants().DeadAirLevel)
            return true;
    }
    return false;
}

void Simulation::setFaults(quint64 seed, std::function<void(const QString&)> report)
{
    m_faults = true;
    m_faultRandom.seed(seed);
    m_report = std::move(report);
    m_nextFaultMs = m_clock.monotonicMs() + 20 * 60000;
    SetMissingPaths([this](const QString& path) { return m_missing.contains(path); });
}

void Simulation::injectFault()
{
    const auto say = [this](const QString& what) {
        if (m_report)
            m_report(what);
    };
    std::uniform_real_distribution<double> unit(0, 1);
    const double r = unit(m_faultRandom);
    auto* players = dynamic_cast<SimulatedPlayers*>(&m_station.players());
    if (r >= 0.32 && r < 0.48 && players) {
        const int p = playerOnAir();
        const QString cls = m_station.playerTable().cls(p);
        if (p == 0) {
            say(QStringLiteral("nothing on air to fall silent"));
        } else if (r < 0.40) {
            // The item on air has 20 seconds of digital silence from here
            // (this airing: the station would play it again otherwise, and
            // each airing would count).
            const QString file = players->instance(cls).file;
            const qint64 at = players->WaGetPosition(cls);
            m_silentStretches.insert(file, {m_clock.monotonicMs(), m_clock.monotonicMs() + 20000});
            ++m_deadAirFaults;
            m_deadAirFaultAt = m_clock.monotonicMs();
            say(QStringLiteral("silent for 20 s from %1 s: %2 on player %3").arg(at / 1000).arg(file, cls));
        } else {
            // Someone turns the player on air down to nothing, from outside.
            players->instance(cls).volume = 0;
            ++m_deadAirFaults;
            m_deadAirFaultAt = m_clock.monotonicMs();
            say(QStringLiteral("player ") + cls + QStringLiteral(" turned to volume 0 from outside"));
        }
    } else if (r < 0.32) {
        // A main or identification player dies.
        const int p = 1 + int(unit(m_faultRandom) * 3);
        const QString cls = m_station.playerTable().cls(p);
        if (auto* players = dynamic_cast<SimulatedPlayers*>(&m_station.players()))
            players->kill(cls);
        say(QStringLiteral("player ") + cls + QStringLiteral(" killed"));
    } else if (r < 0.56) {
        m_speech.hang = true;
        m_hangUntilMs = m_clock.monotonicMs() + 120000;
        say(QStringLiteral("speech engine hangs for two minutes"));
    } else if (r < 0.7) {
        // Files go away for a while (a music share lost, a disk unplugged).
        SongLibrary& lib = m_station.library();
        const qint64 back = m_clock.monotonicMs() + qint64((1 + 2 * unit(m_faultRandom)) * 3600000);
        for (int i = 0; i < 50 && lib.count() > 0; ++i)
            m_missing.insert(lib.Entries(Field::Path, 1 + int(unit(m_faultRandom) * lib.count())), back);
        m_nextReturnMs = m_nextReturnMs < 0 ? back : std::min(m_nextReturnMs, back);
        say(QStringLiteral("files gone for a while (%1 in all)").arg(m_missing.size()));
    } else if (r < 0.76) {
        m_clock.setNow(m_clock.now().addSecs(-3600));
        say(QStringLiteral("clock set back an hour"));
    } else if (r < 0.86) {
        // A song's length turns absurd in the list (a damaged header read,
        // a hand edit); the file itself is as long as it was.
        SongLibrary& lib = m_station.library();
        if (lib.count() > 0) {
            const int e = 1 + int(unit(m_faultRandom) * lib.count());
            const QString path = lib.Entries(Field::Path, e);
            m_trueLengths.insert(path, lengthOf(path));
            lib.setEntries(Field::Duration, e, QStringLiteral("99999999"));
            say(QStringLiteral("absurd length in the list: ") + path);
        }
    } else if (r < 0.92) {
        // A named pipe where a song should be, cued by hand: opening it
        // would hang whatever opens it.
        if (!m_pipes)
            m_pipes = std::make_unique<QTemporaryDir>();
        const QString pipe = m_pipes->filePath(QStringLiteral("pipe%1.mp3").arg(++m_pipeCount));
        if (m_pipes->isValid() && ::mkfifo(QFile::encodeName(pipe).constData(), 0600) == 0) {
            m_station.library().cueList().insert(0, {pipe, 0, {}});
            say(QStringLiteral("named pipe cued: ") + pipe);
        }
    } else {
        m_clock.setNow(m_clock.now().addSecs(600));
        say(QStringLiteral("clock set forward ten minutes"));
    }
    // About ten faults a day.
    m_nextFaultMs = m_clock.monotonicMs() + qint64((0.5 + unit(m_faultRandom)) * 2.4 * 3600000);
}

qint64 Simulation::runUntil(const QDateTime& end)
{
    Playout& playout = m_station.playout();
    while (m_clock.now() < end) {
        if (m_faults && m_clock.monotonicMs() >= m_nextFaultMs)
            injectFault();
        if (m_nextReturnMs >= 0 && m_clock.monotonicMs() >= m_nextReturnMs) {
            // The files whose time is up are back.
            m_nextReturnMs = -1;
            for (auto it = m_missing.begin(); it != m_missing.end();) {
                if (*it <= m_clock.monotonicMs()) {
                    it = m_missing.erase(it);
                } else {
                    m_nextReturnMs = m_nextReturnMs < 0 ? *it : std::min(m_nextReturnMs, *it);
                    ++it;
                }
            }
        }
        if (m_hangUntilMs >= 0 && m_clock.monotonicMs() >= m_hangUntilMs) {
            m_speech.hang = false;
            m_hangUntilMs = -1;
        }
        // Every moment with nothing audible on air counts, in any mode, from
        // the start of the run to its end (the clock moves on inside a tick
        // too, when the station waits).
        const qint64 before = m_clock.monotonicMs();
        playout.TimerPos_Timer();
        const int step = std::max(10, playout.tickIntervalMs);
        m_clock.advanceMs(step);
        const qint64 passed = m_clock.monotonicMs() - before;
        if (onAir()) {
            m_aired = true;
            m_silence = 0;
            if (m_deadAirFaultAt >= 0) {
                m_deadAirRecoveries.append(m_clock.monotonicMs() - m_deadAirFaultAt);
                m_deadAirFaultAt = -1;
            }
        } else if (m_deadAirFaultAt >= 0) {
            // Dead air made on purpose: measured as its recovery instead.
        } else if (!m_aired) {
            m_startupSilence += passed;
        } else {
            m_silence += passed;
            m_longestSilence = std::max(m_longestSilence, m_silence);
        }
    }
    return m_longestSilence;
}
