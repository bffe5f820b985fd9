#pragma once

#include <QString>

class Language;

// The restart warning's logic: its captions and the countdown in the
// restart button, one tick every 100 ms; after 11 seconds the restart goes
// ahead on its own.
class RestartCountdown
{
public:
    explicit RestartCountdown(const Language& language);

    QString caption() const { return m_caption; }
    QString warning() const { return m_warning; }
    QString cancelCaption() const { return m_cancel; }
    // "Restart Now (10)" ... "Restart Now (0)".
    QString restartCaption() const;

    // One tick of the dialog's 100 ms timer; true when the time is up and
    // the restart button's action runs.
    bool tick();

private:
    QString m_caption;
    QString m_cancel;
    QString m_restart;
    QString m_warning;
    int m_ticks = 0;
};
