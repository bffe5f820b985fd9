#include "player/mpvplayers.h"

#include "core/clock.h"
#include "core/log.h"
#include "player/outputlevel.h"

#include <cmath>

using Cmd = QJsonArray;

void WaPostCommand(const std::function<bool()>& post, int commandNumber, const Clock& clock,
                   const std::function<void(int ms)>& sleepMs, Log& log)
{
    const QDateTime start = clock.now();
    while (!post()) {
        if (start.msecsTo(clock.now()) > 5000) {
            log.LogWarning(QStringLiteral("Couldn't queue message for 5 seconds: ")
                           + QString::number(commandNumber));
            return;
        }
        sleepMs(100);
    }
}

MpvPlayers::MpvPlayers(const QString& socketFolder, Log& log, const Clock& clock,
                       std::function<void(int ms)> sleepMs)
    : m_folder(socketFolder)
    , m_log(log)
    , m_clock(clock)
    , m_sleepMs(std::move(sleepMs))
{
}

QString MpvPlayers::socketPath(const QString& cls) const
{
    return m_folder + QLatin1Char('/') + cls + QStringLiteral(".sock");
}

MpvConnection& MpvPlayers::connection(const QString& cls)
{
    auto& c = m_connections[cls];
    if (!c)
        c = std::make_unique<MpvConnection>(socketPath(cls));
    return *c;
}

std::optional<QList<MpvProtocol::Message>> MpvPlayers::ask(const QString& cls,
                                                           const QList<QJsonArray>& commands)
{
    MpvConnection& c = connection(cls);
    bool timedOut = false;
    // Waits add up within a tick: right after a player kept us waiting its
    // full time, the requests that follow in the same round (the other
    // players) get a short wait. An answer that comes later is read then;
    // only a silence of the hang limit counts. A slow machine, where every
    // answer takes a while, keeps the full wait.
    const bool sameRound = m_lastLongWait.isValid() && m_lastLongWait.elapsed() < SameRoundMs;
    const int timeout = sameRound ? std::min(m_timeoutMs, ShortReplyWaitMs) : m_timeoutMs;
    QElapsedTimer waited;
    waited.start();
    auto r = c.send(commands, timeout, &timedOut);
    if (!r && timedOut && !sameRound && waited.elapsed() >= timeout)
        m_lastLongWait.start();
    bool& warned = m_silenceWarned[cls];
    if (r)
        warned = false;
    else if (timedOut && !warned && c.unansweredMs() >= m_hangMs) {
        // A moment's delay is normal under load; a player silent this long
        // hangs (once per silence, not once per call).
        warned = true;
        m_log.LogWarning(QStringLiteral("Player ") + cls + QStringLiteral(" did not answer within ")
                         + QString::number(m_hangMs / 1000.0) + QStringLiteral(" seconds"));
    }
    return r;
}

void MpvPlayers::command(const QString& cls, const QList<QJsonArray>& commands, bool queued, int number)
{
    MpvConnection& c = connection(cls);
    if (!queued) {
        ask(cls, commands);
        return;
    }
    if (!c.connect())
        return; // no instance: nothing to do
    WaPostCommand(
        [&] {
            for (const QJsonArray& cmd : commands)
                if (!c.post(cmd))
                    return false;
            return true;
        },
        number, m_clock, m_sleepMs, m_log);
}

qint64 MpvPlayers::instancePid(const QString& cls)
{
    MpvConnection& c = connection(cls);
    c.connect();
    return c.peerPid();
}

void MpvPlayers::dropConnection(const QString& cls)
{
    m_connections.erase(cls);
    m_starts.erase(cls);
    m_known.erase(cls);
    m_silenceWarned.erase(cls);
}

int MpvPlayers::WaIsPlaying(const QString& cls)
{
    Known& known = m_known[cls];
    const auto r = ask(cls, {Cmd{"get_property", "idle-active"}, Cmd{"get_property", "pause"}});
    if (!r) {
        // Busy for a moment: what it said last. Hung, or gone: missing.
        const qint64 owed = connection(cls).unansweredMs();
        if (owed > 0 && owed < m_hangMs)
            return known.status;
        known = Known();
        return -1;
    }
    if (!(*r)[0].ok() || (*r)[0].data.toBool())
        known.status = 0;
    else
        known.status = (*r)[1].data.toBool() ? 3 : 1;
    return known.status;
}

