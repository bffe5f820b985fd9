#pragma once

#include "player/playerlink.h"

#include <QDateTime>
#include <QList>
#include <QPair>

#include <functional>
#include <map>

class Clock;

// Players that play nothing: each instance keeps its file, state and volume
// and moves its position with the station's clock, so hours of playout run
// in milliseconds on a virtual clock. Lengths come from `lengthOf` (seconds;
// 0 or below for a file the player cannot open). What they send has a
// level: by default every file at LoudDb throughout; `setLevelOf` gives each
// file its own level by position (a file with silence in it).
class SimulatedPlayers final : public PlayerLink
{
public:
    SimulatedPlayers(const Clock& clock, std::function<double(const QString&)> lengthOf);

    static constexpr double LoudDb = -12;
    // How long a player that stops answering is still taken at its last
    // word, as the mpv link does before it counts one as hung.
    static constexpr qint64 HangLimitMs = 2000;

    struct Instance
    {
        bool running = true;
        QStringList playlist;
        QString file;             // what plays or played last
        int state = 0;            // 0 stopped/idle, 1 playing, 3 paused
        qint64 positionMs = 0;    // at `since`
        qint64 since = 0;         // the clock's monotonic count
        double lengthSeconds = 0;
        int volume = 255;
        StartState start = StartState::None;
        qint64 loadedAt = 0;      // monotonic: the file is opened from then on
        QList<QPair<QDateTime, int>> volumes; // the volumes set (the last 1000), with their times
        int plays = 0;
        bool mute = false;
        bool hung = false;        // stopped dead (as by SIGSTOP): answers nothing
        qint64 hungAt = 0;
        int hungState = 0;        // what it said last before it hung
        bool stalled = false;     // answers, "plays", but no audio flows
        qint64 samples = 0;       // through its level filter
        ItemPlayback playback;    // how the files added from now on play
    };
    Instance& instance(const QString& cls);
    // An instance that died (or was closed): it answers nothing until started.
    void kill(const QString& cls) { instance(cls).running = false; }
    void start(const QString& cls);
    // The instance stops dead (its process stopped): no answers, no sound,
    // until it is started again.
    void hang(const QString& cls);
    // Its audio stops flowing while it still answers and says it plays.
    void stall(const QString& cls) { instance(cls).stalled = true; }
    // The level of `file` at `positionMs`, dBFS before the volume.
    void setLevelOf(std::function<double(const QString& file, qint64 positionMs)> levelOf)
    {
        m_levelOf = std::move(levelOf);
    }
    // How long opening a file takes (0: at once, as the tests assume).
    void setLoadDelayMs(qint64 ms) { m_loadDelayMs = ms; }

    int WaIsPlaying(const QString& cls) override;
    int WaGetLength(const QString& cls) override;
    int WaGetPosition(const QString& cls) override;
    int WaGetVersion(const QString& cls) override;
    void WaJumpTo(int ms, const QString& cls) override;
    void WaClearList(const QString& cls) override;
    void WaSetVolume(int volume, const QString& cls) override;
    void WaSetPlayback(const ItemPlayback& how, const QString& cls) override;
    void WaAddFile(const QString& path, const QString& cls) override;
    void WaPlay(const QString& cls, bool queued) override;
    void WaPause(const QString& cls, bool queued) override;
    void WaStop(const QString& cls, bool queued) override;
    void WaToggleWindow(const QString& cls) override;
    void WaClose(const QString& cls) override;
    StartState WaStartState(const QString& cls, QString* reason) override;
    QString WaGetFile(const QString& cls) override;
    PlayerOutput WaGetOutput(const QString& cls) override;

private:
    // Brings an instance up to the clock: a file that reached its end stops.
    Instance* live(const QString& cls);

    const Clock& m_clock;
    std::function<double(const QString&)> m_lengthOf;
    std::map<QString, Instance> m_instances;
    qint64 m_loadDelayMs = 0;
    std::function<double(const QString&, qint64)> m_levelOf;
};
