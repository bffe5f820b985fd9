#pragma once

#include "library/fields.h"
#include "library/foldedkeys.h"

#include <QString>
#include <QStringView>

#include <array>
#include <memory>
#include <vector>

struct SearchResult
{
    bool found = false;
    int index = 0; // the row found, or the insertion point
};

// Binary search of rows 1..count, sorted: compare(i) is the sign of row i
// against the text searched for.
template <typename Compare>
SearchResult BinarySearchRows(int count, Compare compare)
{
    if (count < 1)
        return {false, count};
    int lo = 1;
    int hi = count;
    while (lo <= hi) {
        const int mid = lo + (hi - lo) / 2;
        const int c = compare(mid);
        if (c == 0)
            return {true, mid};
        if (c < 0)
            lo = mid + 1;
        else
            hi = mid - 1;
    }
    return {false, lo};
}

// The song entries: rows of Field::Count text fields, row 0 the header row.
//
// A row is one run of UTF-16 units in a shared arena: the field ends,
// then the fields' texts one after the other, then room to spare. The table
// itself is a vector of pointers to rows, so sorting, inserting and deleting
// move 8 bytes per song, a library of a million songs costs about twice its
// file size, and loading it allocates nothing per song. A changed field is
// written in place when the row has room (a field emptied leaves room for
// its text to come back); else the row is written anew with room to spare
// and the old copy is dead space, reclaimed by compact().
class EntryTable
{
public:
    EntryTable();
    EntryTable(EntryTable&&) noexcept;
    EntryTable& operator=(EntryTable&&) noexcept;
    ~EntryTable();

    // The number of songs, N (rows 1..N).
    int count() const { return int(m_rows.size()) - 1; }

    // The text of a field; valid until the row changes or the table is
    // compacted.
    QStringView field(int f, int index) const
    {
        if (f < 1 || f > Field::Count || index < 0 || index >= int(m_rows.size()))
            return QStringView();
        const char16_t* row = m_rows[size_t(index)];
        if (row[0] != WideMark) { // ends of fields 1..Count in units 0..Count-1
            const qsizetype begin = f > 1 ? row[f - 2] : 0;
            return QStringView(row + NarrowHeader + begin, row[f - 1] - begin);
        }
        const qsizetype begin = f > 1 ? WideEnd(row, f - 1) : 0;
        return QStringView(row + WideHeader + begin, WideEnd(row, f) - begin);
    }
    QString value(int f, int index) const { return field(f, index).toString(); }
    // Starts fetching a row that a loop will read soon.
    void prefetch(int index) const
    {
        if (index >= 0 && index < int(m_rows.size()))
            __builtin_prefetch(m_rows[size_t(index)]);
    }
    void set(int field, int index, QStringView text);

    // One row from up to Field::Count (field, text) pieces; later pieces of the same
    // field win. It holds views: the texts must live until the row is added.
    class Builder
    {
    public:
        void clear();
        void add(int field, QStringView text) { m_parts[field] = text; }
        bool isEmpty() const;

    private:
        friend class EntryTable;
        std::array<QStringView, Field::Count + 1> m_parts{};
    };

    void append(const Builder& row);
    void insert(int index, const Builder& row);
    void remove(int index);
    // Removes every song i with drop[i] set (drop[0] is ignored), the rest
    // keeping their order.
    void removeMarked(const std::vector<bool>& drop);
    // Moves the songs of `other` to the end of this table.
    void appendTable(EntryTable&& other);
    // Keeps the header row and the first n songs.
    void truncate(int n);
    // Puts songs 1..N in ascending order of `field` (CompareText), keeping
    // the order of equal ones.
    void sortBy(int field);
    bool isSortedBy(int field) const;

    // Binary search of songs 1..count, sorted by `field` (CompareText): the
    // same rows probed as a plain binary search, with the Path column's
    // comparisons mostly decided by keys kept beside the table.
    SearchResult search(int field, QStringView text, int count) const;

    // Copies the live rows into fresh memory, in table order, when changed
    // rows have left more dead space than live; views of fields become
    // invalid. Called where nobody holds a view: after bulk commands, saves.
    void compact();

private:
    // A narrow row (text and spare room under 65,535 units) starts with the
    // Field::Count field ends and the spare room as single units; a wide row
    // with WideMark, then the ends and the room as pairs of units.
    static constexpr char16_t WideMark = 0xFFFF;
    static constexpr qsizetype NarrowHeader = Field::Count + 1;
    static constexpr qsizetype WideHeader = 1 + 2 * (Field::Count + 1);
    static quint32 WideEnd(const char16_t* row, int f)
    {
        return quint32(row[2 * f - 1]) << 16 | row[2 * f];
    }
    using Parts = std::array<QStringView, Field::Count + 1>;
    static qsizetype RowUnits(const char16_t* row);
    static qsizetype SpareUnits(const char16_t* row);
    static qsizetype TextUnits(const char16_t* row);
    // Writes the header and texts of a row of `spare` room at `out`, whose
    // size is RowSize(parts, spare).
    static void FillRow(char16_t* out, const Parts& parts, qsizetype spare);
    static qsizetype RowSize(const Parts& parts, qsizetype spare);
    Parts partsOf(int index) const;

    char16_t* allocate(qsizetype units);
    const char16_t* writeRow(const Parts& parts, qsizetype spare);
    const char16_t* makeRow(const Builder& b);
    void reset();
    void dropRow(const char16_t* row);
    void changed(int field = 0) const;

    struct FreeBlock
    {
        void operator()(char16_t* p) const;
    };
    struct Block
    {
        std::unique_ptr<char16_t[], FreeBlock> units;
        qsizetype size = 0;
    };
    static Block NewBlock(qsizetype units);
    std::vector<Block> m_blocks;
    char16_t* m_free = nullptr;
    qsizetype m_left = 0;
    qsizetype m_live = 0; // units of rows in the table
    qsizetype m_dead = 0; // units of rows replaced or removed
    std::vector<const char16_t*> m_rows;
    // The Path column's search aids, made once searches become many and
    // dropped when the column changes.
    mutable KeyedColumn m_pathKeys;
    mutable HashedColumn m_pathHash;
    mutable int m_plainSearches = 0;
};

// The fields of one line of a song list: TAB-separated pieces, each a
// two-letter field code and its text; pieces with unknown codes are skipped.
// `row` is cleared first and points into `line`.
void ParseEntryLine(QStringView line, EntryTable::Builder& row);
