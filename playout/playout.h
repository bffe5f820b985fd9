#pragma once

#include <QDateTime>
#include <QElapsedTimer>
#include <QHash>
#include <QSet>
#include <QString>

#include "player/playerlink.h"
#include "playout/deadair.h"

#include <functional>
#include <limits>
#include <memory>
#include <optional>

class Clock;
class LengthMeasurer;
class Language;
class Log;
class PlayerLink;
class PlayerQuery;
class Programming;
class ItemList;
class SongLibrary;
class Speech;
class StationPaths;
struct Constants;
struct PlayerTable;

// What the playout shows; the window fills these in, a headless station
// prints or ignores them. Unset hooks do nothing.
struct PlayoutView
{
    std::function<void(const QString& text)> showMessage;  // tbxMessage
    std::function<void(const QString& caption)> setCaption;
    // The now-playing feed for other programs (windows "mwlData", "mwlTime").
    std::function<void(const QString& title)> publishTitle;
    std::function<void(const QString& seconds)> publishTime;
    // The cut, fade and play buttons and their menu entries.
    std::function<void(bool enabled)> enablePlayButtons;
    std::function<void(int maximum)> resetProgress;
    // The progress bar: remaining time against the length, and its caption
    // ("position / length / remaining", each mm:ss); length 0 hides it.
    std::function<void(int remaining, int length, const QString& caption)> progress;
    // The large countdown: seconds left of the music that started last (not
    // a talk spoken over it; -1: nothing on air), and whether it is in its
    // last seconds or past its talk-over point.
    std::function<void(int seconds, bool warning)> timeLeft;
    std::function<void()> refreshModeCaptions;
    // A talk went on air: its text.
    std::function<void(const QString& text)> spoken;
    // The spoken segment selected in the message box (length 0: the caret).
    std::function<void(int start, int length)> selectMessage;
    // An item went on air on a player (1..3): its title and its length.
    std::function<void(int player, const QString& title, int seconds)> onAir;
    // The second player: hidden when stopped (status 0), else position and
    // length in seconds for the slider and its label, and the file it plays.
    std::function<void(int status, int position, int length, const QString& file)> secondPlayer;
    // Seconds with nothing on air (from 3 on, in any mode); 0 when sound is back.
    std::function<void(int seconds)> silence;
    // Something the operator must know at once (a file that would not play,
    // silence on air); empty clears it.
    std::function<void(const QString& text)> alert;
    // Dead air: a player meant to play sends nothing audible; empty once
    // sound is back (or nothing is meant to be on air).
    std::function<void(const QString& text)> deadAir;
    // The clock and date labels, when the second or the day changes.
    std::function<void(const QDateTime& now)> setClock;
    std::function<void(const QDate& today)> setDate;
    // The Auto label while the start-up countdown runs ("Auto Soon Starting (00:04)").
    std::function<void(const QString& caption)> setAutoLabel;
};

// What the playout needs from the station around it; unset hooks stand for
// "none".
struct PlayoutHooks
{
    // Starts the player instances without waiting for them; false when they
    // cannot be started at all (no player program).
    std::function<bool()> startPlayers;
    // Whether the instances started answer: 1 all up, 0 not yet, -1 never
    // (too old, or failed). Unset: up at once.
    std::function<int()> playersReady;
    // Set-up failed for good: the station ends with this message.
    std::function<void(const QString& message)> fatal;
    std::function<bool()> playersTooOld;
    std::function<void()> restart;            // the restart command
    std::function<void(bool muted)> lineInMute; // when MuteOnForce is on
    // The restart warning (a countdown the operator may cancel); true when
    // the restart is to go ahead. Unset: it goes ahead.
    std::function<bool()> restartDialog;
    std::function<void()> firstTick; // the station's own first-tick work (edit mode)
    std::function<void()> listMain;  // the Main List filled, once the entries are checked
    // A main or identification player (1..3) no longer answers: start it
    // again (without waiting for it). True when a new instance was started.
    std::function<bool(int player)> restartPlayer;
    // Every few seconds: the players' upkeep (sockets lost and the like).
    std::function<void()> maintainPlayers;
    // Every tick: the station may lock itself (no menu used for a while).
    std::function<void(const QDateTime& now)> autoLock;
    // An item went on air (confirmed by its player): for the station's own
    // outputs (stream titles, now-playing), beside the window's.
    std::function<void(int player, const QString& title, int seconds)> itemStarted;
};

// The last seconds of an item, when its countdown shows the warning colour.
inline constexpr int WarnSeconds = 10;

// "mm:ss" for the time labels (03:07).
QString MinSec(int seconds);

