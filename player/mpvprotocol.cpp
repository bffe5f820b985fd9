/*
 * Converts between mpv's IPC lines and Message values, and packs mpv's version into one number and
 * the station's volume into mpv's range.
 */
#include "player/mpvprotocol.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <algorithm>

namespace MpvProtocol {

QByteArray Encode(const QJsonArray& command, qint64 requestId)
{
    QJsonObject o;
    o.insert(QStringLiteral("command"), command);
    o.insert(QStringLiteral("request_id"), requestId);
    // mpv reads one JSON object per line, hence the compact form and the newline.
    return QJsonDocument(o).toJson(QJsonDocument::Compact) + '\n';
}

std::optional<Message> Decode(QByteArrayView line)
{
    QJsonParseError err;
    const QJsonDocument doc = QJsonDocument::fromJson(line.toByteArray(), &err);
    if (err.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    const QJsonObject o = doc.object();
    Message m;
    if (o.contains(QStringLiteral("event"))) {
        m.event = o.value(QStringLiteral("event")).toString();
        m.fields = o;
        return m;
    }
    // A line with neither "event" nor "error" is neither event nor reply and is dropped.
    if (!o.contains(QStringLiteral("error")))
        return std::nullopt;
    m.isReply = true;
    // A reply without request_id gets -1, which matches no request since ids start at 1.
    m.requestId = o.value(QStringLiteral("request_id")).toInteger(-1);
    m.error = o.value(QStringLiteral("error")).toString();
    m.data = o.value(QStringLiteral("data"));
    return m;
}

int VersionNumber(const QString& mpvVersion)
{
    static const QRegularExpression re(QStringLiteral(R"((\d+)\.(\d+)(?:\.(\d+))?)"));
    const auto m = re.match(mpvVersion);
    if (!m.hasMatch())
        return 0;
    // The caps keep each part within its byte; capping major at 0x7F keeps the result positive.
    // "mpv 0.35.1" gives 35 * 0x100 + 1 = 8961.
    const int major = std::min(m.captured(1).toInt(), 0x7F);
    const int minor = std::min(m.captured(2).toInt(), 0xFF);
    const int patch = std::min(m.captured(3).toInt(), 0xFF);
    return major * 0x10000 + minor * 0x100 + patch;
}

QString VersionText(int number)
{
    // The reverse of VersionNumber: 8961 gives "0.35.1".
    return QStringLiteral("%1.%2.%3").arg(number >> 16).arg((number >> 8) & 0xFF).arg(number & 0xFF);
}

double Volume(int volume)
{
    // 255 maps to 100 and 51 to 20; values outside 0 to 255 are clamped first.
    return std::clamp(volume, 0, 255) * 100.0 / 255.0;
}

} // namespace MpvProtocol
