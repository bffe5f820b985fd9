#pragma once

#include "media/aircapture.h"

#include <QByteArray>
#include <QString>

// The aircheck report as a readable table (times in seconds into the
// capture, wall times when the capture's start is known) ...
QString AirReportText(const AirReport& report, const QString& file);

// ... and as a JSON document for scripts and tests. Keys:
//   capture: {file, rate, channels, seconds, start (wall time or null)}
//   items: [{index, name, path, talk, found, placed, start, wallTime, end,
//            loudness, overlap, fadeOut: {shape: "none"|"monotonic"|"uneven",
//            length}, talkOverMusic, nextAfterTalk, gapAfterTalk}]
//   silences: [{start, length}]
// Seconds and dB are numbers rounded to milliseconds or hundredths; a figure
// that could not be measured is null; talk fields only on talk items.
QByteArray AirReportJson(const AirReport& report, const QString& file);
