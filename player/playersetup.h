#pragma once

#include "core/sysinfo.h"
#include "media/tracktime.h"
#include "player/mpvplayers.h"

#include <QElapsedTimer>

#include <functional>
#include <optional>

class Log;
class Prompter;
class StationPaths;
struct Constants;

// The file patterns the player plays, for the file dialogs: mpv's usual audio
// types with mp3, cda, wav, aac, ogg, m4a, wma first.
QString PlayerExtensionList();

// True when the machine has somewhere to play sound: an ALSA card, a
// PulseAudio or PipeWire socket in the runtime folder, or the PulseAudio
// server that PULSE_SERVER names by its socket ("unix:/path" or "/path").
bool AudioOutputPresent(const QString& asoundCards = QStringLiteral("/proc/asound/cards"),
                        const QString& runtimeDir = QString::fromLocal8Bit(qgetenv("XDG_RUNTIME_DIR")),
                        const QString& pulseServer = QString::fromLocal8Bit(qgetenv("PULSE_SERVER")));

// Where the player sockets go: <station>/run, or, when a socket path there
// would pass the 107-byte limit, a folder named after the station in the
// runtime (else temporary) folder, so two stations never share players.
QString PlayerSocketFolder(const StationPaths& paths);

// Finds mpv, starts the four instances (an instance that plays is left
// alone) and checks their version; closes idle instances at exit.
class PlayerSetup
{
public:
    PlayerSetup(const StationPaths& paths, Log& log, Constants& constants,
                const QList<AudioDevice>& devices, MpvPlayers& players, PlayerTable& table,
                Prompter* prompter, std::function<void(int ms)> sleepMs);

    void setPrompter(Prompter* prompter) { m_prompter = prompter; }
    // Finds mpv and starts the instances that do not play, without waiting
    // for them (instancesReady tells). False after the fatal exit (no mpv):
    // the station must end.
    bool WinampLoad(bool onlyLast);
    // Whether the instances WinampLoad started answer: 1 all (their
    // versions checked and logged), 0 not yet, -1 not within 10 seconds
    // (the fatal exit has run).
    int instancesReady();
    void WinampUnLoad(bool onlyLast);
    // Starts instance i (1..4) again: a hung or stray instance on its socket
    // is ended first. Does not wait; false when it could not be started.
    bool startInstance(int i);
    // An instance whose socket was deleted (outside tools can no longer
    // reach it) is started again once it is idle; one that plays is left
    // until it ends. Cheap: a look at four files.
    void recreateLostSockets();
    // Blocks until instancesReady() is not 0 (tests and tools only).
    int waitForInstances(int timeoutMs = 15000);

    QString playerProgram() const { return m_program; }
    bool tooOld() const { return m_tooOld; }
    QString extensionList() const { return m_extensions; }

    // Where to look after the WinampPath setting and PATH.
    void setSearchFolders(const QStringList& folders) { m_searchFolders = folders; }
    // Overrides the sound-output check (tests).
    void setAudioOutput(std::optional<bool> present) { m_audioOverride = present; }

    static constexpr int MinimumVersion = 0x2200; // mpv 0.34

private:
    bool locatePlayer();
    bool fatal(const QString& message);
    QStringList arguments(int instance) const;
    bool launch(int i);
    void endInstance(int i);
    void checkVersion(int i, int version);

    const StationPaths& m_paths;
    Log& m_log;
    Constants& m_constants;
    const QList<AudioDevice>& m_devices;
    MpvPlayers& m_players;
    PlayerTable& m_table;
    Prompter* m_prompter;
    std::function<void(int)> m_sleepMs;
    QString m_program;
    QString m_extensions;
    bool m_tooOld = false;
    QList<int> m_starting;          // instances started, not yet answering
    QElapsedTimer m_startClock;     // since WinampLoad started them
    qint64 m_launched[5] = {0, 0, 0, 0, 0}; // process ids started, per instance
    bool m_silentWarned = false;
    QStringList m_searchFolders{QStringLiteral("/usr/bin"), QStringLiteral("/usr/local/bin")};
    std::optional<bool> m_audioOverride;
};

// The duration code's view of the players: lengths measured on the second
// player, status and files of all four.
class PlayerLengthProbe final : public PlayerQuery
{
public:
    PlayerLengthProbe(PlayerLink& players, PlayerTable& table, const Constants& constants,
                      std::function<void(int ms)> sleepMs);
    int measureLength(const QString& path) override;
    int isPlaying(int player) override;
    QString nowPlayingFile(int player) override;

private:
    PlayerLink& m_players;
    PlayerTable& m_table;
    const Constants& m_constants;
    std::function<void(int)> m_sleepMs;
};
