#pragma once

#include "core/constants.h"
#include "core/log.h"
#include "core/paths.h"
#include "core/sysinfo.h"
#include "library/listcommands.h"
#include "library/measurelibrary.h"
#include "library/songlibrary.h"
#include "player/playerlink.h"
#include "playout/playout.h"
#include "programming/programming.h"
#include "shell/language.h"
#include "shell/profiles.h"
#include "speech/speech.h"

#include <QLockFile>
#include <QThreadPool>

#include <functional>
#include <memory>
#include <vector>

class Clock;
class MixMonitor;
class QThread;
class Streamer;
class PlayerSetup;
class Power;
class PlayerLengthProbe;
class Prompter;
class StationWindow;

// The running station: its files, options, log and language, and the order
// in which it comes up and goes down. Every subsystem hangs off this object,
// so each routine runs without a window and on any clock.
class Station
{
public:
    Station(const Clock& clock, const QString& folder);
    ~Station();
    Station(const Station&) = delete;
    Station& operator=(const Station&) = delete;

    enum class LoadResult { Loaded, PrevInstance, Failed };

    // Start-up: each step logged to the "debug" file before it runs. A second
    // instance on the same station folder stops at once, touching nothing.
    LoadResult Form_Load();
    // Shutdown: format position, window placement, speakers, lists, players,
    // then "End Merrowin version ..." in the warning log.
    void Form_Unload();
    // The Exit command: only in edit mode. True when the station is to close.
    bool mnuExit_Click();
    // Stops every player and waits for each (Exit, and a stop by signal).
    void stopPlayers();

    void setWindow(StationWindow* window) { m_window = window; }
    // Called each time an item goes on air (after the window's own view),
    // in the order added; for outputs such as a stream's title.
    using ItemListener = std::function<void(int player, const QString& title, int seconds)>;
    void addItemListener(ItemListener listener) { m_itemListeners.push_back(std::move(listener)); }
    void setPrompter(Prompter* prompter);
    Prompter* prompter() const { return m_prompter; }
    // How the station waits (polling players and files): a real sleep, or
    // the virtual clock moving on. On the virtual clock a talk's merge runs
    // in the tick too, not on the worker, as everything else does.
    void setSleep(std::function<void(int ms)> sleepMs)
    {
        m_sleepMs = std::move(sleepMs);
        m_speech.setBackground(nullptr);
    }
    // Plays on simulated players (lengths by path) instead of mpv.
    void useSimulatedPlayers(std::function<double(const QString&)> lengthOf);
    PlayerLink& players() { return *m_players; }
    PlayerTable& playerTable() { return m_table; }
    Playout& playout() { return *m_playout; }
    // Speakers on another engine than espeak-ng (the simulator, tests).
    void setSpeechEngineFactory(SpeechEngineFactory factory) { m_speech.setEngineFactory(std::move(factory)); }
    Speech& speech() { return m_speech; }
    ListCommands& lists() { return m_lists; }
    // Measuring the loudness of the entries not yet measured, in the
    // background while the station plays (the song list saved as it goes).
    LibraryMeasuring& measuring() { return *m_measuring; }
    // The player program used for the device list (found on PATH by default).
    void setPlayerProgram(const QString& program) { m_playerProgram = program; }
    QString playerProgram() const { return m_playerProgram; }

    const Clock& clock() const { return m_clock; }
    const StationPaths& paths() const { return m_paths; }
    Log& log() { return m_log; }
    Constants& constants() { return m_constants; }
    const Constants& constants() const { return m_constants; }
    Language& language() { return m_language; }
    SongLibrary& library() { return m_library; }
    Programming& programming() { return m_programming; }
    const VersionInfo& version() const { return m_version; }
    const QList<AudioDevice>& devices() const { return m_devices; }
    // The output devices listed again (a device plugged in since the start):
    // the second player is set up from this list.
    void setDevices(const QList<AudioDevice>& devices) { m_devices = devices; }

