/*
 * Turns an AirReport into a fixed-width text table and an indented JSON document, neither of which
 * changes the report. Both read the same fields through the helpers below: Number rounds figures
 * and makes unmeasured (non-finite) ones JSON null, Fixed prints them as "-", Wall turns seconds
 * into the capture into wall-clock text only when the capture's start is known, and FadeShape
 * names the fade. Items are numbered from 1 in list order in both outputs.
 */
#include "media/airreport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

const QString WallFormat = QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz");

// Rounds by scaling, e.g. 12.34567 with 3 decimals gives round(12345.67) = 12346, then 12.346; NaN
// and infinities become null.
QJsonValue Number(double v, int decimals = 3)
{
    if (!std::isfinite(v))
        return QJsonValue(QJsonValue::Null);
    const double scale = std::pow(10.0, decimals);
    return std::round(v * scale) / scale;
}

// rightJustified pads but never truncates, so a number wider than `width` pushes the later columns
// of its row right.
QString Fixed(double v, int decimals = 3, int width = 0)
{
    const QString s = std::isfinite(v) ? QString::number(v, 'f', decimals) : QStringLiteral("-");
    return s.rightJustified(width);
}

// Empty when the start is unknown or `seconds` is NaN; the offset is rounded to milliseconds, e.g.
// 12.3456 s adds 12346 ms.
QString Wall(const AirReport& r, double seconds)
{
    if (!r.captureStart.isValid() || !std::isfinite(seconds))
        return QString();
    return r.captureStart.addMSecs(qint64(std::llround(seconds * 1000))).toString(WallFormat);
}

QString FadeShape(const AirFade& f)
{
    if (!f.present)
        return QStringLiteral("none");
    return f.monotonic ? QStringLiteral("monotonic") : QStringLiteral("uneven");
}

} // namespace

QString AirReportText(const AirReport& r, const QString& file)
{
    QString out;
    out += QStringLiteral("Capture %1: %2 Hz, %3 channel(s), %4 s")
               .arg(file)
               .arg(r.rate)
               .arg(r.channels)
               .arg(Fixed(r.seconds));
    if (r.captureStart.isValid())
        out += QStringLiteral(", from ") + r.captureStart.toString(WallFormat);
    out += QStringLiteral("\n\n");
    // The wall-time column appears in the header only under the same condition that adds it to
    // each row, so the two stay aligned.
    const bool wall = r.captureStart.isValid();
    out += QStringLiteral("  #     start") + (wall ? QStringLiteral("  wall time              ") : QString())
           + QStringLiteral("       end    LUFS  overlap  fade-out           name\n");
    for (qsizetype i = 0; i < r.items.size(); ++i) {
        const AirItem& it = r.items[i];
        QString row = QString::number(i + 1).rightJustified(3) + QLatin1Char(' ');
        // A missing item has no start or end, so its row gives only where it was placed and its
        // name.
        if (!it.found) {
            row += QStringLiteral("not found near %1 s: ").arg(Fixed(it.placed)) + it.name;
            out += row + QLatin1Char('\n');
            continue;
        }
        row += Fixed(it.start, 3, 9);
        if (wall)
            row += QStringLiteral("  ") + Wall(r, it.start);
        // End is 10 wide, loudness 8 wide with one decimal, and overlap 9 wide.
        row += Fixed(it.end, 3, 10) + Fixed(it.loudness, 1, 8) + Fixed(it.overlap, 3, 9) + QStringLiteral("  ");
        QString fade = FadeShape(it.fade);
        if (it.fade.present)
            fade += QStringLiteral(" ") + Fixed(it.fade.length, 2) + QStringLiteral(" s");
        // The fade column is padded to 19 characters so the names line up.
        row += fade.leftJustified(19) + it.name;
        if (it.talk)
            row += QStringLiteral(" (talk)");
        out += row + QLatin1Char('\n');
    }
    bool anyTalk = false;
    // A second pass lists only talk items that were found; its header is written once, before the
    // first of them.
    for (qsizetype i = 0; i < r.items.size(); ++i) {
        const AirItem& it = r.items[i];
        if (!it.talk || !it.found)
            continue;
        if (!anyTalk)
            out += QStringLiteral("\nTalk:\n  #  over music  next item\n");
        anyTalk = true;
        // nextAfterTalk picks the wording and only the gap's size is printed, e.g. a gap of -0.8
        // with nextAfterTalk false reads "under the talk, 0.800 s before its end". An unmeasured
        // gap reads "none".
        QString next = std::isfinite(it.gapAfterTalk)
                           ? (it.nextAfterTalk ? QStringLiteral("after the talk, %1 s later")
                                               : QStringLiteral("under the talk, %1 s before its end"))
                                 .arg(Fixed(std::abs(it.gapAfterTalk)))
                           : QStringLiteral("none");
        out += QString::number(i + 1).rightJustified(3)
               + (std::isfinite(it.talkOverMusic) ? Fixed(it.talkOverMusic, 1, 9) + QStringLiteral(" dB")
                                                  : QStringLiteral("  no music"))
               + QStringLiteral("  ") + next + QLatin1Char('\n');
    }
    // The heading shows the class's own thresholds, so it follows any change to them.
    out += QStringLiteral("\nSilences below %1 dBFS over %2 s:").arg(AirCapture::SilenceDb).arg(AirCapture::MinSilence);
    if (r.silences.isEmpty())
        out += QStringLiteral(" none\n");
    else
        out += QStringLiteral("\n      start   length\n");
    for (const AirSilence& s : r.silences)
        out += Fixed(s.start, 3, 11) + Fixed(s.length, 3, 9)
               + (wall ? QStringLiteral("  ") + Wall(r, s.start) : QString()) + QLatin1Char('\n');
    return out;
}

