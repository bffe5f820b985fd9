/*
 * Models the players in memory on a Clock, with no audio: each class maps to an Instance created
 * on first lookup and advanced lazily by live() whenever it is queried or commanded. A file loads
 * after m_loadDelayMs, then position and sample count grow with clock time until the length from
 * m_lengthOf is reached. hang freezes an instance: for HangLimitMs status and position report
 * their old values, after which it answers like an absent player.
 */
#include "player/simulatedplayers.h"

#include "core/clock.h"

#include <cmath>

SimulatedPlayers::SimulatedPlayers(const Clock& clock, std::function<double(const QString&)> lengthOf)
    : m_clock(clock)
    , m_lengthOf(std::move(lengthOf))
{
}

SimulatedPlayers::Instance& SimulatedPlayers::instance(const QString& cls)
{
    return m_instances[cls];
}

void SimulatedPlayers::start(const QString& cls)
{
    Instance& i = instance(cls);
    // Restarting replaces the whole instance, clearing any hang, playlist and volume history.
    i = Instance();
    i.running = true;
}

void SimulatedPlayers::hang(const QString& cls)
{
    Instance* i = live(cls);
    if (!i || i->hung)
        return;
    i->hung = true;
    i->hungAt = m_clock.monotonicMs();
    i->hungState = i->state;
}

SimulatedPlayers::Instance* SimulatedPlayers::live(const QString& cls)
{
    Instance& i = instance(cls);
    if (!i.running || i.hung)
        return nullptr;
    // since becomes loadedAt, not now, so time after the load finished counts as played.
    if (i.start == StartState::Loading && m_clock.monotonicMs() >= i.loadedAt) {
        i.start = StartState::Playing;
        i.state = 1;
        i.since = i.loadedAt;
        ++i.plays;
    }
    if (i.state == 1) {
        const qint64 now = m_clock.monotonicMs();
        if (!i.stalled) {
            // A stalled instance stays playing but its position and samples stop; since still
            // moves on, so nothing is made up later.
            i.positionMs += now - i.since;
            // 88 per ms approximates 44,100 frames times 2 channels: 500 ms adds 44,000.
            i.samples += (now - i.since) * 88; // 44.1 kHz stereo
        }
        i.since = now;
        // A 3.5 s file goes idle once its position reaches 3500 ms.
        if (i.positionMs >= qint64(i.lengthSeconds * 1000)) {
            i.state = 0; // the end of the file: the player goes idle
            i.positionMs = 0;
            i.start = StartState::Ended;
        }
    }
    return &i;
}

int SimulatedPlayers::WaIsPlaying(const QString& cls)
{
    const Instance& hung = instance(cls);
    // After HangLimitMs live returns null for the hung instance, so it reads as -1.
    if (hung.running && hung.hung && m_clock.monotonicMs() - hung.hungAt < HangLimitMs)
        return hung.hungState;
    const Instance* i = live(cls);
    return i ? i->state : -1;
}

int SimulatedPlayers::WaGetLength(const QString& cls)
{
    const Instance* i = live(cls);
    // floor gives whole seconds: 3.9 s reports 3.
    return i && i->state != 0 ? int(std::floor(i->lengthSeconds)) : 0;
}

int SimulatedPlayers::WaGetPosition(const QString& cls)
{
    const Instance& hung = instance(cls);
    if (hung.running && hung.hung && m_clock.monotonicMs() - hung.hungAt < HangLimitMs)
        return hung.hungState != 0 ? int(hung.positionMs) : -10000;
    const Instance* i = live(cls);
    return i && i->state != 0 ? int(i->positionMs) : -10000;
}

int SimulatedPlayers::WaGetVersion(const QString& cls)
{
    return live(cls) ? 0x2301 : 0;
}

void SimulatedPlayers::WaJumpTo(int ms, const QString& cls)
{
    if (Instance* i = live(cls); i && i->state != 0)
        i->positionMs = std::clamp<qint64>(ms, 0, qint64(i->lengthSeconds * 1000));
}

