// The four list files of the library: loading, saving and the Cue List kept
// across a restart.

#include "library/songlibrary.h"

#include "core/fileerror.h"
#include "core/linereader.h"
#include "core/listfilewriter.h"
#include "core/log.h"
#include "core/paths.h"
#include "core/textcompare.h"

#include <QFile>
#include <QFileInfo>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <bit>
#include <cerrno>
#include <cstdio>

namespace {

// Runs one step of a file routine: a file error is logged and the routine
// goes on with its next step; any other error is logged and passed up.
template <typename Step>
void Guarded(Log& log, const QString& routine, Step step)
{
    try {
        step();
    } catch (const StationError& e) {
        if (!ReportError(log, e, routine))
            throw;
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

} // namespace

QString ChooseListFile(const QString& base)
{
    const QString mrw = base + QStringLiteral(".mrw");
    if (QFileInfo::exists(mrw))
        return mrw;
    const QString bak = base + QStringLiteral(".bak");
    if (!QFileInfo::exists(bak))
        return QString();
    if (std::rename(QFile::encodeName(bak).constData(), QFile::encodeName(mrw).constData()) != 0)
        throw StationError(FileError::FromErrno(errno), QStringLiteral("Cannot rename ") + bak);
    return mrw;
}

void SongLibrary::loadSongs(const QString& file)
{
    if (file.isEmpty())
        return;
    EntryTable table;
    table.reserve(CountLines(file));
    EntryTable::Builder row;
    bool sorted = true;
    auto line = [&](QStringView text, bool) {
        row.clear();
        SplitTabs(text, [&](QStringView piece) {
            const int f = FieldFromCode(piece.left(2));
            if (f >= 1)
                row.add(f, piece.size() > 2 ? piece.sliced(2) : QStringView());
        });
        table.append(row);
        const int n = table.count();
        if (sorted && n > 1
            && CompareText(table.field(Field::Path, n), table.field(Field::Path, n - 1)) < 0)
            sorted = false;
    };
    ForEachLine(file, line);
    // Out-of-order lines take their place by Path; equal paths keep file order.
    if (!sorted)
        table.sortBy(Field::Path);
    for (int f = 1; f <= Field::Count; ++f)
        table.set(f, 0, m_entries.field(f, 0));
    m_entries = std::move(table);
}

void SongLibrary::loadArtists(const QString& file)
{
    if (file.isEmpty())
        return;
    std::vector<ArtistRecord> artists(1);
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
    ForEachLine(file, line);
    if (!sorted)
        std::stable_sort(artists.begin() + 1, artists.end(),
                         [](const ArtistRecord& a, const ArtistRecord& b) {
                             return CompareText(a[0], b[0]) < 0;
                         });
    m_artists = std::move(artists);
    m_haveCachedArtist = false;
}

void SongLibrary::loadHistory(const QString& file)
{
    if (file.isEmpty())
        return;
    std::vector<ListItem> items;
    auto line = [&](QStringView path, bool) {
        const SearchResult r = EntrySearch(path, Field::Path, count());
        if (r.found)
            items.push_back({HistoryText(r.index), r.index, {}});
        else
            items.push_back({path.toString(), 0, {}});
    };
    ForEachLine(file, line);
    m_hist.clear();
    for (ListItem& item : items)
        m_hist.append(std::move(item));
}

void SongLibrary::SonglistRead()
{
    const QString routine = QStringLiteral("SonglistLoad");
    Guarded(m_log, routine, [&] { loadSongs(ChooseListFile(m_paths.songlistBase())); });
    Guarded(m_log, routine, [&] { loadArtists(ChooseListFile(m_paths.artistsBase())); });
    Guarded(m_log, routine, [&] { loadHistory(ChooseListFile(m_paths.histlistBase())); });
}

void SongLibrary::SonglistLoad()
{
    SonglistRead();
    SonglistSave();
}

void SongLibrary::SonglistSave()
{
    // Each file keeps its previous state as X.bak and is replaced whole. (The
    // creation times of the files are not carried over: Linux cannot set them.)
    const QString routine = QStringLiteral("SonglistSave");
    Guarded(m_log, routine, [&] {
        ListFileWriter out(m_paths.songlistBase());
        for (int i = 1; i <= count(); ++i) {
            if (m_entries.field(Field::Path, i).isEmpty())
                continue; // a deleted entry
            bool first = true;
            for (int f = 1; f <= Field::Count; ++f) {
                const QStringView v = m_entries.field(f, i);
                if (v.isEmpty())
                    continue;
                if (!first)
                    out.append(QLatin1StringView("\t"));
                first = false;
                out.append(FieldCodes[f]);
                out.appendValue(v);
            }
            out.endLine();
        }
        out.commit();
    });
    Guarded(m_log, routine, [&] {
        ListFileWriter out(m_paths.artistsBase());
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
    });
    auto pathOrText = [&](const ItemList& list, int row) {
        const int n = list.number(row);
        return n != 0 ? Entries(Field::Path, n) : list.text(row);
    };
    Guarded(m_log, routine, [&] {
        ListFileWriter out(m_paths.histlistBase());
        for (int row = 0; row < m_hist.count(); ++row) {
            out.appendValue(pathOrText(m_hist, row));
            out.endLine();
        }
        out.commit();
    });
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
    });
}

void SongLibrary::CueListLoad()
{
    Guarded(m_log, QStringLiteral("CueListLoad"), [&] {
        const QString file = ChooseListFile(m_paths.cuelistBase());
        if (file.isEmpty())
            return;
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
        ForEachLine(file, line);
        m_cue.clear();
        for (ListItem& item : items)
            m_cue.append(std::move(item));
    });
}