QByteArray AirReportJson(const AirReport& r, const QString& file)
{
    QJsonObject capture{{"file", file},
                        {"rate", r.rate},
                        {"channels", r.channels},
                        {"seconds", Number(r.seconds)},
                        {"start", r.captureStart.isValid() ? QJsonValue(r.captureStart.toString(WallFormat))
                                                           : QJsonValue(QJsonValue::Null)}};
    QJsonArray items;
    for (qsizetype i = 0; i < r.items.size(); ++i) {
        const AirItem& it = r.items[i];
        // An item that was not found has a NaN start, so its wall time is empty and becomes null
        // below.
        const QString wall = Wall(r, it.start);
        QJsonObject o{{"index", int(i + 1)},
                      {"name", it.name},
                      {"path", it.path},
                      {"talk", it.talk},
                      {"found", it.found},
                      {"placed", Number(it.placed)},
                      {"start", Number(it.start)},
                      {"wallTime", wall.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(wall)},
                      {"end", Number(it.end)},
                      {"loudness", Number(it.loudness, 2)},
                      {"overlap", Number(it.overlap)},
                      {"fadeOut", QJsonObject{{"shape", FadeShape(it.fade)},
                                              {"length", it.fade.present ? Number(it.fade.length)
                                                                         : QJsonValue(0.0)}}}};
        if (it.talk) {
            o.insert("talkOverMusic", Number(it.talkOverMusic, 2));
            // Null when the gap is unmeasured, so a false here is never taken for a measured
            // result.
            o.insert("nextAfterTalk", std::isfinite(it.gapAfterTalk) ? QJsonValue(it.nextAfterTalk)
                                                                    : QJsonValue(QJsonValue::Null));
            o.insert("gapAfterTalk", Number(it.gapAfterTalk));
        }
        items.append(o);
    }
    QJsonArray silences;
    for (const AirSilence& s : r.silences)
        silences.append(QJsonObject{{"start", Number(s.start)}, {"length", Number(s.length)}});
    return QJsonDocument(QJsonObject{{"capture", capture}, {"items", items}, {"silences", silences}})
        .toJson(QJsonDocument::Indented);
}
