// The JSON the remote-control server answers with, read from the station.

#include "remote/stationview.h"

#include "core/clock.h"
#include "core/constants.h"
#include "core/textcompare.h"
#include "library/fields.h"
#include "library/songlibrary.h"
#include "playout/playout.h"
#include "programming/programming.h"
#include "station/station.h"

#include <QJsonArray>

StationView::StationView(Station& station)
    : m_station(station)
{
}

QJsonValue StationView::timeValue(const QDateTime& t)
{
    // With the zone's offset (or Z), so a client elsewhere reads the moment
    // right.
    return t.isValid() ? QJsonValue(t.toOffsetFromUtc(t.offsetFromUtc()).toString(Qt::ISODateWithMs))
                       : QJsonValue(QJsonValue::Null);
}

// Players outside 1..3 are ignored, so slot 0 of m_started stays unused. The file is read from the
// player table at this moment so that onAir can later tell whether the remembered title still
// belongs to what that player plays.
void StationView::itemStarted(int player, const QString& title, int seconds)
{
    if (player < 1 || player > 3)
        return;
    Started& s = m_started[player];
    s.title = title;
    s.seconds = seconds;
    s.file = m_station.playerTable().NowPlayingFile[player];
    s.at = m_station.clock().now();
}

// Returns 0 for an empty file or a path the library search does not find; library entries count
// from 1.
int StationView::entryOfFile(const QString& file) const
{
    if (file.isEmpty())
        return 0;
    const SongLibrary& library = m_station.library();
    const SearchResult r = library.EntrySearch(file, Field::Path, library.count());
    return r.found ? r.index : 0;
}

// Leaves o untouched for entry 0 or out of range, so callers test for the entry key to learn
// whether the library described the item. The length is the duration field read as a whole number,
// 0 when it does not parse.
void StationView::describeEntry(QJsonObject& o, int entry) const
{
    const SongLibrary& library = m_station.library();
    if (entry < 1 || entry > library.count())
        return;
    o.insert(QStringLiteral("entry"), entry);
    o.insert(QStringLiteral("artist"), library.Entries(Field::Artist, entry));
    o.insert(QStringLiteral("title"), library.Entries(Field::Song, entry));
    o.insert(QStringLiteral("category"), library.Entries(Field::Category, entry));
    o.insert(QStringLiteral("length"), ParseWholeNumber(library.Entries(Field::Duration, entry)).value_or(0));
}

int StationView::musicPlayer() const
{
    // As the window's countdown: the main player that started last, unless
    // that is a talk over music still playing on the other.
    const Playout& p = m_station.playout();
    // Treats the lower position as the player that started last. Example: players 1 and 2 play at
    // positions 30 and 120, so last is 1; if player 1 holds the speech file while 2 still plays, 3
    // - 1 gives 2, and the countdown follows the music.
    const int last = p.playing[1] && p.playing[2] ? (p.position[1] <= p.position[2] ? 1 : 2)
                                                  : (p.playing[1] ? 1 : (p.playing[2] ? 2 : 0));
    if (last && p.playing[3 - last]
        && m_station.playerTable().NowPlayingFile[last] == m_station.playout().speechFile())
        return 3 - last;
    return last;
}

QJsonObject StationView::onAir(int player) const
{
    Station& station = m_station;
    const Playout& p = station.playout();
    const QString file = station.playerTable().NowPlayingFile[player];
    QJsonObject o;
    o.insert(QStringLiteral("player"), player);
    const Started& s = m_started[player];
    // The remembered title and start time are used only when they were recorded for the file now
    // playing; otherwise they belong to an earlier item.
    const bool known = s.file == file && !file.isEmpty();
    const int entry = entryOfFile(file);
    describeEntry(o, entry);
    // A file outside the library gets only its remembered title, or an empty one, while text
    // prefers the remembered title whenever it is known.
    if (entry == 0)
        o.insert(QStringLiteral("title"), known ? s.title : QString());
    o.insert(QStringLiteral("text"), known ? s.title : o.value(QStringLiteral("title")).toString());
    o.insert(QStringLiteral("talk"), file == station.playout().speechFile());
    o.insert(QStringLiteral("file"), file);
    o.insert(QStringLiteral("length"), p.TrackTime[player]);
    o.insert(QStringLiteral("position"), p.position[player]);
    // Clamped at 0 so a client never counts down below zero.
    o.insert(QStringLiteral("remaining"), std::max(0, p.remaining[player]));
    o.insert(QStringLiteral("startedAt"), timeValue(known ? s.at : QDateTime()));
    return o;
}

