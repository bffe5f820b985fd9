// Auto and Manual mode, the operator's playout buttons and the second player.

#include "playout/playout.h"

#include "core/clock.h"
#include "core/constants.h"
#include "core/log.h"
#include "core/paths.h"
#include "core/textcompare.h"
#include "library/songlibrary.h"
#include "shell/language.h"
#include "media/tracktime.h"
#include "player/playerlink.h"
#include "programming/cuelist.h"
#include "programming/programming.h"
#include "speech/speech.h"

#include <QFileInfo>

// The order of the checks decides what shows: Auto wins over everything, then the start-up
// countdown, pending ads, an ad on air, and plain Manual last.
ModeCaptions Playout::modeCaptions() const
{
    ModeCaptions c;
    if (AutoMode) {
        c = {QStringLiteral("Change to Manual"), QStringLiteral("Auto Mode"), 0xFF0000, false, false, true};
    } else if (autoStartPending) {
        c = {QStringLiteral("Change to Manual"), QString(), -1, true, true};
    } else if (m_programming.AdsPending()) {
        c = {QStringLiteral("Change to Auto"), QStringLiteral("Ads Pending"), 0xFF7F00, true};
    } else if (adPlaying) {
        c = {QStringLiteral("Change to Auto"), QStringLiteral("Soon Manual Mode"), 0xFFFF00, true, false};
    } else {
        c = {QStringLiteral("Change to Auto"), QStringLiteral("Manual Mode"), 0x00FF00, true};
    }
    return c;
}

void Playout::btnAuto_Click(bool forced)
{
    // Pressed during the start-up countdown: the countdown ends, Manual stays.
    if (autoStartPending) {
        autoStartPending = false;
        AutoMode = true;
    }
    AutoMode = !AutoMode;
    m_programming.HardCuePendingSet();
    if (!AutoMode)
        m_programming.FormatRewind();
    else
        m_programming.resetExhaustion(); // every format line may yield again
    // Trim the Cue List from the bottom up: advertisements (queued by the
    // schedule or cued by hand) and the inserts the schedule queued always
    // stay; Auto mode keeps the MaxManSave top lines, Manual mode none.
    ItemList& cue = m_library.cueList();
    const int keep = AutoMode ? std::max<int>(0, m_constants.MaxManSave) : 0;
    // An ad line needs a number inside the Main List and an artist equal to the Ad constant,
    // ignoring case; disk-file lines (number 0) and an empty Ad constant never match.
    auto isAd = [&](int row) {
        const int entry = cue.number(row);
        return !m_constants.Ad.isEmpty() && entry >= 1 && entry <= m_library.count()
               && m_library.Entries(Field::Artist, entry).compare(m_constants.Ad, Qt::CaseInsensitive) == 0;
    };
    // Bottom-up so that removing a row leaves the rows still to visit at their indexes; with 5
    // rows and keep 3, only rows 4 and 3 are looked at.
    for (int row = cue.count() - 1; row >= keep; --row) {
        if (row >= cue.count() || m_programming.StaysInCue(cue.cueInfo(1, row)) || isAd(row))
            continue;
        m_log.LogWrite(QStringLiteral("Removed from the Cue List at the mode change: ") + cue.text(row),
                       QStringLiteral("log"));
        cue.removeAt(row); // this line only: the entry's ad lines stay
    }
    if (AutoMode && !forced)
        m_programming.FormatFinder();
    const ModeCaptions c = modeCaptions();
    // During the countdown the label is empty, so the button's text is logged instead.
    m_log.LogWrite(c.lblAuto.isEmpty() ? c.btnAuto : c.lblAuto, QStringLiteral("log"));
    if (m_view.refreshModeCaptions)
        m_view.refreshModeCaptions();
}

void Playout::btnCue_Click(const QList<int>& entries)
{
    if (AutoMode)
        return;
    for (int e : entries) {
        const QString path = m_library.Entries(Field::Path, e);
        // Numbers outside the Main List skip this check and go to CueAdd as they are.
        if (e >= 1 && e <= m_library.count() && !ReadableRegularFile(path)) {
            // A pipe, folder or device is never cued: say so, and mark what
            // is there so that the Main List shows it.
            const QFileInfo info(path);
            const QString why = info.exists() ? QStringLiteral("not a readable file") : QStringLiteral("no such file");
            // Only a path that exists is marked bad; a missing one is only reported.
            if (info.exists())
                m_library.badFiles().mark(path, why, m_log);
            m_log.LogWarning(QStringLiteral("Not cued: ") + path + QStringLiteral(" (") + why + QLatin1Char(')'));
            if (m_view.alert)
                m_view.alert(m_language.LangText(QStringLiteral("Could not cue")) + QStringLiteral(": ") + path
                             + QStringLiteral(" (") + why + QLatin1Char(')'));
            continue;
        }
        m_programming.CueAdd(e, false, QString());
    }
}

