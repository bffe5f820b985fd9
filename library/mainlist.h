#pragma once

#include <QAbstractListModel>
#include <QList>

#include <vector>

class SongLibrary;

// The Main List as the window shows it: one row per listed entry, the text
// "Artist - Song" read from the entry table when shown, so a list of 100,000
// songs costs two numbers a row (the entry of each row, the row of each
// entry).
class MainListModel : public QAbstractListModel
{
    Q_OBJECT

public:
    // UnplayableRole: why the players refused the entry's file (empty when
    // they did not); the window marks such lines.
    enum Roles { NumberRole = Qt::UserRole + 1, UnplayableRole };
    explicit MainListModel(const SongLibrary& library, QObject* parent = nullptr);

    int count() const { return int(m_entries.size()); }
    // The entry of a row (0 outside the list).
    int number(int row) const { return row >= 0 && row < count() ? m_entries[row] : 0; }
    QString text(int row) const;
    // The row of an entry, -1 when it is not listed.
    int rowOf(int entry) const;
    const QList<int>& entries() const { return m_entries; }
    void setEntries(QList<int> entries);
    // Removes these rows (any order), each run of neighbouring rows at once;
    // with more than MaxRemovedRuns runs the list is rebuilt instead.
    void removeListed(const QList<int>& rows);
    static constexpr int MaxRemovedRuns = 64;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

private:
    void indexRows();

    const SongLibrary& m_library;
    QList<int> m_entries;
    std::vector<int> m_rows; // the row of each entry number, -1 when not listed
};
