// PlayFile and the fade-out of the main players.

#include "playout/playout.h"

#include "core/clock.h"
#include "core/constants.h"
#include "core/fileerror.h"
#include "core/log.h"
#include "core/paths.h"
#include "core/savefile.h"
#include "core/textcompare.h"
#include "library/songlibrary.h"
#include "media/id3.h"
#include "media/tracktime.h"
#include "media/wavtools.h"
#include "player/playerlink.h"
#include "playout/lengthmeasurer.h"
#include "programming/cuelist.h"
#include "programming/programming.h"
#include "shell/language.h"
#include "speech/speech.h"

#include <QFileInfo>
#include <QSaveFile>

#include <cmath>


Playout::Playout(const StationPaths& paths, Log& log, const Constants& constants,
                 SongLibrary& library, Programming& programming, Speech& speech, PlayerLink& players,
                 PlayerTable& table, PlayerQuery* query, const Clock& clock,
                 const Language& language, std::function<void(int ms)> sleepMs)
    : m_paths(paths)
    , m_log(log)
    , m_constants(constants)
    , m_library(library)
    , m_players(players)
    , m_table(table)
    , m_query(query)
    , m_clock(clock)
    , m_language(language)
    , m_sleepMs(std::move(sleepMs))
    , m_programming(programming)
    , m_speech(speech)
    , m_lengths(std::make_unique<LengthMeasurer>(paths.file(QStringLiteral("temp.tmp"))))
{
}

Playout::~Playout() = default;

void Playout::setBackgroundMeasuring(bool on)
{
    m_lengths->setBackground(on);
}

bool Playout::announcing() const
{
    return m_speech.Speaking || m_speech.SpeakGenerating || m_speech.SpeakGenerated;
}

void Playout::showMessage(const QString& text)
{
    if (m_view.showMessage)
        m_view.showMessage(text);
}

QString Playout::speechFile() const
{
    return m_paths.file(QStringLiteral("mrwjm.wav"));
}

bool Playout::startPending(int player) const
{
    if (player == 0)
        return m_pending[1].has_value() || m_pending[2].has_value();
    return player >= 1 && player <= 3 && m_pending[player].has_value();
}

int Playout::FindFreePlayer()
{
    for (int p = 1; p <= 2; ++p) {
        if (m_pending[p] || m_clock.monotonicMs() < m_restUntilMs[p])
            continue;
        const int status = m_players.WaIsPlaying(m_table.cls(p));
        if (status == 0 || status == 3)
            return p;
    }
    return 0;
}

void Playout::writeFeedFile(const QString& name, const QString& text)
{
    // Written whole and renamed into place: a reader never sees half a line.
    try {
        QSaveFile f(m_paths.file(name));
        const QByteArray bytes = text.toUtf8() + "\r\n";
        if (!f.open(QIODevice::WriteOnly) || !SaveFileWrite(f, bytes))
            throw StationError::fromFile(f);
    } catch (const StationError& e) {
        if (!ReportError(m_log, e, QStringLiteral("PlayFile, CreateTextFile, WriteLine")))
            throw;
    }
}

QString Playout::diskTitle(const QString& file) const
{
    for (const TagInfo& tag : {Id3V2Read(file), Id3V1Read(file)})
        if (!tag.Artist.isEmpty())
            return tag.Artist + QStringLiteral(" - ") + tag.Title;
    return QFileInfo(file).completeBaseName();
}

