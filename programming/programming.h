#pragma once

#include "core/inimemo.h"

#include <QDateTime>
#include <QHash>
#include <QString>
#include <QStringList>

#include <functional>
#include <random>
#include <vector>

class Clock;
class Language;
class Log;
class SongLibrary;
class StationPaths;
struct Constants;

// What programming asks of the rest of the station: the mode (playout),
// talk items (speech) and the format label (window). Unset hooks do nothing.
struct ProgrammingHooks
{
    std::function<bool()> autoMode;
    // The Auto/Manual toggle; `forced` when the schedule forces Auto mode on.
    std::function<void(bool forced)> toggleAuto;
    // Applies the force-Auto state (the line-input mute).
    std::function<void(bool forceAuto)> applyForce;
    std::function<void()> refreshModeCaptions;
    // Puts one talk line for a talk-file section on top of the Cue List.
    std::function<void(const QString& talk)> cueTalk;
    // The current format changed: the window refreshes its label and colour.
    std::function<void()> formatChanged;
    std::function<void()> hideFormatChooser;
};

// The kind word of a Cue List line the schedule queued ahead of its minute:
// it stays through mode and format changes, and becomes the "Ad" word (due
// at once) when its minute comes. Its minute is the line's second text.
inline const QString ScheduledKind = QStringLiteral("Scheduled");
// The minute text such a line carries (cue info 2): "yyyy-MM-dd hh:mm", in
// an order that compares as text.
inline QString ScheduledMinute(const QDateTime& t)
{
    return t.toString(QStringLiteral("yyyy-MM-dd hh:mm"));
}

// The next schedule entry that does something, and what it does.
struct ScheduledEvent
{
    QDateTime at; // invalid: none within a day
    QString name; // "Ads", "Ids, Talk: time", "Format Evening"
};

// A talk section as the operator reads it: "talk thatwas" (with the talk
// word "talk") as "Talk: thatwas", the bare word as "Talk" (`caption`: the
// word shown, in the window's language).
QString TalkCaption(const QString& section, const QString& talkWord,
                    const QString& caption = QStringLiteral("Talk"));

struct FormatRgb
{
    int red = 0;
    int green = 0;
    int blue = 0;
    bool operator==(const FormatRgb&) const = default;
};

// Formats, song selection and the schedule: what the station plays next.
class Programming
{
public:
    Programming(const StationPaths& paths, Log& log, const Constants& constants,
                SongLibrary& library, const Clock& clock);

    void setHooks(ProgrammingHooks hooks) { m_hooks = std::move(hooks); }
    // One generator for every random choice, so a seed makes a run repeatable.
    void seed(quint64 s) { m_random.seed(s); }
    // A uniform number in [0, 1) from that generator (also for the playout).
    double randomUnit() { return std::uniform_real_distribution<double>(0.0, 1.0)(m_random); }

    // --- formats ---------------------------------------------------------
    QString formatsFile() const;
    QString CurrentFormat() const { return m_currentFormat; }
    void FormatFinder();
    void FormatSet(const QString& name);
    void FormatEnsure(const QString& name);
    static FormatRgb FormatColor(const QString& name);
    void FormatRewind();
    // The format label: "Current Format:" (translated), a blank, the format.
    QString LangCtrLblFormat(const Language& language) const;
    // The format chooser: every format but "LastItem"; choosing one.
    QStringList FormatChoices() const;
    void cboFrmtChg_Click(const QString& chosen);
    bool ForceAuto() const { return m_forceAuto; }
    void setForceAuto(bool on) { m_forceAuto = on; }

    // --- selection -------------------------------------------------------
    // "file" with `index` the chosen entry, a talk line, or empty.
    QString SelectNextItem(int& index);
    int FormatLine() const { return m_formatLine; }
    // Auto mode was switched off because not even DefaultFormat found a
    // song; cleared when Auto mode is switched on again.
    bool ranDry() const { return m_ranDry; }
    // Every format line may yield again (Auto mode switched on, files back).
    void resetExhaustion();
    // Told of every entry SelectNextItem chooses: how often the no-repeat
    // rules were relaxed for it, and whether a clock set back let an age
    // test pass (the simulator checks the rules on what aired).
    void setPickObserver(std::function<void(int entry, int relaxed, bool clockSetBack)> observer)
    {
        m_pickObserver = std::move(observer);
    }

    // --- schedule --------------------------------------------------------
    QString scheduleFile() const;
    QString insertFile() const;
    void ScheduleCheck(const QDateTime& t, const QString& kind);
    // The first schedule entry after `now` (within a day) that changes the
    // format, inserts or queues a talk on that day.
    ScheduledEvent NextScheduledEvent(const QDateTime& now);
    void CueAdd(int index, bool asAd, const QString& path);
    // Whether a Cue List line of this kind always stays in the Cue List (an
    // ad, or an insert the schedule queued ahead of its minute).
    bool StaysInCue(const QString& kind) const;
    void HardCuePendingSet();
    // The program ends without keeping its Cue List: the inserts and ads it
    // queued and did not air are taken off and their minute marks
    // forgotten, so the next start queues them again for their minute.
    void ForgetQueuedInserts();
    bool AdsPending() const { return m_adsPending; }

    // Rotation positions and cue minutes, kept while their file cannot be written.
    IniMemo& rotations() { return m_rotations; }

private:
    bool isTalk(const QString& text) const;
    bool isSpecialArtist(QStringView artist) const;
    void ensureSchedule();
    void queueInsert(const QString& item, const QString& group, const QDateTime& t);
    void cueLine(int index, const QString& path, const QString& kind, const QString& minute);
    // Each talk of a schedule minute is queued once, however often (and in
    // whichever mode) the minute is offered.
    void cueTalkOnce(const QString& talk, const QString& what, const QDateTime& t);
    void promoteDueInserts(const QDateTime& t);
    void insertOne(const QString& group, const QString& random, const QDateTime& t);
    void insertAll(const QString& group, const QString& random, const QDateTime& t);
    int randomBelow(int n);

    const StationPaths& m_paths;
    Log& m_log;
    const Constants& m_constants;
    SongLibrary& m_library;
    const Clock& m_clock;
    ProgrammingHooks m_hooks;
    std::mt19937_64 m_random;

    QString m_currentFormat;
    bool m_forceAuto = false;
    int m_formatLine = 0;
    std::vector<bool> m_lineExhausted;
    QDateTime m_exhaustedSince; // every line gave nothing while the Cue List held items
    QString m_exhaustedFormat;
    bool m_adsPending = false;
    bool m_ranDry = false;
    QHash<QString, QString> m_talkCued; // schedule entry and talk: the minute it was queued for
    IniMemo m_rotations;
    std::function<void(int, int, bool)> m_pickObserver;
};