// The mode captions of the window, as data.
struct ModeCaptions
{
    QString btnAuto;
    QString lblAuto;       // empty: unchanged
    int lblAutoColor = -1; // 0xRRGGBB, -1 none
    bool cueClearEnabled = true;
    // Play, Fade and Cut act in Manual mode only (not while an ad plays);
    // Next acts in Auto mode only.
    bool playEnabled = true;
    bool nextEnabled = false;
};


// The playout's state of players 1 and 2 (slot 0 unused) and PlayFile with
// the fades. The playout tick drives it.
class Playout
{
public:
    Playout(const StationPaths& paths, Log& log, const Constants& constants, SongLibrary& library,
            Programming& programming, Speech& speech, PlayerLink& players, PlayerTable& table, PlayerQuery* query,
            const Clock& clock, const Language& language, std::function<void(int ms)> sleepMs);
    ~Playout();
    void setHooks(PlayoutHooks hooks) { m_hooks = std::move(hooks); }
    // The level (dBFS) of the mix the sound server sends out, when it is
    // measured; nothing when it is not known.
    void setMixLevel(std::function<std::optional<double>()> level) { m_mixLevel = std::move(level); }
    // Lengths the file headers must be read for are measured on a worker
    // thread (a real station), not at once (a simulation: deterministic).
    void setBackgroundMeasuring(bool on);

    void setView(PlayoutView view) { m_view = std::move(view); }
    // The message box, through the view.
    void showMessage(const QString& text);
    void refreshModeCaptions()
    {
        if (m_view.refreshModeCaptions)
            m_view.refreshModeCaptions();
    }

    // Starts entry `index` (path empty) or the file `path` on a free main
    // player (or the identification player for an "Id" entry). A disk file
    // found in the Main List is played as that entry, and `index` says so.
    // Nothing else changes until the player confirms it plays (the tick
    // looks, without waiting): then the other player fades, the lists, logs
    // and now-playing feed follow. A file the player refuses leaves what is
    // on air alone, is taken off the Cue List, logged, shown to the
    // operator and passed over by the selection until it changes.
    void PlayFile(int& index, QString& path);
    // A start is waiting for its player's answer (player 1..3; 0: 1 or 2).
    bool startPending(int player = 0) const;
    // A file from disk on a free main player (PlayFile with no entry).
    void PlayDiskFile(const QString& path);
    // A file on the second player, in place of what it played.
    void PlaySecond(const QString& path);
    // 1 or 2, the first main player not playing; 0 when both play.
    // A player that is gone or hangs is not free.
    int FindFreePlayer();
    void StartFade(int player);
    void FadeStep(int player);
    // Ends a fade at once: the player silent, stopped, its volume back.
    void finishFade(int player);

    // Per main player (1..2).
    int TrackTime[3] = {0, 0, 0};
    int remaining[3] = {0, 0, 0};
    int talkoverEnd[3] = {0, 0, 0};
    int overlapEnd[3] = {0, 0, 0};
    // The position (ms into the file) at which the next item is due, for an
    // item followed at its measured segue point; -1: by overlapEnd.
    qint64 overlapAtMs[3] = {-1, -1, -1};
    double fadeStart[3] = {0, 0, 0};
    bool fading[3] = {false, false, false};
    double fadeLength[3] = {0, 0, 0};
    bool fadeFirstStep[3] = {false, false, false};

    double currentFadeTime = 3;
    int progressMaximum = 0;
    QString nowPlayingMessage;
    bool adPlaying = false;
    // While an announcement is rendered or spoken, PlayFile leaves the
    // message box alone.
    bool announcing() const;
    // The tick interval the fades ask for: 1 ms while fading, else 100 ms.
    int tickIntervalMs = 100;

    QString speechFile() const;

    // --- modes and operator commands ---------------------------------------
    bool AutoMode = false;
    bool autoStartPending = false;
    QDateTime autoStartTime;
    bool forcedToggle = false;
    ModeCaptions modeCaptions() const;
    // The Auto/Manual toggle; `forced` when a schedule entry forces Auto mode.
    void btnAuto_Click(bool forced = false);
    void btnCue_Click(const QList<int>& entries);
    void btnClear_Click(const QSet<int>& rows);
    void btnPlay_Click(const QSet<int>& rows);
    void btnFade_Click();
    void btnCut_Click();
    // Auto mode: the next Cue List line starts now and the item on air fades
    // (a talk at the bottom is spoken if it is ready, else passed over).
    // False when there was nothing to do.
    bool btnNext_Click();
    // The Cue List lines removed by the operator (Delete): ads and inserts
    // the schedule queued stay, in either mode.
    void removeCueLines(const QSet<int>& rows);
    // A Cue List line moved by the operator from row `from` to row `to`.
    void moveCueLine(int from, int to);
    void mnuForceAuto_Click();
    void applyForce(bool forceAuto);
    // The second player: play an entry, pause/unpause, stop.
    void cmd2ndPlyr_Click(int button, int entry = 0);
    // The second player's slider moved by the operator (not by stage D).
    void hsPlyr2_Change(int seconds);

