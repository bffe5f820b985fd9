#include "ui/activityfilter.h"

#include <QEvent>

ActivityFilter::ActivityFilter(std::function<void()> active, QObject* parent)
    : QObject(parent)
    , m_active(std::move(active))
{
}

bool ActivityFilter::eventFilter(QObject* watched, QEvent* e)
{
    switch (e->type()) {
    case QEvent::KeyPress:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::TouchBegin:
        // Input to a widget of the program (an event passed on to the
        // parents comes by again: noting the time once more costs nothing).
        if (watched->isWidgetType() && m_active)
            m_active();
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, e);
}
