// The Main List view and its commands.

#include "library/listcommands.h"

#include "core/clock.h"
#include "core/constants.h"
#include "core/dateserial.h"
#include "core/fileerror.h"
#include "core/paths.h"
#include "core/prompter.h"
#include "core/savefile.h"
#include "core/textcompare.h"
#include "library/fields.h"
#include "library/foldedkeys.h"
#include "library/songlibrary.h"
#include "shell/language.h"

#include <QFile>
#include <QHash>
#include <QSaveFile>

#include <algorithm>
#include <array>
#include <ctime>
#include <vector>

namespace {

// The width of each field slot in SortKey's 206-character key: four 50-character slots at 0..199,
// then the six-digit entry number at 200..205.
constexpr int Slot = 50;

// Copies at most 50 characters of `value` into slot `slot`; a shorter value leaves the rest of the
// slot as the blanks the key was filled with, and a longer one is cut.
void PutSlot(QString& key, int slot, QStringView value)
{
    const qsizetype n = std::min<qsizetype>(value.size(), Slot);
    for (qsizetype i = 0; i < n; ++i)
        key[slot * Slot + i] = value[i];
}

QString HtmlEscaped(const QString& s)
{
    return s.toHtmlEscaped();
}

// Ids of equal texts (CompareText): entries whose texts are equal get the
// same id. `texts` are views that stay valid while this runs.
std::vector<int> GroupIds(const std::vector<QStringView>& texts)
{
    // TextRanks gives dense ranks starting at 0, so every id is below texts.size(); callers size
    // their count arrays from that.
    return TextRanks(texts);
}

// Date-times some days before or after `now`, written "yyyy-mm-dd hh:nn:ss"
// as DateTimeText(now.addMSecs(...)) writes them, at a fraction of its cost
// (list commands write one per selected song).
class TimeTexts
{
public:
    // Keeps the milliseconds since the epoch and whether `now` is local time, since only local
    // time takes the fast path in after().
    explicit TimeTexts(const QDateTime& now)
        : m_now(now)
        , m_ms(now.toMSecsSinceEpoch())
        , m_local(now.timeSpec() == Qt::LocalTime)
    {
    }

    QString after(double days) const
    {
        // Days become milliseconds truncated toward zero: 1.5 days gives 129,600,000.
        const qint64 ms = qint64(days * 86400000);
        if (!m_local)
            return DateTimeText(m_now.addMSecs(ms));
        const qint64 at = m_ms + ms;
        // Rounds toward earlier seconds for times before the epoch: at = -1500 gives -((1500 +
        // 999) / 1000) = -2, the whole second that contains it, as the milliseconds are not
        // written.
        const time_t secs = time_t(at >= 0 ? at / 1000 : -((-at + 999) / 1000));
        struct tm t {};
        // A failed conversion, or a year that does not fit four digits, falls back to the slow
        // path.
        if (!localtime_r(&secs, &t) || t.tm_year + 1900 < 0 || t.tm_year + 1900 > 9999)
            return DateTimeText(m_now.addMSecs(ms));
        char text[20];
        // Writes `value` as `digits` decimal digits from the right, zero-padded: put(5, 3, 2)
        // writes "03" into positions 5 and 6.
        auto put = [&](int at, int value, int digits) {
            for (int i = digits - 1; i >= 0; --i, value /= 10)
                text[at + i] = char('0' + value % 10);
        };
        put(0, t.tm_year + 1900, 4);
        text[4] = '-';
        put(5, t.tm_mon + 1, 2);
        text[7] = '-';
        put(8, t.tm_mday, 2);
        text[10] = ' ';
        put(11, t.tm_hour, 2);
        text[13] = ':';
        put(14, t.tm_min, 2);
        text[16] = ':';
        put(17, t.tm_sec, 2);
        // The text has exactly 19 characters, so no terminator is needed when the length is given.
        return QString::fromLatin1(text, 19);
    }

private:
    QDateTime m_now;
    qint64 m_ms;
    bool m_local;
};

// Whole-word match: the text is split on spaces, runs of spaces give no empty words, and each word
// is compared with SameText; an empty text never matches.
bool HasWordView(QStringView text, QStringView word)
{
    for (QStringView w : text.tokenize(u' ', Qt::SkipEmptyParts))
        if (SameText(w, word))
            return true;
    return false;
}

} // namespace

