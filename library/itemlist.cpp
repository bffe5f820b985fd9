/*
 * Keeps the lines of the Cue List or the History List in a vector and reports every change to
 * attached views through the Qt model calls: begin/end pairs around structural edits, and
 * dataChanged after a text or number edit. Every method that takes a row checks its range and does
 * nothing, or returns an empty string, when the row is outside the list. Each line that goes in is
 * stamped with a serial from a counter that only grows, and that clear does not reset, so serials
 * are never reused. Views read the text through DisplayRole and the item number through
 * NumberRole, named "number".
 */
#include "library/itemlist.h"

QString ItemList::cueInfo(int column, int row) const
{
    // Columns 1..3 map to cueInfo indexes 0..2; any other column, or a row outside the list, reads
    // as an empty string.
    if (column < 1 || column > 3 || row < 0 || row >= count())
        return QString();
    return item(row).cueInfo[size_t(column - 1)];
}

void ItemList::setCueInfo(int column, int row, const QString& text)
{
    if (column < 1 || column > 3 || row < 0 || row >= count())
        return;
    m_items[size_t(row)].cueInfo[size_t(column - 1)] = text;
}

void ItemList::clear()
{
    if (m_items.empty())
        return;
    beginResetModel();
    m_items.clear();
    endResetModel();
}

void ItemList::append(ListItem item)
{
    insert(count(), std::move(item));
}

void ItemList::insert(int row, ListItem item)
{
    // A row past the end appends and a negative row inserts at the top, so insert never fails.
    row = std::clamp(row, 0, count());
    item.serial = ++m_lastSerial;
    beginInsertRows(QModelIndex(), row, row);
    m_items.insert(m_items.begin() + row, std::move(item));
    endInsertRows();
}

void ItemList::removeAt(int row)
{
    if (row < 0 || row >= count())
        return;
    beginRemoveRows(QModelIndex(), row, row);
    m_items.erase(m_items.begin() + row);
    endRemoveRows();
}

void ItemList::move(int from, int to)
{
    if (from < 0 || from >= count() || to < 0 || to >= count() || from == to)
        return;
    // Qt wants the destination as the row before which the line lands in the list before the move,
    // so moving down needs to + 1. Example: from 1 to 3 gives destination 4; after the erase and
    // the insert at 3 the line sits at row 3.
    beginMoveRows(QModelIndex(), from, from, QModelIndex(), to > from ? to + 1 : to);
    ListItem moved = std::move(m_items[size_t(from)]);
    m_items.erase(m_items.begin() + from);
    m_items.insert(m_items.begin() + to, std::move(moved));
    endMoveRows();
}

void ItemList::setText(int row, const QString& text)
{
    if (row < 0 || row >= count())
        return;
    m_items[size_t(row)].text = text;
    const QModelIndex i = index(row);
    Q_EMIT dataChanged(i, i, {Qt::DisplayRole});
}

void ItemList::setNumber(int row, int number)
{
    if (row < 0 || row >= count())
        return;
    m_items[size_t(row)].number = number;
    const QModelIndex i = index(row);
    Q_EMIT dataChanged(i, i, {NumberRole});
}

int ItemList::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : count();
}

QVariant ItemList::data(const QModelIndex& index, int role) const
{
    // The list is flat: an index with a valid parent or a row out of range returns an empty
    // QVariant.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return QVariant();
    const ListItem& it = item(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return it.text;
    case NumberRole:
        return it.number;
    default:
        return QVariant();
    }
}

QHash<int, QByteArray> ItemList::roleNames() const
{
    auto names = QAbstractListModel::roleNames();
    names.insert(NumberRole, "number");
    return names;
}
