// The playout tick: every 100 ms (1 ms while fading) it reads the players,
// fades, fills the Cue List and starts the next item at its overlap point.

#include "playout/playout.h"

#include "core/clock.h"
#include "core/constants.h"
#include "core/dateserial.h"
#include "core/fileerror.h"
#include "core/log.h"
#include "core/paths.h"
#include "core/textcompare.h"
#include "library/fields.h"
#include "library/songlibrary.h"
#include "media/tracktime.h"
#include "media/wavtools.h"
#include "player/playerlink.h"
#include "playout/lengthmeasurer.h"
#include "programming/cuelist.h"
#include "programming/programming.h"
#include "shell/language.h"
#include "speech/speech.h"

#include <QDir>
#include <QElapsedTimer>

#include <cmath>

QString MinSec(int seconds)
{
    return FormatDuration(seconds);
}

void Playout::TimerPos_Timer()
{
    if (m_fatal)
        return;
    const qint64 started = m_clock.monotonicMs();
    if (m_lastTickEndMs >= 0) {
        // How much later than asked this tick came (a tick held up elsewhere).
        const qint64 late = started - m_lastTickEndMs - m_lastIntervalMs;
        if (late > m_stats.worstLateMs)
            m_stats.worstLateMs = late;
        if (late > 200)
            m_log.LogTiming(QStringLiteral("Tick late by ") + QString::number(late) + QStringLiteral(" ms"));
    }
    try {
        if (firstTickPending) {
            firstTickPending = false;
            firstTick();
        } else if (m_waitingForPlayers) {
            finishStartup();
        } else {
            tick();
        }
    } catch (const std::exception& e) {
        m_log.LogWarning(QString::fromLocal8Bit(e.what()));
        m_log.LogDebug(QStringLiteral("Error in TimerPos"));
        m_log.LogWarning(QStringLiteral("Error in TimerPos"));
        if (m_hooks.restart)
            m_hooks.restart();
    }
    m_lastTickEndMs = m_clock.monotonicMs();
    m_lastIntervalMs = tickIntervalMs;
    const qint64 took = m_lastTickEndMs - started;
    if (took > m_stats.worstBlockMs)
        m_stats.worstBlockMs = took;
    if (took > 200)
        m_log.LogTiming(QStringLiteral("Tick took ") + QString::number(took) + QStringLiteral(" ms"));
}

void Playout::checkEntries()
{
    const double now = DaySerial(m_clock.now());
    for (int i = 1; i <= m_library.count(); ++i) {
        const QString path = m_library.Entries(Field::Path, i);
        if (path.isEmpty()) {
            m_log.LogWarning(QStringLiteral("Empty path in Songlist! Entry ") + QString::number(i));
            continue;
        }
        // Lengths the list lacks are measured from the files' headers away
        // from the tick (the player tells them too, at the first play); no
        // start waits on a player or a slow file.
        const auto duration = ParseNumber(m_library.Entries(Field::Duration, i));
        if (!duration || *duration <= 0 || *duration > MaxTrackSeconds) {
            if (const auto length = m_lengths->lengthOf(path))
                m_library.setEntries(Field::Duration, i, QStringLiteral("%1").arg(std::max(*length, 0), 4, 10, QLatin1Char('0')));
        }
        const auto last = DaySerial(m_library.Entries(Field::LastTime, i));
        if (!last || *last >= now) {
            const double daysAgo = m_constants.MinRand
                                   + m_programming.randomUnit() * (m_constants.MaxRand - m_constants.MinRand);
            m_library.setEntries(Field::LastTime, i, DateTimeText(m_clock.now().addMSecs(qint64(-daysAgo * 86400000))));
        }
        m_library.setEntries(Field::Show, i, m_library.Entries(Field::Visible, i));
    }
}

void Playout::firstTick()
{
    m_log.LogWarning(QStringLiteral("Start Merrowin version ") + m_log.programVersion());
    if (m_hooks.firstTick)
        m_hooks.firstTick();
    m_speech.clearSegments();
    checkEntries();
    if (m_hooks.listMain)
        m_hooks.listMain();
    m_speech.SpkrLoadEngines();
    m_table.Plyr2Class = m_table.WaClass.last();
    AutoMode = false;
    // The players are started, then looked for on the next ticks: the
    // window stays live while they come up.
    if (m_hooks.startPlayers && !m_hooks.startPlayers()) {
        stopFatally(QStringLiteral("mpv MUST be installed for this application to run."));
        return;
    }
    m_waitingForPlayers = true;
    m_playersDeadlineMs = m_clock.monotonicMs() + 15000;
    finishStartup();
}