void SimulatedPlayers::WaClearList(const QString& cls)
{
    if (Instance* i = live(cls)) {
        i->playlist.clear();
        i->state = 0;
        i->positionMs = 0;
        i->start = StartState::None;
    }
}

void SimulatedPlayers::WaSetVolume(int volume, const QString& cls)
{
    if (Instance* i = live(cls)) {
        i->volume = std::clamp(volume, 0, 255);
        i->volumes.append({m_clock.now(), i->volume});
        if (i->volumes.size() > 1000)
            i->volumes.removeFirst();
    }
}

void SimulatedPlayers::WaAddFile(const QString& path, const QString& cls)
{
    if (Instance* i = live(cls))
        i->playlist.append(path);
}

void SimulatedPlayers::WaSetPlayback(const ItemPlayback& how, const QString& cls)
{
    if (Instance* i = live(cls))
        i->playback = how;
}

void SimulatedPlayers::WaPlay(const QString& cls, bool)
{
    Instance* i = live(cls);
    if (!i || i->playlist.isEmpty())
        return;
    // The first entry is always played; the playlist is never advanced.
    const double length = m_lengthOf(i->playlist.first());
    i->file = i->playlist.first();
    i->positionMs = 0;
    // A cue-in applies only inside the file: 30 s into a 20 s file starts at 0.
    if (i->playback.startSeconds > 0 && i->playback.startSeconds < length)
        i->positionMs = qint64(i->playback.startSeconds * 1000);
    if (length <= 0) {
        i->state = 0; // a file the player cannot open
        i->start = StartState::FileFailed;
        return;
    }
    i->lengthSeconds = length;
    i->state = 0;
    i->start = StartState::Loading;
    i->loadedAt = m_clock.monotonicMs() + m_loadDelayMs;
    // Running live now makes a zero load delay turn Playing at once.
    live(cls);
}

void SimulatedPlayers::WaPause(const QString& cls, bool)
{
    Instance* i = live(cls);
    if (!i || i->state == 0)
        return;
    i->state = i->state == 1 ? 3 : 1;
    // Resetting since keeps the paused span out of the position after resuming.
    i->since = m_clock.monotonicMs();
}

void SimulatedPlayers::WaStop(const QString& cls, bool)
{
    if (Instance* i = live(cls)) {
        // Only a stop during loading marks the start failed; a playing or ended start keeps its
        // state.
        if (i->start == StartState::Loading)
            i->start = StartState::PlayerFailed;
        i->state = 0;
        i->positionMs = 0;
    }
}

void SimulatedPlayers::WaToggleWindow(const QString&)
{
}

void SimulatedPlayers::WaClose(const QString& cls)
{
    if (Instance* i = live(cls))
        i->running = false;
}

PlayerLink::StartState SimulatedPlayers::WaStartState(const QString& cls, QString* reason)
{
    const Instance* i = live(cls);
    const StartState s = i ? i->start : StartState::PlayerFailed;
    if (reason)
        *reason = s == StartState::FileFailed ? QStringLiteral("the player cannot open it")
                  : s == StartState::PlayerFailed ? QStringLiteral("no player") : QString();
    return s;
}

QString SimulatedPlayers::WaGetFile(const QString& cls)
{
    const Instance* i = live(cls);
    return i && i->state != 0 ? i->file : QString();
}

PlayerOutput SimulatedPlayers::WaGetOutput(const QString& cls)
{
    PlayerOutput o;
    const Instance* i = live(cls);
    if (!i)
        return o; // gone or hung: no answer
    o.answered = true;
    // 255 maps to 100, 128 to about 50.2.
    o.volume = i->volume * 100.0 / 255;
    o.mute = i->mute;
    o.samples = i->samples;
    // Only a playing or paused instance reports a level: m_levelOf for file and position, else
    // LoudDb, plus the item's gain.
    if (i->state == 1 || i->state == 3) {
        o.measured = true;
        o.peakDb = (m_levelOf ? m_levelOf(i->file, i->positionMs) : LoudDb) + i->playback.gainDb;
    }
    return o;
}
