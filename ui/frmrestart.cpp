/*
 * Builds the modal restart warning and runs its countdown. A 100 ms timer calls
 * TimerRestart_Timer, which advances the RestartCountdown, updates the restart button's caption
 * and clicks that button once tick reports the restart due. Each button records the choice in
 * m_restart before closing the dialog, so restartChosen tells the caller whether Restart or Cancel
 * ended it.
 */
#include "ui/frmrestart.h"

#include "ui/lockedwindow.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

FrmRestart::FrmRestart(const Language& language, QWidget* parent)
    : QDialog(parent)
    , m_countdown(language)
{
    setObjectName(QStringLiteral("frmRestart"));
    setWindowTitle(m_countdown.caption());
    setModal(true);
    setProperty(KeepWhenLocked, true); // the restart goes on over a locked station
    auto* top = new QVBoxLayout(this);
    auto* label = new QLabel(m_countdown.warning(), this);
    label->setObjectName(QStringLiteral("lblRestart"));
    label->setWordWrap(true);
    label->setMinimumWidth(420);
    top->addWidget(label);
    auto* buttons = new QHBoxLayout;
    auto* cancel = new QPushButton(m_countdown.cancelCaption(), this);
    cancel->setObjectName(QStringLiteral("cmdCancelRestart"));
    m_restartButton = new QPushButton(m_countdown.restartCaption(), this);
    m_restartButton->setObjectName(QStringLiteral("cmdRestart"));
    buttons->addStretch(1);
    buttons->addWidget(cancel);
    buttons->addWidget(m_restartButton);
    top->addLayout(buttons);
    connect(cancel, &QPushButton::clicked, this, [this] {
        m_restart = false;
        reject();
    });
    connect(m_restartButton, &QPushButton::clicked, this, [this] {
        m_restart = true;
        accept();
    });
    m_timer = new QTimer(this);
    m_timer->setInterval(100);
    connect(m_timer, &QTimer::timeout, this, &FrmRestart::TimerRestart_Timer);
    m_timer->start();
}

void FrmRestart::TimerRestart_Timer()
{
    const bool due = m_countdown.tick();
    m_restartButton->setText(m_countdown.restartCaption());
    // Going through click runs the same handler as an operator's press, so m_restart is set and
    // the dialog accepted in one place only.
    if (due)
        m_restartButton->click();
}
