#pragma once

#include <QSet>
#include <QString>

class Log;
class SongLibrary;
class StationPaths;
struct Constants;

// Removes the Cue List lines of entry `index` (index > 0), or, for index 0,
// the lines whose text is `path` (without regard to case) or whose row is in
// `selected`. With `forget`, the item's "LastCue" in the insert file is
// deleted, so the schedule may queue it again.
void CueRemove(SongLibrary& library, const StationPaths& paths, Log& log, int index, bool forget,
               const QString& path, const QSet<int>& selected = {});

// Removes one Cue List line, `row`, and with `forget` its "LastCue" as
// above. Other lines of the same entry (the same ad queued for another
// minute) stay.
void CueRemoveRow(SongLibrary& library, const StationPaths& paths, Log& log, int row, bool forget);

// Takes the line of an item that went on air off the Cue List: the bottom
// line (items play from the bottom) of entry `index` (index > 0), or, for
// index 0, whose text is `path`. Only that line: the same ad queued for a
// later minute stays queued.
void CueRemovePlayed(SongLibrary& library, int index, const QString& path);

// Puts a played item on top of the History List: an entry (not an ad, id or
// jingle) as "Artist - Song - LastTime", a file from disk by its title; keeps
// at most HistSongs lines.
void HistoryAdd(SongLibrary& library, const Constants& constants, int index, const QString& title);
