#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QString>

class Station;

// The station as the remote-control server shows it, in JSON: what is on air
// and what comes next, the Cue List with its expected air times, the History
// List. Read on the station's thread, from the same state the window shows.
class StationView
{
public:
    explicit StationView(Station& station);

    // An item went on air (the station's item listener): remembered per
    // player, for the title of what a player plays.
    void itemStarted(int player, const QString& title, int seconds);

    // GET /api/now: time, mode, locked, format, onAir, next, nextEvent, cueCount.
    QJsonObject now();
    // GET /api/cue: the Cue List lines in the order they play (next first).
    QJsonObject cue();
    // GET /api/history: the History List, the item that started last first;
    // at most `limit` lines.
    QJsonObject history(int limit);
    // The item a webhook and the event feed tell of: the one that started on
    // `player`, as remembered.
    QJsonObject startedItem(int player) const;
    // Mode, lock and format: a change of any is an event of its own.
    QJsonObject modeState() const;

    // Station date-times as ISO 8601 with the zone offset; null when invalid.
    static QJsonValue timeValue(const QDateTime& t);

private:
    struct Started
    {
        QString title;
        QString file;
        int seconds = 0;
        QDateTime at;
    };
    // The main player whose countdown the window shows (the music, not a
    // talk spoken over it); 0 when neither plays.
    int musicPlayer() const;
    QJsonObject onAir(int player) const;
    // Artist, title, length, category of an entry of the song list.
    void describeEntry(QJsonObject& o, int entry) const;
    QJsonObject cueLine(int row, const QList<QDateTime>& times) const;
    int entryOfFile(const QString& file) const;

    Station& m_station;
    Started m_started[4];
    // The next scheduled event, looked up at most once a second.
    qint64 m_eventLookedUpMs = -1;
    QJsonValue m_event;
};