void Playout::PlayFile(int& index, QString& path)
{
    // 1. The item.
    PendingStart s;
    s.fromList = path.isEmpty();
    s.file = path;
    if (s.fromList) {
        if (index < 1 || index > m_library.count())
            return;
        s.file = m_library.Entries(Field::Path, index);
        s.artist = m_library.Entries(Field::Artist, index);
    }
    // 2. A file that is gone leaves the Cue List (and the warning log says so).
    if (!PathExists(s.file)) {
        m_log.LogWarning(QStringLiteral("File not found, removed from the Cue List: ") + s.file);
        CueRemove(m_library, m_paths, m_log, s.fromList ? index : 0, true, s.fromList ? QString() : s.file);
        return;
    }
    // 3. The player: identifications on player 3, the rest on a free main
    // player; one start at a time on each.
    s.player = SameText(s.artist, m_constants.Id) ? 3 : FindFreePlayer();
    if (s.player == 0) {
        // Both main players busy, one of them fading out, or playing the
        // end of the music under a talk shorter than that end: its last
        // moments give way, not the next item (no gap after the talk).
        for (int p = 1; p <= 2 && s.player == 0; ++p) {
            const bool underTalk = m_speech.Speaking && m_table.NowPlayingFile[p] != speechFile()
                                   && m_table.NowPlayingFile[3 - p] == speechFile();
            if ((fading[p] || underTalk) && !m_pending[p]) {
                finishFade(p);
                s.player = p;
            }
        }
    }
    if (s.player == 0 || m_pending[s.player])
        return;
    // 8. A disk file that is in the Main List plays as that entry.
    if (!s.fromList && m_constants.SearchList) {
        const SearchResult r = m_library.EntrySearch(s.file, Field::Path, m_library.count());
        if (r.found) {
            s.fromList = true;
            index = r.index;
            s.artist = m_library.Entries(Field::Artist, index);
        }
    }
    s.index = s.fromList ? index : 0;
    // The kind of its Cue List line (an ad cued by the schedule...).
    const ItemList& cue = m_library.cueList();
    for (int row = 0; row < cue.count(); ++row)
        if (s.fromList ? cue.number(row) == index : (cue.number(row) == 0 && SameText(cue.text(row), s.file))) {
            s.cueKind = cue.cueInfo(1, row);
            break;
        }
    s.askedMs = m_clock.monotonicMs();
    // Only a regular file the station may read goes to a player: a named
    // pipe or a folder would hang it or play nothing.
    if (!ReadableRegularFile(s.file)) {
        startFailed(s, true, QStringLiteral("not a readable audio file"));
        return;
    }
    // 5.-7. Start the file. What plays on the other players is not touched
    // until this one is confirmed.
    const QString cls = m_table.cls(s.player);
    m_table.PlayerVolume[s.player] = m_constants.MusicVolHi;
    if (m_query)
        if (const int busy = CdDriveBusyBy(s.file, *m_query))
            m_players.WaStop(m_table.cls(busy), false);
    m_players.WaClearList(cls);
    ItemPlayback how;
    if (s.fromList)
        how = entryPlayback(s.index);
    else if (s.file == speechFile())
        how.gainDb = m_speech.TalkGainDb;
    m_players.WaSetPlayback(how, cls);
    m_players.WaAddFile(s.file, cls);
    m_players.WaSetVolume(m_table.PlayerVolume[s.player], cls);
    m_players.WaPlay(cls, true);
    m_table.NowPlayingFile[s.player] = s.file;
    m_pending[s.player] = s;
    // A player that answers at once is confirmed at once.
    checkStart(s.player);
}

void Playout::checkStart(int player)
{
    if (player < 1 || player > 3 || !m_pending[player])
        return;
    const PendingStart s = *m_pending[player];
    const QString cls = m_table.cls(player);
    QString reason;
    switch (m_players.WaStartState(cls, &reason)) {
    case PlayerLink::StartState::Playing:
    case PlayerLink::StartState::Ended: // a very short file: it aired
        m_pending[player].reset();
        startConfirmed(s);
        return;
    case PlayerLink::StartState::FileFailed:
        m_pending[player].reset();
        startFailed(s, true, reason);
        return;
    case PlayerLink::StartState::PlayerFailed:
    case PlayerLink::StartState::None:
        m_pending[player].reset();
        startFailed(s, false, reason.isEmpty() ? QStringLiteral("the player did not take it") : reason);
        return;
    case PlayerLink::StartState::Loading:
        break;
    }
    // 21. A player that neither plays nor refuses within 10 seconds.
    if (m_clock.monotonicMs() - s.askedMs > 10000) {
        m_pending[player].reset();
        m_players.WaStop(cls, true);
        startFailed(s, true, QStringLiteral("the player did not start it within 10 seconds"));
    }
}

void Playout::startFailed(const PendingStart& s, bool fileFault, const QString& reason)
{
    m_log.LogWarning(QStringLiteral("Warning: Couldn't play file ") + s.file);
    m_log.LogWarning(QStringLiteral("The player says: ") + reason.left(300));
    if (!fileFault && s.player >= 1 && s.player <= 2) {
        // The player's fault: it rests a moment (the other takes the next
        // start), rather than fail every tick.
        m_restUntilMs[s.player] = m_clock.monotonicMs() + 2000;
    }
    if (fileFault) {
        // The next item goes on; the file waits until it changes on disk.
        m_library.badFiles().mark(s.file, reason, m_log);
        if (s.fromList)
            CueRemove(m_library, m_paths, m_log, s.index, false, QString());
        else
            CueRemove(m_library, m_paths, m_log, 0, false, s.file);
        m_programming.HardCuePendingSet();
    }
    if (s.file == speechFile()) {
        // A talk that cannot be heard ends now: the next item follows.
        m_speech.TalkEndTime = m_clock.now();
    }
    alertNotPlayed(s.file, reason);
}