void Playout::btnClear_Click(const QSet<int>& rows)
{
    if (AutoMode)
        return;
    ItemList& cue = m_library.cueList();
    // Rows are indexes from before any removal; going bottom-up keeps them valid, and lines that
    // StaysInCue holds are kept even when selected.
    for (int row = cue.count() - 1; row >= 0; --row) {
        if (!rows.contains(row) || row >= cue.count() || m_programming.StaysInCue(cue.cueInfo(1, row)))
            continue;
        cue.removeAt(row); // this line only: the entry's ad lines stay
    }
}

void Playout::btnPlay_Click(const QSet<int>& rows)
{
    // Exactly one selected row is needed, and nothing starts while an ad plays.
    if (AutoMode || adPlaying || rows.size() != 1)
        return;
    const ItemList& cue = m_library.cueList();
    const int row = *rows.begin();
    if (row < 0 || row >= cue.count())
        return;
    int index = cue.number(row);
    // A line numbered above 0 plays its Main List entry (PlayFile reads an empty path as such);
    // otherwise the line's text is the disk file's path.
    QString path = index > 0 ? QString() : cue.text(row);
    PlayFile(index, path);
}

void Playout::btnFade_Click()
{
    if (AutoMode || adPlaying)
        return;
    for (int p = 1; p <= 2; ++p)
        if (m_players.WaIsPlaying(m_table.cls(p)) == 1) {
            // The fade uses the FadeTime setting, not an entry's own fade-out, and counts from
            // this moment.
            fadeStart[p] = m_clock.timer();
            currentFadeTime = m_constants.FadeTime;
            StartFade(p);
        }
}

void Playout::btnCut_Click()
{
    if (AutoMode || adPlaying)
        return;
    for (int p = 1; p <= 2; ++p)
        if (m_players.WaIsPlaying(m_table.cls(p)) == 1)
            m_players.WaStop(m_table.cls(p), true);
}

bool Playout::btnNext_Click()
{
    return skipToNext(QStringLiteral("Next: "));
}

bool Playout::skipToNext(const QString& logPrefix, bool* started)
{
    // Cleared first so that each early return reports that nothing started.
    if (started)
        *started = false;
    // Nothing is skipped in Manual or while a start still waits for its player's confirmation.
    if (!AutoMode || startPending())
        return false;
    ItemList& cue = m_library.cueList();
    int bottom = cue.count() - 1;
    if (bottom >= 0 && isTalkLine(cue, bottom)) {
        // The talk is spoken only when it is rendered for this very line (same serial) and no talk
        // is being spoken.
        if (!m_speech.Speaking && m_speech.SpeakGenerated && cue.item(bottom).serial == m_talkSerial) {
            m_log.LogWrite(logPrefix + cueLineCaption(cue, bottom), QStringLiteral("log"));
            speakTalk();
            if (started)
                *started = true;
            return true;
        }
        // Not ready to be spoken: passed over, so the next item starts now.
        m_log.LogWrite(logPrefix + QStringLiteral("passed over ") + cueLineCaption(cue, bottom), QStringLiteral("log"));
        cue.removeAt(bottom);
        --bottom;
    }
    if (bottom < 0)
        return false;
    if (m_speech.Speaking) {
        // The talk goes on over the next item, which would have waited for
        // its end: that wait is over.
        m_speech.TalkEndTime = m_clock.now().addDays(1000);
        m_speech.SpeakGenerated = false;
        m_speech.SpeakGenerating = false;
    }
    m_log.LogWrite(logPrefix + cue.text(bottom), QStringLiteral("log"));
    // A start confirmed inside playCueLine moves the counter, so a player that answered at once
    // still counts as started.
    const quint64 confirmed = m_startsConfirmed;
    playCueLine(bottom); // the item on air fades once the next one plays
    if (started)
        *started = startPending() || m_startsConfirmed != confirmed;
    return true;
}

void Playout::removeCueLines(const QSet<int>& rows)
{
    ItemList& cue = m_library.cueList();
    for (int row = cue.count() - 1; row >= 0; --row) {
        // Unlike btnClear_Click this works in Auto too and logs each line it removes.
        if (!rows.contains(row) || m_programming.StaysInCue(cue.cueInfo(1, row)))
            continue;
        m_log.LogWrite(QStringLiteral("Removed from the Cue List: ") + cue.text(row), QStringLiteral("log"));
        cue.removeAt(row);
    }
}

void Playout::moveCueLine(int from, int to)
{
    m_library.cueList().move(from, to);
}

void Playout::applyForce(bool forceAuto)
{
    // Line-in is muted or unmuted only when MuteOnForce is set and a hook is present.
    if (m_constants.MuteOnForce && m_hooks.lineInMute)
        m_hooks.lineInMute(forceAuto);
    if (m_view.refreshModeCaptions)
        m_view.refreshModeCaptions();
}

void Playout::mnuForceAuto_Click()
{
    const bool force = !m_programming.ForceAuto();
    // btnAuto_Click toggles, so it is called only when forcing on from Manual; turning the force
    // off leaves the mode as it is.
    if (force && !AutoMode)
        btnAuto_Click();
    // Set after the switch: switching to Auto looks back through the schedule,
    // which would otherwise put the schedule's force flag over the operator's.
    m_programming.setForceAuto(force);
    applyForce(force);
}

