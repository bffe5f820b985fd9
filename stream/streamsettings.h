#pragma once

#include <QString>

// The internet stream's settings: the [Stream] section of the station's
// settings file. Off unless `Enabled=1`. The password goes to the Icecast
// server only; it is never logged (toText leaves it out).
struct StreamSettings
{
    bool enabled = false;
    QString host = QStringLiteral("127.0.0.1");
    int port = 8000;
    QString mount = QStringLiteral("/merrowin");
    QString user = QStringLiteral("source");
    QString password;
    QString format = QStringLiteral("mp3"); // "mp3" or "opus" (Ogg Opus)
    int bitrate = 128;                        // kb/s
    QString name = QStringLiteral("Radio Merrowin");

    // "http://host:port/mount (MP3, 128 kb/s)": for the logs.
    QString toText() const;
    // Why these settings cannot be used, or empty when they can.
    QString problem() const;
};

// Reads [Stream] from `settingsFile`: Enabled, Host, Port, Mount, User,
// Password, Format, Bitrate, Name. Numbers out of range keep their defaults.
StreamSettings LoadStreamSettings(const QString& settingsFile);