ListCommands::ListCommands(const StationPaths& paths, SongLibrary& library, const Constants& constants,
                           const Language& language, const Clock& clock, Prompter*& prompter,
                           std::function<double()> randomUnit, std::function<bool()> editMode)
    : m_paths(paths)
    , m_library(library)
    , m_constants(constants)
    , m_language(language)
    , m_clock(clock)
    , m_prompter(prompter)
    , m_random(std::move(randomUnit))
    , m_editMode(std::move(editMode))
    , m_main(library)
{
}

// Progress texts are dropped when the view set no progress callback.
void ListCommands::progress(const QString& text)
{
    if (m_view.progress)
        m_view.progress(text);
}

// Builds the 206-character blank-filled key: the slots hold Alpha, Artist, Song when sorting by
// Artist; Song, Alpha, Artist when sorting by Song; otherwise the field, then Alpha, Artist and
// Song. The entry number, zero-padded, ends the key so that no two keys are equal.
QString ListCommands::SortKey(int field, int entry)
{
    QString key(206, QLatin1Char(' '));
    auto put = [&](int slot, int f) { PutSlot(key, slot, m_library.EntryGet(f, entry)); };
    if (field == Field::Artist) {
        put(0, Field::Alpha);
        put(1, Field::Artist);
        put(2, Field::Song);
    } else if (field == Field::Song) {
        put(0, Field::Song);
        put(1, Field::Alpha);
        put(2, Field::Artist);
    } else {
        put(0, field);
        put(1, Field::Alpha);
        put(2, Field::Artist);
        put(3, Field::Song);
    }
    // Entry 42 gives "000042"; right(6) keeps only the last six digits of a longer number.
    const QString number = QStringLiteral("%1").arg(entry, 6, 10, QLatin1Char('0')).right(6);
    for (int i = 0; i < 6; ++i)
        key[200 + i] = number[i];
    return key;
}