int MpvPlayers::WaGetLength(const QString& cls)
{
    const auto r = ask(cls, {Cmd{"get_property", "duration"}});
    if (!r || !(*r)[0].ok())
        return 0;
    return int(std::clamp(std::floor((*r)[0].data.toDouble()), 0.0, 2e9));
}

int MpvPlayers::WaGetPosition(const QString& cls)
{
    Known& known = m_known[cls];
    const auto r = ask(cls, {Cmd{"get_property", "time-pos"}});
    if (!r) {
        const qint64 owed = connection(cls).unansweredMs();
        return owed > 0 && owed < m_hangMs ? known.positionMs : -10000;
    }
    if (!(*r)[0].ok() || !(*r)[0].data.isDouble())
        known.positionMs = -10000; // idle: no position
    else
        known.positionMs = int(std::clamp((*r)[0].data.toDouble() * 1000, -2e9, 2e9));
    return known.positionMs;
}

int MpvPlayers::WaGetVersion(const QString& cls)
{
    const auto r = ask(cls, {Cmd{"get_property", "mpv-version"}});
    if (!r || !(*r)[0].ok())
        return 0;
    return MpvProtocol::VersionNumber((*r)[0].data.toString());
}

void MpvPlayers::WaJumpTo(int ms, const QString& cls)
{
    command(cls, {Cmd{"seek", ms / 1000.0, "absolute"}}, false, 0);
}

void MpvPlayers::WaClearList(const QString& cls)
{
    // playlist-clear keeps the entry that plays: stop first.
    command(cls, {Cmd{"stop"}, Cmd{"playlist-clear"}}, false, 0);
    // What happened before is of no interest to the next start.
    MpvConnection& c = connection(cls);
    c.readAvailable();
    c.takeEvents();
    m_starts[cls] = Start();
}

void MpvPlayers::WaSetVolume(int volume, const QString& cls)
{
    command(cls, {Cmd{"set_property", "volume", MpvProtocol::Volume(volume)}}, false, 0);
}

bool MpvPlayers::PlayerFault(const QString& fileError)
{
    // No sound device or sound server (gone for a moment): the player's
    // fault, not the file's, which stays playable.
    return fileError.contains(QLatin1String("audio output"), Qt::CaseInsensitive);
}

void MpvPlayers::WaAddFile(const QString& path, const QString& cls)
{
    Start& s = m_starts[cls];
    s = Start();
    const auto r = ask(cls, {Cmd{"loadfile", path, "append"}});
    if (!r) {
        s.state = StartState::PlayerFailed;
        s.reason = QStringLiteral("the player did not answer");
        return;
    }
    if (!(*r)[0].ok()) {
        s.state = StartState::FileFailed;
        s.reason = (*r)[0].error;
        return;
    }
    // The entry's id follows the file through mpv's events (older versions
    // do not return it: the playlist, emptied before, holds only this file).
    s.entryId = (*r)[0].data.toObject().value(QStringLiteral("playlist_entry_id")).toInteger(-1);
    if (s.entryId < 0) {
        const auto id = ask(cls, {Cmd{"get_property", "playlist/0/id"}});
        if (id && (*id)[0].ok())
            s.entryId = (*id)[0].data.toInteger(-1);
    }
}

void MpvPlayers::WaSetPlayback(const ItemPlayback& how, const QString& cls)
{
    ItemPlayback& told = m_playback[cls];
    if (how == told)
        return;
    const QString start = how.startSeconds > 0 ? QString::number(how.startSeconds, 'f', 3) : QStringLiteral("none");
    QString filters = LevelFilterChain();
    if (how.gainDb != 0)
        filters.prepend(QStringLiteral("@mrwgain:lavfi=[volume=%1dB],").arg(how.gainDb, 0, 'f', 2));
    command(cls, {Cmd{"set_property", "start", start}, Cmd{"set_property", "af", filters}}, false, 0);
    told = how;
}

