#include "library/foldedkeys.h"

#include "core/textcompare.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cstring>

namespace {

constexpr char16_t Undecided = 0xFFFF;

inline char16_t FoldUnit(char16_t c)
{
    if (c < 0x80)
        return char16_t(c - u'A') < 26 ? char16_t(c + 32) : c;
    if (QChar::isSurrogate(c) || c == Undecided)
        return Undecided;
    const char32_t folded = QChar::toCaseFolded(char32_t(c));
    return folded < Undecided ? char16_t(folded) : Undecided;
}

inline char16_t UnitOf(quint64 word, int k) // k = 0 is the top unit
{
    return char16_t(word >> (48 - 16 * k));
}

bool HasUndecided(const FoldedKey& key)
{
    for (int k = 0; k < 4; ++k)
        if (UnitOf(key.hi, k) == Undecided || UnitOf(key.lo, k) == Undecided)
            return true;
    return false;
}

// Starts the fetch of memory that a loop will read a few steps later.
inline void Prefetch(const void* p)
{
    __builtin_prefetch(p);
}

constexpr size_t Ahead = 16;

} // namespace

namespace {

// Four ASCII units read as one little-endian word, each folded in place.
inline quint64 FoldAsciiLanes(quint64 x)
{
    const quint64 fromA = x + 0x003F003F003F003FULL; // a lane's top bit set from 'A' on
    const quint64 pastZ = x + 0x0025002500250025ULL; // ... from '[' on
    return x + (((fromA & ~pastZ) & 0x0080008000800080ULL) >> 2); // + 0x20 for 'A'..'Z'
}

// The same, put in key order (the first unit in the top bits).
inline quint64 FoldAscii4(quint64 x)
{
    x = FoldAsciiLanes(x);
    return (x << 48) | ((x & 0xFFFF0000ULL) << 16) | ((x >> 16) & 0xFFFF0000ULL) | (x >> 48);
}

// The length of the folded start that texts[from..] all share, up to the
// first unit that decides nothing.
qsizetype CommonFoldedStart(const std::vector<QStringView>& texts, size_t from)
{
    if (texts.size() <= from)
        return 0;
    const QStringView first = texts[from];
    qsizetype common = 0;
    while (common < first.size() && FoldUnit(first[common].unicode()) != Undecided)
        ++common;
    for (size_t i = from + 1; i < texts.size() && common > 0; ++i) {
        if (i + Ahead < texts.size())
            Prefetch(texts[i + Ahead].utf16());
        const QStringView t = texts[i];
        const qsizetype limit = std::min(common, t.size());
        qsizetype k = 0;
        while (k < limit && FoldUnit(t[k].unicode()) == FoldUnit(first[k].unicode()))
            ++k;
        common = k;
    }
    return common;
}

} // namespace

FoldedKey FoldedKeyAt(QStringView text, qsizetype offset, qsizetype blanksTo)
{
    const char16_t* p = text.utf16();
    const qsizetype n = text.size();
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
    if (offset + 8 <= n) {
        quint64 a;
        quint64 b;
        std::memcpy(&a, p + offset, sizeof a);
        std::memcpy(&b, p + offset + 4, sizeof b);
        if (((a | b) & 0xFF80FF80FF80FF80ULL) == 0)
            return {FoldAscii4(a), FoldAscii4(b)};
    }
#endif
    quint64 words[2] = {0, 0};
    for (int k = 0; k < 8; ++k) {
        const qsizetype at = offset + k;
        const quint64 u = at < n ? FoldUnit(p[at]) : (at < blanksTo ? u' ' : 0);
        words[k / 4] |= u << (48 - 16 * (k % 4));
    }
    return {words[0], words[1]};
}

int CompareKeys(const FoldedKey& a, const FoldedKey& b)
{
    quint64 wa = a.hi;
    quint64 wb = b.hi;
    if (wa == wb) {
        if (a.lo == b.lo)
            return 0;
        for (int k = 0; k < 4; ++k)
            if (UnitOf(wa, k) == Undecided)
                return 0;
        wa = a.lo;
        wb = b.lo;
    }
    const int d = std::countl_zero(wa ^ wb) / 16;
    for (int k = 0; k < d; ++k)
        if (UnitOf(wa, k) == Undecided)
            return 0;
    const char16_t ua = UnitOf(wa, d);
    const char16_t ub = UnitOf(wb, d);
    if (ua == Undecided || ub == Undecided)
        return 0;
    return ua < ub ? -1 : 1;
}