// Lists every entry whose Show field is not empty, sorted by `field` in SortKey's order but with
// ranks in place of text slots, then hands the order to the Main List and reports the count. A
// field outside 1..Count falls back to 1, and the field is kept for later relisting.
void ListCommands::ListMain(int field)
{
    if (field < 1 || field > Field::Count)
        field = 1;
    m_sortField = field;
    progress(m_language.LangText(QStringLiteral("Preparing")));
    const EntryTable& table = m_library.entries();
    std::vector<int> shown;
    shown.reserve(size_t(m_library.count()));
    for (int i = 1; i <= m_library.count(); ++i)
        if (!table.field(Field::Show, i).isEmpty())
            shown.push_back(i);
    // The artist records the keys read Alpha (and other artist fields) from,
    // made first in one pass: the views below stay valid while sorting.
    std::vector<QStringView> names;
    // Neighbouring entries with the same artist, without regard to case, add one name; an artist
    // that comes back after another artist is added again.
    for (int e : shown) {
        const QStringView name = table.field(Field::Artist, e);
        if (names.empty() || !SameText(names.back(), name))
            names.push_back(name);
    }
    m_library.makeArtistRecords(names);
    std::vector<int> rowOf(shown.size());
    // rowOf[k] is the artist record row of shown[k]; it indexes `rank` and the artist columns read
    // by `value`.
    for (size_t k = 0; k < shown.size(); ++k)
        rowOf[k] = m_library.ArtistRow(table.field(Field::Artist, shown[k]));
    // Each 50-character slot of the key is ranked once (equal slots, equal
    // ranks), so that the sort compares numbers. The Alpha and Artist slots
    // come from the artist record (the entry's Artist equals the record's
    // name without regard to case): they are ranked once per artist.
    auto cut = [](QStringView v) { return v.first(std::min<qsizetype>(v.size(), Slot)); };
    // Indexed by artist row: -1 marks a row that no shown entry uses.
    std::vector<int> rank(size_t(m_library.artistCount()) + 1, -1);
    {
        std::vector<int> used;
        // Collects each artist row used by a shown entry exactly once, in order of first use.
        for (int row : rowOf)
            if (rank[size_t(row)] < 0) {
                rank[size_t(row)] = 0;
                used.push_back(row);
            }
        std::vector<QStringView> alpha;
        std::vector<QStringView> name;
        alpha.reserve(used.size());
        name.reserve(used.size());
        for (int row : used) {
            alpha.push_back(cut(m_library.artistView(2, row)));
            name.push_back(cut(m_library.artistView(1, row)));
        }
        // Column 2 of the artist record gives the Alpha slot and column 1 the Artist slot, each
        // ranked as blank-filled texts cut to 50 characters.
        const std::vector<int> alphaRank = TextRanks(alpha, Slot);
        const std::vector<int> nameRank = TextRanks(name, Slot);
        std::vector<size_t> byRank(used.size());
        for (size_t k = 0; k < used.size(); ++k)
            byRank[k] = k;
        auto pair = [&](size_t k) { return std::make_pair(alphaRank[k], nameRank[k]); };
        // Sorts the used rows by (Alpha rank, Artist rank) and gives each the position where its
        // pair first appears: pairs (0,1), (0,1), (1,0) get ranks 0, 0, 2. Gaps are harmless, as
        // only the order counts.
        std::sort(byRank.begin(), byRank.end(), [&](size_t a, size_t b) { return pair(a) < pair(b); });
        for (size_t k = 0; k < byRank.size(); ++k)
            rank[size_t(used[byRank[k]])] = k > 0 && pair(byRank[k - 1]) == pair(byRank[k])
                                                ? rank[size_t(used[byRank[k - 1]])]
                                                : int(k);
    }
    // Fields kept on the artist record are read from it; a Duration that does not parse as a
    // number sorts as "0"; every other field is cut to the slot width.
    auto value = [&](int f, size_t k) -> QStringView {
        if (const int column = ArtistColumnOfField(f))
            return cut(m_library.artistView(column, rowOf[k]));
        if (f == Field::Duration && !ParseNumber(table.value(f, shown[k])))
            return u"0";
        return cut(table.field(f, shown[k]));
    };
    // The key of the table in SortKey: `before` (the sort field, unless it
    // is Artist or Song), the artist's rank (Alpha, Artist), `after` (Song,
    // unless sorting by Song), the entry number, which makes the order total.
    // `before` is ranked once for all entries; `after` decides only between
    // songs of one artist and is compared as it is.
    const int beforeField = field == Field::Artist ? 0 : field;
    const bool songAfter = field != Field::Song;
    std::vector<int> before(shown.size(), 0);
    if (beforeField != 0) {
        std::vector<QStringView> texts(shown.size());
        for (size_t k = 0; k < shown.size(); ++k)
            texts[k] = value(beforeField, k);
        before = TextRanks(texts, Slot);
    }
    struct Keyed
    {
        int before;
        int artist;
        QStringView after;
        int entry;
    };
    std::vector<Keyed> keys;
    keys.reserve(shown.size());
    for (size_t k = 0; k < shown.size(); ++k)
        keys.push_back({before[k], rank[size_t(rowOf[k])], songAfter ? value(Field::Song, k) : QStringView(),
                        shown[k]});
    progress(m_language.LangText(QStringLiteral("Sorting")));
    // The entry number decides whatever the other parts leave equal, and entry numbers are unique,
    // so the order is total and std::sort gives the same list every time.
    std::sort(keys.begin(), keys.end(), [](const Keyed& a, const Keyed& b) {
        if (a.before != b.before)
            return a.before < b.before;
        if (a.artist != b.artist)
            return a.artist < b.artist;
        if (const int c = CompareBlankFilled(a.after, b.after))
            return c < 0;
        return a.entry < b.entry;
    });
    progress(m_language.LangText(QStringLiteral("Listing")));
    QList<int> entries;
    entries.reserve(qsizetype(keys.size()));
    for (const Keyed& k : keys)
        entries << k.entry;
    m_main.setEntries(std::move(entries));
    progress(QString());
    // Reports, for example, "1234 entries in Main List", with the words translated.
    if (m_view.message)
        m_view.message(QString::number(m_main.count()) + QLatin1Char(' ')
                       + m_language.LangText(QStringLiteral("entries in Main List")));
}