void MpvPlayers::WaPlay(const QString& cls, bool queued)
{
    // Play starts the (only) playlist entry from its beginning.
    command(cls, {Cmd{"playlist-play-index", 0}, Cmd{"set_property", "pause", false}}, queued,
            WaCommand::Play);
    Start& s = m_starts[cls];
    if (s.state == StartState::None && s.entryId >= 0)
        s.state = StartState::Loading;
}

void MpvPlayers::followEvents(const QString& cls)
{
    MpvConnection& c = connection(cls);
    c.readAvailable();
    Start& s = m_starts[cls];
    for (const QJsonObject& e : c.takeEvents()) {
        const QString name = e.value(QStringLiteral("event")).toString();
        const qint64 id = e.value(QStringLiteral("playlist_entry_id")).toInteger(-2);
        if (name == QLatin1String("start-file")) {
            s.started = id == s.entryId;
        } else if (name == QLatin1String("file-loaded")) {
            if (s.started && s.state == StartState::Loading)
                s.state = StartState::Playing;
        } else if (name == QLatin1String("end-file") && id == s.entryId) {
            const QString reason = e.value(QStringLiteral("reason")).toString();
            if (reason == QLatin1String("eof") && (s.state == StartState::Playing || s.state == StartState::Ended)) {
                s.state = StartState::Ended;
            } else if (reason == QLatin1String("stop") || reason == QLatin1String("quit")) {
                if (s.state == StartState::Loading) {
                    s.state = StartState::PlayerFailed;
                    s.reason = QStringLiteral("stopped before it began");
                } else if (s.state == StartState::Playing) {
                    s.state = StartState::Ended;
                }
            } else if (s.state == StartState::Loading || s.state == StartState::Playing) {
                const QString error = e.value(QStringLiteral("file_error")).toString(reason);
                s.state = PlayerFault(error) ? StartState::PlayerFailed : StartState::FileFailed;
                s.reason = reason == QLatin1String("redirect") ? QStringLiteral("a playlist or reference, not audio")
                                                               : error;
            }
        }
    }
}

PlayerLink::StartState MpvPlayers::WaStartState(const QString& cls, QString* reason)
{
    Start& s = m_starts[cls];
    if (s.state == StartState::Loading) {
        followEvents(cls);
        // A round trip brings every event mpv sent before its reply.
        if (s.state == StartState::Loading && ask(cls, {Cmd{"get_property", "idle-active"}}))
            followEvents(cls);
        if (s.state == StartState::Loading && WaIsPlaying(cls) == -1) {
            s.state = StartState::PlayerFailed;
            s.reason = QStringLiteral("the player is gone or hangs");
        }
    }
    if (reason)
        *reason = s.reason;
    return s.state;
}

QString MpvPlayers::WaGetFile(const QString& cls)
{
    const auto r = ask(cls, {Cmd{"get_property", "path"}});
    return r && (*r)[0].ok() ? (*r)[0].data.toString() : QString();
}

PlayerOutput MpvPlayers::WaGetOutput(const QString& cls)
{
    // A player that owes an answer is not asked again: no answer at once.
    const auto r = ask(cls, {Cmd{"get_property", LevelFilterProperty}, Cmd{"get_property", "volume"},
                             Cmd{"get_property", "mute"}});
    if (!r)
        return PlayerOutput();
    auto data = [&](int k) { return (*r)[k].ok() ? (*r)[k].data : QJsonValue(); };
    return ParseMpvOutput(data(0), data(1), data(2));
}

void MpvPlayers::WaPause(const QString& cls, bool queued)
{
    command(cls, {Cmd{"cycle", "pause"}}, queued, WaCommand::Pause);
}

void MpvPlayers::WaStop(const QString& cls, bool queued)
{
    command(cls, {Cmd{"stop", "keep-playlist"}}, queued, WaCommand::Stop);
}

void MpvPlayers::WaToggleWindow(const QString&)
{
    // The players run without a window: nothing to show or hide.
}

void MpvPlayers::WaClose(const QString& cls)
{
    command(cls, {Cmd{"quit"}}, false, WaCommand::Close);
    connection(cls).disconnect();
}
