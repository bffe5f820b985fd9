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

// Puts a played item on top of the History List: an entry (not an ad, id or
// jingle) as "Artist - Song - LastTime", a file from disk by its title; keeps
// at most HistSongs lines.
void HistoryAdd(SongLibrary& library, const Constants& constants, int index, const QString& title);
