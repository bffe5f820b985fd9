#pragma once

#include <QDateTime>
#include <QIdentityProxyModel>
#include <QPersistentModelIndex>
#include <QPoint>
#include <QList>

#include <functional>

class QListView;

// The Cue List as the operator reads it: each line with the time it is
// expected on air ("14:03:27  Artist - Song"), talk lines by their section
// ("Talk: thatwas"), and the line that plays next marked and in bold.
class CueListView : public QIdentityProxyModel
{
    Q_OBJECT

public:
    enum Roles { NextRole = Qt::UserRole + 20, AirTimeRole };
    // `caption` gives a line's text for the operator by its row.
    CueListView(std::function<QString(int row)> caption, QObject* parent = nullptr);

    // The expected air times by row (invalid where none is known) and the
    // row that plays next (-1: none marked).
    void setTimes(const QList<QDateTime>& times, int nextRow);
    int nextRow() const { return m_next; }

    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

private:
    std::function<QString(int)> m_caption;
    QList<QDateTime> m_times;
    int m_next = -1;
};

// Moves Cue List lines by dragging them with the mouse inside the list:
// `move(from, to)` is asked when the button is let go over another line.
class CueListDrag : public QObject
{
public:
    CueListDrag(QListView* list, std::function<void(int from, int to)> move);

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    QListView* m_list;
    QWidget* m_viewport; // compared only: the list may be going away
    std::function<void(int, int)> m_move;
    // The line carried; it follows its line when lines come and go meanwhile.
    QPersistentModelIndex m_from;
    QPoint m_pressedAt;
    bool m_dragging = false;
};