namespace {

// Sorts `texts` as SortedOrder does, or blank-filled to `width`; sets
// same[k] when the k-th text in order equals the one before it.
std::vector<int> SortTexts(const std::vector<QStringView>& texts, qsizetype width, std::vector<bool>* same)
{
    struct Item
    {
        FoldedKey key;
        quint32 ended; // where a text ends within the window, else UINT_MAX
        quint32 index;
    };
    const size_t n = texts.size();
    std::vector<Item> items(n);
    for (size_t i = 0; i < n; ++i)
        items[i].index = quint32(i);
    if (same)
        same->assign(n, false);
    auto compare = [&](const Item& a, const Item& b) {
        return width > 0 ? CompareBlankFilled(texts[a.index], texts[b.index])
                         : CompareText(texts[a.index], texts[b.index]);
    };
    struct Range
    {
        size_t begin, end;
        qsizetype offset;
    };
    // The start all texts share is skipped at once.
    std::vector<Range> pending{{0, n, CommonFoldedStart(texts, 0)}};
    while (!pending.empty()) {
        const Range r = pending.back();
        pending.pop_back();
        if (r.end - r.begin < 2)
            continue;
        bool undecided = false;
        bool allSame = true;
        for (size_t i = r.begin; i < r.end; ++i) {
            if (i + 2 * Ahead < r.end)
                Prefetch(&texts[items[i + 2 * Ahead].index]);
            if (i + Ahead < r.end) {
                const QStringView later = texts[items[i + Ahead].index];
                Prefetch(later.utf16() + std::min(r.offset, later.size()));
            }
            const QStringView t = texts[items[i].index];
            Item& item = items[i];
            item.key = FoldedKeyAt(t, r.offset, width);
            // A blank-filled text is blanks from its last other character on:
            // texts that are only blanks past the window are equal when their
            // keys are. Others end where they end.
            if (width > 0) {
                qsizetype used = t.size();
                while (used > r.offset + 8 && t[used - 1] == u' ')
                    --used;
                item.ended = used <= r.offset + 8 ? 0 : UINT_MAX;
            } else
                item.ended = t.size() <= r.offset + 8 ? quint32(t.size()) : UINT_MAX;
            undecided = undecided || HasUndecided(item.key);
            allSame = allSame && item.ended == UINT_MAX && item.key == items[r.begin].key;
        }
        const auto first = items.begin() + qsizetype(r.begin);
        const auto last = items.begin() + qsizetype(r.end);
        if (undecided) {
            // Rare characters in the window: this range is sorted on its texts.
            std::sort(first, last, [&](const Item& a, const Item& b) {
                const int c = compare(a, b);
                return c != 0 ? c < 0 : a.index < b.index;
            });
            if (same)
                for (size_t i = r.begin + 1; i < r.end; ++i)
                    (*same)[i] = compare(items[i - 1], items[i]) == 0;
            continue;
        }
        if (allSame) { // a start every text of the range shares
            pending.push_back({r.begin, r.end, r.offset + 8});
            continue;
        }
        std::sort(first, last, [](const Item& a, const Item& b) {
            if (a.key.hi != b.key.hi)
                return a.key.hi < b.key.hi;
            if (a.key.lo != b.key.lo)
                return a.key.lo < b.key.lo;
            if (a.ended != b.ended)
                return a.ended < b.ended;
            return a.index < b.index;
        });
        // Texts that end within the window are in place (shorter first, equal
        // ones together); the others with equal keys are told apart further on.
        for (size_t i = r.begin; i < r.end;) {
            size_t j = i + 1;
            while (j < r.end && items[j].key == items[i].key && items[j].ended == items[i].ended)
                ++j;
            if (width > 0 && items[j - 1].ended == UINT_MAX) {
                // Blank-filled: a text with more to come may sort before or
                // after the blanks of one without, so all go on together.
                size_t k = i;
                while (k > r.begin && items[k - 1].key == items[i].key)
                    --k;
                if (j - k > 1)
                    pending.push_back({k, j, r.offset + 8});
            } else if (items[i].ended == UINT_MAX) {
                if (j - i > 1)
                    pending.push_back({i, j, r.offset + 8});
            } else if (same && !(width > 0 && j < r.end && items[j].key == items[i].key)) {
                for (size_t k = i + 1; k < j; ++k)
                    (*same)[k] = true;
            }
            i = j;
        }
    }
    std::vector<int> order(n);
    for (size_t i = 0; i < n; ++i)
        order[i] = int(items[i].index);
    return order;
}

} // namespace

std::vector<int> SortedOrder(const std::vector<QStringView>& texts)
{
    return SortTexts(texts, 0, nullptr);
}

int CompareBlankFilled(QStringView a, QStringView b)
{
    if (a.data() == b.data() && a.size() == b.size())
        return 0; // the same text
    const qsizetype n = std::min(a.size(), b.size());
    if (const int c = CompareText(a.first(n), b.first(n)))
        return c;
    // The shorter value goes on with blanks.
    const bool aLonger = a.size() > n;
    const QStringView rest = aLonger ? a.sliced(n) : b.sliced(n);
    for (qsizetype i = 0; i < rest.size(); ++i) {
        if (rest[i] == u' ')
            continue;
        const int c = CompareText(rest.sliced(i, 1), u" ");
        if (c != 0)
            return aLonger ? c : -c;
    }
    return 0;
}

