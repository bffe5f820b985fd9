#pragma once

#include <QHostAddress>
#include <QList>
#include <QString>
#include <QUrl>

// The [Remote] section of the station's settings file (merrowin.mrw):
//
//   [Remote]
//   Enabled=1                 ; off unless 1
//   Address=127.0.0.1         ; where the server listens (this computer only by default)
//   Port=8321                 ; 0: any free port (told in the log)
//   Token=...                 ; needed by every control request; none: read only
//   Webhooks=http://a/x http://b/y   ; told of each item, blank-separated
struct RemoteSettings
{
    static constexpr quint16 DefaultPort = 8321;
    // Shorter tokens are refused: control stays off.
    static constexpr int MinTokenLength = 8;

    bool enabled = false;
    QHostAddress address = QHostAddress(QHostAddress::LocalHost);
    quint16 port = DefaultPort;
    QString token;
    QList<QUrl> webhooks;
    // What was wrong and left out (an address, port, URL that cannot be
    // used, a token too short), one line each, for the warning log.
    QStringList problems;

    bool controlAllowed() const { return token.size() >= MinTokenLength; }
};

// Reads the [Remote] section; anything missing keeps its default.
RemoteSettings LoadRemoteSettings(const QString& settingsFile);
