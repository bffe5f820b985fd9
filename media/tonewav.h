#pragma once

#include <QByteArray>

// A mono 16-bit PCM WAV file of `seconds` of a chord on `base` Hz at `rate`
// samples per second, with a short fade in and out (demo songs, simulated
// speech).
QByteArray ToneWav(double seconds, double base, double amplitude, int rate);