// While invisible entries are shown, every entry can be shown; otherwise only entries whose
// Visible field is not empty.
bool ListCommands::canShow(int entry) const
{
    return m_showInvisible || !m_library.entries().field(Field::Visible, entry).isEmpty();
}

// Shows every entry that can be shown and hides the rest, then lists again in the current sort.
void ListCommands::mnuShowAll_Click()
{
    for (int i = 1; i <= m_library.count(); ++i)
        m_library.setEntries(Field::Show, i, canShow(i) ? QStringLiteral("1") : QString());
    ListMain(m_sortField);
}

// Entries that cannot be shown keep their Show value untouched.
void ListCommands::mnuShowInvert_Click()
{
    for (int i = 1; i <= m_library.count(); ++i) {
        if (!canShow(i))
            continue;
        const bool shown = !m_library.entries().field(Field::Show, i).isEmpty();
        m_library.setEntries(Field::Show, i, shown ? QString() : QStringLiteral("1"));
    }
    ListMain(m_sortField);
}

// Hides every listed entry whose number is not selected and takes its row out of the Main List in
// one call, without sorting again.
void ListCommands::mnuShowSel_Click(const QList<int>& selected)
{
    const QSet<int> keep(selected.cbegin(), selected.cend());
    QList<int> rows;
    for (int row = 0; row < m_main.count(); ++row) {
        if (keep.contains(m_main.number(row)))
            continue;
        m_library.setEntries(Field::Show, m_main.number(row), QString());
        rows << row;
    }
    m_main.removeListed(rows);
}

// Only entries with an empty Visible field change: they are shown when invisible entries are
// turned on and hidden when turned off.
void ListCommands::mnuShowInvisible_Click()
{
    m_showInvisible = !m_showInvisible;
    for (int i = 1; i <= m_library.count(); ++i)
        if (m_library.entries().field(Field::Visible, i).isEmpty())
            m_library.setEntries(Field::Show, i, m_showInvisible ? QStringLiteral("1") : QString());
    ListMain(m_sortField);
}

// Shows only those entries that can be shown and whose title, compared as CompareText does, occurs
// more than once among them; all other entries are hidden. Example: titles "Help", "help", "Yes"
// give ids 0, 0, 1 and copies 2, 1, so the first two are shown.
void ListCommands::mnuShowDoubles_Click()
{
    // Every song whose title another listed song has as well: titles grouped
    // once (the same result as comparing every pair).
    const int n = m_library.count();
    const EntryTable& table = m_library.entries();
    std::vector<int> candidates;
    std::vector<QStringView> titles;
    for (int i = 1; i <= n; ++i) {
        const QStringView song = table.field(Field::Song, i);
        if (!song.isEmpty() && canShow(i)) {
            candidates.push_back(i);
            titles.push_back(song);
        }
    }
    progress(m_language.LangText(QStringLiteral("Searching")) + QStringLiteral(" 50%"));
    const std::vector<int> ids = GroupIds(titles);
    std::vector<int> copies(candidates.size(), 0);
    for (int id : ids)
        ++copies[size_t(id)];
    std::vector<bool> shown(size_t(n) + 1, false);
    for (size_t k = 0; k < candidates.size(); ++k)
        shown[size_t(candidates[k])] = copies[size_t(ids[k])] > 1;
    // Show is set after the titles were read: setting it moves row texts.
    for (int i = 1; i <= n; ++i)
        m_library.setEntries(Field::Show, i, shown[size_t(i)] ? QStringLiteral("1") : QString());
    ListMain(m_sortField);
}

