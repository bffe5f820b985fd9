#pragma once

// Shutting the computer down or restarting it. The station calls it after
// stopping the players and closing its windows; tests give it a stand-in.
class Power
{
public:
    virtual ~Power() = default;
    // False when the request could not be made.
    virtual bool shutDown(bool restart) = 0;
};

// `systemctl poweroff` or `systemctl reboot`, run without a shell.
class SystemdPower final : public Power
{
public:
    bool shutDown(bool restart) override;
};
