#pragma once

#include <QByteArray>

#include <QtGlobal>

// The most samples a tone holds: its data stays within a WAV file's 32-bit
// sizes.
constexpr qint64 MaxToneSamples = (0xFFFFFFFFLL - 36) / 2;

// A mono 16-bit PCM WAV file of `seconds` of a chord on `base` Hz at `rate`
// samples per second, with a short fade in and out (demo songs, simulated
// speech). A length past MaxToneSamples is cut there.
QByteArray ToneWav(double seconds, double base, double amplitude, int rate);