// A text that is empty after trimming changes nothing. Otherwise each entry is shown when the text
// occurs, without regard to case, in any of the ticked fields (Artist, Song or the info field),
// and only if it can be shown.
void ListCommands::cmdSearchOK_Click(const QString& text, bool artist, bool song, bool info)
{
    const QString t = text.trimmed();
    if (t.isEmpty())
        return;
    for (int i = 1; i <= m_library.count(); ++i) {
        bool hit = (artist && m_library.entries().field(Field::Artist, i).contains(t, Qt::CaseInsensitive))
                   || (song && m_library.entries().field(Field::Song, i).contains(t, Qt::CaseInsensitive))
                   || (info && m_library.EntryGet(m_infoField, i).contains(t, Qt::CaseInsensitive));
        if (!canShow(i))
            hit = false;
        m_library.setEntries(Field::Show, i, hit ? QStringLiteral("1") : QString());
    }
    ListMain(m_sortField);
}

// Returns Main List rows, not entry numbers, of entries whose Path does not exist.
QList<int> ListCommands::DeadEntriesSelect() const
{
    QList<int> rows;
    for (int row = 0; row < m_main.count(); ++row)
        if (!PathExists(m_library.Entries(Field::Path, m_main.number(row))))
            rows << row;
    return rows;
}

// An entry outside 1..count gives no lines. Edit mode shows the first Field::Shown fields,
// otherwise the first 16. Each line is the field's label from entry 0, as the export's header row
// uses it, then the value; a Duration that does not parse is shown as 0.
QStringList ListCommands::InfoLines(int entry)
{
    QStringList lines;
    if (entry < 1 || entry > m_library.count())
        return lines;
    const int count = m_editMode && m_editMode() ? Field::Shown : 16;
    for (int f = 1; f <= count; ++f) {
        QString value = m_library.EntryGet(f, entry);
        if (f == Field::Duration)
            value = FormatDuration(qint64(ParseNumber(value).value_or(0)));
        lines << m_library.EntryGet(f, 0) + QStringLiteral(": ") + value;
    }
    return lines;
}

// `line` counts from 0 and fields from 1; a line outside the shown fields changes nothing.
void ListCommands::lbxInfo_Click(int line)
{
    // The field becomes the one searched by "Info" and the sort field of the
    // view commands that follow (the view itself is sorted again by them).
    if (line >= 0 && line < Field::Shown) {
        m_infoField = line + 1;
        m_sortField = m_infoField;
    }
}

QString ListCommands::sortCaption() const
{
    return m_language.LangText(QStringLiteral("Sort By")) + QLatin1Char(' ') + m_library.Entries(m_infoField, 0);
}

// Lists again, then saves the song list, in that order.
void ListCommands::refresh()
{
    ListMain(m_sortField);
    m_library.SonglistSave();
}

// Asks again while the trimmed answer still holds a space; cancelling or having no prompter gives
// nullopt. An empty answer is returned as an empty string.
std::optional<QString> ListCommands::askOneWord(const QString& prompt, const QString& title)
{
    for (;;) {
        if (!m_prompter)
            return std::nullopt;
        const auto answer = m_prompter->InputBox(m_language.LangText(prompt), m_language.LangText(title));
        if (!answer)
            return std::nullopt;
        if (!answer->trimmed().contains(QLatin1Char(' ')))
            return answer->trimmed();
    }
}

