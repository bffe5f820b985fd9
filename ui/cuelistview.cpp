/*
 * CueListView passes a source model through row for row and changes only what data returns: the
 * display text gets the expected air time in front, the next row gets a triangle and a bold font,
 * and two extra roles expose "is next" and the air time. setTimes stores the times and the next
 * row, then signals a change for every row. CueListDrag filters the mouse events of one list's
 * viewport. A left press, a move past the system drag distance and a release over another line
 * become a single move(from, to) call, after which the target line is selected.
 */
#include "ui/cuelistview.h"

#include <QApplication>
#include <QFont>
#include <QListView>
#include <QMouseEvent>

CueListView::CueListView(std::function<QString(int row)> caption, QObject* parent)
    : QIdentityProxyModel(parent)
    , m_caption(std::move(caption))
{
}

void CueListView::setTimes(const QList<QDateTime>& times, int nextRow)
{
    // An unchanged update emits nothing, so a repaint is not forced on every call.
    if (times == m_times && nextRow == m_next)
        return;
    m_times = times;
    m_next = nextRow;
    // Column 0 only, covering all rows; an empty model gets no signal.
    if (const int rows = rowCount(); rows > 0)
        Q_EMIT dataChanged(index(0, 0), index(rows - 1, 0), {Qt::DisplayRole, Qt::FontRole, NextRole, AirTimeRole});
}

QVariant CueListView::data(const QModelIndex& i, int role) const
{
    if (!i.isValid())
        return QVariant();
    const int row = i.row();
    // Rows beyond the times list get an invalid time and no time prefix.
    const QDateTime at = row < m_times.size() ? m_times[row] : QDateTime();
    switch (role) {
    case Qt::DisplayRole: {
        QString text = m_caption ? m_caption(row) : QIdentityProxyModel::data(i, role).toString();
        if (at.isValid())
            text = at.toString(QStringLiteral("HH:mm:ss")) + QStringLiteral("  ") + text;
        // A caption of "Artist - Song" at 14:03:27 on the next row reads "▶ 14:03:27  Artist -
        // Song".
        return row == m_next ? QStringLiteral("\u25B6 ") + text : text;
    }
    case Qt::FontRole:
        if (row == m_next) {
            QFont f = QApplication::font();
            f.setBold(true);
            return f;
        }
        return QVariant();
    case NextRole:
        return row == m_next;
    case AirTimeRole:
        return at;
    default:
        return QIdentityProxyModel::data(i, role);
    }
}

CueListDrag::CueListDrag(QListView* list, std::function<void(int from, int to)> move)
    : QObject(list)
    , m_list(list)
    , m_viewport(list->viewport())
    , m_move(std::move(move))
{
    // The viewport, not the list, receives the mouse events.
    m_viewport->installEventFilter(this);
}

bool CueListDrag::eventFilter(QObject* watched, QEvent* e)
{
    if (watched != m_viewport)
        return false;
    switch (e->type()) {
    case QEvent::MouseButtonPress: {
        auto* m = static_cast<QMouseEvent*>(e);
        // A Shift or Ctrl press starts no carry, so those clicks are left to the view's selection.
        if (m->button() == Qt::LeftButton && !(m->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier))) {
            m_from = m_list->indexAt(m->position().toPoint());
            m_pressedAt = m->position().toPoint();
        }
        m_dragging = false;
        // The press is passed on, so the view still selects the pressed line.
        return false;
    }
    case QEvent::MouseMove: {
        auto* m = static_cast<QMouseEvent*>(e);
        if (!m_from.isValid() || !(m->buttons() & Qt::LeftButton))
            return false;
        if (!m_dragging && (m->position().toPoint() - m_pressedAt).manhattanLength() >= QApplication::startDragDistance()) {
            m_dragging = true;
            m_viewport->setCursor(Qt::DragMoveCursor);
        }
        return m_dragging; // no rubber-band selection while a line is carried
    }
    case QEvent::MouseButtonRelease: {
        auto* m = static_cast<QMouseEvent*>(e);
        // The carry state is cleared on every release, before any decision, so an aborted carry
        // leaves nothing behind.
        const bool dropped = m_dragging && m->button() == Qt::LeftButton;
        const int from = m_from.isValid() ? m_from.row() : -1;
        m_from = QPersistentModelIndex();
        m_dragging = false;
        m_viewport->unsetCursor();
        if (!dropped)
            return false;
        // Let go outside the list: nothing moves.
        if (!m_viewport->rect().contains(m->position().toPoint()))
            return true;
        const int rows = m_list->model()->rowCount();
        int to = m_list->indexAt(m->position().toPoint()).row();
        // With 5 rows, a release below the last line gives to = 4.
        if (to < 0) // below the last line: to the bottom
            to = rows - 1;
        // If the carried line was removed meanwhile, from is -1 and nothing moves.
        if (from >= 0 && from < rows && to != from) {
            m_move(from, to);
            m_list->setCurrentIndex(m_list->model()->index(to, 0));
        }
        return true;
    }
    default:
        return false;
    }
}
