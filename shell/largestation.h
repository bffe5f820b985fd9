#pragma once

#include <QString>

// Makes a large generated station in `folder` for soak runs in the
// simulator: the demo station's speech and language files, `songs` entries
// of tiny WAV files (their lengths, 2:30 to 6:00, are in the song list) by
// about one artist per ten songs, in mixed categories, some with clash
// words, some titles shared between artists; ids, ads and jingles; four
// formats with talk lines; and a dense schedule (format changes, a talk and
// an id every hour, ad breaks at a quarter past, half past and a quarter to,
// jingles at ten to). False, with the reason, when it cannot.
bool MakeLargeStation(const QString& folder, int songs, QString* error);