// Unlike onAir, reads only what itemStarted remembered, not the live player, so it still describes
// the started item after the player has moved on; its length is the seconds handed to itemStarted.
QJsonObject StationView::startedItem(int player) const
{
    QJsonObject o;
    if (player < 1 || player > 3)
        return o;
    const Started& s = m_started[player];
    o.insert(QStringLiteral("player"), player);
    describeEntry(o, entryOfFile(s.file));
    if (!o.contains(QStringLiteral("entry")))
        o.insert(QStringLiteral("title"), s.title);
    o.insert(QStringLiteral("text"), s.title);
    // An empty remembered file is never reported as talk.
    o.insert(QStringLiteral("talk"), s.file == m_station.playout().speechFile() && !s.file.isEmpty());
    o.insert(QStringLiteral("file"), s.file);
    o.insert(QStringLiteral("length"), s.seconds);
    o.insert(QStringLiteral("startedAt"), timeValue(s.at));
    return o;
}

QJsonObject StationView::cueLine(int row, const QList<QDateTime>& times) const
{
    Playout& playout = m_station.playout();
    const ItemList& cue = m_station.library().cueList();
    QJsonObject o;
    // The id is the item's serial, not its row; expectedAt below is null when times has no entry
    // for the row.
    o.insert(QStringLiteral("id"), QString::number(cue.item(row).serial));
    o.insert(QStringLiteral("row"), row);
    describeEntry(o, cue.number(row));
    o.insert(QStringLiteral("text"), playout.cueLineCaption(cue, row));
    o.insert(QStringLiteral("kind"), cue.cueInfo(1, row));
    o.insert(QStringLiteral("talk"), playout.isTalkLine(cue, row));
    o.insert(QStringLiteral("expectedAt"), timeValue(row < times.size() ? times[row] : QDateTime()));
    return o;
}

QJsonObject StationView::modeState() const
{
    Station& station = m_station;
    const Playout& p = station.playout();
    return {
        {QStringLiteral("mode"), p.AutoMode ? QStringLiteral("Auto") : QStringLiteral("Manual")},
        {QStringLiteral("locked"), !station.editMode()},
        {QStringLiteral("format"), station.programming().CurrentFormat()},
    };
}

QJsonObject StationView::now()
{
    Playout& playout = m_station.playout();
    const QDateTime t = m_station.clock().now();
    QJsonObject o = modeState();
    o.insert(QStringLiteral("time"), timeValue(t));
    const int music = musicPlayer();
    o.insert(QStringLiteral("onAir"), music ? QJsonValue(onAir(music)) : QJsonValue(QJsonValue::Null));
    const ItemList& cue = m_station.library().cueList();
    o.insert(QStringLiteral("cueCount"), cue.count());
    // The next item is the last row, matching cue(), which lists rows from count - 1 down to 0.
    if (cue.count() > 0)
        o.insert(QStringLiteral("next"), cueLine(cue.count() - 1, playout.expectedAirTimes(t)));
    else
        o.insert(QStringLiteral("next"), QJsonValue(QJsonValue::Null));
    // The schedule is read from its file: once a second is enough.
    const qint64 ms = m_station.clock().monotonicMs();
    // Looks the event up again when it never was, when a second has passed, or when the monotonic
    // value went backwards; otherwise m_event is reused. Example: looked up at 5000 ms, calls at
    // 5400 and 5999 reuse it, and 6000 reads again.
    if (m_eventLookedUpMs < 0 || ms - m_eventLookedUpMs >= 1000 || ms < m_eventLookedUpMs) {
        m_eventLookedUpMs = ms;
        const ScheduledEvent next = m_station.programming().NextScheduledEvent(t);
        m_event = next.at.isValid() ? QJsonValue(QJsonObject{{QStringLiteral("name"), next.name},
                                                             {QStringLiteral("at"), timeValue(next.at)}})
                                    : QJsonValue(QJsonValue::Null);
    }
    o.insert(QStringLiteral("nextEvent"), m_event);
    return o;
}

QJsonObject StationView::cue()
{
    Playout& playout = m_station.playout();
    const ItemList& cue = m_station.library().cueList();
    // One set of expected times, taken once, serves every row by index.
    const QList<QDateTime> times = playout.expectedAirTimes(m_station.clock().now());
    QJsonArray lines;
    for (int row = cue.count() - 1; row >= 0; --row)
        lines.append(cueLine(row, times));
    QJsonObject o = modeState();
    o.insert(QStringLiteral("time"), timeValue(m_station.clock().now()));
    o.insert(QStringLiteral("lines"), lines);
    return o;
}

QJsonObject StationView::history(int limit)
{
    SongLibrary& library = m_station.library();
    const ItemList& hist = library.histList();
    QJsonArray lines;
    // Row 0 first, at most limit rows; a limit of 0 or below gives no lines while count still
    // reports the whole list.
    for (int row = 0; row < hist.count() && row < limit; ++row) {
        QJsonObject line;
        describeEntry(line, hist.number(row));
        line.insert(QStringLiteral("text"), hist.text(row));
        // Only library entries (number above 0) carry lastPlayed, read from the entry's last-time
        // field and null when it does not parse.
        if (hist.number(row) > 0)
            line.insert(QStringLiteral("lastPlayed"),
                        timeValue(ParseDateTime(library.Entries(Field::LastTime, hist.number(row)))));
        lines.append(line);
    }
    return {{QStringLiteral("lines"), lines}, {QStringLiteral("count"), hist.count()}};
}
