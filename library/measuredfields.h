#pragma once

#include "library/entrytable.h"
#include "media/loudness.h"

#include <optional>

// The song-entry fields the audio analysis fills (Field::Loudness ..
// Field::Segue, codes lu lr tp ci sg): numbers with a dot and two decimals.

// Writes the figures of `a` into the song's measured fields; an analysis
// that gave no figures empties them (not measured).
void StoreAnalysis(EntryTable& table, int row, const AudioAnalysis& a);

// A measured field's number, or nothing when it is empty or not a number.
std::optional<double> MeasuredFigure(const EntryTable& table, int field, int row);

// The gain in dB that brings an item measured at `loudness` (LUFS) to
// `target` (LUFS), lowered so that its true peak (dBTP, when measured)
// stays at or below -1 dBTP; held within -30..+20 dB.
double LoudnessGainDb(double loudness, std::optional<double> truePeak, double target);
