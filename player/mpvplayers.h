#pragma once

#include "player/mpvconnection.h"
#include "player/playerlink.h"

#include <QElapsedTimer>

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
    // How long a sent command waits for mpv's reply; later calls do not wait
    // while the reply is owed (a hung player must not freeze the station).
    void setReplyTimeout(int ms) { m_timeoutMs = ms; }
    // How long an owed reply may take before the instance counts as hung:
    // it then reads as missing (-1), and the station starts it again.
    void setHangLimit(int ms) { m_hangMs = ms; }
    // The process id of the instance on the socket (0 when never reached).
    qint64 instancePid(const QString& cls);
    // Forgets the connection (the instance is being replaced).
    void dropConnection(const QString& cls);

    int WaIsPlaying(const QString& cls) override;
    int WaGetLength(const QString& cls) override;
    int WaGetPosition(const QString& cls) override;
    int WaGetVersion(const QString& cls) override;
    void WaJumpTo(int ms, const QString& cls) override;
    void WaClearList(const QString& cls) override;
    void WaSetVolume(int volume, const QString& cls) override;
    // Whether mpv's error on a file is the player's (its audio output)
    // rather than the file's.
    static bool PlayerFault(const QString& fileError);
    void WaAddFile(const QString& path, const QString& cls) override;

    // mpv's `start` and its audio filters: a gain filter ahead of the level
    // filter. Sent only when it differs from what the instance was told last.
    void WaSetPlayback(const ItemPlayback& how, const QString& cls) override;
    void WaPlay(const QString& cls, bool queued) override;
    void WaPause(const QString& cls, bool queued) override;
    void WaStop(const QString& cls, bool queued) override;
    void WaToggleWindow(const QString& cls) override;
    void WaClose(const QString& cls) override;
    StartState WaStartState(const QString& cls, QString* reason) override;
    QString WaGetFile(const QString& cls) override;
    // One request for the level filter's latest block, the volume and mute.
    PlayerOutput WaGetOutput(const QString& cls) override;

private:
    // The start of the file last added and played, followed through mpv's
    // events for its playlist entry.
    struct Start
    {
        qint64 entryId = -1;
        StartState state = StartState::None;
        bool started = false; // mpv began opening it
        QString reason;
    };
    void followEvents(const QString& cls);
    // Last known answers, given while a reply is owed but the player is not
    // yet counted as hung.
    struct Known
    {
        int status = -1;
        int positionMs = -10000;
    };
    MpvConnection& connection(const QString& cls);
    std::optional<QList<MpvProtocol::Message>> ask(const QString& cls, const QList<QJsonArray>& commands);
    // A command, sent (waited for) or queued; skipped when there is no instance.
    void command(const QString& cls, const QList<QJsonArray>& commands, bool queued, int number);

    QString m_folder;
    Log& m_log;
    const Clock& m_clock;
    std::function<void(int)> m_sleepMs;
    int m_timeoutMs = 150;
    // The wait for a reply while another player has just kept us waiting.
    static constexpr int ShortReplyWaitMs = 20;
    static constexpr int SameRoundMs = 60;
    QElapsedTimer m_lastLongWait;
    int m_hangMs = 2000;
    std::map<QString, std::unique_ptr<MpvConnection>> m_connections;
    std::map<QString, Start> m_starts;
    std::map<QString, Known> m_known;
    std::map<QString, bool> m_silenceWarned;
    std::map<QString, ItemPlayback> m_playback;
};
