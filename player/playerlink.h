#pragma once

#include <QString>
#include <QStringList>

#include <limits>

// What a player says about the sound it sends, asked without waiting on a
// player that hangs. The level is the loudest sample its level filter saw
// in the latest stretch of audio, before the player's own volume and mute.
struct PlayerOutput
{
    bool answered = false; // the player replied
    bool measured = false; // its level filter has reported
    double peakDb = -std::numeric_limits<double>::infinity(); // dBFS, before volume
    double volume = 100;   // the player's volume, 0..100 (more is louder)
    bool mute = false;
    qint64 samples = -1;   // samples through the filter so far; -1 unknown
};

// How the next file added to an instance plays: from this far in (its
// cue-in) and with this gain (its loudness brought to the station's target).
// The default plays the file as it is.
struct ItemPlayback
{
    double startSeconds = 0;
    double gainDb = 0;
    bool operator==(const ItemPlayback&) const = default;
};

// The four player instances by class name ("wa1".."wa4"): 1 and 2 the
// alternating main players, 3 the identification player, 4 the second
// (operator's) player, which also measures lengths. Every operation addresses
// its instance by class on each call, so an instance that was restarted is
// reached without more ado.
class PlayerLink
{
public:
    virtual ~PlayerLink() = default;

    // 1 playing, 3 paused, 0 stopped or idle, -1 no instance.
    virtual int WaIsPlaying(const QString& cls) = 0;
    // Whole seconds of the current file; 0 when unknown or no instance.
    virtual int WaGetLength(const QString& cls) = 0;
    // Milliseconds played; -10000 when no instance or no position.
    virtual int WaGetPosition(const QString& cls) = 0;
    // The player's version number; 0 when no instance.
    virtual int WaGetVersion(const QString& cls) = 0;
    virtual void WaJumpTo(int ms, const QString& cls) = 0;
    // Empties the instance's playlist (stopping what plays).
    virtual void WaClearList(const QString& cls) = 0;
    // 0..255.
    virtual void WaSetVolume(int volume, const QString& cls) = 0;
    virtual void WaAddFile(const QString& path, const QString& cls) = 0;
    // Sets how the files added from now on play (main and id players only).
    virtual void WaSetPlayback(const ItemPlayback& how, const QString& cls) = 0;
    // Queued: written without waiting for the player; else waited for.
    virtual void WaPlay(const QString& cls, bool queued) = 0;
    virtual void WaPause(const QString& cls, bool queued) = 0; // toggles
    virtual void WaStop(const QString& cls, bool queued) = 0;
    virtual void WaToggleWindow(const QString& cls) = 0;
    virtual void WaClose(const QString& cls) = 0;

    // What became of the file the last WaPlay started: still being opened,
    // playing, already played to its end (a very short file), refused by the
    // player (the file's fault: not audio, unreadable, empty), or never
    // reached the player (the player's fault: no instance, no answer).
    // `reason` (may be null) gets the player's words for a failure.
    enum class StartState { None, Loading, Playing, Ended, FileFailed, PlayerFailed };
    virtual StartState WaStartState(const QString& cls, QString* reason) = 0;
    // The file the instance is playing or paused on; empty when idle or gone.
    virtual QString WaGetFile(const QString& cls) = 0;
    // The level of what the instance sends (see PlayerOutput).
    virtual PlayerOutput WaGetOutput(const QString& cls) = 0;
};

// What the station keeps about its players.
struct PlayerTable
{
    QStringList WaClass{QStringLiteral("wa1"), QStringLiteral("wa2"), QStringLiteral("wa3"),
                        QStringLiteral("wa4")};
    int PlayerVolume[4] = {255, 255, 255, 255}; // players 1..3 at [1..3]
    QString NowPlayingFile[5];                  // players 1..4
    QString Plyr2Class = QStringLiteral("wa4");
    QString cls(int player) const { return WaClass.value(player - 1); }
};

// The command numbers the log names when a queued command is lost.
namespace WaCommand {
constexpr int Play = 40045;
constexpr int Pause = 40046;
constexpr int Stop = 40047;
constexpr int Close = 40001;
constexpr int ToggleWindow = 40258;
}