    // --- the player instances ----------------------------------------------
    // What each instance did at the last tick, as the Players window shows
    // it (asked of no player: the window never waits for one).
    struct PlayerState
    {
        QString cls;      // "wa1".."wa4"
        int status = 0;   // 1 playing, 3 paused, 0 stopped, -1 not answering
        QString file;
        int position = 0; // seconds
        int length = 0;
        int volume = 0;   // 0..255
    };
    QList<PlayerState> playerStates() const;
    // The operator restarts an instance (1..3 main and identification
    // players, 4 the second player's is the station's): a new one is
    // started without waiting for it. False when it could not be asked.
    bool restartPlayer(int player);
    // The title on air in the caption and the message box again, in the
    // language chosen since.
    void retranslateNowPlaying();

    // --- what plays when ---------------------------------------------------
    // When each Cue List line (row 0 the top) is expected to go on air in
    // Auto mode, from the item on air, the lengths, the overlap and
    // talk-over points and the talks' lengths; empty in Manual mode.
    QList<QDateTime> expectedAirTimes(const QDateTime& now) const;
    // Whether a Cue List line is a talk, and its text for the operator
    // ("Talk: thatwas"); other lines as they stand.
    bool isTalkLine(const ItemList& cue, int row) const;
    QString cueLineCaption(const ItemList& cue, int row) const;

    // --- the tick ----------------------------------------------------------
    bool firstTickPending = true;
    void TimerPos_Timer();
    // Still waiting for the players started on the first tick.
    bool startingUp() const { return m_waitingForPlayers; }
    // Set-up failed for good (no players): the station is ending.
    bool failed() const { return m_fatal; }
    // The worst a tick came late (after the interval it asked for) and the
    // longest one tick held the thread, in milliseconds.
    struct TickStats
    {
        qint64 worstLateMs = 0;
        qint64 worstBlockMs = 0;
    };
    const TickStats& tickStats() const { return m_stats; }
    // The loudest of what the main and identification players send, as last
    // measured (dBFS after their volume; minus infinity: nothing audible).
    double outputLevelDb() const { return m_outputLevel; }
    const DeadAirStats& deadAirStats() const { return m_deadAirStats; }
    // Dead air declared and the sound not back yet.
    bool deadAirNow() const { return m_deadAir.active(); }
    // Per main player, from stage B.
    bool playing[4] = {false, false, false, false};
    int position[3] = {0, 0, 0};
    qint64 positionMs[3] = {0, 0, 0}; // as the player said, for the air times
    bool wasPlaying[3] = {false, false, false};

private:
    void firstTick();
    void finishStartup();
    void stopFatally(const QString& message);
    void adoptPlaying();
    void tick();
    void stageTimed(const char* marker);
    void watchPlayers(int* status);
    void talkAtTheBottom(int bottom);
    // The dead-air sensor (deadair.cpp), a few times a second.
    void watchOutput();
    void deadAirRound(int round, qint64 lengthMs);
    // Next (as the operator's, in Auto mode): the bottom Cue List line starts
    // and the item on air fades once it plays. `logPrefix` heads its line in
    // the as-run log. False when there was nothing to do; `started` (may be
    // null) tells whether something went on air or is being started.
    bool skipToNext(const QString& logPrefix, bool* started = nullptr);
    void clockJumped(qint64 ms, const QDateTime& now);
    void stageA(const QDateTime& now);
    void stageB();
    void stageC();
    void stageD();
    bool stageE(const QDateTime& now);
    void stageF(const QDateTime& now, bool newMinute);
    void stageG(const QDateTime& now, bool newMinute);
    void stageH(const QDateTime& now);
    void speakTalk();
    void stageI(const QDateTime& now);
    void stageJ(const QDateTime& now);
    void stageK();
    int expectedLength(const ItemList& cue, int row) const;
    // Where a Main List entry of `length` seconds reaches its overlap or
    // talk-over point (`field`), in seconds before the file's end: its own
    // figure, else the station's overlap before its segue point.
    int entryPoint(int index, int field, int length) const;
    // Where the next item is due, in ms into the entry's file: the station's
    // overlap before its measured segue point, to the millisecond; -1 when
    // the entry has its own overlap figure or no segue point.
    qint64 entryOverlapAtMs(int index, int length) const;
    // Milliseconds the entry starts into its file (its cue-in), 0 if none.
    qint64 entryCueInMs(int index) const;
    // How the entry plays: from its cue-in, at the target loudness.
    ItemPlayback entryPlayback(int index) const;
    void playCueLine(int row);
    void checkEntries();
    void writeFeedFile(const QString& name, const QString& text);
    QString diskTitle(const QString& file) const;

