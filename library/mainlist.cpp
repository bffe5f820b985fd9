/*
 * Backs the Main List view with a flat list of entry numbers (m_entries) and a reverse index from
 * entry number to row (m_rows), which indexRows rebuilds after every change so that rowOf is a
 * direct lookup. Row text and the unplayable reason are fetched from the SongLibrary each time
 * data() asks and are never stored. The list changes only through setEntries, which resets the
 * whole model, or through removeListed, which signals one removal per run of rows or falls back to
 * a reset.
 */
#include "library/mainlist.h"

#include "library/fields.h"
#include "library/songlibrary.h"

#include <algorithm>

MainListModel::MainListModel(const SongLibrary& library, QObject* parent)
    : QAbstractListModel(parent)
    , m_library(library)
{
}

QString MainListModel::text(int row) const
{
    // number() gives 0 for a row outside the list, so such a row yields an empty string instead of
    // text built from entry 0.
    const int e = number(row);
    return e ? m_library.Entries(Field::Artist, e) + QStringLiteral(" - ") + m_library.Entries(Field::Song, e)
             : QString();
}

int MainListModel::rowOf(int entry) const
{
    // A negative entry, or one above the highest listed number, falls outside m_rows and reports
    // -1.
    return entry >= 0 && size_t(entry) < m_rows.size() ? m_rows[size_t(entry)] : -1;
}

void MainListModel::indexRows()
{
    int highest = 0;
    for (int e : std::as_const(m_entries))
        highest = std::max(highest, e);
    // The index is sized to the highest entry number plus one, so an empty list still leaves one
    // slot; negative entries are skipped below.
    m_rows.assign(size_t(highest) + 1, -1);
    for (int row = 0; row < count(); ++row) {
        const int e = m_entries.at(row);
        // With an entry listed twice, the first row keeps it, because a later row only fills a
        // slot that is still -1.
        if (e >= 0 && m_rows[size_t(e)] < 0)
            m_rows[size_t(e)] = row;
    }
}

void MainListModel::setEntries(QList<int> entries)
{
    beginResetModel();
    m_entries = std::move(entries);
    indexRows();
    endResetModel();
}

void MainListModel::removeListed(const QList<int>& rows)
{
    QList<int> sorted = rows;
    sorted.removeIf([this](int row) { return row < 0 || row >= count(); });
    // In descending order with duplicates and out-of-range rows gone, removing from the back
    // leaves the row numbers still to remove unchanged. For rows {3,8,2,4} the runs come out as
    // (8,8) then (2,4).
    std::sort(sorted.begin(), sorted.end(), std::greater<int>());
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    // Runs of neighbouring rows, last first.
    QList<std::pair<int, int>> runs;
    for (qsizetype i = 0; i < sorted.size();) {
        const int last = sorted[i];
        int first = last;
        while (++i < sorted.size() && sorted[i] == first - 1)
            --first;
        runs.append({first, last});
    }
    if (runs.size() > MaxRemovedRuns) {
        // Each run would move the rest of the list: build the new list once
        // (the view's selection goes with it).
        QList<int> kept;
        kept.reserve(count() - sorted.size());
        qsizetype next = sorted.size() - 1; // removed rows, ascending from the back
        for (int row = 0; row < count(); ++row) {
            if (next >= 0 && sorted[next] == row) {
                --next;
                continue;
            }
            kept << m_entries.at(row);
        }
        setEntries(std::move(kept));
        return;
    }
    for (const auto& [first, last] : std::as_const(runs)) {
        beginRemoveRows(QModelIndex(), first, last);
        m_entries.remove(first, last - first + 1);
        endRemoveRows();
    }
    // The per-run removals leave m_rows stale, so the reverse index is rebuilt once after all of
    // them.
    indexRows();
}

int MainListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : count();
}

QVariant MainListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return {};
    if (role == Qt::DisplayRole)
        return text(index.row());
    if (role == NumberRole)
        return number(index.row());
    if (role == UnplayableRole || role == Qt::ToolTipRole) {
        const BadFiles& bad = m_library.badFiles();
        if (bad.isEmpty())
            return {};
        const QString why = bad.reason(m_library.Entries(Field::Path, number(index.row())));
        if (why.isEmpty())
            return {};
        return role == UnplayableRole ? why : QStringLiteral("Not played: ") + why;
    }
    return {};
}
