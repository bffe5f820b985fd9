#pragma once

#include <QString>

#include <functional>
#include <memory>

class QProcess;

// Shutting the computer down or restarting it. The station asks only after
// the operator confirmed, and stops its players only once the request was
// accepted; tests give it a stand-in.
class Power
{
public:
    virtual ~Power() = default;
    // Asks for a shut-down (or a restart) without waiting: `done` comes
    // later, on the same thread, with whether the system accepted it and,
    // when not, why.
    using Done = std::function<void(bool accepted, const QString& error)>;
    virtual void shutDown(bool restart, Done done) = 0;
};

// `systemctl poweroff` or `systemctl reboot`, run without a shell; the
// request counts as accepted when the command ends with exit status 0.
class SystemdPower final : public Power
{
public:
    // The command (systemctl on PATH unless told otherwise).
    explicit SystemdPower(QString program = QStringLiteral("systemctl"));
    ~SystemdPower() override;
    void shutDown(bool restart, Done done) override;

    // A command that has not ended after this long counts as refused.
    static constexpr int AnswerMs = 60 * 1000;

private:
    void finish(bool accepted, const QString& error);

    QString m_program;
    std::unique_ptr<QProcess> m_process;
    Done m_done;
};
