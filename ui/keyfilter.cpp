/*
 * Screens key events for the whole program. While m_locked reports a lock, each press or shortcut
 * override is judged by LockedKeyVerdict, its warning is logged once per press, and a blocked key
 * is swallowed by returning true. Each non-repeating release takes the key out of m_logged, so the
 * next real press logs again.
 */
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
    const QEvent::Type type = e->type();
    if (type == QEvent::KeyRelease) {
        const auto* k = static_cast<QKeyEvent*>(e);
        if (!k->isAutoRepeat())
            m_logged.remove(k->key());
    }
    // Both event types get the same verdict and are stopped when blocked, but only KeyPress is
    // logged; with no lock function nothing is filtered.
    if ((type == QEvent::KeyPress || type == QEvent::ShortcutOverride) && m_locked && m_locked()) {
        const auto* k = static_cast<QKeyEvent*>(e);
        const KeyVerdict v = LockedKeyVerdict(k->key(), k->modifiers() & Qt::ControlModifier,
                                              k->modifiers() & Qt::AltModifier);
        // A press passed on (Control+Alt+Delete) reaches this filter again at
        // every widget on its way up, and a held key repeats: one line each.
        if (!v.warning.isEmpty() && type == QEvent::KeyPress) {
            const bool sameEvent = e == m_lastLogged && k->timestamp() == m_lastTimestamp;
            // A repeat, or the same event seen again at a parent widget, is skipped only while its
            // key is still in m_logged.
            const bool again = m_logged.contains(k->key()) && (sameEvent || k->isAutoRepeat());
            if (!again) {
                m_log.LogWarning(v.warning);
                m_logged.insert(k->key());
                m_lastLogged = e;
                m_lastTimestamp = k->timestamp();
            }
        }
        if (v.blocked)
            return true;
    }
    return QObject::eventFilter(watched, e);
}