// The lowercased word is appended after a space only to entries that do not already have it as a
// whole word; an empty category gets the word alone.
void ListCommands::mnuAddCat_Click(const QList<int>& selected)
{
    const auto answer = askOneWord(QStringLiteral("Add a category to all selected songs"), QStringLiteral("Add Category"));
    if (!answer || answer->isEmpty())
        return;
    const QString word = answer->toLower();
    for (int e : selected) {
        const QStringView cat = m_library.entries().field(Field::Category, e);
        if (!HasWordView(cat, word))
            m_library.EntrySet(Field::Category, e, cat.isEmpty() ? word : cat.toString() + QLatin1Char(' ') + word);
    }
    refresh();
}

// "all", in any case, clears the category of every selected song. Otherwise only songs that have
// the word lose it: each copy equal under SameText goes, and the rest are joined with single
// spaces, so "rock  pop Rock" less "rock" gives "pop".
void ListCommands::mnuRemCat_Click(const QList<int>& selected)
{
    const auto answer = askOneWord(QStringLiteral("Remove a category from all selected songs\r\nType 'all' to remove all categories"),
                                   QStringLiteral("Remove Category"));
    if (!answer || answer->isEmpty())
        return;
    for (int e : selected) {
        if (SameText(*answer, u"all")) {
            m_library.EntrySet(Field::Category, e, QString());
        } else if (HasWordView(m_library.entries().field(Field::Category, e), *answer)) {
            const QString cat = m_library.Entries(Field::Category, e);
            // Whole words only: removing "pop" keeps "popular".
            QStringList words = cat.split(QLatin1Char(' '), Qt::SkipEmptyParts);
            words.removeIf([&](const QString& w) { return SameText(w, *answer); });
            m_library.EntrySet(Field::Category, e, words.join(QLatin1Char(' ')));
        }
    }
    refresh();
}

// Edit mode only. Each selected song gets a last time of -MaxRand + r * (MaxRand - MinRand) days
// from now, with r from the random function: MaxRand 30, MinRand 10 and r 0.5 give 20 days ago.
void ListCommands::mnuRandTime_Click(const QList<int>& selected)
{
    if (!m_editMode || !m_editMode())
        return;
    const TimeTexts times(m_clock.now());
    const double span = m_constants.MaxRand - m_constants.MinRand;
    for (int e : selected) {
        const double days = -m_constants.MaxRand + m_random() * span;
        m_library.setEntries(Field::LastTime, e, times.after(days));
    }
    refresh();
}

// Edit mode only. Spreads the last times of the selected songs of each group across the random
// span: the k-th selected song of a group, in list order, gets a time in the k-th of `count` equal
// parts, where count is how many Main List rows belong to that group. Example: MaxRand 30, span
// 20, count 4: k 0 falls in -30..-25 days and k 1 in -25..-20.
void ListCommands::mnuScatter_Click(const QList<int>& selected, bool byCategory)
{
    if (!m_editMode || !m_editMode())
        return;
    const int field = byCategory ? Field::Category : Field::Artist;
    const int n = m_library.count();
    // The group of every entry (its artist or category, without regard to
    // case), found once before any time is written.
    std::vector<QStringView> texts;
    texts.reserve(size_t(n));
    for (int e = 1; e <= n; ++e)
        texts.push_back(m_library.entries().field(field, e));
    const std::vector<int> group = GroupIds(texts);
    // Entry numbers outside 1..n belong to no group and are passed over below.
    auto groupOf = [&](int e) { return e >= 1 && e <= n ? group[size_t(e - 1)] : -1; };
    // Group ids are below texts.size(), so these arrays are large enough.
    std::vector<int> listed(texts.size() + 1, 0);
    for (int row = 0; row < m_main.count(); ++row)
        if (const int g = groupOf(m_main.number(row)); g >= 0)
            ++listed[size_t(g)];
    // The selected songs in list order (rowOf is a lookup, not a search).
    QList<int> ordered = selected;
    // stable_sort keeps the given order among songs with equal rowOf values.
    std::stable_sort(ordered.begin(), ordered.end(),
                     [&](int a, int b) { return m_main.rowOf(a) < m_main.rowOf(b); });
    std::vector<int> seen(texts.size() + 1, 0);
    const TimeTexts times(m_clock.now());
    const double span = m_constants.MaxRand - m_constants.MinRand;
    for (int e : ordered) {
        const int g = groupOf(e);
        if (g < 0)
            continue;
        // At least 1, so a group with no listed rows still divides the span once.
        const int count = std::max(1, listed[size_t(g)]);
        const int k = seen[size_t(g)]++;
        const double days = -m_constants.MaxRand + (k + m_random()) * span / count;
        m_library.setEntries(Field::LastTime, e, times.after(days));
    }
    refresh();
}

