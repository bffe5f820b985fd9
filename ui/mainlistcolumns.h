#pragma once

#include <QObject>
#include <QStyledItemDelegate>

#include <functional>

class QHeaderView;
class QListView;
class QStandardItemModel;
class SongLibrary;

// The Main List's columns: "Artist - Song" and, when the operator shows
// them, the length, category and last played time of each entry, under a
// header whose sections sort the list when clicked. The list stays one list
// of lines (100,000 of them cost two numbers each); the columns are drawn
// at the header's places.
class MainListColumns : public QObject
{
    Q_OBJECT

public:
    // The optional columns, 1..3, and the entry field each shows.
    static constexpr int Optional = 3;
    static int fieldOf(int column);

    // `sort(field)` sorts the Main List by an entry field.
    MainListColumns(QListView* list, const SongLibrary& library, std::function<void(int field)> sort,
                    QWidget* parent);
    QHeaderView* header() const { return m_header; }
    bool shown(int column) const;
    void setShown(int column, bool on);
    // The header's captions in the window's language (English given here).
    void setCaptions(const QStringList& captions);

private:
    void fit();

    QListView* m_list;
    QHeaderView* m_header;
    QStandardItemModel* m_captions;
};

// Draws a Main List line in its columns; lines whose file the players
// refused are red and struck through.
class MainListDelegate : public QStyledItemDelegate
{
public:
    MainListDelegate(const SongLibrary& library, QHeaderView* header, QObject* parent);
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;

private:
    const SongLibrary& m_library;
    QHeaderView* m_header;
};
