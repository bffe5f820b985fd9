#include "player/mpvplayers.h"

#include "core/clock.h"
#include "core/log.h"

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
    bool timedOut = false;
    auto r = connection(cls).send(commands, m_timeoutMs, &timedOut);
    if (timedOut)
        m_log.LogWarning(QStringLiteral("Player ") + cls + QStringLiteral(" did not answer within ")
                         + QString::number(m_timeoutMs / 1000.0) + QStringLiteral(" seconds"));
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

int MpvPlayers::WaIsPlaying(const QString& cls)
{
    const auto r = ask(cls, {Cmd{"get_property", "idle-active"}, Cmd{"get_property", "pause"}});
    if (!r)
        return -1;
    if (!(*r)[0].ok() || (*r)[0].data.toBool())
        return 0;
    return (*r)[1].data.toBool() ? 3 : 1;
}

int MpvPlayers::WaGetLength(const QString& cls)
{
    const auto r = ask(cls, {Cmd{"get_property", "duration"}});
    if (!r || !(*r)[0].ok())
        return 0;
    return int(std::floor((*r)[0].data.toDouble()));
}

int MpvPlayers::WaGetPosition(const QString& cls)
{
    const auto r = ask(cls, {Cmd{"get_property", "time-pos"}});
    if (!r || !(*r)[0].ok() || !(*r)[0].data.isDouble())
        return -10000; // no instance, or idle: no position
    return int(std::lround((*r)[0].data.toDouble() * 1000));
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
}

void MpvPlayers::WaSetVolume(int volume, const QString& cls)
{
    command(cls, {Cmd{"set_property", "volume", MpvProtocol::Volume(volume)}}, false, 0);
}

void MpvPlayers::WaAddFile(const QString& path, const QString& cls)
{
    command(cls, {Cmd{"loadfile", path, "append"}}, false, 0);
}

void MpvPlayers::WaPlay(const QString& cls, bool queued)
{
    // Play starts the (only) playlist entry from its beginning.
    command(cls, {Cmd{"playlist-play-index", 0}, Cmd{"set_property", "pause", false}}, queued,
            WaCommand::Play);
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