// Called in pairs around a change of entry numbers: first it notes the list references and the
// paths of the selected entries, then it restores the references and finds the new entry number of
// each noted path. Paths no longer found drop out of the kept selection.
void ListCommands::ListRefsKeep(bool before, const QList<int>& selected)
{
    if (before) {
        m_refs = m_library.NoteListRefs();
        m_selectedPaths.clear();
        for (int e : selected)
            m_selectedPaths << m_library.Entries(Field::Path, e);
        return;
    }
    m_library.RestoreListRefs(m_refs);
    m_keptSelection.clear();
    for (const QString& p : std::as_const(m_selectedPaths)) {
        const SearchResult r = m_library.EntrySearch(p, Field::Path, m_library.count());
        if (r.found)
            m_keptSelection << r.index;
    }
}

// Outside edit mode the selection comes back unchanged. The order matters: references and paths
// are noted before the entries are removed, the list is rebuilt, then references and selection are
// restored from paths before saving. Selected numbers outside 1..count are ignored.
QList<int> ListCommands::mnuDelete_Click(const QList<int>& selected)
{
    if (!m_editMode || !m_editMode())
        return selected;
    ListRefsKeep(true, selected);
    std::vector<bool> drop(size_t(m_library.count()) + 1, false);
    for (int e : selected)
        if (e >= 1 && e <= m_library.count())
            drop[size_t(e)] = true;
    m_library.entries().removeMarked(drop);
    ListMain(m_sortField);
    ListRefsKeep(false);
    m_library.SonglistSave();
    return m_keptSelection;
}

// Edit mode only, and only after a yes to the confirmation: deletes the files of the selected
// songs from disk; their entries stay in the library.
void ListCommands::mnuDelHardDisk_Click(const QList<int>& selected)
{
    if (!m_editMode || !m_editMode() || !m_prompter)
        return;
    if (!m_prompter->YesNo(m_language.LangText(QStringLiteral("Are you sure? The file(s) will be permanently "
                                                              "removed from your hard disk!")),
                           m_language.LangText(QStringLiteral("Delete file(s) from Hard Disk"))))
        return;
    for (int e : selected) {
        const QString path = m_library.Entries(Field::Path, e);
        if (PathExists(path))
            QFile::remove(path);
    }
}

// Writes one answer into the info field of every selected song. Path, Duration and both last-time
// fields are refused, and Category is handed to the add-category command. The prompt shows and
// pre-fills the first selected song's value; an empty answer is written as it is, while cancelling
// changes nothing.
void ListCommands::mnuEdInfo_Click(const QList<int>& selected)
{
    if (!m_editMode || !m_editMode() || !m_prompter || selected.isEmpty())
        return;
    const int f = m_infoField;
    if (f < 1 || f > Field::Shown || f == Field::Path || f == Field::Duration || f == Field::LastTime
        || f == Field::ArtistLastTime)
        return;
    if (f == Field::Category) {
        mnuAddCat_Click(selected);
        return;
    }
    const QString name = m_library.EntryGet(f, 0);
    const QString title = m_language.LangText(QStringLiteral("Replace info on ")) + name
                          + m_language.LangText(QStringLiteral(" for all selected songs in Main List."));
    const QString prompt = m_language.LangText(QStringLiteral("Original text for ")) + name + QStringLiteral(":\r\n")
                           + m_library.EntryGet(f, selected.first()) + QStringLiteral("\r\n\r\n")
                           + m_language.LangText(QStringLiteral("To replace info for all selected songs in Main List, please enter new text."));
    const auto answer = m_prompter->InputBox(prompt, title, m_library.EntryGet(f, selected.first()));
    if (!answer)
        return;
    for (int e : selected)
        m_library.EntrySet(f, e, *answer);
    refresh();
}