void Playout::stopFatally(const QString& message)
{
    m_fatal = true;
    m_waitingForPlayers = false;
    if (m_hooks.fatal)
        m_hooks.fatal(message);
}

void Playout::finishStartup()
{
    const int ready = m_hooks.playersReady ? m_hooks.playersReady() : 1;
    if (ready == 0 && m_clock.monotonicMs() < m_playersDeadlineMs)
        return;
    m_waitingForPlayers = false;
    if (ready != 1) {
        stopFatally(QStringLiteral("Could not detect mpv running!"));
        return;
    }
    const QString cueFile = m_paths.cuelistBase() + QStringLiteral(".mrw");
    if (!PathExists(cueFile)) {
        autoStartPending = true;
        autoStartTime = m_clock.now().addSecs(5);
    } else {
        // After a restart: Auto mode at once, with the Cue List as it was.
        AutoMode = true;
        m_library.CueListLoad();
        const QDir folder(m_paths.folder());
        for (const QString& f : folder.entryList({QStringLiteral("cuelist.*")}, QDir::Files))
            QFile::remove(folder.filePath(f));
        m_library.setRestartPending(false);
    }
    adoptPlaying();
    adPlaying = false;
    m_programming.HardCuePendingSet();
    QString welcome = m_language.LangText(QStringLiteral("Welcome to The Merrowin Radio Vize!"));
    if (m_hooks.playersTooOld && m_hooks.playersTooOld())
        welcome += QStringLiteral("\r\n") + m_language.LangText(QStringLiteral("mpv is too old! See logfile for details."));
    if (m_view.showMessage)
        m_view.showMessage(welcome);
    if (m_view.refreshModeCaptions)
        m_view.refreshModeCaptions();
    tickIntervalMs = 100;
    m_lastTick = m_clock.now();
    m_lastMonotonic = m_clock.monotonicMs();
    m_silenceStart = m_clock.now();
    m_quietSince = m_clock.now();
}

void Playout::adoptPlaying()
{
    // A main player that played on through a restart: its item is looked up
    // by its file, so its overlap and fade come as they would have.
    for (int p = 1; p <= 2; ++p) {
        const QString cls = m_table.cls(p);
        if (m_players.WaIsPlaying(cls) != 1)
            continue;
        const QString file = m_players.WaGetFile(cls);
        m_table.NowPlayingFile[p] = file;
        const SearchResult r = m_library.EntrySearch(file, Field::Path, m_library.count());
        int length = r.found ? ParseWholeNumber(m_library.Entries(Field::Duration, r.index)).value_or(0) : 0;
        if (length < 1 || length > MaxTrackSeconds)
            length = std::min(m_players.WaGetLength(cls), MaxTrackSeconds);
        TrackTime[p] = std::max(length, 0);
        talkoverEnd[p] = entryPoint(r.found ? r.index : 0, Field::TalkoverEnd, length);
        overlapEnd[p] = entryPoint(r.found ? r.index : 0, Field::OverlapEnd, length);
        overlapAtMs[p] = entryOverlapAtMs(r.found ? r.index : 0, length);
        m_log.LogWarning(QStringLiteral("Player ") + cls + QStringLiteral(" plays on: ") + file);
    }
}

void Playout::tick()
{
    const QDateTime now = m_clock.now();
    const qint64 monotonic = m_clock.monotonicMs();
    if (m_lastTick.isValid()) {
        // The date and time moved by more than the time that passed: the
        // system clock was set. What the playout waits for moves with it.
        const qint64 jumpMs = m_lastTick.msecsTo(now) - (monotonic - m_lastMonotonic);
        if (now < m_lastTick || jumpMs > 60000) {
            const double seconds = std::abs(jumpMs) / 1000.0;
            m_log.LogWarning((now < m_lastTick ? QStringLiteral("System clock has been set back with at least ")
                                               : QStringLiteral("System clock has been set forward with "))
                             + QString::number(seconds / 86400, 'f', 2) + QStringLiteral(" days, or ")
                             + QString::number(seconds, 'f', 0) + QStringLiteral(" seconds."));
            clockJumped(jumpMs, now);
        }
    }
    m_lastMonotonic = monotonic;
    // A tick brought forward to an overlap point: back to the usual pace
    // (a fade begun meanwhile keeps its own).
    if (m_tickAtPoint) {
        m_tickAtPoint = false;
        if (tickIntervalMs != 1)
            tickIntervalMs = 100;
    }
    applyMeasuredLengths();
    m_previousTick = m_lastTick;
    m_lastTick = now;
    m_speech.pollEngines();
    const bool newMinute = now.time().minute() != m_lastMinute;
    m_lastMinute = now.time().minute();

    m_stageWatch.start();
    stageA(now);
    stageB();
    stageTimed("Segment3 = ");
    stageC();
    watchOutput();
    stageTimed("Segment4 = ");
    stageD();
    stageTimed("Segment5 = ");
    const bool silenced = stageE(now);
    stageTimed("Segment6 = ");
    if (!silenced) {
        stageF(now, newMinute);
        stageTimed("Segment7 = ");
        if (AutoMode)
            stageG(now, newMinute);
        if (AutoMode || m_programming.AdsPending())
            stageH(now);
        stageI(now);
        stageTimed("Segment92 = ");
        stageJ(now);
        stageTimed("Segment93 = ");
    }
    stageK();
}

