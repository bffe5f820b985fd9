#pragma once

#include <QString>

class Log;
struct WavContext;

// The players as the duration code sees them.
class PlayerQuery
{
public:
    virtual ~PlayerQuery() = default;
    // The last resort for a length: load the file into the spare player
    // (class "wa4"), ask its length for up to 10 seconds. Seconds, or -1.
    virtual int measureLength(const QString& path) = 0;
    // WaIsPlaying of player 1..4 (1 playing, 3 paused, 0 stopped, -1 none).
    virtual int isPlaying(int player) = 0;
    // The file the player was last given.
    virtual QString nowPlayingFile(int player) = 0;
};

// The longest length the station believes of any item: a header or a list
// line claiming more is wrong (a hostile or broken file), and a length past
// this bound would have the playout plan days ahead.
constexpr int MaxTrackSeconds = 24 * 3600;

// Length of an audio file in whole seconds: MPEG frames, WAV header or CD
// track file by the extension, then libavformat (any audio format the
// station plays), then the player when one is passed; -1 (and one warning)
// when nothing knows it. Only readable regular files are read (a named pipe
// is "unknown" at once, and never handed to a player); a length above
// MaxTrackSeconds is not believed. Nothing is ever written to the file.
int GetTrackTime(const QString& path, WavContext& wav, PlayerQuery* players);

// A CD track file's length; -1 with a warning when it cannot be read.
int GetCDATrackTime(const QString& path, Log& log);

// The player (1..4) playing or paused on a file of the same optical drive as
// `path`, when either file is a CD track; 0 otherwise. `mounts` is the
// mount table (/proc/mounts).
int CdDriveBusyBy(const QString& path, PlayerQuery& players,
                  const QString& mounts = QStringLiteral("/proc/mounts"));

// The mount point of the optical drive holding `path`, or empty.
QString OpticalMountOf(const QString& path, const QString& mounts);
