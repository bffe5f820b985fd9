#pragma once

#include <QString>

// Makes a large generated station in `folder` for soak runs, in the
// simulator or on real players: the demo station's speech and language
// files, `songs` entries by about one artist per ten songs, in mixed
// categories, some with clash words, some titles shared between artists;
// ids, ads and jingles; four formats with talk lines; and a dense schedule
// (format changes, a talk and an id every hour, ad breaks at a quarter past,
// half past and a quarter to, jingles at ten to). Every item is a link to
// one of a few tone files (8 kHz 8-bit mono, about 12 MB in all) in
// music/tones whose real length is the item's length in the song list
// (songs 2:35 to 5:30). Paths in the files are absolute. False, with the
// reason, when it cannot.
bool MakeLargeStation(const QString& folder, int songs, QString* error);
