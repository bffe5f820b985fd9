#pragma once

#include <QString>

#include <functional>

class Clock;
class Language;
class Log;
class PlayerLink;
class PlayerQuery;
class Programming;
class SongLibrary;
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
    std::function<void()> refreshModeCaptions;
};

// The playout's state of players 1 and 2 (slot 0 unused) and PlayFile with
// the fades. The playout tick drives it.
class Playout
{
public:
    Playout(const StationPaths& paths, Log& log, const Constants& constants, SongLibrary& library,
            PlayerLink& players, PlayerTable& table, PlayerQuery* query, const Clock& clock,
            const Language& language, std::function<void(int ms)> sleepMs);

    void setView(PlayoutView view) { m_view = std::move(view); }
    void setAutoMode(std::function<bool()> autoMode) { m_autoMode = std::move(autoMode); }

    // Starts entry `index` (path empty) or the file `path` on a free main
    // player (or the identification player for an "Id" entry). A disk file
    // found in the Main List is played as that entry, and `index` says so.
    void PlayFile(int& index, QString& path);
    // 1 or 2, the first main player not playing; 0 when both play.
    int FindFreePlayer();
    void StartFade(int player);
    void FadeStep(int player);

    // Per main player (1..2).
    int TrackTime[3] = {0, 0, 0};
    int remaining[3] = {0, 0, 0};
    int talkoverEnd[3] = {0, 0, 0};
    int overlapEnd[3] = {0, 0, 0};
    double fadeStart[3] = {0, 0, 0};
    bool fading[3] = {false, false, false};
    double fadeLength[3] = {0, 0, 0};
    bool fadeFirstStep[3] = {false, false, false};

    double currentFadeTime = 3;
    int progressMaximum = 0;
    QString nowPlayingMessage;
    bool adPlaying = false;
    // While an announcement sequence runs, PlayFile leaves the message box alone.
    bool announcing = false;
    // The tick interval the fades ask for: 1 ms while fading, else 100 ms.
    int tickIntervalMs = 100;

    QString speechFile() const;

private:
    void writeFeedFile(const QString& name, const QString& text);
    QString diskTitle(const QString& file) const;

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
    std::function<bool()> m_autoMode;
    PlayoutView m_view;
};
