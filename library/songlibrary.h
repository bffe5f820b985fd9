#pragma once

#include "library/badfiles.h"
#include "library/entrytable.h"
#include "library/itemlist.h"

#include <QString>

#include <array>
#include <vector>

class Clock;
struct ListFileCheck;
class Language;
class Log;
class StationPaths;

// The song library: the entry table (songs 1..N in Path order), the artist
// records (rows 1..M in name order) that hold the five fields all songs of an
// artist share, the Cue List and History List, and their four list files
// "songlist", "artists", "histlist" and "cuelist" (".mrw" with a ".bak" of
// the previous state).
class SongLibrary
{
public:
    SongLibrary(const StationPaths& paths, Log& log, const Clock& clock);

    // --- the entry table ------------------------------------------------
    int count() const { return m_entries.count(); }
    EntryTable& entries() { return m_entries; }
    const EntryTable& entries() const { return m_entries; }
    // Entries(field, index): the entry's own cell.
    QString Entries(int field, int index) const { return m_entries.value(field, index); }
    void setEntries(int field, int index, const QString& text) { m_entries.set(field, index, text); }

    // A field of an entry: artist fields come from the artist record (made
    // when missing), a Duration that is not a number reads "0", entry 0 gives
    // the header row's display name.
    QString EntryGet(int field, int index);
    void EntrySet(int field, int index, const QString& text);

    // Binary search of songs 1..count by one field (CompareText).
    SearchResult EntrySearch(QStringView text, int field, int count) const;
    bool InMainList(const QString& path) const;

    // The artist's last play, or 1927-05-18 00:00:00 when it is no date.
    QString LastTimeRead(int index);
    void ArtistLastTimeSet(int index);

    // The header row: the field names in the user's language.
    void setHeaderNames(const Language& language);

    // --- the artist table -----------------------------------------------
    int artistCount() const { return int(m_artists.size()) - 1; }
    QString Artists(int column, int row) const;
    void setArtists(int column, int row, const QString& text);
    // The row of the artist record of `name`, made (at its sorted place) when
    // missing. Remembers the last name asked for.
    int ArtistRow(QStringView name);
    // Makes the missing records of these artists in one pass, as ArtistRow
    // would one by one (the first spelling of a name is kept).
    void makeArtistRecords(const std::vector<QStringView>& names);
    // A column of an artist record, without copying it; valid until the
    // artist table changes.
    QStringView artistView(int column, int row) const;

    // --- the lists --------------------------------------------------------
    ItemList& cueList() { return m_cue; }
    ItemList& histList() { return m_hist; }
    // Files the players refused; passed over until they change.
    BadFiles& badFiles() { return m_bad; }
    const BadFiles& badFiles() const { return m_bad; }
    // "Artist - Song - LastTime" and "Artist - Song - mm:ss".
    QString HistoryText(int index) const;
    QString CueText(int index);

    // --- the files --------------------------------------------------------
    // Reads the song list, artists and history, then saves them (so the
    // files hold what was loaded, in order, with the previous files as .bak).
    // A damaged list is set aside and its backup read instead (see
    // ReadListFile).
    void SonglistLoad();
    // The reading half of SonglistLoad.
    void SonglistRead();
    void SonglistSave();
    void CueListLoad();
    // While set (a restart has been ordered in Auto mode), saving the lists
    // also writes the Cue List.
    // The files of the Cue and History List lines that are entries, noted
    // before the entries are renumbered (deleted, added) and used after it
    // to point the lines at the same files again (0 when a file is gone).
    struct ListRefs
    {
        QStringList cue, hist;
    };
    ListRefs NoteListRefs() const;
    void RestoreListRefs(const ListRefs& refs);

    bool restartPending() const { return m_restartPending; }
    void setRestartPending(bool on) { m_restartPending = on; }

private:
    using ArtistRecord = std::array<QString, 6>;

    ListFileCheck listCheck(const QString& base, bool compareWithBackup) const;
    void loadSongs(const ListFileCheck& check);
    void loadArtists(const ListFileCheck& check);
    void loadHistory(const ListFileCheck& check);
    SearchResult artistSearch(QStringView name) const;

    const StationPaths& m_paths;
    Log& m_log;
    const Clock& m_clock;
    EntryTable m_entries;
    std::vector<ArtistRecord> m_artists; // row 0 unused
    QString m_cachedArtist;
    int m_cachedArtistRow = 0;
    bool m_haveCachedArtist = false;
    ItemList m_cue;
    ItemList m_hist;
    BadFiles m_bad;
    bool m_restartPending = false;
    bool m_readBefore = false;
    // Why the loaded song list must not be written back (paths that only
    // their 8-bit form names on disk), or empty.
    QString m_pathsUnsafe;
};

