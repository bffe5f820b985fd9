#pragma once

#include "speech/speechengine.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

class Clock;
class Language;
class Log;
class Programming;
class SongLibrary;
class StationError;
class StationPaths;
struct Constants;

// The text between the first `open` and the first `close` marker, with the
// text before and after them; all three empty unless `open` comes first.
QString TextBetween(const QString& text, QChar open, QChar close, QString& before, QString& after);

// What speech asks of the rest of the station. Unset hooks do nothing.
struct SpeechHooks
{
    // Plays the merged talk file on a main player (PlayFile).
    std::function<void(const QString& file)> playFile;
    // Plays the speaker test on the second player.
    std::function<void(const QString& file)> playTest;
    // The message box of the main window.
    std::function<void(const QString& text)> showMessage;
    // The speaker list or tables changed (the panel refreshes).
    std::function<void()> speakersChanged;
};

// A talk template that cannot be expanded: a song reference outside the
// lists, a number that is not a whole number, an unknown field code, or an
// expansion that does not end.
class TalkError : public std::runtime_error
{
public:
    explicit TalkError(const QString& what) : std::runtime_error(what.toStdString()) {}
};

// Announcements: talk templates picked and queued, expanded into text with
// speaker markers, cut into segments, rendered by the speakers' engines into
// WAV files, merged and played over the end of the music.
class Speech
{
public:
    Speech(const StationPaths& paths, Log& log, const Constants& constants, SongLibrary& library,
           Programming& programming, const Clock& clock, const Language& language,
           std::function<void(int ms)> sleepMs);
    ~Speech();
    Speech(const Speech&) = delete;
    Speech& operator=(const Speech&) = delete;

    void setEngineFactory(SpeechEngineFactory factory) { m_factory = std::move(factory); }
    void setHooks(SpeechHooks hooks) { m_hooks = std::move(hooks); }
    // Whether a file is still held open (the rendered segments); the /proc
    // scan by default.
    void setFileOpenCheck(std::function<bool(const QString&)> check) { m_fileOpen = std::move(check); }
    // Runs a talk's merge and loudness measuring off the tick (the
    // station: a worker thread); unset, they run at once, in the tick that
    // rendered the last segment.
    void setBackground(std::function<void(std::function<void()> work)> run) { m_background = std::move(run); }

    // The text that stands in for a reference that cannot be resolved.
    static const QString FailMark;

    // --- talk templates --------------------------------------------------
    QString talkFile() const;
    // Queues a talk line for a talk-file section on top of the Cue List.
    void CueTalk(const QString& section);
    // One alternative of the section, rotating by "LastItem", with its
    // {section} references expanded. Throws TalkError when a section names
    // itself (directly or through others) or the references do not end.
    QString TalkPick(const QString& section);
    // Expands the angle-bracket references; throws TalkError. Text taken
    // from songs is inserted as it stands, never expanded itself.
    QString TalkExpand(QString& text);
    // Cuts the expanded text into segments by speaker and starts rendering.
    // False when there is nothing to render: the template could not be
    // expanded, or no speaker is left to speak it; the warning says why.
    bool TalkBuild(const QString& text);
    // The spoken-time patterns ("h n am/pm", "HH:nn", "d"...).
    static QString FormatTime(const QDateTime& t, const QString& pattern);

    int LastTalkGender = 0;
    int LastTalkSpeaker = 0;
    // Segments 1..n (index 0 is never spoken).
    QStringList SegText;
    QList<int> SegSpeaker;
    QStringList TalkFile;   // 1..n; index 0 unused
    QList<double> TalkTime; // 1..n; index 0 unused
    int SpeakGNum = 0;
    int segmentCount() const { return int(SegText.size()) - 1; }

    // --- speakers ----------------------------------------------------------
    QString speakersFile() const;
    void SpkrLoadIni();
    void SpkrLoadEngines();
    void SpeakerApplySettings(int k);
    // Writes one section per speaker. A speaker never replaces another's
    // section: each keeps the section it was read from or the voice chosen
    // for it; a new speaker left on the engine's default voice is saved only
    // when no other speaker has that voice. Returns the list lines of the
    // speakers left out (each also logged).
    QStringList SpkrSaveIni();
    // The speakers file changed (a profile was loaded): the speakers and
    // their engines are read again, at once or, while a talk renders or a
    // speaker test runs, as soon as that is done (pollEngines). Until then
    // the new file is never saved over.
    void reloadSpeakers();
    bool speakersReloadPending() const { return m_reloadPending; }
    // The language name of a language id, from "LangCode.mrw".
    QString languageName(int languageId) const;
    // Gender (1 female, 2 male) and voice name of speaker k's current voice.
    int speakerGender(int k) const;
    QString speakerVoice(int k) const;
    // The speaker list line «NN: first name».
    QString speakerLine(int k) const;

