#pragma once

#include "player/playerlink.h"

#include <QJsonValue>
#include <QString>

// The level a player sends, from what it reports: its filter's peak with
// the player's volume applied after it (mpv's software volume is a gain of
// (volume/100)^3, applied after the user's filters). Minus infinity when
// nothing is heard: muted, volume 0, no answer, or nothing measured.
double OutputLevelDb(const PlayerOutput& output);

// mpv's audio filter that measures the level: per block of audio its peak
// (reset each block), and a running count of samples that shows whether
// audio still flows. Read back as the property LevelFilterProperty.
QString LevelFilterArgument();
// The same filter chain as an `af` property value.
QString LevelFilterChain();
inline constexpr const char* LevelFilterProperty = "af-metadata/mrwlevel";

// A player's answers to LevelFilterProperty, "volume" and "mute" (each
// invalid when the player refused the request, as before the first audio).
PlayerOutput ParseMpvOutput(const QJsonValue& metadata, const QJsonValue& volume, const QJsonValue& mute);
