#include "player/outputlevel.h"

#include <QJsonObject>

#include <cmath>

double OutputLevelDb(const PlayerOutput& output)
{
    constexpr double silent = -std::numeric_limits<double>::infinity();
    if (!output.answered || !output.measured || output.mute || !(output.volume > 0) || std::isnan(output.peakDb))
        return silent;
    return output.peakDb + 60 * std::log10(output.volume / 100);
}

QString LevelFilterChain()
{
    // Two astats in a row: the first resets on every block, so its peak is
    // the block's; the second never resets, so its count keeps growing
    // while audio passes through.
    return QStringLiteral("@mrwlevel:lavfi=[astats=metadata=1:reset=1:measure_perchannel=none"
                          ":measure_overall=Peak_level,astats=metadata=1:reset=0:measure_perchannel=none"
                          ":measure_overall=Number_of_samples]");
}

QString LevelFilterArgument()
{
    return QStringLiteral("--af=") + LevelFilterChain();
}

namespace {

// astats writes its numbers as text ("-6.020621", "-inf"); mpv may pass
// numbers through as such.
std::optional<double> Number(const QJsonValue& v)
{
    if (v.isDouble())
        return v.toDouble();
    if (!v.isString())
        return std::nullopt;
    const QString t = v.toString().trimmed();
    if (t == QLatin1String("-inf"))
        return -std::numeric_limits<double>::infinity();
    bool ok = false;
    const double d = t.toDouble(&ok);
    return ok && !std::isnan(d) ? std::optional<double>(d) : std::nullopt;
}

} // namespace

PlayerOutput ParseMpvOutput(const QJsonValue& metadata, const QJsonValue& volume, const QJsonValue& mute)
{
    PlayerOutput o;
    o.answered = true;
    const QJsonObject m = metadata.toObject();
    if (const auto peak = Number(m.value(QStringLiteral("lavfi.astats.Overall.Peak_level")))) {
        o.measured = true;
        o.peakDb = *peak;
    }
    if (const auto n = Number(m.value(QStringLiteral("lavfi.astats.Overall.Number_of_samples"))))
        o.samples = qint64(std::clamp(*n, 0.0, 9e15));
    // Unknown volume or mute: taken as the player's defaults (full, not
    // muted), so a missing answer never fakes silence by itself.
    if (const auto v = Number(volume))
        o.volume = std::max(*v, 0.0);
    o.mute = mute.isBool() && mute.toBool();
    return o;
}
