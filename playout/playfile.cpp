// PlayFile and the fade-out of the main players.

#include "playout/playout.h"

#include "core/clock.h"
#include "core/constants.h"
#include "core/fileerror.h"
#include "core/inifile.h"
#include "core/log.h"
#include "core/paths.h"
#include "core/savefile.h"
#include "core/textcompare.h"
#include "library/songlibrary.h"
#include "media/id3.h"
#include "media/tracktime.h"
#include "player/playerlink.h"
#include "playout/cuelist.h"
#include "shell/language.h"
#include "speech/speech.h"
#include "speech/wavtools.h"

#include <QFileInfo>
#include <QSaveFile>

#include <cmath>

namespace {

std::optional<int> WholeNumber(const QString& text)
{
    const auto v = ParseNumber(text);
    if (!v)
        return std::nullopt;
    return int(std::clamp(std::nearbyint(*v), -2147483648.0, 2147483647.0));
}

} // namespace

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
{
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

int Playout::FindFreePlayer()
{
    for (int p = 1; p <= 2; ++p)
        if (m_players.WaIsPlaying(m_table.cls(p)) != 1)
            return p;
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
    bool fromList = path.isEmpty();
    QString file = path;
    QString artist;
    if (fromList) {
        if (index < 1 || index > m_library.count())
            return;
        file = m_library.Entries(Field::Path, index);
        artist = m_library.Entries(Field::Artist, index);
    }
    // 2. A file that is gone leaves the Cue List (and the warning log says so).
    if (!PathExists(file)) {
        m_log.LogWarning(QStringLiteral("File not found, removed from the Cue List: ") + file);
        CueRemove(m_library, m_paths, m_log, fromList ? index : 0, true, fromList ? QString() : file);
        return;
    }
    // 3. The player: identifications on player 3, the rest on a free main player.
    int player = SameText(artist, m_constants.Id) ? 3 : FindFreePlayer();
    if (player == 0)
        return;
    const QString cls = m_table.cls(player);
    // 4. The other main player's fade is measured from now.
    const int other = player == 1 ? 2 : (player == 2 ? 1 : 0);
    if (other)
        fadeStart[other] = m_clock.timer();
    // 5.-7. Start the file.
    m_table.PlayerVolume[player] = m_constants.MusicVolHi;
    if (m_query)
        if (const int busy = CdDriveBusyBy(file, *m_query))
            m_players.WaStop(m_table.cls(busy), false);
    m_players.WaClearList(cls);
    m_players.WaAddFile(file, cls);
    m_players.WaSetVolume(m_table.PlayerVolume[player], cls);
    m_players.WaPlay(cls, true);
    m_table.NowPlayingFile[player] = file;
    // 8. A disk file that is in the Main List plays as that entry.
    if (!fromList && m_constants.SearchList) {
        const SearchResult r = m_library.EntrySearch(file, Field::Path, m_library.count());
        if (r.found) {
            fromList = true;
            index = r.index;
            artist = m_library.Entries(Field::Artist, index);
        }
    }
    // 9.-12. Log it; take it off the Cue List.
    m_log.LogWrite(file, QStringLiteral("log"));
    if (!fromList) {
        CueRemove(m_library, m_paths, m_log, 0, false, file);
    } else {
        adPlaying = false;
        const ItemList& cue = m_library.cueList();
        for (int row = 0; row < cue.count(); ++row) {
            if (cue.number(row) != index)
                continue;
            if (SameText(cue.cueInfo(1, row), m_constants.Ad)) {
                m_log.LogWrite(file + QStringLiteral(" played"), m_constants.Ad);
                adPlaying = true;
            }
            break;
        }
        if (m_view.refreshModeCaptions)
            m_view.refreshModeCaptions();
        CueRemove(m_library, m_paths, m_log, index, false, QString());
        m_library.setEntries(Field::LastTime, index, DateTimeText(m_clock.now()));
    }
    // 13. The song still playing on the other main player fades out, over its
    // own fade-out time.
    if (other && m_players.WaIsPlaying(m_table.cls(other)) == 1) {
        const ItemList& hist = m_library.histList();
        if (hist.count() > 0 && hist.number(0) >= 1) {
            const auto fade = ParseNumber(m_library.Entries(Field::Fadeout, hist.number(0)));
            currentFadeTime = fade ? *fade : m_constants.FadeTime;
        }
        StartFade(other);
    }
    // 14. Timing of the new item. Items on the identification player leave
    // the main players' tables alone.
    int length = 0;
    if (!fromList) {
        WavContext wav(m_log, m_paths.file(QStringLiteral("temp.tmp")));
        length = GetTrackTime(file, wav, m_query);
    } else {
        if (player != 3) {
            talkoverEnd[player] = WholeNumber(m_library.Entries(Field::TalkoverEnd, index)).value_or(m_constants.OverlapTime);
            overlapEnd[player] = WholeNumber(m_library.Entries(Field::OverlapEnd, index)).value_or(m_constants.OverlapTime);
        }
        m_library.ArtistLastTimeSet(index);
        length = WholeNumber(m_library.Entries(Field::Duration, index)).value_or(0);
        if (length < 1) {
            WavContext wav(m_log, m_paths.file(QStringLiteral("temp.tmp")));
            length = GetTrackTime(file, wav, m_query);
            m_library.setEntries(Field::Duration, index, QStringLiteral("%1").arg(std::max(length, 0), 4, 10, QLatin1Char('0')));
            m_log.LogWarning(QStringLiteral("Warning: TrackTime corrected to ") + QString::number(length)
                             + QStringLiteral(" for ") + file);
        }
    }
    if (length < 0)
        length = 200;
    if (player != 3) {
        TrackTime[player] = length;
        remaining[player] = length;
        progressMaximum = length;
        if (m_view.resetProgress)
            m_view.resetProgress(length);
    }
    // 15.-17. Title, message, caption.
    const QString title = fromList ? artist + QStringLiteral(" - ") + m_library.Entries(Field::Song, index)
                                   : diskTitle(file);
    nowPlayingMessage = m_language.LangText(QStringLiteral("Now Playing:")) + QStringLiteral("\r\n") + title;
    if (m_view.setCaption)
        m_view.setCaption(m_language.LangText(QStringLiteral("The Merrowin Radio Vize")) + QStringLiteral(" [")
                          + title + QLatin1Char(']'));
    // 18.-19. The now-playing feed: the title for songs, the length always.
    QString historyTitle;
    const bool special = SameText(artist, m_constants.Id) || SameText(artist, m_constants.Ad)
                         || SameText(artist, m_constants.Jingle);
    if (!special && !artist.isEmpty() && QFileInfo(file) != QFileInfo(speechFile())) {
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
    // 20. History.
    if (fromList)
        HistoryAdd(m_library, m_constants, index, QString());
    else if (!historyTitle.isEmpty())
        HistoryAdd(m_library, m_constants, 0, historyTitle);
    // 21. Wait until the player confirms.
    const QDateTime asked = m_clock.now();
    while (m_players.WaIsPlaying(cls) != 1) {
        if (asked.secsTo(m_clock.now()) > 10) {
            m_log.LogWarning(QStringLiteral("Warning: Couldn't play file ") + file);
            if (player != 3)
                remaining[player] = 0;
            nowPlayingMessage.clear();
            break;
        }
        m_sleepMs(100);
    }
    // 22. The message box.
    if (!nowPlayingMessage.isEmpty() && !announcing() && player != 3 && m_view.showMessage)
        m_view.showMessage(nowPlayingMessage);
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
    // The end of the fade: silence, stop, and the volume back for the next item.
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
