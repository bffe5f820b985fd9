#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>

// mpv's JSON IPC, without a socket: one JSON object per line. Commands carry
// a request_id; replies carry it back with "error" ("success" or a reason)
// and "data"; events ("event") arrive between replies.
namespace MpvProtocol {

QByteArray Encode(const QJsonArray& command, qint64 requestId);

struct Message
{
    bool isReply = false;
    qint64 requestId = -1;
    QString error;   // replies
    QJsonValue data; // replies
    QString event;   // events
    QJsonObject fields; // the whole event ("playlist_entry_id", "reason", "file_error" ...)
    bool ok() const { return isReply && error == QLatin1String("success"); }
};

// A line from mpv; nothing for a line that is not a JSON object.
std::optional<Message> Decode(QByteArrayView line);

// "mpv 0.35.1" (or "mpv v0.36.0-...") as a number that grows with the
// version: major * 0x10000 + minor * 0x100 + patch (0.35.1 is 0x2301).
int VersionNumber(const QString& mpvVersion);
QString VersionText(int number);

// The station's 0..255 volume on mpv's 0..100 scale.
double Volume(int volume);

} // namespace MpvProtocol