void Playout::stageTimed(const char* marker)
{
    const double s = m_stageWatch.nsecsElapsed() / 1e9;
    if (s > 10)
        m_log.LogTiming(QLatin1String(marker) + QString::number(s));
    m_stageWatch.restart();
}

void Playout::clockJumped(qint64 ms, const QDateTime& now)
{
    for (QDateTime* t : {&autoStartTime, &m_silenceStart, &m_quietSince, &m_lastRestart[1], &m_lastRestart[2], &m_lastRestart[3],
                         &m_speech.TalkEndTime, &m_speech.SpeakStartTime, &m_speech.SpeakGenStart,
                         &m_speech.TimeOutSpkGen})
        if (t->isValid())
            *t = t->addMSecs(ms);
    // The schedule is looked at again from the present minute on (even when
    // the look-ahead next runs a minute later): a day skipped is not made up
    // for, the minute the clock landed in is.
    m_lookedAheadTo = now.addMSecs(-(now.time().second() * 1000 + now.time().msec()) - 60000);
}

void Playout::stageA(const QDateTime& now)
{
    if (m_view.setClock && now.time().second() != m_previousTick.time().second())
        m_view.setClock(now);
    if (m_view.setDate && now.date() != m_previousTick.date())
        m_view.setDate(now.date());
    if (m_hooks.autoLock)
        m_hooks.autoLock(now);
    if (!autoStartPending)
        return;
    const qint64 left = std::max<qint64>(0, now.secsTo(autoStartTime));
    if (m_view.setAutoLabel)
        m_view.setAutoLabel(m_language.LangText(QStringLiteral("Auto Soon Starting"))
                            + QStringLiteral(" (%1:%2)").arg(left / 60, 2, 10, QLatin1Char('0')).arg(left % 60, 2, 10, QLatin1Char('0')));
    if (now >= autoStartTime) {
        autoStartPending = false;
        AutoMode = false;
        btnAuto_Click();
    }
}

void Playout::checkSecondStart()
{
    if (!m_secondPending)
        return;
    const PendingStart s = *m_secondPending;
    QString reason;
    switch (m_players.WaStartState(m_table.Plyr2Class, &reason)) {
    case PlayerLink::StartState::Loading:
        if (m_clock.monotonicMs() - s.askedMs <= 10000)
            return;
        reason = QStringLiteral("the player did not start it within 10 seconds");
        m_players.WaStop(m_table.Plyr2Class, true);
        break;
    case PlayerLink::StartState::FileFailed:
    case PlayerLink::StartState::PlayerFailed:
    case PlayerLink::StartState::None:
        if (reason.isEmpty())
            reason = QStringLiteral("the player did not take it");
        break;
    case PlayerLink::StartState::Playing:
    case PlayerLink::StartState::Ended:
        m_secondPending.reset();
        return;
    }
    m_secondPending.reset();
    m_log.LogWarning(QStringLiteral("Warning: Couldn't play file ") + s.file + QStringLiteral(" on the second player"));
    m_log.LogWarning(QStringLiteral("The player says: ") + reason.left(300));
    alertNotPlayed(s.file, reason);
}

void Playout::stageD()
{
    checkSecondStart();
    if (!m_view.secondPlayer)
        return; // nothing shows it: no need to ask the player
    m_updatingSlider = true;
    const QString cls = m_table.Plyr2Class;
    const int status = m_players.WaIsPlaying(cls);
    m_status[4] = status;
    if (status == 0 || status == -1) {
        m_secondPosition = m_secondLength = 0;
        m_view.secondPlayer(0, 0, 0, QString());
    } else {
        m_secondPosition = int(std::lround(m_players.WaGetPosition(cls) / 1000.0));
        m_secondLength = m_players.WaGetLength(cls);
        m_view.secondPlayer(status, m_secondPosition, m_secondLength, m_table.NowPlayingFile[4]);
    }
    m_updatingSlider = false;
}

