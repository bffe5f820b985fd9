// The four list files of the library: loading, saving and the Cue List kept
// across a restart.

#include "library/songlibrary.h"

#include "core/clock.h"
#include "core/fileerror.h"
#include "core/linereader.h"
#include "core/listfilewriter.h"
#include "core/log.h"
#include "core/paths.h"
#include "core/textcompare.h"
#include "library/listrecovery.h"

#include <QFile>
#include <QFileInfo>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <bit>

#include <sys/stat.h>

namespace {

// Runs one step of a file routine: a file error is logged and the routine
// goes on with its next step; any other error is logged and passed up. A step
// that saves `saving` also tells the operator when the save failed.
template <typename Step>
void Guarded(Log& log, const QString& routine, Step step, const QString& saving = QString())
{
    try {
        step();
    } catch (const StationError& e) {
        if (!ReportError(log, e, routine))
            throw;
        if (!saving.isEmpty())
            log.fileNotSaved(saving, e.description());
    }
}

// Splits a line at TABs, calling piece() for each part. Fields are short, so
// a library search call per TAB costs more than the search; on x86-64 eight
// characters are tested at once.
template <typename Piece>
void SplitTabs(QStringView line, Piece piece)
{
    const char16_t* p = line.utf16();
    const qsizetype n = line.size();
    qsizetype start = 0;
    qsizetype i = 0;
#if defined(__SSE2__)
    const __m128i tab = _mm_set1_epi16(u'\t');
    for (; i + 8 <= n; i += 8) {
        const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        unsigned mask = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi16(chunk, tab)));
        while (mask) {
            const qsizetype at = i + (std::countr_zero(mask) >> 1);
            piece(line.sliced(start, at - start));
            start = at + 1;
            mask &= mask - 1; // each match sets two bits
            mask &= mask - 1;
        }
    }
#endif
    for (; i < n; ++i) {
        if (p[i] == u'\t') {
            piece(line.sliced(start, i - start));
            start = i + 1;
        }
    }
    piece(line.sliced(start));
}

// Lines read as Latin-1 whose paths are checked after a load.
constexpr int MaxLatin1PathChecks = 200;

// Paths of lines read as Latin-1 whose files are named on disk by the
// line's own 8-bit bytes and not by the text read from them: written back
// as UTF-8 they would name nothing. A reason when that holds for at least
// half of the paths that name a file, else empty.
QString PathsBrokenByDecoding(const QStringList& paths)
{
    int named = 0;
    int broken = 0;
    for (const QString& p : paths) {
        if (p.isEmpty() || p.contains(QChar(0)))
            continue; // a NUL names no file in any form
        struct stat st {};
        const bool asBytes = ::stat(p.toLatin1().constData(), &st) == 0;
        const bool asText = QFileInfo::exists(p);
        named += asBytes || asText;
        broken += asBytes && !asText;
    }
    if (broken == 0 || broken * 2 < named)
        return QString();
    return QStringLiteral("%1 of %2 paths read as Latin-1 name their files only in their 8-bit form")
        .arg(broken)
        .arg(named);
}

} // namespace

void ParseEntryLine(QStringView line, EntryTable::Builder& row)
{
    row.clear();
    SplitTabs(line, [&](QStringView piece) {
        const int f = FieldFromCode(piece.left(2));
        if (f >= 1)
            row.add(f, piece.size() > 2 ? piece.sliced(2) : QStringView());
    });
}

ListFileCheck SongLibrary::listCheck(const QString& base, bool compareWithBackup) const
{
    return {base, ListBackupsFolder(m_paths), m_clock.now(), compareWithBackup};
}

