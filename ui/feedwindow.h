#pragma once

#include <QWidget>

// A hidden top-level window whose title carries a now-playing text for
// other programs, found by its window class ("mwlData", "mwlTime"): on X11
// the WM_CLASS property of the native window.
class FeedWindow : public QWidget
{
public:
    explicit FeedWindow(const QString& windowClass);
};