void Playout::stageB()
{
    // Starts asked on earlier ticks: confirmed, refused, or still loading.
    for (int p = 1; p <= 3; ++p)
        checkStart(p);
    int status[4] = {0, 0, 0, 0};
    for (int p = 1; p <= 3; ++p)
        status[p] = m_players.WaIsPlaying(m_table.cls(p));
    watchPlayers(status);
    for (int p = 1; p <= 3; ++p)
        m_status[p] = status[p];
    if (m_hooks.maintainPlayers && m_clock.monotonicMs() - m_lastUpkeepMs >= 5000) {
        m_lastUpkeepMs = m_clock.monotonicMs();
        m_hooks.maintainPlayers();
    }
    playing[3] = status[3] == 1;
    for (int p = 1; p <= 2; ++p) {
        playing[p] = status[p] == 1;
        if (playing[p]) {
            positionMs[p] = m_players.WaGetPosition(m_table.cls(p));
            position[p] = int(std::lround(positionMs[p] / 1000.0));
            if (position[p] < 0)
                playing[p] = false;
        }
    }
}

void Playout::watchPlayers(int* status)
{
    // A player that died or hangs is started again (the hung one ended
    // first), at most every five seconds; what it played is not played
    // again. Its return is logged when it answers.
    const QDateTime now = m_clock.now();
    for (int p = 1; p <= 3; ++p) {
        const QString cls = m_table.cls(p);
        if (status[p] != -1) {
            if (m_restarting[p]) {
                m_log.LogWarning(QStringLiteral("Player ") + cls + QStringLiteral(" restarted"));
                m_restarting[p] = false;
            }
            continue;
        }
        if (!m_hooks.restartPlayer)
            continue;
        const int wait = m_restarting[p] ? 10 : 5;
        if (m_lastRestart[p].isValid() && m_lastRestart[p].secsTo(now) < wait)
            continue;
        if (m_restarting[p])
            m_log.LogWarning(QStringLiteral("Player ") + cls + QStringLiteral(" could not be restarted"));
        m_lastRestart[p] = now;
        m_restarting[p] = m_hooks.restartPlayer(p);
        if (!m_restarting[p]) {
            m_log.LogWarning(QStringLiteral("Player ") + cls + QStringLiteral(" could not be restarted"));
            continue;
        }
        status[p] = m_players.WaIsPlaying(cls);
        if (status[p] != -1) {
            m_log.LogWarning(QStringLiteral("Player ") + cls + QStringLiteral(" restarted"));
            m_restarting[p] = false;
        }
    }
}

void Playout::stageC()
{
    for (int p = 1; p <= 2; ++p) {
        if (playing[p]) {
            if (fading[p])
                FadeStep(p);
            if (!wasPlaying[p])
                m_savedThisItem[p] = false;
            wasPlaying[p] = true;
            if (position[p] != m_lastPosition[p] && TrackTime[p] < 1) {
                TrackTime[p] = m_players.WaGetLength(m_table.cls(p));
                if (m_view.resetProgress)
                    m_view.resetProgress(TrackTime[p]);
            }
            remaining[p] = std::max(0, TrackTime[p] - position[p]);
            // The song list is saved once in the middle of each item.
            if (position[p] > 30 && !m_speech.Speaking && !m_savedThisItem[p]
                && (position[p] == remaining[p] || position[p] == remaining[p] - 1)) {
                m_library.SonglistSave();
                m_savedThisItem[p] = true;
            }
        } else {
            position[p] = 0;
            remaining[p] = 0;
            if (wasPlaying[p]) {
                fading[p] = false;
                if (!fading[1] && !fading[2])
                    tickIntervalMs = 100;
                wasPlaying[p] = false;
            }
        }
        m_lastPosition[p] = position[p];
    }
    // The bar and the countdown follow the item that started last.
    const int last = playing[1] && playing[2] ? (position[1] <= position[2] ? 1 : 2) : (playing[1] ? 1 : (playing[2] ? 2 : 0));
    // The countdown follows the music, not a talk spoken over its end.
    const int music = last && playing[3 - last] && m_table.NowPlayingFile[last] == speechFile() ? 3 - last : last;
    if (m_view.progress) {
        const int p = last;
        if (p)
            m_view.progress(remaining[p], TrackTime[p],
                            MinSec(position[p]) + QStringLiteral(" / ") + MinSec(TrackTime[p]) + QStringLiteral(" / ")
                                + MinSec(remaining[p]));
        else
            m_view.progress(0, 0, QString());
    }
    if (m_view.timeLeft)
        m_view.timeLeft(music ? remaining[music] : -1,
                        music && remaining[music] <= std::max(WarnSeconds, talkoverEnd[music]));
    if (!playing[1] && !playing[2]) {
        if (adPlaying) {
            adPlaying = false;
            if (m_view.refreshModeCaptions)
                m_view.refreshModeCaptions();
        }
        nowPlayingMessage.clear();
        if (!m_speech.Speaking && m_view.showMessage)
            m_view.showMessage(QString());
    }
}

