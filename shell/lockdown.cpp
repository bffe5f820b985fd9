/*
 * Maps a key press to whether a locked station blocks it and what it logs. The tests run in a
 * fixed order, and the first one that matches decides.
 */
#include "shell/lockdown.h"

#include <Qt>

KeyVerdict LockedKeyVerdict(int key, bool control, bool alt)
{
    if (key == Qt::Key_Delete && control && alt)
        return {QStringLiteral("CTRL + ALT + DEL"), false};
    // Because this test comes first, Control+Alt+Escape is logged as CTRL + ESC, not ALT + ESC.
    if (key == Qt::Key_Escape && control)
        return {QStringLiteral("CTRL + ESC"), true};
    if (key == Qt::Key_Tab && alt)
        return {QStringLiteral("ALT + TAB"), true};
    if (key == Qt::Key_Escape && alt)
        return {QStringLiteral("ALT + ESC"), true};
    if (key == Qt::Key_F4 && alt)
        return {QStringLiteral("ALT + F4"), true};
    if (key == Qt::Key_Meta || key == Qt::Key_Super_L || key == Qt::Key_Super_R)
        return {QStringLiteral("Windows buttons"), true};
    return {};
}