void SongLibrary::loadSongs(const ListFileCheck& check)
{
    EntryTable table;
    QStringList latin1Paths;
    auto readFile = [&](const QString& file) {
        table = EntryTable();
        latin1Paths.clear();
        EntryTable::Builder row;
        bool sorted = true;
        auto line = [&](QStringView text, bool latin1) {
            ParseEntryLine(text, row);
            table.append(row);
            const int n = table.count();
            if (sorted && n > 1
                && CompareText(table.field(Field::Path, n), table.field(Field::Path, n - 1)) < 0)
                sorted = false;
            if (latin1 && latin1Paths.size() < MaxLatin1PathChecks)
                latin1Paths << table.value(Field::Path, n);
        };
        const TextShape shape = ForEachLine(file, line);
        // Out-of-order lines take their place by Path; equal paths keep file order.
        if (!sorted)
            table.sortBy(Field::Path);
        return shape;
    };
    if (!ReadListFile(check, m_log, readFile))
        return;
    for (int f = 1; f <= Field::Count; ++f)
        table.set(f, 0, m_entries.field(f, 0));
    m_entries = std::move(table);
    m_pathsUnsafe = PathsBrokenByDecoding(latin1Paths);
    if (!m_pathsUnsafe.isEmpty())
        m_log.LogWarning(QStringLiteral("The song list and history are not saved while this list is loaded: ")
                         + m_pathsUnsafe + QStringLiteral("; songlist.mrw stays as it is"));
}

void SongLibrary::loadArtists(const ListFileCheck& check)
{
    std::vector<ArtistRecord> artists;
    auto readFile = [&](const QString& file) {
        artists.assign(1, ArtistRecord());
        bool sorted = true;
        auto line = [&](QStringView text, bool) {
            ArtistRecord record;
            SplitTabs(text, [&](QStringView piece) {
                const int column = ArtistFieldFromCode(piece.left(2));
                if (column >= 1)
                    record[size_t(column - 1)] = piece.size() > 2 ? piece.sliced(2).toString()
                                                                  : QString();
            });
            if (sorted && artists.size() > 1 && CompareText(record[0], artists.back()[0]) < 0)
                sorted = false;
            artists.push_back(std::move(record));
        };
        const TextShape shape = ForEachLine(file, line);
        if (!sorted)
            std::stable_sort(artists.begin() + 1, artists.end(),
                             [](const ArtistRecord& a, const ArtistRecord& b) {
                                 return CompareText(a[0], b[0]) < 0;
                             });
        return shape;
    };
    if (!ReadListFile(check, m_log, readFile))
        return;
    m_artists = std::move(artists);
    m_haveCachedArtist = false;
}

void SongLibrary::loadHistory(const ListFileCheck& check)
{
    std::vector<ListItem> items;
    auto readFile = [&](const QString& file) {
        items.clear();
        return ForEachLine(file, [&](QStringView path, bool) {
            const SearchResult r = EntrySearch(path, Field::Path, count());
            if (r.found)
                items.push_back({HistoryText(r.index), r.index, {}});
            else
                items.push_back({path.toString(), 0, {}});
        });
    };
    if (!ReadListFile(check, m_log, readFile))
        return;
    m_hist.clear();
    for (ListItem& item : items)
        m_hist.append(std::move(item));
}

void SongLibrary::SonglistRead()
{
    const QString routine = QStringLiteral("SonglistLoad");
    // The lists are compared with their backups when the station starts;
    // later loads follow a profile load, whose backups are the old lists.
    const bool compare = !m_readBefore;
    m_readBefore = true;
    Guarded(m_log, routine, [&] { loadSongs(listCheck(m_paths.songlistBase(), compare)); });
    Guarded(m_log, routine, [&] { loadArtists(listCheck(m_paths.artistsBase(), compare)); });
    Guarded(m_log, routine, [&] { loadHistory(listCheck(m_paths.histlistBase(), compare)); });
}

void SongLibrary::SonglistLoad()
{
    SonglistRead();
    SonglistSave();
}

