#include "stream/streamsettings.h"

#include "core/inifile.h"

#include <QRegularExpression>

QString StreamSettings::toText() const
{
    return QStringLiteral("http://%1:%2%3 (%4, %5 kb/s)")
        .arg(host)
        .arg(port)
        .arg(mount, format == QLatin1String("opus") ? QStringLiteral("Ogg Opus") : QStringLiteral("MP3"))
        .arg(bitrate);
}

QString StreamSettings::problem() const
{
    // The host and mount become parts of a URL: only plain names and paths,
    // so a setting cannot change where or how the stream connects.
    static const QRegularExpression hostName(QStringLiteral("^[A-Za-z0-9.-]{1,253}$"));
    static const QRegularExpression mountPath(QStringLiteral("^/[A-Za-z0-9._-]{1,100}$"));
    // The user goes into the URL's user part: a plain name ('@' or '/'
    // would send the connection, and the password, elsewhere).
    static const QRegularExpression userName(QStringLiteral("^[A-Za-z0-9._-]{1,64}$"));
    if (!hostName.match(host).hasMatch())
        return QStringLiteral("Host is not a host name or address");
    if (port < 1 || port > 65535)
        return QStringLiteral("Port is not 1-65535");
    if (!mountPath.match(mount).hasMatch())
        return QStringLiteral("Mount must be / and a name of letters, digits, '.', '_' or '-'");
    if (format != QLatin1String("mp3") && format != QLatin1String("opus"))
        return QStringLiteral("Format must be mp3 or opus");
    if (bitrate < 32 || bitrate > 320)
        return QStringLiteral("Bitrate must be 32-320 kb/s");
    if (password.isEmpty())
        return QStringLiteral("Password is empty");
    if (!userName.match(user).hasMatch())
        return QStringLiteral("User must be a name of letters, digits, '.', '_' or '-'");
    if (name.size() > 200)
        return QStringLiteral("Name is longer than 200 characters");
    return QString();
}

StreamSettings LoadStreamSettings(const QString& settingsFile)
{
    StreamSettings s;
    const QString section = QStringLiteral("Stream");
    auto text = [&](const char* key, const QString& fallback) {
        const QString v = IniRead(settingsFile, section, QString::fromLatin1(key), fallback).trimmed();
        return v.isEmpty() ? fallback : v;
    };
    // A number that is set but wrong is kept wrong (0), so the stream is
    // refused with the reason rather than sent somewhere else: a mistyped
    // port must not carry the password to whatever listens on the default.
    auto number = [&](const char* key, int fallback) {
        const QString v = text(key, QString());
        if (v.isEmpty())
            return fallback;
        bool ok = false;
        const int n = v.toInt(&ok);
        return ok ? n : 0;
    };
    s.enabled = text("Enabled", QStringLiteral("0")) == QLatin1String("1");
    s.host = text("Host", s.host);
    s.port = number("Port", s.port);
    s.mount = text("Mount", s.mount);
    s.user = text("User", s.user);
    s.password = IniRead(settingsFile, section, QStringLiteral("Password"), QString());
    s.format = text("Format", s.format).toLower();
    s.bitrate = number("Bitrate", s.bitrate);
    s.name = text("Name", s.name);
    return s;
}
