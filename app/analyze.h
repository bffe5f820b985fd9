#pragma once

#include <QString>

#include <atomic>
#include <cstdio>

class LibraryMeasuring;

// merrowin --analyze: measures the loudness and cue points of the station's
// entries not measured yet, on a worker thread, printing its progress, and
// saves the song list as it goes. `stop` (a signal) ends it after the file
// being measured, with what was measured saved: the next run measures the
// rest. Exit status: 0 done (files that could not be measured are listed),
// 1 stopped before the end, 2 no station there, 3 the station is running
// (its window's Edit > Measure Loudness does the same while it plays).
int RunAnalyze(const QString& folder, const std::atomic<bool>& stop);

// Prints a run's progress to `to`: the first result, then at most a line a
// second, and the summary at the end.
void PrintMeasuringProgress(LibraryMeasuring& measuring, FILE* to);

// "2 h 05 min", "3 min 10 s", "12 s".
QString TimeLeftText(int seconds);