void SongLibrary::SonglistSave()
{
    // Each file keeps its previous state as X.bak and is replaced whole; the
    // song list, artists and history also keep the last file of each day of
    // the last week in the backups folder. (The creation times of the files
    // are not carried over: Linux cannot set them.)
    const QString routine = QStringLiteral("SonglistSave");
    m_entries.compact(); // space left by changed rows, given back between commands
    const DailyCopies daily{ListBackupsFolder(m_paths), m_clock.now().date(), 7};
    auto kept = [&](const ListFileWriter& out, const QString& base) {
        if (!out.backupProblem().isEmpty())
            m_log.LogWarning(QStringLiteral("No backup of ") + base + QStringLiteral(".mrw was kept: ")
                             + out.backupProblem());
    };
    // Paths that only their old 8-bit form names on disk are not written over.
    const bool writePaths = m_pathsUnsafe.isEmpty();
    Guarded(m_log, routine, [&] {
        if (!writePaths)
            return;
        ListFileWriter out(m_paths.songlistBase(), daily);
        for (int i = 1; i <= count(); ++i) {
            // Rows of a list loaded out of order lie scattered: fetch ahead.
            m_entries.prefetch(i + 8);
            if (m_entries.field(Field::Path, i).isEmpty())
                continue; // a deleted entry
            // The line is written in one piece: TAB, code and value per field.
            qsizetype most = 2;
            for (int f = 1; f <= Field::Count; ++f)
                most += 3 + ListFileWriter::MostBytes(m_entries.field(f, i).size());
            char* const start = out.space(most);
            char* p = start;
            for (int f = 1; f <= Field::Count; ++f) {
                const QStringView v = m_entries.field(f, i);
                if (v.isEmpty())
                    continue;
                if (p != start)
                    *p++ = '\t';
                *p++ = FieldCodes[f][0].toLatin1();
                *p++ = FieldCodes[f][1].toLatin1();
                p += ListFileWriter::EncodeValue(v, p);
            }
            *p++ = '\r';
            *p++ = '\n';
            out.advance(p - start);
        }
        out.commit();
        kept(out, m_paths.songlistBase());
    }, m_paths.songlistBase() + QStringLiteral(".mrw"));
    Guarded(m_log, routine, [&] {
        ListFileWriter out(m_paths.artistsBase(), daily);
        for (int r = 1; r <= artistCount(); ++r) {
            const ArtistRecord& a = m_artists[size_t(r)];
            if (a[0].isEmpty())
                continue;
            bool first = true;
            for (int c = 1; c <= 6; ++c) {
                if (a[size_t(c - 1)].isEmpty())
                    continue;
                if (!first)
                    out.append(QLatin1StringView("\t"));
                first = false;
                out.append(ArtistCodes[c]);
                out.appendValue(a[size_t(c - 1)]);
            }
            out.endLine();
        }
        out.commit();
        kept(out, m_paths.artistsBase());
    }, m_paths.artistsBase() + QStringLiteral(".mrw"));
    auto pathOrText = [&](const ItemList& list, int row) {
        const int n = list.number(row);
        return n != 0 ? Entries(Field::Path, n) : list.text(row);
    };
    Guarded(m_log, routine, [&] {
        if (!writePaths)
            return;
        ListFileWriter out(m_paths.histlistBase(), daily);
        for (int row = 0; row < m_hist.count(); ++row) {
            out.appendValue(pathOrText(m_hist, row));
            out.endLine();
        }
        out.commit();
        kept(out, m_paths.histlistBase());
    }, m_paths.histlistBase() + QStringLiteral(".mrw"));
    if (!m_restartPending)
        return;
    Guarded(m_log, routine, [&] {
        ListFileWriter out(m_paths.cuelistBase());
        for (int row = 0; row < m_cue.count(); ++row) {
            out.appendValue(pathOrText(m_cue, row));
            for (int c = 1; c <= 3; ++c) {
                out.append(QLatin1StringView("\t"));
                out.appendValue(m_cue.cueInfo(c, row));
            }
            out.endLine();
        }
        out.commit();
        kept(out, m_paths.cuelistBase());
    }, m_paths.cuelistBase() + QStringLiteral(".mrw"));
}

void SongLibrary::CueListLoad()
{
    Guarded(m_log, QStringLiteral("CueListLoad"), [&] {
        std::vector<ListItem> items;
        auto line = [&](QStringView text, bool) {
            ListItem item;
            int piece = 0;
            SplitTabs(text, [&](QStringView part) {
                if (piece == 0) {
                    const SearchResult r = EntrySearch(part, Field::Path, count());
                    item.number = r.found ? r.index : 0;
                    item.text = r.found ? CueText(r.index) : part.toString();
                } else if (piece <= 3) {
                    item.cueInfo[size_t(piece - 1)] = part.toString();
                }
                ++piece;
            });
            items.push_back(std::move(item));
        };
        auto readFile = [&](const QString& file) {
            items.clear();
            return ForEachLine(file, line);
        };
        // The Cue List shrinks as its items play: only its form is checked.
        if (!ReadListFile(listCheck(m_paths.cuelistBase(), false), m_log, readFile))
            return;
        m_cue.clear();
        for (ListItem& item : items)
            m_cue.append(std::move(item));
    });
}
