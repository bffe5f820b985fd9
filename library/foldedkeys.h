#pragma once

#include <QString>
#include <QStringView>

#include <vector>

// Sorting and searching large columns of text in CompareText's order without
// following a pointer to a text at every comparison.
//
// CompareText orders texts as sequences of case-folded UTF-16 units (Qt's
// folding), a text before every longer one that starts with it. So the order
// of two texts is decided by the first folded units where they differ:
// eight of them, packed into two integers, make a "key". Keys are computed
// once per text in a pass the processor can run ahead of, and compared as
// integers; only texts whose keys are equal are looked at again, eight
// units further on.
//
// A surrogate (a character beyond the first 65,536) and U+FFFF give the
// unit 0xFFFF, which decides nothing: comparisons that reach it read the
// texts themselves.

struct FoldedKey
{
    quint64 hi = 0; // units 0..3 of the window, the first in the top bits
    quint64 lo = 0; // units 4..7
    friend bool operator==(const FoldedKey&, const FoldedKey&) = default;
};

// The folded units [offset, offset + 8) of `text`: past its end blanks up
// to `blanksTo`, then 0.
FoldedKey FoldedKeyAt(QStringView text, qsizetype offset, qsizetype blanksTo = 0);

// The sign of CompareText(a, b) when the keys of two texts at one offset
// (both sharing every unit before it) decide it, else 0: equal keys, or a
// difference at or after a unit that decides nothing.
int CompareKeys(const FoldedKey& a, const FoldedKey& b);

// The indexes 0..n-1 of `texts` in CompareText order, equal texts in
// ascending order of index.
std::vector<int> SortedOrder(const std::vector<QStringView>& texts);

// How texts of at most `width` characters compare when each is filled with
// blanks to that width (the fixed-width slots of the Main List's sort key):
// the shorter text goes on with blanks.
int CompareBlankFilled(QStringView a, QStringView b);

// Ranks 0, 1, ... of texts in CompareText order (width 0), or in the order
// of CompareBlankFilled for texts cut to `width`; equal texts share a rank.
std::vector<int> TextRanks(const std::vector<QStringView>& texts, qsizetype width = 0);

// The keys of a column sorted in CompareText order, for binary searches in
// it: comparisons that the keys decide read no text.
class KeyedColumn
{
public:
    // Keys of texts[1..n] (texts[0] unused), after the units they all share.
    void build(const std::vector<QStringView>& texts);
    void clear();
    bool isBuilt() const { return m_built; }

    // How a probe compares with the column: the common start decides it
    // for every text at once (`outside` is the sign of CompareText(text,
    // probe)), or `key` is its key at the column's offset.
    struct Probe
    {
        int outside = 0;
        bool exact = true; // false: every comparison reads the texts
        FoldedKey key;
        QStringView text;
    };
    Probe probe(QStringView text) const;

    // The sign of CompareText(text i, probe), read from the keys when they
    // decide it; `rowText` is text i.
    template <typename RowText>
    int compare(int i, const Probe& p, RowText rowText) const
    {
        if (p.outside != 0)
            return p.outside;
        if (p.exact) {
            const int c = CompareKeys(m_keys[size_t(i)], p.key);
            if (c != 0)
                return c;
        }
        return Sign(rowText(i), p.text);
    }

private:
    static int Sign(QStringView a, QStringView b);

    std::vector<FoldedKey> m_keys;
    QString m_common; // the folded start that every text shares
    bool m_built = false;
};

// A hash of texts by their folded units (texts equal under CompareText hash
// alike), for finding a text in a large column at once.
quint64 FoldedHash(QStringView text);

// Rows 1..n of a sorted column by hash: open addressing, a slot holding the
// row, whether an equal text is next to it, and more bits of the hash so
// that other texts are passed over without being read.
class HashedColumn
{
public:
    void build(const std::vector<QStringView>& texts);
    void clear();
    bool isBuilt() const { return m_built; }

    struct Hit
    {
        int row = 0; // 0: no text equals the one searched for
        bool twin = false; // an equal text is next to it
    };
    template <typename RowText>
    Hit find(QStringView text, RowText rowText) const
    {
        if (m_slots.empty())
            return {};
        const quint64 h = FoldedHash(text);
        const quint64 tag = h >> 32;
        const size_t mask = m_slots.size() - 1;
        for (size_t s = size_t(h) & mask;; s = (s + 1) & mask) {
            const quint64 slot = m_slots[s];
            if (slot == 0)
                return {};
            const int row = int(slot & RowMask);
            if ((slot >> 32) == tag && Same(rowText(row), text))
                return {row, (slot & TwinBit) != 0};
        }
    }

private:
    static constexpr quint64 RowMask = 0x7FFFFFFF;
    static constexpr quint64 TwinBit = 0x80000000;
    static bool Same(QStringView a, QStringView b);
    std::vector<quint64> m_slots;
    bool m_built = false;
};
