/*
 * Reads each key of the Remote section, trimmed, into a RemoteSettings whose member defaults stand
 * wherever a key is blank. A value that is present but unusable keeps its default and adds one
 * line to problems, so loading itself never fails. A short token is still stored; controlAllowed
 * decides later.
 */
#include "remote/remotesettings.h"

#include "core/inifile.h"

RemoteSettings LoadRemoteSettings(const QString& settingsFile)
{
    RemoteSettings s;
    const QString section = QStringLiteral("Remote");
    auto read = [&](const char* key) { return IniRead(settingsFile, section, QLatin1String(key)).trimmed(); };
    // Only the exact text 1 switches the server on; any other value leaves it off.
    s.enabled = read("Enabled") == QLatin1String("1");
    if (const QString address = read("Address"); !address.isEmpty()) {
        QHostAddress parsed;
        if (address.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
            parsed = QHostAddress(QHostAddress::LocalHost);
        else
            parsed = QHostAddress(address);
        if (parsed.isNull())
            s.problems << QStringLiteral("Address %1 is not an IP address; 127.0.0.1 is used").arg(address);
        else
            s.address = parsed;
    }
    if (const QString port = read("Port"); !port.isEmpty()) {
        bool ok = false;
        const uint value = port.toUInt(&ok);
        // 0 passes and is kept as the port; 65536 or text that is not a number keeps the default.
        if (!ok || value > 65535)
            s.problems << QStringLiteral("Port %1 is not a port number; %2 is used").arg(port).arg(s.port);
        else
            s.port = quint16(value);
    }
    s.token = read("Token");
    if (!s.token.isEmpty() && !s.controlAllowed())
        s.problems << QStringLiteral("Token shorter than %1 characters: control is off").arg(RemoteSettings::MinTokenLength);
    for (const QString& text : read("Webhooks").split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const QUrl url(text, QUrl::StrictMode);
        if (!url.isValid() || url.host().isEmpty()
            || (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https")))
            s.problems << QStringLiteral("Webhook %1 is not an http:// or https:// address; left out").arg(text);
        else
            s.webhooks << url;
    }
    return s;
}
