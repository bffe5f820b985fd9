#pragma once

#include <QObject>
#include <QSet>

#include <functional>

class Log;

// The key table of a locked station, for every window of the program: the
// combinations that would leave or switch the program are logged and kept
// from it; Control+Alt+Delete is logged and passed on. (The desktop's own
// shortcuts stay with the desktop: a kiosk session keeps those away.)
// Each press is logged once, however many widgets it passes on its way up
// and however long the key is held.
class KeyFilter : public QObject
{
public:
    KeyFilter(Log& log, std::function<bool()> locked, QObject* parent = nullptr);

    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    Log& m_log;
    std::function<bool()> m_locked;
    // Keys whose press was logged and not yet released, and the event that
    // was logged last (the same event passed on to a parent).
    QSet<int> m_logged;
    const QEvent* m_lastLogged = nullptr;
    quint64 m_lastTimestamp = 0;
};
