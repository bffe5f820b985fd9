#pragma once

#include "library/fields.h"

#include <QString>
#include <QStringView>

#include <array>
#include <vector>

// The song entries: rows of 28 text fields, row 0 the header row. Each row
// keeps its fields in one string with their end offsets, so a library of a
// million songs costs about twice its file size in memory and loads with one
// allocation per song.
class EntryTable
{
public:
    EntryTable();

    // The number of songs, N (rows 1..N).
    int count() const { return int(m_rows.size()) - 1; }

    QStringView field(int f, int index) const
    {
        if (f < 1 || f > Field::Count || index < 0 || index >= int(m_rows.size()))
            return QStringView();
        const Row& r = m_rows[size_t(index)];
        return QStringView(r.text).sliced(r.end[f - 1], r.end[f] - r.end[f - 1]);
    }
    QString value(int f, int index) const { return field(f, index).toString(); }
    void set(int field, int index, QStringView text);

    // One row from up to 28 (field, text) pieces; later pieces of the same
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
    void reserve(int n) { m_rows.reserve(size_t(n) + 1); }
    // Puts songs 1..N in ascending order of `field` (CompareText), keeping
    // the order of equal ones.
    void sortBy(int field);
    bool isSortedBy(int field) const;

private:
    struct Row
    {
        QString text;
        std::array<quint32, Field::Count + 1> end{}; // field f is [end[f-1], end[f])
    };
    static Row makeRow(const Builder& b);

    std::vector<Row> m_rows;
};

// The fields of one line of a song list: TAB-separated pieces, each a
// two-letter field code and its text; pieces with unknown codes are skipped.
// `row` is cleared first and points into `line`.
void ParseEntryLine(QStringView line, EntryTable::Builder& row);
