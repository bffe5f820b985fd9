/*
 * Gives field-level access to the song entries and to a separate table of artist records, kept in
 * CompareText order from row 1 on. Fields that ArtistColumnOfField maps to a column are read and
 * written on the artist record named by the entry's Artist field, so all entries by one artist
 * share them. ArtistRow and makeArtistRecords add missing names in sorted position, and a one-name
 * cache skips the search on repeated lookups. NoteListRefs and RestoreListRefs carry the Cue and
 * History lists across a renumbering of the entries: they note each item's path before it and look
 * the path up again after it.
 */
#include "library/songlibrary.h"

#include "core/clock.h"
#include "core/constants.h"
#include "core/dateserial.h"
#include "core/paths.h"
#include "core/textcompare.h"
#include "shell/language.h"

#include <algorithm>

SongLibrary::SongLibrary(const StationPaths& paths, Log& log, const Clock& clock)
    : m_paths(paths)
    , m_log(log)
    , m_clock(clock)
    , m_artists(1)
    , m_bad(paths.file(QStringLiteral("badfiles.mrw")))
{
}

QString SongLibrary::EntryGet(int field, int index)
{
    // Index 0 is the header row, read as stored and never through an artist record.
    if (index == 0)
        return Entries(field, 0);
    // Reading an artist-level field goes through ArtistRow, which creates the artist's record if
    // it is missing.
    if (const int column = ArtistColumnOfField(field))
        return Artists(column, ArtistRow(m_entries.field(Field::Artist, index)));
    if (field == Field::Duration) {
        const QString v = Entries(field, index);
        // A duration that does not parse as a number reads as "0".
        return ParseNumber(v) ? v : QStringLiteral("0");
    }
    return Entries(field, index);
}

void SongLibrary::EntrySet(int field, int index, const QString& text)
{
    if (const int column = ArtistColumnOfField(field))
        setArtists(column, ArtistRow(m_entries.field(Field::Artist, index)), text);
    else
        setEntries(field, index, text);
}

SearchResult SongLibrary::EntrySearch(QStringView text, int field, int count) const
{
    return m_entries.search(field, text, count);
}

SongLibrary::ListRefs SongLibrary::NoteListRefs() const
{
    auto note = [this](const ItemList& list) {
        QStringList paths;
        // Items with no entry are noted as an empty path, which keeps the path list aligned row
        // for row with the item list.
        for (int row = 0; row < list.count(); ++row)
            paths << (list.number(row) > 0 ? Entries(Field::Path, list.number(row)) : QString());
        return paths;
    };
    return {note(m_cue), note(m_hist)};
}

void SongLibrary::RestoreListRefs(const ListRefs& refs)
{
    auto renumber = [this](ItemList& list, const QStringList& paths) {
        for (int row = 0; row < list.count() && row < paths.size(); ++row) {
            // An empty path leaves the item's number as it was. A noted path no longer among the
            // entries sets the number to 0.
            if (paths[row].isEmpty())
                continue;
            const SearchResult r = EntrySearch(paths[row], Field::Path, count());
            list.setNumber(row, r.found ? r.index : 0);
        }
    };
    renumber(m_cue, refs.cue);
    renumber(m_hist, refs.hist);
}

bool SongLibrary::InMainList(const QString& path) const
{
    return EntrySearch(path, Field::Path, count()).found;
}

QString SongLibrary::LastTimeRead(int index)
{
    const QString t = EntryGet(Field::ArtistLastTime, index);
    // A value DaySerial does not accept gives a fixed default time instead.
    if (DaySerial(t))
        return t;
    return QStringLiteral("1927-05-18 00:00:00");
}

void SongLibrary::ArtistLastTimeSet(int index)
{
    EntrySet(Field::ArtistLastTime, index, DateTimeText(m_clock.now()));
}

void SongLibrary::setHeaderNames(const Language& language)
{
    // Row 0 of the entry table holds the translated field names, one for each field from 1 to
    // Field::Count.
    for (int f = 1; f <= Field::Count; ++f)
        m_entries.set(f, 0, language.LangText(FieldNames[f]));
}

