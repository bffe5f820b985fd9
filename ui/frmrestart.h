#pragma once

#include "speech/restartcountdown.h"

#include <QDialog>

class QLabel;
class QPushButton;
class QTimer;

// The restart warning: the restart button counts down from 10 and the
// program restarts a second after 0, unless the operator cancels.
class FrmRestart : public QDialog
{
    Q_OBJECT

public:
    explicit FrmRestart(const Language& language, QWidget* parent = nullptr);
    // The dialog's timer step, also for tests on a virtual timer.
    void TimerRestart_Timer();
    bool restartChosen() const { return m_restart; }

private:
    RestartCountdown m_countdown;
    QPushButton* m_restartButton = nullptr;
    QTimer* m_timer = nullptr;
    bool m_restart = false;
};