void Playout::alertNotPlayed(const QString& file, const QString& reason)
{
    if (m_view.alert)
        m_view.alert(m_language.LangText(QStringLiteral("Could not play")) + QStringLiteral(": ") + file
                     + QStringLiteral(" (") + reason.left(120) + QLatin1Char(')'));
}

int Playout::timingOfNewItem(const PendingStart& s)
{
    // 14. Timing of the new item. Items on the identification player leave
    // the main players' tables alone. Lengths are believed up to
    // MaxTrackSeconds; overlap and talk-over points lie within the item.
    const QString cls = m_table.cls(s.player);
    // The player has opened the file: it knows the length best. Otherwise
    // what the headers tell (the talk file is rendered anew each time: read
    // afresh; other files as measured away from the tick, if done).
    auto fileLength = [&] {
        const int player = m_players.WaGetLength(cls);
        if (player > 0)
            return player;
        if (s.file == speechFile()) {
            WavContext wav(m_log, m_paths.file(QStringLiteral("temp.tmp")));
            return int(std::floor(WavTime(s.file, false, wav)));
        }
        return m_lengths->lengthOf(s.file).value_or(-1);
    };
    int length = 0;
    if (!s.fromList) {
        length = fileLength();
    } else {
        m_library.ArtistLastTimeSet(s.index);
        length = ParseWholeNumber(m_library.Entries(Field::Duration, s.index)).value_or(0);
        if (length < 1 || length > MaxTrackSeconds) {
            length = std::min(fileLength(), MaxTrackSeconds);
            m_library.setEntries(Field::Duration, s.index,
                                 QStringLiteral("%1").arg(std::max(length, 0), 4, 10, QLatin1Char('0')));
            m_log.LogWarning(QStringLiteral("Warning: TrackTime corrected to ") + QString::number(length)
                             + QStringLiteral(" for ") + s.file);
        }
    }
    if (length < 0)
        length = 200;
    length = std::min(length, MaxTrackSeconds);
    if (s.player == 3)
        return length;
    const int p = s.player;
    if (s.fromList) {
        talkoverEnd[p] = entryPoint(s.index, Field::TalkoverEnd, length);
        overlapEnd[p] = entryPoint(s.index, Field::OverlapEnd, length);
        overlapAtMs[p] = entryOverlapAtMs(s.index, length);
    } else {
        talkoverEnd[p] = std::clamp(m_constants.OverlapTime, 0, length);
        overlapEnd[p] = talkoverEnd[p];
        overlapAtMs[p] = -1;
    }
    TrackTime[p] = length;
    remaining[p] = length;
    // Until the player is next asked, the item is where it starts: at its
    // cue-in (the air times of the lines below count from there).
    positionMs[p] = s.fromList ? entryCueInMs(s.index) : 0;
    position[p] = int(std::lround(positionMs[p] / 1000.0));
    remaining[p] = std::max(0, length - position[p]);
    progressMaximum = length;
    if (m_view.resetProgress)
        m_view.resetProgress(length);
    return length;
}