    // A start asked of a player and not yet confirmed by it.
    struct PendingStart
    {
        int player = 0;
        int index = 0; // the entry; 0 for a file from disk
        QString file;
        QString artist;
        bool fromList = false;
        QString cueKind; // the kind word of its Cue List line
        qint64 askedMs = 0; // monotonic
    };
    // Looks (without waiting) whether the player took the file.
    void checkStart(int player);
    void startConfirmed(const PendingStart& s);
    void startFailed(const PendingStart& s, bool fileFault, const QString& reason);
    // The new item's length (and, on a main player, its overlap points).
    int timingOfNewItem(const PendingStart& s);
    std::optional<PendingStart> m_pending[4];
    // The second player's file not yet confirmed playing, and when it was
    // asked: a refusal is told to the operator as on a main player.
    std::optional<PendingStart> m_secondPending;
    void checkSecondStart();
    // Tells the operator (the window's red line) that `file` did not play.
    void alertNotPlayed(const QString& file, const QString& reason);
    qint64 m_restUntilMs[3] = {0, 0, 0};
    int m_status[5] = {0, 0, 0, 0, 0}; // each instance's answer at the last tick
    int m_secondPosition = 0;
    int m_secondLength = 0;
    QString m_nowPlayingTitle;
    // The caption and the message text of the title on air, in the language.
    void showNowPlayingCaption(); // a main player that failed a start rests until then

    const StationPaths& m_paths;
    Log& m_log;
    const Constants& m_constants;
    SongLibrary& m_library;
    PlayerLink& m_players;
    PlayerTable& m_table;
    PlayerQuery* m_query;
    const Clock& m_clock;
    const Language& m_language;
    std::function<void(int)> m_sleepMs;
    Programming& m_programming;
    Speech& m_speech;
    PlayoutView m_view;
    PlayoutHooks m_hooks;

    QDateTime m_lastTick;
    QDateTime m_previousTick;
    bool m_updatingSlider = false;
    int m_lastMinute = -1;
    int m_lastPosition[3] = {-1, -1, -1};
    bool m_savedThisItem[3] = {false, false, false};
    QDateTime m_silenceStart;
    qint64 m_lastSilenceWarning = 0;
    QDateTime m_lookedAheadTo;
    // Lengths needed ahead of play, measured away from the tick.
    std::unique_ptr<LengthMeasurer> m_lengths;
    void applyMeasuredLengths();
    int m_selectionEnd = 0; // end of the highlighted segment in the message box
    QDateTime m_lastRestart[4]; // per player, the last time it was started again
    bool m_restarting[4] = {false, false, false, false};
    qint64 m_lastUpkeepMs = 0;
    qint64 m_lastMonotonic = 0;
    bool m_fatal = false;
    bool m_waitingForPlayers = false;
    qint64 m_playersDeadlineMs = 0;
    QElapsedTimer m_stageWatch;
    quint64 m_talkSerial = 0; // the Cue List line whose talk is rendered
    QDateTime m_quietSince;   // nothing on air since (any mode)
    bool m_quietShown = false;
    TickStats m_stats;
    // The dead-air sensor's state: per player 1..3 whether it is meant to
    // sound, when its item was confirmed, its filter's sample count and when
    // that last moved.
    static constexpr qint64 LevelPollMs = 250;
    static constexpr qint64 StallLimitMs = 1500;
    DeadAirWatch m_deadAir;
    DeadAirStats m_deadAirStats;
    qint64 m_lastLevelMs = -1;
    bool m_meantToSound[4] = {false, false, false, false};
    qint64 m_confirmedAtMs[4] = {0, 0, 0, 0};
    qint64 m_lastSamples[4] = {-1, -1, -1, -1};
    qint64 m_samplesMovedMs[4] = {0, 0, 0, 0};
    int m_deadAirPlayer = 1; // the player meant to sound that started last
    std::function<std::optional<double>()> m_mixLevel;
    // The quiet is on the sound server's output only: the players sound.
    bool m_deadAirOnMix = false;
    int m_deadAirFirst = 1;  // the one the dead air was found on
    double m_outputLevel = -std::numeric_limits<double>::infinity();
    quint64 m_startsConfirmed = 0;
    qint64 m_lastTickEndMs = -1;
    int m_lastIntervalMs = 100;
    bool m_tickAtPoint = false; // tickIntervalMs shortened to reach an overlap point
};
