#include "library/entrytable.h"

#include "core/textcompare.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

// Arena blocks grow with the table, from 8 KiB to 2 MiB; a row larger than
// a quarter block gets a block of its own.
constexpr qsizetype FirstBlockUnits = 4096;
constexpr qsizetype MostBlockUnits = qsizetype(1) << 20;
// Room given to a row written anew by a change, so the next changes of its
// short fields (Show, LastTime) fit in place.
constexpr qsizetype ChangeSpare = 32;
// Room given to a row added (loaded, or found by Add Files): a LastTime
// written into a song never played, or a category word added, fits in place
// and leaves no dead copy behind, for a tenth more memory.
constexpr qsizetype AddSpare = 20;
// Dead space is reclaimed once it exceeds the live rows and this.
constexpr qsizetype CompactAbove = qsizetype(1) << 20;

} // namespace

void EntryTable::FreeBlock::operator()(char16_t* p) const
{
    std::free(p);
}

EntryTable::Block EntryTable::NewBlock(qsizetype units)
{
    // Left unfilled: pages are only taken as rows are written. (Huge pages
    // were tried: the kernel's compaction on their faults made loading twice
    // as slow.)
    void* p = std::malloc(std::max<size_t>(size_t(units) * sizeof(char16_t), 1));
    if (!p)
        throw std::bad_alloc();
    return {std::unique_ptr<char16_t[], FreeBlock>(static_cast<char16_t*>(p)), units};
}

EntryTable::EntryTable()
{
    reset();
}

EntryTable::EntryTable(EntryTable&& other) noexcept
    : m_blocks(std::move(other.m_blocks))
    , m_free(other.m_free)
    , m_left(other.m_left)
    , m_live(other.m_live)
    , m_dead(other.m_dead)
    , m_rows(std::move(other.m_rows))
    , m_pathKeys(std::move(other.m_pathKeys))
    , m_pathHash(std::move(other.m_pathHash))
    , m_plainSearches(other.m_plainSearches)
{
    other.reset();
}

EntryTable& EntryTable::operator=(EntryTable&& other) noexcept
{
    if (this != &other) {
        m_blocks = std::move(other.m_blocks);
        m_free = other.m_free;
        m_left = other.m_left;
        m_live = other.m_live;
        m_dead = other.m_dead;
        m_rows = std::move(other.m_rows);
        m_pathKeys = std::move(other.m_pathKeys);
        m_pathHash = std::move(other.m_pathHash);
        m_plainSearches = other.m_plainSearches;
        other.reset();
    }
    return *this;
}

EntryTable::~EntryTable() = default;

void EntryTable::reset()
{
    m_blocks.clear();
    m_free = nullptr;
    m_left = 0;
    m_live = 0;
    m_dead = 0;
    m_rows.clear();
    changed(); // no search aids of rows gone
    m_rows.push_back(writeRow(Parts{}, 0));
}

qsizetype EntryTable::TextUnits(const char16_t* row)
{
    return row[0] != WideMark ? row[Field::Count - 1] : qsizetype(WideEnd(row, Field::Count));
}

qsizetype EntryTable::SpareUnits(const char16_t* row)
{
    return row[0] != WideMark ? row[Field::Count] : qsizetype(WideEnd(row, Field::Count + 1));
}

qsizetype EntryTable::RowUnits(const char16_t* row)
{
    return (row[0] != WideMark ? NarrowHeader : WideHeader) + TextUnits(row) + SpareUnits(row);
}

qsizetype EntryTable::RowSize(const Parts& parts, qsizetype spare)
{
    qsizetype total = spare;
    for (int f = 1; f <= Field::Count; ++f)
        total += parts[size_t(f)].size();
    return (total < WideMark ? NarrowHeader : WideHeader) + total;
}

void EntryTable::FillRow(char16_t* out, const Parts& parts, qsizetype spare)
{
    qsizetype total = spare;
    for (int f = 1; f <= Field::Count; ++f)
        total += parts[size_t(f)].size();
    const bool wide = total >= WideMark;
    char16_t* text = out + (wide ? WideHeader : NarrowHeader);
    auto setEnd = [&](int f, quint32 end) { // f = Count + 1: the spare room
        if (wide) {
            out[2 * f - 1] = char16_t(end >> 16);
            out[2 * f] = char16_t(end & 0xFFFF);
        } else {
            out[f - 1] = char16_t(end);
        }
    };
    if (wide)
        out[0] = WideMark;
    quint32 pos = 0;
    for (int f = 1; f <= Field::Count; ++f) {
        const QStringView part = parts[size_t(f)];
        if (!part.isEmpty())
            std::memmove(text + pos, part.utf16(), size_t(part.size()) * sizeof(char16_t));
        pos += quint32(part.size());
        setEnd(f, pos);
    }
    setEnd(Field::Count + 1, quint32(spare));
}