    // The restart command: the Cue List kept for the next start (in Auto
    // mode), the windows closed and the program asked to end through
    // `setQuit`'s hook; the caller then shuts down and starts the companion.
    void mnuRestart_Click();
    void setQuit(std::function<void()> quit) { m_quit = std::move(quit); }
    // Why a restart cannot be made here (empty: it can): asked before the
    // restart command ends anything, so a station that cannot be started
    // again plays on.
    void setRestartCheck(std::function<QString()> check) { m_restartCheck = std::move(check); }
    // The restart warning the operator may cancel (the window's dialog);
    // true when the restart is to go ahead. Without one it goes ahead.
    void setRestartDialog(std::function<bool()> dialog) { m_restartDialog = std::move(dialog); }
    bool restartRequested() const { return m_restartRequested; }
    // Why the station stopped itself (set-up failed for good); empty when
    // it did not.
    QString fatalMessage() const { return m_fatalMessage; }
    // The companion's command line: merstart PID[hide] PROGRAM ARGUMENTS...
    // (PROGRAM and ARGUMENTS start this station again the same way).
    QStringList restartArguments(const QString& program, const QStringList& arguments) const;

    // Start locked whatever the password (a restart of a locked station).
    void setStartLocked(bool on) { m_startLocked = on; }
    bool editMode() const { return m_editMode; }
    void setEditMode(bool on) { m_editMode = on; }
    // Edit mode on or off: the window shows or hides the editing commands.
    void EditModeChange();
    // The password typed in the password frame: right (without regard to
    // case) unlocks. A wrong one gives no message.
    bool cmdPassOK_Click(const QString& typed);
    // The operator opened a menu or works in a window: the automatic lock
    // waits five minutes more.
    void noteActivity();
    // Shut down (0) or restart (1) the computer, once the operator confirmed:
    // the request first; only when the system accepted it are the players
    // stopped and the windows closed. A refusal leaves the station on air
    // and tells the operator why.
    void mnuExWin_Click(int index);
    void setPower(Power* power) { m_power = power; }
    Profiles& profiles() { return m_profiles; }
    // Saves the lists and settings as they are now, then copies them as
    // the profile `name`; false with the reason in `message`.
    bool saveProfile(const QString& name, QString* message);
    // After a profile was loaded: settings, song list and Main List again.
    void reloadAfterProfile();
    // The player set-up again, only the second player (a new output device).
    void restartSecondPlayer();
    bool firstTickPending() const { return m_firstTickPending; }
    void setFirstTickPending(bool on) { m_firstTickPending = on; }

private:
    void loadSteps();
    void savePlacement();

    const Clock& m_clock;
    Prompter* m_prompter = nullptr;
    StationPaths m_paths;
    Log m_log;
    Constants m_constants;
    Language m_language;
    SongLibrary m_library;
    Programming m_programming;
    Speech m_speech;
    ListCommands m_lists;
    VersionInfo m_version;
    QList<AudioDevice> m_devices;
    QString m_playerProgram;
    StationWindow* m_window = nullptr;
    std::unique_ptr<QLockFile> m_lock;
    std::function<void(int)> m_sleepMs;
    PlayerTable m_table;
    std::unique_ptr<PlayerLink> m_players;
    std::unique_ptr<PlayerSetup> m_setup;
    std::unique_ptr<MixMonitor> m_mixMonitor;
    std::vector<ItemListener> m_itemListeners;
    // The internet stream, when the settings switch it on.
    void startStream();
    void stopStream();
    std::unique_ptr<QObject> m_streamContext;
    std::unique_ptr<QThread> m_streamThread;
    Streamer* m_streamer = nullptr; // lives in m_streamThread
    std::unique_ptr<PlayerLengthProbe> m_probe;
    std::unique_ptr<Playout> m_playout;
    void buildPlayout();
    bool m_editMode = false;
    bool m_firstTickPending = false;
    std::function<void()> m_quit;
    std::function<QString()> m_restartCheck;
    std::function<bool()> m_restartDialog;
    bool m_restartRequested = false;
    QString m_fatalMessage;
    bool m_restartInAuto = false;
    bool m_startLocked = false;
    QDateTime m_lastMenuUse;
    Power* m_power = nullptr;
    bool m_shutDownAsked = false;
    std::unique_ptr<Power> m_systemPower;
    Profiles m_profiles;
    std::unique_ptr<LibraryMeasuring> m_measuring;
    // A talk's merge and measuring, one at a time; destroyed first, it
    // waits for a merge still running.
    QThreadPool m_talkWorker;
};

// Creates a station folder that does not exist yet, with a settings file that
// switches logging on, so a new station keeps its logs from the first start.
// False (with the reason in `error`) when the folder cannot be made.
bool CreateStationFolder(const QString& folder, QString* error);