// Sets Alpha from Artist for each selected song; a result that is empty leaves Alpha unchanged.
// For "The Rolling Stones", choices 0 and 5 give "Rolling Stones", 1 gives "Rolling", 2 gives
// "Stones". An unknown choice returns at the first song, before anything is written or refreshed.
void ListCommands::mnuEdAl_Click(int index, const QList<int>& selected)
{
    for (int e : selected) {
        const QStringView artist = m_library.entries().field(Field::Artist, e);
        const qsizetype first = artist.indexOf(QLatin1Char(' '));
        QStringView alpha;
        switch (index) {
        case 0: // Skip First Word
            if (first >= 0)
                alpha = artist.sliced(first + 1).trimmed();
            break;
        case 1: // Keep Second Word
            if (first >= 0) {
                alpha = artist.sliced(first + 1);
                // The second word ends at the next space, or at the end of the artist when there
                // is none.
                alpha = alpha.first(alpha.indexOf(QLatin1Char(' ')) < 0 ? alpha.size() : alpha.indexOf(QLatin1Char(' ')));
            }
            break;
        case 2: // Keep Last Word
            // An artist with no space gives lastIndexOf -1, so the whole artist is kept.
            alpha = artist.sliced(artist.lastIndexOf(QLatin1Char(' ')) + 1);
            break;
        case 3: // Keep Everything
            alpha = artist;
            break;
        case 4: // Set All One Word Artists
            if (first < 0)
                alpha = artist;
            break;
        case 5: // Skip Leading 'The '
            alpha = artist.startsWith(QLatin1String("the "), Qt::CaseInsensitive) ? artist.sliced(4).trimmed() : artist;
            break;
        default:
            return;
        }
        if (!alpha.isEmpty())
            m_library.EntrySet(Field::Alpha, e, alpha.toString());
    }
    refresh();
}

// Writes the Main List as an HTML table (item 1) or as tab-separated text named songlist.xls: a
// header row from entry 0, then Artist, Song and Album of each listed entry in list order, with
// CRLF line ends in UTF-8. Returns the file's path, or an empty string when opening or writing
// fails.
QString ListCommands::mnuExport_Click(int item)
{
    static const int fields[] = {Field::Artist, Field::Song, Field::Album};
    const bool html = item == 1;
    const QString file = m_paths.file(html ? QStringLiteral("songlist.html") : QStringLiteral("songlist.xls"));
    QStringList lines;
    // In HTML each value is escaped and wrapped in the given tags, and data cells end with a
    // non-breaking space; in text the values are joined with tabs.
    auto row = [&](int entry, const char* open, const char* close) {
        QString line = html ? QStringLiteral("<tr>") : QString();
        QStringList cells;
        for (int f : fields) {
            const QString v = m_library.EntryGet(f, entry);
            if (html)
                line += QLatin1String(open) + HtmlEscaped(v) + QLatin1String(close);
            else
                cells << v;
        }
        return html ? line + QStringLiteral("</tr>") : cells.join(QLatin1Char('\t'));
    };
    if (html)
        lines << QStringLiteral("<html><head><title>Merrowin Songlist</title></head><body><p></p><table border=\"1\">");
    lines << row(0, "<th>", "</th>");
    for (int r = 0; r < m_main.count(); ++r)
        lines << row(m_main.number(r), "<td>", "&nbsp;</td>");
    if (html)
        lines << QStringLiteral("</table><p></p><body></html>");
    QSaveFile f(file);
    const QByteArray bytes = (lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")).toUtf8();
    if (!f.open(QIODevice::WriteOnly) || !SaveFileWrite(f, bytes))
        return QString();
    return file;
}