void Playout::startConfirmed(const PendingStart& s)
{
    const int player = s.player;
    // 4. The other main player's fade is measured from now.
    const int other = player == 1 ? 2 : (player == 2 ? 1 : 0);
    if (other)
        fadeStart[other] = m_clock.timer();
    ++m_startsConfirmed;
    m_confirmedAtMs[player] = m_clock.monotonicMs();
    // A main player that vanished while it played is no longer meant to:
    // this item takes its place.
    if (other && m_status[other] == -1)
        m_meantToSound[other] = false;
    // 9.-12. Log it; take it off the Cue List.
    m_log.LogWrite(s.file, QStringLiteral("log"));
    // A scheduled insert (due or not yet) gets its line in the ad log.
    const bool ad = SameText(s.cueKind, m_constants.Ad);
    if (ad || s.cueKind == ScheduledKind)
        m_log.LogWrite(s.file + QStringLiteral(" played"), m_constants.Ad);
    if (!s.fromList) {
        CueRemovePlayed(m_library, 0, s.file);
    } else {
        adPlaying = ad;
        if (m_view.refreshModeCaptions)
            m_view.refreshModeCaptions();
        CueRemovePlayed(m_library, s.index, QString());
        m_library.setEntries(Field::LastTime, s.index, DateTimeText(m_clock.now()));
    }
    // The ad taken off may have been the last one pending.
    if (ad)
        m_programming.HardCuePendingSet();
    // 13. The song still playing on the other main player fades out, over its
    // own fade-out time.
    if (other && m_players.WaIsPlaying(m_table.cls(other)) == 1) {
        const ItemList& hist = m_library.histList();
        if (hist.count() > 0 && hist.number(0) >= 1) {
            const auto fade = ParseNumber(m_library.Entries(Field::Fadeout, hist.number(0)));
            currentFadeTime = fade ? float(std::clamp(*fade, 0.0, double(MaxTrackSeconds))) : m_constants.FadeTime;
        }
        StartFade(other);
    }
    const int length = timingOfNewItem(s);
    // 15.-17. Title, message, caption.
    const QString title = s.fromList ? s.artist + QStringLiteral(" - ") + m_library.Entries(Field::Song, s.index)
                                     : diskTitle(s.file);
    m_nowPlayingTitle = title;
    showNowPlayingCaption();
    // 18.-19. The now-playing feed: the title for songs, the length always.
    QString historyTitle;
    const bool special = SameText(s.artist, m_constants.Id) || SameText(s.artist, m_constants.Ad)
                         || SameText(s.artist, m_constants.Jingle);
    if (!special && !s.artist.isEmpty() && QFileInfo(s.file) != QFileInfo(speechFile())) {
        writeFeedFile(QStringLiteral("trktitle.txt"), title);
        if (m_view.publishTitle)
            m_view.publishTitle(title);
        historyTitle = title;
    }
    writeFeedFile(QStringLiteral("trktime.txt"), QString::number(length));
    if (m_view.publishTime)
        m_view.publishTime(QString::number(length));
    if (m_view.onAir)
        m_view.onAir(player, title, length);
    if (m_hooks.itemStarted)
        m_hooks.itemStarted(player, title, length);
    // 20. History.
    if (s.fromList)
        HistoryAdd(m_library, m_constants, s.index, QString());
    else if (!historyTitle.isEmpty())
        HistoryAdd(m_library, m_constants, 0, historyTitle);
    // 22. The message box.
    if (!announcing() && player != 3 && m_view.showMessage)
        m_view.showMessage(nowPlayingMessage);
    if (m_view.alert)
        m_view.alert(QString());
}

void Playout::StartFade(int p)
{
    if (p < 1 || p > 2)
        return;
    const QString cls = m_table.cls(p);
    if (m_players.WaIsPlaying(cls) != 1)
        return;
    const int left = m_players.WaGetLength(cls) - int(std::lround(m_players.WaGetPosition(cls) / 1000.0));
    if (currentFadeTime >= left)
        return; // it ends by itself before the fade would
    if (m_view.enablePlayButtons)
        m_view.enablePlayButtons(false);
    fading[p] = true;
    fadeFirstStep[p] = true;
    tickIntervalMs = 1;
}

void Playout::FadeStep(int p)
{
    if (p < 1 || p > 2 || !fading[p])
        return;
    const QString cls = m_table.cls(p);
    const double now = m_clock.timer();
    if (now < fadeStart[p])
        fadeStart[p] -= 86400; // midnight passed
    if (fadeFirstStep[p]) {
        fadeLength[p] = std::max(1.0, currentFadeTime - (now - fadeStart[p]));
        fadeStart[p] = now;
        fadeFirstStep[p] = false;
    }
    const int level = int(std::lround((1 - (now - fadeStart[p]) / fadeLength[p]) * m_constants.MusicVolHi));
    int& volume = m_table.PlayerVolume[p];
    if (level < volume)
        volume = std::max(level, 0);
    if (volume > 0 && m_players.WaIsPlaying(cls) == 1) {
        m_players.WaSetVolume(volume, cls);
        return;
    }
    finishFade(p);
}

void Playout::finishFade(int p)
{
    // The end of the fade: silence, stop, and the volume back for the next item.
    const QString cls = m_table.cls(p);
    int& volume = m_table.PlayerVolume[p];
    volume = 0;
    m_players.WaSetVolume(volume, cls);
    m_players.WaPause(cls, false);
    volume = m_constants.MusicVolHi;
    m_players.WaSetVolume(volume, cls);
    m_players.WaStop(cls, true);
    fading[p] = false;
    if (!fading[1] && !fading[2])
        tickIntervalMs = 100;
    if (!AutoMode && !adPlaying && m_view.enablePlayButtons)
        m_view.enablePlayButtons(true);
}
