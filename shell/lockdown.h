#pragma once

#include <QString>

// The keys a locked station keeps to itself. For a key event (Qt key code,
// and whether Control and Alt are held): the warning to log (empty: none)
// and whether the event is blocked. Control+Alt+Delete is logged and passed
// on, since it cannot be blocked.
struct KeyVerdict
{
    QString warning;
    bool blocked = false;
};
KeyVerdict LockedKeyVerdict(int key, bool control, bool alt);

// Locking by itself: in edit mode, with a password, more than five minutes
// after the operator last opened a menu.
constexpr int AutoLockSeconds = 5 * 60;
