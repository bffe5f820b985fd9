#include "library/entrytable.h"

#include "core/textcompare.h"

#include <algorithm>

EntryTable::EntryTable()
    : m_rows(1)
{
}

void EntryTable::set(int f, int index, QStringView text)
{
    if (f < 1 || f > Field::Count || index < 0 || index >= int(m_rows.size()))
        return;
    Row& r = m_rows[size_t(index)];
    const qsizetype start = r.end[f - 1];
    const qsizetype oldLength = r.end[f] - start;
    if (oldLength == text.size() && QStringView(r.text).sliced(start, oldLength) == text)
        return; // unchanged: nothing moves
    const qsizetype delta = text.size() - oldLength;
    r.text.replace(start, oldLength, text.data(), text.size());
    for (int i = f; i <= Field::Count; ++i)
        r.end[i] = quint32(r.end[i] + delta);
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

EntryTable::Row EntryTable::makeRow(const Builder& b)
{
    Row r;
    qsizetype total = 0;
    for (int f = 1; f <= Field::Count; ++f)
        total += b.m_parts[f].size();
    r.text = QString(total, Qt::Uninitialized);
    QChar* out = r.text.data();
    quint32 pos = 0;
    for (int f = 1; f <= Field::Count; ++f) {
        const QStringView part = b.m_parts[f];
        std::copy(part.begin(), part.end(), out + pos);
        pos += quint32(part.size());
        r.end[f] = pos;
    }
    return r;
}

void EntryTable::append(const Builder& row)
{
    m_rows.push_back(makeRow(row));
}

void EntryTable::insert(int index, const Builder& row)
{
    index = std::clamp(index, 1, count() + 1);
    m_rows.insert(m_rows.begin() + index, makeRow(row));
}

void EntryTable::remove(int index)
{
    if (index >= 1 && index <= count())
        m_rows.erase(m_rows.begin() + index);
}

void EntryTable::removeMarked(const std::vector<bool>& drop)
{
    size_t out = 1;
    for (size_t i = 1; i < m_rows.size(); ++i) {
        if (i < drop.size() && drop[i])
            continue;
        if (out != i)
            m_rows[out] = std::move(m_rows[i]);
        ++out;
    }
    m_rows.resize(out);
}

void EntryTable::appendTable(EntryTable&& other)
{
    m_rows.reserve(m_rows.size() + other.m_rows.size());
    for (size_t i = 1; i < other.m_rows.size(); ++i)
        m_rows.push_back(std::move(other.m_rows[i]));
    other.m_rows.resize(1);
}

void EntryTable::truncate(int n)
{
    if (n >= 0 && n < count())
        m_rows.resize(size_t(n) + 1);
}

void EntryTable::sortBy(int f)
{
    // Sort small (key, row) pairs, then move each row once.
    struct Key
    {
        QStringView text;
        int row;
    };
    std::vector<Key> keys;
    keys.reserve(m_rows.size() - 1);
    for (int i = 1; i <= count(); ++i)
        keys.push_back({field(f, i), i});
    std::stable_sort(keys.begin(), keys.end(),
                     [](const Key& a, const Key& b) { return CompareText(a.text, b.text) < 0; });
    std::vector<Row> sorted;
    sorted.reserve(m_rows.size());
    sorted.push_back(std::move(m_rows[0]));
    for (const Key& k : keys)
        sorted.push_back(std::move(m_rows[size_t(k.row)]));
    m_rows = std::move(sorted);
}

bool EntryTable::isSortedBy(int f) const
{
    for (int i = 2; i <= count(); ++i)
        if (CompareText(field(f, i), field(f, i - 1)) < 0)
            return false;
    return true;
}