void Playout::cmd2ndPlyr_Click(int button, int entry)
{
    const QString cls = m_table.Plyr2Class;
    const int status = m_players.WaIsPlaying(cls);
    if (button == 1 || button == 2) {
        // Button 1 pauses and button 2 stops, and only when the second player reports a status
        // other than 0.
        if (status != 0)
            button == 1 ? m_players.WaPause(cls, true) : m_players.WaStop(cls, true);
        return;
    }
    if (status != 0)
        m_players.WaStop(cls, true);
    if (entry < 1 || entry > m_library.count())
        return;
    const QString path = m_library.Entries(Field::Path, entry);
    // A file on a drive that a player is busy with is not started here, whereas PlayFile stops
    // that player instead.
    if (QFileInfo::exists(path) && m_query && CdDriveBusyBy(path, *m_query) != 0)
        return;
    PlaySecond(path); // a missing or unreadable file is told there
}

void Playout::PlaySecond(const QString& path)
{
    const QString cls = m_table.Plyr2Class;
    if (!ReadableRegularFile(path)) {
        // A pipe, a folder or a device is never handed to a player.
        m_secondPending.reset();
        alertNotPlayed(path, QStringLiteral("not a readable file"));
        m_log.LogWarning(QStringLiteral("Warning: Couldn't play file ") + path + QStringLiteral(": not a readable file"));
        return;
    }
    PendingStart pending;
    // Slot 4 is the second player's, in NowPlayingFile and in the states below.
    pending.player = 4;
    pending.file = path;
    pending.askedMs = m_clock.monotonicMs();
    m_secondPending = pending;
    m_players.WaClearList(cls);
    m_players.WaAddFile(path, cls);
    m_players.WaPlay(cls, true);
    m_table.NowPlayingFile[4] = path;
}

void Playout::PlayDiskFile(const QString& path)
{
    // Copies, since PlayFile takes both by reference and may change the index when the file is
    // found in the Main List.
    int index = 0;
    QString file = path;
    PlayFile(index, file);
}

void Playout::hsPlyr2_Change(int seconds)
{
    // m_updatingSlider keeps a slider moved by the code from making the player jump; seconds
    // become milliseconds.
    if (!m_updatingSlider)
        m_players.WaJumpTo(seconds * 1000, m_table.Plyr2Class);
}

QList<Playout::PlayerState> Playout::playerStates() const
{
    QList<PlayerState> states;
    for (int p = 1; p <= 4; ++p) {
        PlayerState s;
        s.cls = p == 4 ? m_table.Plyr2Class : m_table.cls(p);
        s.status = m_status[p];
        // Statuses 0 and -1 show no file.
        s.file = s.status == 0 || s.status == -1 ? QString() : m_table.NowPlayingFile[p];
        // Position and length come from the main players' tables only while they play, and from
        // the second player's fields for slot 4; slot 3 has neither.
        if (p <= 2 && playing[p]) {
            s.position = position[p];
            s.length = TrackTime[p];
        } else if (p == 4) {
            s.position = m_secondPosition;
            s.length = m_secondLength;
        }
        // Slot 4 has no volume entry in the table and always reports 255.
        s.volume = p <= 3 ? m_table.PlayerVolume[p] : 255;
        states << s;
    }
    return states;
}

bool Playout::restartPlayer(int player)
{
    // Only players 1 to 3 can be restarted, and only through the hook.
    if (player < 1 || player > 3 || !m_hooks.restartPlayer)
        return false;
    m_log.LogWarning(QStringLiteral("Player ") + m_table.cls(player) + QStringLiteral(" restarted by the operator"));
    m_lastRestart[player] = m_clock.now();
    // Remembers whether the hook reported a restart, and returns the same.
    m_restarting[player] = m_hooks.restartPlayer(player);
    return m_restarting[player];
}

void Playout::showNowPlayingCaption()
{
    nowPlayingMessage = m_language.LangText(QStringLiteral("Now Playing:")) + QStringLiteral("\r\n") + m_nowPlayingTitle;
    if (m_view.setCaption)
        m_view.setCaption(m_language.LangText(QStringLiteral("The Merrowin Radio Vize")) + QStringLiteral(" [")
                          + m_nowPlayingTitle + QLatin1Char(']'));
}

void Playout::retranslateNowPlaying()
{
    if (m_nowPlayingTitle.isEmpty())
        return;
    // The caption is rebuilt in the new language either way; a message that was cleared stays
    // cleared.
    const bool shown = !nowPlayingMessage.isEmpty(); // cleared once nothing plays
    showNowPlayingCaption();
    if (!shown) {
        nowPlayingMessage.clear();
        return;
    }
    // Shown again only while no talk is being generated or spoken.
    if (!announcing() && m_view.showMessage)
        m_view.showMessage(nowPlayingMessage);
}