    int SpeakerCount = 0;
    int PanelSpeaker = 0;
    std::vector<std::unique_ptr<SpeechEngine>> Spkr; // 0..SpeakerCount; 0 is the template
    QStringList SpkModeName, SpkFirstName, SpkLastName, SpkLanguage;
    QList<int> SpkGain, SpkLanguageId;
    // Speed and pitch as the file gives them; none where a key is missing
    // or not a number, and the engine's own value stays.
    struct Settings
    {
        std::optional<int> speed;
        std::optional<int> pitch;
    };
    QList<Settings> SpkSettings;
    QStringList SpeakerList; // the panel's lines
    // SpkrLoadEngines has run: before that the engines do not yet hold the
    // speakers' voices, and saving would lose them.
    bool enginesLoaded = false;

    // Grows or shrinks every speaker table to 0..count, creating or
    // dropping engine instances.
    void resizeSpeakers(int count);

    // --- rendering and speaking -------------------------------------------
    void SpeakNextSegment();
    void SpeakGen(int k, const QString& text);
    void EndOfAudio(int k);
    void SpeakTextEndLine();
    void SpeakNow();
    // Lets engines that keep their own time report their ends.
    void pollEngines();
    // The playout's rendering watchdog: the talk is given up, busy engines
    // are reset, and one that stays busy asks for a restart.
    void giveUpRendering();
    // The talk's line left the Cue List before it was spoken: its rendering
    // stops, its audio and text are forgotten, so the next talk is rendered
    // afresh.
    void cancelTalk();
    // A talk's merge still running on the worker is stopped at its next
    // step and its result dropped (the station closing, a talk given up).
    void dropMerge();
    void clearSegments();

    bool SpeakGenerating = false;
    bool SpeakGenerated = false;
    bool Speaking = false;
    int SpeakingNow = 0;
    QDateTime SpeakGenStart;
    QDateTime TimeOutSpkGen;
    int SpeakEndMode = 0; // 0 nothing, 1 speaker test, 2 segment rendering
    bool SpeakSegEnded = false;
    bool SpeechRestartNeeded = false;
    int LastSpokeSpeaker = 0;
    QString LastSpokeVoice;
    QString MergedTalkFile;
    double TalkEndSpan = 0; // seconds of talk before the talk-over
    // The gain that brings the merged talk to the station's target
    // loudness (0 when matching is off or the talk could not be measured).
    double TalkGainDb = 0;
    QDateTime TalkEndTime;  // after SpeakNow: when the next item starts
    QDateTime SpeakStartTime;
    QString spokenText; // what SpeakNow showed in the message box

    // --- speaker test ----------------------------------------------------
    QString testFile() const;
    // Renders "1 2 3" with speaker k; `idle` says the playout allows it.
    void cmdTest_Click(int k, bool idle);
    void SpeakTextEndTest();

private:
    QDateTime never() const;
    void recovered(const StationError& e, const QString& step);
    int pickPosition(const QString& section, int count);
    QString expandReference(const QString& ref, QString& before, QString& after, const QDateTime& t,
                            const QList<int>& refTable, int lowest);
    int chooseSpeaker(QString request);
    QString expandTalk(QString& text);
    void applyPendingReload();
    struct MergeJob;
    void startMerge();
    void finishMerge();
    void pollMerge();

    const StationPaths& m_paths;
    Log& m_log;
    const Constants& m_constants;
    SongLibrary& m_library;
    Programming& m_programming;
    const Clock& m_clock;
    const Language& m_language;
    std::function<void(int)> m_sleepMs;
    std::function<bool(const QString&)> m_fileOpen;
    SpeechEngineFactory m_factory;
    SpeechHooks m_hooks;
    bool m_reloadPending = false;
    std::function<void(std::function<void()>)> m_background;
    std::shared_ptr<MergeJob> m_merge; // the talk's merge while it runs
};
