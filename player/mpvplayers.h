#pragma once

#include "player/mpvconnection.h"
#include "player/playerlink.h"

#include <functional>
#include <map>
#include <memory>

class Clock;
class Log;

// A queued command that cannot be written is tried again every 100 ms; after
// more than 5 seconds it is given up with the warning "Couldn't queue message
// for 5 seconds: <command number>".
void WaPostCommand(const std::function<bool()>& post, int commandNumber, const Clock& clock,
                   const std::function<void(int ms)>& sleepMs, Log& log);

// The Wa* operations over mpv's JSON IPC: one socket per class in
// `socketFolder`, "<class>.sock".
class MpvPlayers final : public PlayerLink
{
public:
    MpvPlayers(const QString& socketFolder, Log& log, const Clock& clock,
               std::function<void(int ms)> sleepMs);

    QString socketPath(const QString& cls) const;
    // How long a sent command waits for mpv before the instance counts as
    // missing (a hung player must not freeze the station).
    void setReplyTimeout(int ms) { m_timeoutMs = ms; }

    int WaIsPlaying(const QString& cls) override;
    int WaGetLength(const QString& cls) override;
    int WaGetPosition(const QString& cls) override;
    int WaGetVersion(const QString& cls) override;
    void WaJumpTo(int ms, const QString& cls) override;
    void WaClearList(const QString& cls) override;
    void WaSetVolume(int volume, const QString& cls) override;
    void WaAddFile(const QString& path, const QString& cls) override;
    void WaPlay(const QString& cls, bool queued) override;
    void WaPause(const QString& cls, bool queued) override;
    void WaStop(const QString& cls, bool queued) override;
    void WaToggleWindow(const QString& cls) override;
    void WaClose(const QString& cls) override;

private:
    MpvConnection& connection(const QString& cls);
    std::optional<QList<MpvProtocol::Message>> ask(const QString& cls, const QList<QJsonArray>& commands);
    // A command, sent (waited for) or queued; skipped when there is no instance.
    void command(const QString& cls, const QList<QJsonArray>& commands, bool queued, int number);

    QString m_folder;
    Log& m_log;
    const Clock& m_clock;
    std::function<void(int)> m_sleepMs;
    int m_timeoutMs = 3000;
    std::map<QString, std::unique_ptr<MpvConnection>> m_connections;
};
