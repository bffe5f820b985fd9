/*
 * Runs systemctl poweroff or reboot as a child process without waiting, and reports the outcome
 * once through the stored callback. shutDown starts the process and routes its normal end, a
 * failed start and a timeout into finish, which drops the process and calls the callback. While
 * m_process is set, further requests are refused.
 */
#include "platform/power.h"

#include <QProcess>
#include <QTimer>

SystemdPower::SystemdPower(QString program)
    : m_program(std::move(program))
{
}

SystemdPower::~SystemdPower()
{
    // Signals are disconnected first, so the kill never reaches the stored callback.
    if (m_process) {
        m_process->disconnect();
        m_process->kill();
        m_process->waitForFinished(100);
    }
}

void SystemdPower::shutDown(bool restart, Done done)
{
    // The running request keeps its own callback; only the new one hears the refusal.
    if (m_process) {
        done(false, QStringLiteral("a shut-down or restart is already under way"));
        return;
    }
    m_done = std::move(done);
    m_process = std::make_unique<QProcess>();
    QProcess* p = m_process.get();
    p->setProgram(m_program);
    p->setArguments({restart ? QStringLiteral("reboot") : QStringLiteral("poweroff")});
    p->setStandardInputFile(QProcess::nullDevice());
    p->setProcessChannelMode(QProcess::MergedChannels);
    // With merged channels, readAll holds both output streams, whose text becomes the error on a
    // nonzero exit status.
    QObject::connect(p, &QProcess::finished, p, [this, p](int code, QProcess::ExitStatus status) {
        const QString said = QString::fromLocal8Bit(p->readAll()).trimmed();
        if (status == QProcess::NormalExit && code == 0)
            finish(true, QString());
        else if (status != QProcess::NormalExit)
            finish(false, m_program + QStringLiteral(" ended abnormally"));
        else
            finish(false, said.isEmpty() ? m_program + QStringLiteral(" ended with exit status %1").arg(code) : said);
    });
    // Other errors, such as a crash, also end in finished, so only a failed start is handled here.
    QObject::connect(p, &QProcess::errorOccurred, p, [this, p](QProcess::ProcessError e) {
        if (e == QProcess::FailedToStart)
            finish(false, QStringLiteral("cannot run ") + m_program + QStringLiteral(": ") + p->errorString());
    });
    // A command that hangs (an authentication nobody answers) is refused.
    QTimer::singleShot(AnswerMs, p, [this, p] {
        // Disconnecting before the kill keeps the resulting finished signal from calling finish a
        // second time.
        p->disconnect();
        p->kill();
        finish(false, m_program + QStringLiteral(" did not answer"));
    });
    p->start();
}

void SystemdPower::finish(bool accepted, const QString& error)
{
    // The process object goes once control is back in the event loop.
    if (m_process) {
        m_process->disconnect();
        // finish runs inside this process's own slots, so the object is deleted later from the
        // event loop.
        m_process.release()->deleteLater();
    }
    // Emptying m_done before the call lets the callback start a new shutDown.
    Done done = std::move(m_done);
    m_done = nullptr;
    if (done)
        done(accepted, error);
}
