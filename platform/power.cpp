#include "platform/power.h"

#include <QProcess>
#include <QString>

bool SystemdPower::shutDown(bool restart)
{
    return QProcess::startDetached(QStringLiteral("systemctl"),
                                   {restart ? QStringLiteral("reboot") : QStringLiteral("poweroff")});
}
