#pragma once

#include <QAbstractListModel>

#include <array>
#include <vector>

// One line of the Cue List or the History List: its text, its item number
// (the Main List entry, or 0 for a file, talk or unknown line) and, for the
// Cue List, the three cue-information texts: kind word, talk text and the
// number of the format line that produced it.
struct ListItem
{
    QString text;
    int number = 0;
    std::array<QString, 3> cueInfo;
    // Given by the list when the line goes in: tells two equal lines apart
    // (the talk being rendered is the talk of one line, not of its text).
    quint64 serial = 0;
};

// The Cue List and the History List as models the window shows. Row 0 is
// the top: new lines go in at the top; the Cue List plays its bottom line.
class ItemList : public QAbstractListModel
{
    Q_OBJECT

public:
    enum Roles { NumberRole = Qt::UserRole + 1 };
    using QAbstractListModel::QAbstractListModel;

    int count() const { return int(m_items.size()); }
    // A row outside the list reads as an empty line with item number 0.
    const ListItem& item(int row) const
    {
        static const ListItem none;
        return row >= 0 && row < count() ? m_items[size_t(row)] : none;
    }
    int number(int row) const { return item(row).number; }
    QString text(int row) const { return item(row).text; }
    // CueInfo(column, row), columns 1..3.
    QString cueInfo(int column, int row) const;
    void setCueInfo(int column, int row, const QString& text);

    void clear();
    void append(ListItem item);
    void insert(int row, ListItem item);
    void removeAt(int row);
    // Moves one line to row `to` (the rows between shift by one); the line
    // keeps everything it carries.
    void move(int from, int to);
    void setText(int row, const QString& text);
    void setNumber(int row, int number);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    std::vector<ListItem> m_items;
    quint64 m_lastSerial = 0;
};