QString SongLibrary::Artists(int column, int row) const
{
    // Columns 1..6 map to record slots 0..5; anything outside the table reads empty.
    if (column < 1 || column > 6 || row < 1 || row > artistCount())
        return QString();
    return m_artists[size_t(row)][size_t(column - 1)];
}

void SongLibrary::setArtists(int column, int row, const QString& text)
{
    if (column < 1 || column > 6 || row < 1 || row > artistCount())
        return;
    m_artists[size_t(row)][size_t(column - 1)] = text;
    // Column 1 is the name the cache is keyed on, so changing it drops the cached row.
    if (column == 1)
        m_haveCachedArtist = false;
}

SearchResult SongLibrary::artistSearch(QStringView name) const
{
    // The search runs over rows 1..artistCount and relies on the records keeping CompareText
    // order.
    return BinarySearchRows(artistCount(),
                            [&](int i) { return CompareText(m_artists[size_t(i)][0], name); });
}

QStringView SongLibrary::artistView(int column, int row) const
{
    if (column < 1 || column > 6 || row < 1 || row > artistCount())
        return QStringView();
    return m_artists[size_t(row)][size_t(column - 1)];
}

void SongLibrary::makeArtistRecords(const std::vector<QStringView>& names)
{
    std::vector<QStringView> missing;
    for (QStringView name : names)
        if (!(m_haveCachedArtist && SameText(name, m_cachedArtist)) && !artistSearch(name).found)
            missing.push_back(name);
    if (missing.empty())
        return;
    std::stable_sort(missing.begin(), missing.end(),
                     [](QStringView a, QStringView b) { return CompareText(a, b) < 0; });
    // New names that CompareText sees as equal are reduced to one, so each name gets a single
    // record.
    missing.erase(std::unique(missing.begin(), missing.end(),
                              [](QStringView a, QStringView b) { return CompareText(a, b) == 0; }),
                  missing.end());
    // Merge: every new name goes before the first record that sorts after it.
    std::vector<ArtistRecord> merged;
    merged.reserve(m_artists.size() + missing.size());
    merged.push_back(std::move(m_artists[0]));
    size_t next = 0;
    // A single pass over the sorted records: with existing Abba and Queen and the new name Muse,
    // Muse lands between them. This copies the table once however many names are added, where
    // inserting each name would shift the rest every time.
    for (size_t row = 1; row < m_artists.size(); ++row) {
        while (next < missing.size() && CompareText(missing[next], m_artists[row][0]) < 0) {
            ArtistRecord record;
            record[0] = missing[next++].toString();
            merged.push_back(std::move(record));
        }
        merged.push_back(std::move(m_artists[row]));
    }
    for (; next < missing.size(); ++next) {
        ArtistRecord record;
        record[0] = missing[next].toString();
        merged.push_back(std::move(record));
    }
    m_artists = std::move(merged);
    // Rows have shifted, so the cached row may no longer point at its name.
    m_haveCachedArtist = false;
}

int SongLibrary::ArtistRow(QStringView name)
{
    if (m_haveCachedArtist && SameText(name, m_cachedArtist))
        return m_cachedArtistRow;
    const SearchResult r = artistSearch(name);
    int row = r.index;
    if (!r.found) {
        ArtistRecord record;
        record[0] = name.toString();
        // A name that is not found is inserted where the search says it sorts. The position is
        // clamped to rows 1..count+1, so row 0 is never displaced, and every later row shifts by
        // one.
        row = std::clamp(r.index, 1, artistCount() + 1);
        m_artists.insert(m_artists.begin() + row, std::move(record));
    }
    // The cache holds one name only, and each new lookup replaces it.
    m_cachedArtist = name.toString();
    m_cachedArtistRow = row;
    m_haveCachedArtist = true;
    return row;
}

QString SongLibrary::HistoryText(int index) const
{
    return Entries(Field::Artist, index) + QStringLiteral(" - ") + Entries(Field::Song, index)
           + QStringLiteral(" - ") + Entries(Field::LastTime, index);
}

QString SongLibrary::CueText(int index)
{
    return Entries(Field::Artist, index) + QStringLiteral(" - ") + Entries(Field::Song, index)
           + QStringLiteral(" - ")
           + FormatDuration(qint64(ParseNumber(EntryGet(Field::Duration, index)).value_or(0)));
}
