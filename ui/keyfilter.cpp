#include "ui/keyfilter.h"

#include "core/log.h"
#include "shell/lockdown.h"

#include <QKeyEvent>

KeyFilter::KeyFilter(Log& log, std::function<bool()> locked, QObject* parent)
    : QObject(parent)
    , m_log(log)
    , m_locked(std::move(locked))
{
}

bool KeyFilter::eventFilter(QObject* watched, QEvent* e)
{
    if ((e->type() == QEvent::KeyPress || e->type() == QEvent::ShortcutOverride) && m_locked && m_locked()) {
        const auto* k = static_cast<QKeyEvent*>(e);
        const KeyVerdict v = LockedKeyVerdict(k->key(), k->modifiers() & Qt::ControlModifier,
                                              k->modifiers() & Qt::AltModifier);
        if (!v.warning.isEmpty() && e->type() == QEvent::KeyPress)
            m_log.LogWarning(v.warning);
        if (v.blocked)
            return true;
    }
    return QObject::eventFilter(watched, e);
}
