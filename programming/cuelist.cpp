/*
 * Edits the library's Cue and History lists. The cue removers work on the list returned by
 * library.cueList(). CueRemove and CueRemoveRow can also call IniWrite on "LastCue" in insert.mrw
 * with no value. The key is the entry's Path field, or the line text for unnumbered items.
 * HistoryAdd puts new lines on top and trims from the bottom.
 */
#include "programming/cuelist.h"

#include "core/constants.h"
#include "core/inifile.h"
#include "core/log.h"
#include "core/paths.h"
#include "core/textcompare.h"
#include "library/songlibrary.h"

void CueRemove(SongLibrary& library, const StationPaths& paths, Log& log, int index, bool forget,
               const QString& path, const QSet<int>& selected)
{
    ItemList& cue = library.cueList();
    // Rows are taken out from the bottom up, so the rows still to look at keep
    // their numbers (and the selection its meaning).
    for (int row = cue.count() - 1; row >= 0; --row) {
        // For index 0 a row matches by text or by selection, whatever its number.
        const bool match = index > 0 ? cue.number(row) == index
                                     : SameText(cue.text(row), path) || selected.contains(row);
        if (match)
            cue.removeAt(row);
    }
    if (!forget)
        return;
    const QString key = index > 0 ? library.Entries(Field::Path, index) : path;
    if (!key.isEmpty())
        IniWrite(paths.file(QStringLiteral("insert.mrw")), QStringLiteral("LastCue"), key,
                 std::nullopt, log);
}

void CueRemoveRow(SongLibrary& library, const StationPaths& paths, Log& log, int row, bool forget)
{
    ItemList& cue = library.cueList();
    if (row < 0 || row >= cue.count())
        return;
    const int index = cue.number(row);
    // The key is read before removeAt, while the row's text still exists.
    const QString key = index > 0 ? library.Entries(Field::Path, index) : cue.text(row);
    cue.removeAt(row);
    if (forget && !key.isEmpty())
        IniWrite(paths.file(QStringLiteral("insert.mrw")), QStringLiteral("LastCue"), key, std::nullopt, log);
}

void CueRemovePlayed(SongLibrary& library, int index, const QString& path)
{
    ItemList& cue = library.cueList();
    for (int row = cue.count() - 1; row >= 0; --row) {
        // For index 0 only unnumbered lines can match. Returning on the first hit from the bottom
        // takes just one line.
        if (index > 0 ? cue.number(row) == index : (cue.number(row) == 0 && SameText(cue.text(row), path))) {
            cue.removeAt(row);
            return;
        }
    }
}

void HistoryAdd(SongLibrary& library, const Constants& constants, int index, const QString& title)
{
    ItemList& hist = library.histList();
    if (index > 0) {
        const QString artist = library.Entries(Field::Artist, index);
        // Skipped artists return before the trim, so the list stays untouched.
        if (SameText(artist, constants.Ad) || SameText(artist, constants.Id)
            || SameText(artist, constants.Jingle))
            return;
        hist.insert(0, {library.HistoryText(index), index, {}});
    } else {
        hist.insert(0, {title, 0, {}});
    }
    // A negative HistSongs counts as 0 and empties the list. With HistSongs 3 and four lines, the
    // bottom (oldest) line goes.
    while (hist.count() > std::max<int>(0, constants.HistSongs))
        hist.removeAt(hist.count() - 1);
}