bool Playout::stageE(const QDateTime& now)
{
    const bool sound = playing[1] || playing[2] || playing[3];
    // The operator sees silence plainly, in either mode.
    if (sound) {
        if (m_quietShown && m_view.silence)
            m_view.silence(0);
        m_quietShown = false;
        m_quietSince = now;
    } else if (m_quietSince.isValid() && m_quietSince.secsTo(now) >= 3 && m_view.silence) {
        m_view.silence(int(std::min<qint64>(m_quietSince.secsTo(now), 359999)));
        m_quietShown = true;
    }
    if (sound || !AutoMode) {
        m_silenceStart = now;
        m_lastSilenceWarning = 0;
        return false;
    }
    const qint64 silence = m_silenceStart.secsTo(now);
    if (silence >= m_lastSilenceWarning + 2) {
        m_log.LogWarning(QString::number(silence) + QStringLiteral(" seconds of silence in Auto mode!"));
        m_lastSilenceWarning = silence;
    }
    // A talk that does not sound (its audio failed) does not hold the next
    // item back.
    if (silence >= 5 && m_speech.Speaking && !startPending() && now < m_speech.TalkEndTime) {
        m_log.LogWarning(QStringLiteral("Nothing on air during the talk: the next item starts"));
        m_speech.TalkEndTime = now;
    }
    if (silence > 30) {
        m_log.LogWarning(QStringLiteral("Preparing to toggle Auto..."));
        forcedToggle = true;
        return true;
    }
    return false;
}

void Playout::stageF(const QDateTime& now, bool newMinute)
{
    if (AutoMode && m_library.count() < m_constants.AutoCueSongs + 3) {
        m_log.LogWarning(QStringLiteral("Too few songs in list, turn off Auto"));
        btnAuto_Click();
        return;
    }
    if (!AutoMode && newMinute) {
        m_programming.ScheduleCheck(now, QStringLiteral("format"));
        m_programming.ScheduleCheck(now, QString());
        // Inserts queued ahead in Auto mode come due at their minute here too.
        m_programming.ScheduleCheck(now, QStringLiteral("hardcue"));
        // Inserts queued just now in Manual mode are ads: they become pending.
        m_programming.HardCuePendingSet();
        // Auto mode ended because no song could be found: once a minute it
        // is tried again, so the station comes back when the files do.
        if (!AutoMode && m_programming.ranDry()) {
            m_log.LogWarning(QStringLiteral("Trying Auto mode again"));
            btnAuto_Click();
        }
    }
}

int Playout::expectedLength(const ItemList& cue, int row) const
{
    const int n = cue.number(row);
    if (n > 0) {
        const auto d = ParseNumber(m_library.Entries(Field::Duration, n));
        if (!d)
            return 0;
        if (*d >= 1)
            return int(std::min(*d, double(MaxTrackSeconds)));
        const QString artist = m_library.Entries(Field::Artist, n);
        return SameText(artist, m_constants.Ad) || SameText(artist, m_constants.Jingle) ? 30 : 200;
    }
    if (isTalkLine(cue, row))
        return 15;
    // A file outside the list: its length once measured, meanwhile a guess.
    return std::max(0, m_lengths->lengthOf(cue.text(row)).value_or(30));
}

void Playout::applyMeasuredLengths()
{
    for (const LengthMeasurer::Measured& m : m_lengths->takeMeasured()) {
        for (const QString& w : m.warnings)
            m_log.LogWarning(w);
        const SearchResult r = m_library.EntrySearch(m.path, Field::Path, m_library.count());
        if (!r.found || m.seconds < 0)
            continue;
        const auto duration = ParseNumber(m_library.Entries(Field::Duration, r.index));
        if (!duration || *duration <= 0 || *duration > MaxTrackSeconds)
            m_library.setEntries(Field::Duration, r.index, QStringLiteral("%1").arg(m.seconds, 4, 10, QLatin1Char('0')));
    }
}