char16_t* EntryTable::allocate(qsizetype units)
{
    if (units > m_left) {
        const qsizetype grown = m_blocks.empty() ? FirstBlockUnits
                                                 : std::min(MostBlockUnits, 2 * m_blocks.back().size);
        if (units > grown / 4) { // a block of its own; the current one stays current
            Block own = NewBlock(units);
            char16_t* p = own.units.get();
            m_blocks.push_back(std::move(own));
            if (m_blocks.size() >= 2)
                std::swap(m_blocks[m_blocks.size() - 1], m_blocks[m_blocks.size() - 2]);
            return p;
        }
        m_blocks.push_back(NewBlock(grown));
        m_free = m_blocks.back().units.get();
        m_left = grown;
    }
    char16_t* p = m_free;
    m_free += units;
    m_left -= units;
    return p;
}

const char16_t* EntryTable::writeRow(const Parts& parts, qsizetype spare)
{
    const qsizetype units = RowSize(parts, spare);
    char16_t* out = allocate(units);
    FillRow(out, parts, spare);
    m_live += units;
    return out;
}

const char16_t* EntryTable::makeRow(const Builder& b)
{
    return writeRow(b.m_parts, AddSpare);
}

void EntryTable::dropRow(const char16_t* row)
{
    const qsizetype units = RowUnits(row);
    m_live -= units;
    m_dead += units;
}

void EntryTable::changed(int field) const
{
    if (field == 0 || field == Field::Path) {
        m_pathKeys.clear();
        m_pathHash.clear();
        m_plainSearches = 0;
    }
}

EntryTable::Parts EntryTable::partsOf(int index) const
{
    Parts parts{};
    for (int f = 1; f <= Field::Count; ++f)
        parts[size_t(f)] = field(f, index);
    return parts;
}

void EntryTable::set(int f, int index, QStringView text)
{
    if (f < 1 || f > Field::Count || index < 0 || index >= int(m_rows.size()))
        return;
    const QStringView old = field(f, index);
    if (old == text)
        return; // unchanged: nothing moves
    changed(f);
    const char16_t* row = m_rows[size_t(index)];
    const bool wide = row[0] == WideMark;
    const qsizetype header = wide ? WideHeader : NarrowHeader;
    const qsizetype used = TextUnits(row);
    const qsizetype room = used + SpareUnits(row);
    const qsizetype needed = used - old.size() + text.size();
    if (needed > room) { // written anew, with room for the next changes
        Parts parts = partsOf(index);
        parts[size_t(f)] = text;
        m_rows[size_t(index)] = writeRow(parts, ChangeSpare);
        dropRow(row);
        return;
    }
    if (text.utf16() >= row && text.utf16() < row + header + room) {
        // The new text lies in this very row, which is about to move.
        const QString copy = text.toString();
        set(f, index, copy);
        return;
    }
    // In place: the fields after f move, the room shrinks or grows.
    char16_t* own = const_cast<char16_t*>(row);
    char16_t* base = own + header;
    const qsizetype at = old.utf16() - base;
    const qsizetype tail = at + old.size();
    const qsizetype delta = text.size() - old.size();
    std::memmove(base + tail + delta, base + tail, size_t(used - tail) * sizeof(char16_t));
    if (!text.isEmpty())
        std::memcpy(base + at, text.utf16(), size_t(text.size()) * sizeof(char16_t));
    auto setEnd = [&](int g, qsizetype value) { // g = Count + 1: the room
        if (!wide) {
            own[g - 1] = char16_t(value);
        } else {
            own[2 * g - 1] = char16_t(quint32(value) >> 16);
            own[2 * g] = char16_t(quint32(value) & 0xFFFF);
        }
    };
    for (int g = f; g <= Field::Count; ++g)
        setEnd(g, (wide ? qsizetype(WideEnd(row, g)) : qsizetype(row[g - 1])) + delta);
    setEnd(Field::Count + 1, room - needed);
}

void EntryTable::Builder::clear()
{
    m_parts.fill(QStringView());
}

bool EntryTable::Builder::isEmpty() const
{
    return std::all_of(m_parts.begin(), m_parts.end(),
                       [](QStringView v) { return v.isEmpty(); });
}

void EntryTable::append(const Builder& row)
{
    changed();
    m_rows.push_back(makeRow(row));
}

void EntryTable::insert(int index, const Builder& row)
{
    changed();
    index = std::clamp(index, 1, count() + 1);
    m_rows.insert(m_rows.begin() + index, makeRow(row));
}

void EntryTable::remove(int index)
{
    if (index >= 1 && index <= count()) {
        changed();
        dropRow(m_rows[size_t(index)]);
        m_rows.erase(m_rows.begin() + index);
    }
}

