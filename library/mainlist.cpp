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
    const int e = number(row);
    return e ? m_library.Entries(Field::Artist, e) + QStringLiteral(" - ") + m_library.Entries(Field::Song, e)
             : QString();
}

int MainListModel::rowOf(int entry) const
{
    return int(m_entries.indexOf(entry));
}

void MainListModel::setEntries(QList<int> entries)
{
    beginResetModel();
    m_entries = std::move(entries);
    endResetModel();
}

void MainListModel::removeListed(const QList<int>& rows)
{
    QList<int> sorted = rows;
    std::sort(sorted.begin(), sorted.end(), std::greater<int>());
    for (int row : sorted) {
        if (row < 0 || row >= count())
            continue;
        beginRemoveRows(QModelIndex(), row, row);
        m_entries.removeAt(row);
        endRemoveRows();
    }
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