void Playout::stageG(const QDateTime& now, bool newMinute)
{
    if (newMinute)
        m_programming.ScheduleCheck(now, QStringLiteral("hardcue"));
    stageTimed("Segment81 = ");
    ItemList& cue = m_library.cueList();
    if (cue.count() >= m_constants.AutoCueSongs || fading[1] || fading[2] || playing[3] || m_speech.Speaking
        || m_speech.SpeakGenerating)
        return;
    // When the cued items will have played; the schedule is looked at no
    // further ahead than the next hour, however long they last.
    QDateTime cueEnd = now.addSecs(remaining[1] + remaining[2]);
    int topLength = 0;
    for (int row = 0; row < cue.count(); ++row) {
        const int l = expectedLength(cue, row);
        if (row == 0)
            topLength = l;
        cueEnd = cueEnd.addSecs(l);
    }
    cueEnd = std::min(cueEnd, now.addSecs(3600));
    // Offer every minute up to then to the schedule, once.
    // (Derived from `now`, so it keeps the clock's offset from UTC.)
    // Minutes passed while the look-ahead waited (a full Cue List, a fade)
    // are offered late rather than never, up to five of them.
    const QDateTime present = now.addMSecs(-(now.time().second() * 1000 + now.time().msec()));
    QDateTime minute = present;
    if (m_lookedAheadTo.isValid())
        minute = std::max(m_lookedAheadTo.addSecs(60), present.addSecs(-300));
    for (; minute <= cueEnd; minute = minute.addSecs(60)) {
        m_programming.ScheduleCheck(minute, QStringLiteral("format"));
        m_programming.ScheduleCheck(minute, QString());
        m_lookedAheadTo = minute;
    }
    stageTimed("Segment821 = ");
    const bool talkAtBottom = cue.count() > 0 && isTalkLine(cue, cue.count() - 1);
    int lead = talkAtBottom ? m_constants.BuildTime + m_constants.OverlapTime + 10 : 15;
    const bool pick = (cue.count() == 0 && !playing[1] && !playing[2] && !startPending())
                      || (position[1] >= 12 && remaining[1] > lead) || (position[2] >= 12 && remaining[2] > lead);
    if (pick) {
        int entry = 0;
        const QString kind = m_programming.SelectNextItem(entry);
        if (kind == QLatin1String("file")) {
            m_programming.CueAdd(entry, false, QString());
        } else if (!kind.isEmpty() && kind.startsWith(m_constants.Talk, Qt::CaseInsensitive)
                   && m_speech.SpeakerCount > 0) {
            // A talk line only where it has time to be rendered.
            lead = m_constants.BuildTime + m_constants.OverlapTime + 10;
            const bool fits = cue.count() == 0 ? (remaining[1] > lead || remaining[2] > lead) : topLength > lead;
            if (fits)
                m_speech.CueTalk(kind);
        }
    }
    stageTimed("Segment82 = ");
}

void Playout::playCueLine(int row)
{
    const ItemList& cue = m_library.cueList();
    int index = cue.number(row);
    QString path = index > 0 ? QString() : cue.text(row);
    if (index == 0 && path.isEmpty())
        return;
    PlayFile(index, path);
}

void Playout::stageH(const QDateTime& now)
{
    ItemList& cue = m_library.cueList();
    const int bottom = cue.count() - 1;
    const bool talkAtBottom = bottom >= 0 && isTalkLine(cue, bottom);
    // A rendered talk whose line has left the Cue List (a mode switch, the
    // silence toggle) is forgotten, so the next talk is rendered afresh.
    if (m_talkSerial != 0 && !m_speech.Speaking && (!talkAtBottom || cue.item(bottom).serial != m_talkSerial)) {
        m_speech.cancelTalk();
        m_talkSerial = 0;
    }
    stageTimed("segment911 = ");
    if (bottom < 0 || startPending())
        return;
    if (talkAtBottom) {
        talkAtTheBottom(bottom);
        return;
    }
    bool due;
    if (m_speech.Speaking) {
        due = now > m_speech.TalkEndTime;
        if (due) {
            m_speech.TalkEndTime = now.addDays(1000);
            m_speech.SpeakGenerated = false;
            m_speech.SpeakGenerating = false;
        }
    } else {
        // An item followed at its measured segue point is due to the
        // millisecond; others by whole seconds left.
        auto reached = [&](int p) {
            if (overlapAtMs[p] >= 0 && remaining[p] > 0)
                return positionMs[p] >= overlapAtMs[p];
            return remaining[p] <= overlapEnd[p];
        };
        due = reached(1) && reached(2);
        // The next tick falls on an overlap point coming sooner than the
        // usual tick would, so the next item starts on it.
        for (int p = 1; p <= 2 && !due; ++p) {
            const qint64 toGo = overlapAtMs[p] - positionMs[p];
            if (tickIntervalMs == 100 && overlapAtMs[p] >= 0 && remaining[p] > 0 && toGo > 0 && toGo < 100
                && reached(3 - p)) {
                tickIntervalMs = int(toGo);
                m_tickAtPoint = true;
            }
        }
    }
    stageTimed("segment914 = ");
    if (!due)
        return;
    if (AutoMode && !m_programming.AdsPending()) {
        // An insert queued ahead that reaches the bottom far before its
        // minute (the items before it were shorter than their lines said)
        // lets the line above it play first; with nothing above, it plays.
        const QString soon = ScheduledMinute(now.addSecs(300));
        int row = bottom;
        while (row > 0 && cue.cueInfo(1, row) == ScheduledKind && soon < cue.cueInfo(2, row)
               && !isTalkLine(cue, row - 1))
            --row;
        playCueLine(row);
        stageTimed("segment9151 = ");
        return;
    }
    for (int row = bottom; row >= 0; --row) {
        if (SameText(cue.cueInfo(1, row), m_constants.Ad)) {
            playCueLine(row);
            m_programming.HardCuePendingSet();
            break;
        }
    }
    stageTimed("segment9152 = ");
}