std::vector<int> TextRanks(const std::vector<QStringView>& texts, qsizetype width)
{
    std::vector<bool> same;
    const std::vector<int> order = SortTexts(texts, width, &same);
    std::vector<int> ranks(texts.size(), 0);
    int rank = -1;
    for (size_t k = 0; k < order.size(); ++k) {
        if (k == 0 || !same[k])
            ++rank;
        ranks[size_t(order[k])] = rank;
    }
    return ranks;
}

void KeyedColumn::clear()
{
    m_keys.clear();
    m_keys.shrink_to_fit();
    m_common.clear();
    m_built = false;
}

void KeyedColumn::build(const std::vector<QStringView>& texts)
{
    clear();
    m_built = true;
    const size_t n = texts.size();
    if (n < 2)
        return;
    const qsizetype common = CommonFoldedStart(texts, 1);
    m_common.resize(common);
    for (qsizetype k = 0; k < common; ++k)
        m_common[k] = QChar(FoldUnit(texts[1][k].unicode()));
    m_keys.resize(n);
    for (size_t i = 1; i < n; ++i) {
        if (i + Ahead < n)
            Prefetch(texts[i + Ahead].utf16() + std::min(common, texts[i + Ahead].size()));
        m_keys[i] = FoldedKeyAt(texts[i], common);
    }
}

KeyedColumn::Probe KeyedColumn::probe(QStringView text) const
{
    Probe p;
    p.text = text;
    const qsizetype common = m_common.size();
    const qsizetype shared = std::min(common, text.size());
    for (qsizetype k = 0; k < shared; ++k) {
        const char16_t u = FoldUnit(text[k].unicode());
        const char16_t c = m_common[k].unicode();
        if (u == Undecided) {
            p.exact = false;
            return p;
        }
        if (u != c) {
            p.outside = c < u ? -1 : 1;
            return p;
        }
    }
    if (text.size() < common) {
        p.outside = 1; // the probe is a start of every text
        return p;
    }
    p.key = FoldedKeyAt(text, common);
    return p;
}

int KeyedColumn::Sign(QStringView a, QStringView b)
{
    const int c = CompareText(a, b);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

quint64 FoldedHash(QStringView text)
{
    // Four folded units at a time, as one word (the same word whether the
    // units were ASCII or folded one by one), mixed by multiplication.
    const char16_t* p = text.utf16();
    const qsizetype n = text.size();
    quint64 h = 0x9E3779B97F4A7C15ULL ^ quint64(n);
    qsizetype i = 0;
    for (; i + 4 <= n; i += 4) {
        quint64 w;
        std::memcpy(&w, p + i, sizeof w);
        if ((w & 0xFF80FF80FF80FF80ULL) == 0) {
            w = FoldAsciiLanes(w);
        } else {
            w = 0;
            for (int k = 0; k < 4; ++k)
                w |= quint64(FoldUnit(p[i + k])) << (16 * k);
        }
        h = (h ^ w) * 0xBF58476D1CE4E5B9ULL;
        h ^= h >> 31;
    }
    quint64 w = 0;
    for (int k = 0; i < n; ++i, ++k)
        w |= quint64(FoldUnit(p[i])) << (16 * k);
    h = (h ^ w) * 0x94D049BB133111EBULL;
    return h ^ (h >> 29);
}

void HashedColumn::clear()
{
    m_slots.clear();
    m_slots.shrink_to_fit();
    m_built = false;
}

void HashedColumn::build(const std::vector<QStringView>& texts)
{
    clear();
    m_built = true;
    const size_t n = texts.size();
    if (n < 2)
        return;
    size_t size = 16;
    while (size < 2 * n)
        size *= 2;
    m_slots.assign(size, 0);
    const size_t mask = size - 1;
    // Equal texts hash alike: one met on the way to a free slot makes both
    // twins.
    for (size_t i = 1; i < n; ++i) {
        if (i + Ahead < n)
            Prefetch(texts[i + Ahead].utf16());
        const quint64 h = FoldedHash(texts[i]);
        const quint64 tag = h >> 32;
        quint64 twin = 0;
        size_t s = size_t(h) & mask;
        for (; m_slots[s] != 0; s = (s + 1) & mask) {
            if ((m_slots[s] >> 32) == tag && SameText(texts[m_slots[s] & RowMask], texts[i])) {
                m_slots[s] |= TwinBit;
                twin = TwinBit;
            }
        }
        m_slots[s] = (tag << 32) | twin | quint64(i);
    }
}

bool HashedColumn::Same(QStringView a, QStringView b)
{
    return SameText(a, b);
}