void EntryTable::removeMarked(const std::vector<bool>& drop)
{
    changed();
    size_t out = 1;
    for (size_t i = 1; i < m_rows.size(); ++i) {
        if (i < drop.size() && drop[i]) {
            dropRow(m_rows[i]);
            continue;
        }
        m_rows[out++] = m_rows[i];
    }
    m_rows.resize(out);
}

void EntryTable::appendTable(EntryTable&& other)
{
    if (&other == this || other.count() < 1)
        return;
    changed();
    m_rows.reserve(m_rows.size() + other.m_rows.size() - 1);
    m_rows.insert(m_rows.end(), other.m_rows.begin() + 1, other.m_rows.end());
    m_live += other.m_live - RowUnits(other.m_rows[0]);
    m_dead += other.m_dead + RowUnits(other.m_rows[0]);
    // The other table's memory becomes part of this one; the current block
    // stays the one this table fills.
    for (Block& b : other.m_blocks)
        m_blocks.insert(m_blocks.begin(), std::move(b));
    // The other table keeps a copy of its header row (its texts are read
    // from the blocks just taken).
    const Parts header = other.partsOf(0);
    other.m_blocks.clear();
    other.reset();
    other.dropRow(other.m_rows[0]);
    other.m_rows[0] = other.writeRow(header, 0);
}

void EntryTable::truncate(int n)
{
    if (n >= 0 && n < count()) {
        changed();
        for (size_t i = size_t(n) + 1; i < m_rows.size(); ++i)
            dropRow(m_rows[i]);
        m_rows.resize(size_t(n) + 1);
    }
}

void EntryTable::sortBy(int f)
{
    // Keys of each text are computed once; rows move as pointers.
    std::vector<QStringView> texts;
    texts.reserve(m_rows.size() - 1);
    for (int i = 1; i <= count(); ++i)
        texts.push_back(field(f, i));
    const std::vector<int> order = SortedOrder(texts);
    texts = {};
    std::vector<const char16_t*> sorted;
    sorted.reserve(m_rows.size());
    sorted.push_back(m_rows[0]);
    for (int k : order)
        sorted.push_back(m_rows[size_t(k) + 1]);
    m_rows = std::move(sorted);
    changed();
}

bool EntryTable::isSortedBy(int f) const
{
    for (int i = 2; i <= count(); ++i)
        if (CompareText(field(f, i), field(f, i - 1)) < 0)
            return false;
    return true;
}

SearchResult EntryTable::search(int f, QStringView text, int limit) const
{
    const int n = std::min(limit, count());
    if (n < 1)
        return {false, n};
    auto probe = [&](auto compare) { return BinarySearchRows(n, compare); };
    // Small tables, other columns and the first searches after a change:
    // the texts themselves. Once searches are many, the Path column gets a
    // hash (a text found at once when it is there only once, as a binary
    // search finds it) and keys (the insertion point of a text not there).
    constexpr int AidedFrom = 64;
    constexpr int PlainSearches = 256;
    auto textOf = [&](int i) { return field(f, i); };
    if (f != Field::Path || count() < AidedFrom || m_plainSearches < PlainSearches) {
        if (f == Field::Path)
            ++m_plainSearches;
        return probe([&](int i) { return CompareText(field(f, i), text); });
    }
    auto allTexts = [&] {
        std::vector<QStringView> texts(m_rows.size());
        for (int i = 1; i <= count(); ++i)
            texts[size_t(i)] = field(f, i);
        return texts;
    };
    if (!m_pathHash.isBuilt())
        m_pathHash.build(allTexts());
    const HashedColumn::Hit hit = m_pathHash.find(text, textOf);
    if (hit.row >= 1 && hit.row <= n && !hit.twin)
        return {true, hit.row};
    if (!m_pathKeys.isBuilt())
        m_pathKeys.build(allTexts());
    const KeyedColumn::Probe p = m_pathKeys.probe(text);
    return probe([&](int i) { return m_pathKeys.compare(i, p, textOf); });
}

void EntryTable::compact()
{
    if (m_dead <= std::max(m_live, CompactAbove))
        return;
    std::vector<Block> old = std::move(m_blocks);
    m_blocks.clear();
    m_free = nullptr;
    m_left = 0;
    const qsizetype live = m_live;
    m_live = 0;
    m_dead = 0;
    // One block for all rows, so the first rows do not start small blocks.
    m_blocks.push_back(NewBlock(live));
    m_free = m_blocks.back().units.get();
    m_left = live;
    for (const char16_t*& row : m_rows) {
        const qsizetype units = RowUnits(row);
        char16_t* copy = allocate(units);
        std::memcpy(copy, row, size_t(units) * sizeof(char16_t));
        m_live += units;
        row = copy;
    }
}