void Playout::talkAtTheBottom(int bottom)
{
    ItemList& cue = m_library.cueList();
    // Without speakers a talk line cannot be spoken: it is dropped.
    if (m_speech.SpeakerCount < 1) {
        cue.removeAt(bottom);
        return;
    }
    const quint64 serial = cue.item(bottom).serial;
    const int build = m_constants.BuildTime;
    if (m_talkSerial != serial && remaining[1] <= talkoverEnd[1] + build && remaining[2] <= talkoverEnd[2] + build
        && !m_speech.SpeakGenerated && !m_speech.SpeakGenerating) {
        // A template that cannot be expanded, or that says nothing, is
        // dropped (the warning names it).
        if (!m_speech.TalkBuild(cue.cueInfo(2, bottom)) || (!m_speech.SpeakGenerating && !m_speech.SpeakGenerated)) {
            cue.removeAt(bottom);
            return;
        }
        m_talkSerial = serial;
    }
    stageTimed("segment912 = ");
    if (m_talkSerial != serial || remaining[1] > talkoverEnd[1] || remaining[2] > talkoverEnd[2])
        return;
    // Spoken once its rendering is done; a rendering given up costs the talk.
    if (m_speech.SpeakGenerated) {
        speakTalk();
    } else if (!m_speech.SpeakGenerating) {
        m_log.LogWarning(QStringLiteral("Talk not spoken: its rendering did not finish"));
        cue.removeAt(bottom);
        m_talkSerial = 0;
    }
    stageTimed("segment913 = ");
}

// The talk starts over the end of the music, which fades out under it.
void Playout::speakTalk()
{
    const int music = playing[1] ? 1 : (playing[2] ? 2 : 0);
    if (music)
        fadeStart[music] = m_clock.timer();
    m_speech.SpeakNow();
    if (m_view.spoken && !m_speech.spokenText.isEmpty())
        m_view.spoken(m_speech.spokenText.trimmed());
    if (music) {
        const ItemList& hist = m_library.histList();
        const auto fade = hist.count() > 0 ? ParseNumber(m_library.Entries(Field::Fadeout, hist.number(0)))
                                           : std::nullopt;
        currentFadeTime = fade ? float(std::clamp(*fade, 0.0, double(MaxTrackSeconds))) : m_constants.FadeTime;
        // The next item starts when the talk ends. Music that would still
        // sound then fades out within the talk, not cut at full or half
        // level when that item takes its player.
        const QString cls = m_table.cls(music);
        const double musicLeft = m_players.WaGetLength(cls) - m_players.WaGetPosition(cls) / 1000.0;
        double talkLeft = m_clock.now().msecsTo(m_speech.TalkEndTime) / 1000.0;
        if (talkLeft >= 0 && musicLeft > talkLeft + 0.2 && m_players.WaIsPlaying(cls) == 1) {
            // A next item due at once (a talk no longer than its talk-over
            // time) waits for a short fade: half a second, within the talk.
            double spoken = 0;
            for (qsizetype i = 1; i < m_speech.TalkTime.size(); ++i)
                spoken += std::max(0.0, m_speech.TalkTime.at(i));
            const double shortest = std::min(0.5, spoken - 0.05);
            if (talkLeft < shortest) {
                m_speech.TalkEndTime = m_clock.now().addMSecs(qint64(shortest * 1000));
                talkLeft = shortest;
            }
            currentFadeTime = std::min(currentFadeTime, talkLeft);
            fading[music] = true;
            fadeFirstStep[music] = false;
            fadeLength[music] = currentFadeTime;
            tickIntervalMs = 1;
            if (m_view.enablePlayButtons)
                m_view.enablePlayButtons(false);
        } else {
            StartFade(music);
        }
    }
    ItemList& cue = m_library.cueList();
    if (cue.count() > 0 && isTalkLine(cue, cue.count() - 1))
        cue.removeAt(cue.count() - 1);
    m_talkSerial = 0;
}

