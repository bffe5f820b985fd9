#pragma once

#include <optional>

// Window placement in twips, as the Position section keeps it.
struct WindowPlacement
{
    double left = 0;
    double top = 0;
    double width = 9000;
    double height = 6300;
    bool maximised = false;
};

// What start-up and shutdown ask of the main window. A headless station has
// no window and skips these steps.
class StationWindow
{
public:
    virtual ~StationWindow() = default;
    // Prepare (store) or translate the window's captions.
    virtual void LangCtrLoad(bool store) = 0;
    virtual void showAbout() = 0;
    virtual void LangCtrLblFormat() = 0;
    // The normal (not maximised) geometry and whether the window is maximised.
    virtual WindowPlacement placement() const = 0;
    // Closes every open window, the last opened first.
    virtual void closeWindows() = 0;
    // The format changed (label and colour) or its chooser is to close.
    virtual void formatChanged() {}
    // Edit mode began (true) or the station locked itself (false).
    virtual void editModeChanged(bool edit) { (void)edit; }
    virtual void hideFormatChooser() {}
    // A profile was loaded: its language, colours and options apply.
    virtual void settingsReloaded() {}
};