void Playout::stageI(const QDateTime& now)
{
    if (!m_speech.Speaking)
        return;
    // The segment being spoken: the first n whose predecessors have played.
    const int n = m_speech.segmentCount();
    const double elapsed = m_speech.SpeakStartTime.msecsTo(now) / 1000.0;
    int current = 0;
    double sum = 0;
    for (int i = 1; i <= n; ++i) {
        if (elapsed >= sum)
            current = i;
        sum += std::max(0.0, m_speech.TalkTime.value(i));
    }
    if (elapsed >= sum)
        current = n + 1;
    if (current != m_speech.SpeakingNow) {
        m_speech.SpeakingNow = current;
        if (current <= n) {
            const int from = m_selectionEnd > 0 ? m_selectionEnd + 1 : 0;
            const QString& segment = m_speech.SegText.value(current);
            const qsizetype at = m_speech.spokenText.indexOf(segment, from);
            if (at >= 0 && !segment.isEmpty()) {
                m_selectionEnd = int(at + segment.size());
                if (m_view.selectMessage)
                    m_view.selectMessage(int(at), int(segment.size()));
            } else if (m_view.selectMessage) {
                m_view.selectMessage(from, 0);
            }
        } else {
            m_speech.Speaking = false;
        }
    }
    if (m_speech.Speaking && m_speech.SpeakStartTime.secsTo(now) > 60) {
        m_log.LogWarning(QStringLiteral("One Minute since start talk and no end."));
        m_log.LogWarning(QStringLiteral("SpeakingNow=%1 Speaking=%2 SpeakGenerated=%3 SpeakGenerating=%4")
                             .arg(m_speech.SpeakingNow)
                             .arg(m_speech.Speaking)
                             .arg(m_speech.SpeakGenerated)
                             .arg(m_speech.SpeakGenerating));
        m_speech.Speaking = false;
    }
    if (!m_speech.Speaking) {
        // The talk has ended: back to the now-playing message.
        m_speech.SpeakingNow = 0;
        m_speech.SpeakGenerated = false;
        m_speech.SpeakGenerating = false;
        m_selectionEnd = 0;
        if (m_view.showMessage)
            m_view.showMessage(nowPlayingMessage);
    }
}

void Playout::stageJ(const QDateTime& now)
{
    if (m_speech.SpeakGenerating) {
        bool late = false;
        if (m_speech.TimeOutSpkGen.secsTo(now) > 30) {
            m_log.LogWarning(QStringLiteral("Warning: More than 30 seconds passed since TimeOutSpkGen was set to ")
                             + DateTimeText(m_speech.TimeOutSpkGen));
            late = true;
        }
        if (m_speech.SpeakGenStart.secsTo(now) > m_constants.BuildTime) {
            m_log.LogWarning(QStringLiteral("Warning: Generating more than BuildTime since ")
                             + QString::number(DaySerial(m_speech.SpeakGenStart), 'f', 10));
            late = true;
        }
        if (late) {
            m_speech.giveUpRendering();
            m_speech.SpeakSegEnded = false;
            m_speech.SpeakEndMode = 0;
        } else if (m_speech.SpeakSegEnded) {
            m_speech.SpeakTextEndLine();
        }
    }
    if (!m_speech.SpeechRestartNeeded)
        return;
    if (!AutoMode) {
        m_speech.SpeechRestartNeeded = false;
        return;
    }
    // A safe moment: well inside a long song, with no talk next.
    const ItemList& cue = m_library.cueList();
    const bool talkNext = cue.count() > 0 && isTalkLine(cue, cue.count() - 1);
    const bool longSong = (position[1] >= 11 && remaining[1] > 120) || (position[2] >= 11 && remaining[2] > 120);
    if (longSong && !talkNext)
        m_library.setRestartPending(true);
}

void Playout::stageK()
{
    if (m_library.restartPending()) {
        const bool go = !m_hooks.restartDialog || m_hooks.restartDialog();
        const bool restart = go && m_library.restartPending();
        m_library.setRestartPending(false);
        m_speech.SpeechRestartNeeded = false;
        if (restart) {
            m_log.LogWarning(QStringLiteral("Trying to restart now."));
            if (m_hooks.restart)
                m_hooks.restart();
        } else {
            m_log.LogWarning(QStringLiteral("Restart cancelled by user."));
        }
        m_silenceStart = m_lastTick;
        m_lastSilenceWarning = 0;
    }
    if (!forcedToggle)
        return;
    m_log.LogWarning(QStringLiteral("Force Auto Toggle"));
    btnAuto_Click();
    if (AutoMode)
        forcedToggle = false;
}
