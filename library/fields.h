#pragma once

#include <QString>

#include <array>

// The fields of a song entry, numbered from 1 as the song list file and
// the whole station know them. The first 28 are the classic fields, shown
// and edited in the Song Info List; after them come the figures the audio
// analysis measures (media/loudness.h), written by it and not edited by hand:
//
//   code  field          value in the list file
//   lu    Loudness       integrated loudness, LUFS, e.g. "-14.20"
//   lr    LoudnessRange  loudness range, LU, e.g. "6.30"
//   tp    TruePeak       true peak, dBTP, e.g. "-0.85"
//   ci    CueIn          seconds from the start where the sound begins, e.g. "0.52"
//   sg    Segue          seconds from the start where the sound falls away for good
//
// Numbers are written with a dot and two decimals; an empty field means
// not measured. A list from before these fields loads and saves as it was.
namespace Field {
enum : int {
    Artist = 1, Song, Duration, Category, Genre, Album, Year, Country, Comment, Gender,
    ArtistInfo, LastTime, ArtistLastTime, ArtistLanguage, SongLanguage, Alpha, Clash,
    OverlapEnd, TalkoverStart, TalkoverEnd, Fadein, Fadeout, Start, Path, Visible, Copyright,
    Media, Show,
    Loudness, LoudnessRange, TruePeak, CueIn, Segue
};
// The fields the Song Info List shows and edits (1..Shown).
constexpr int Shown = Show;
constexpr int Count = 33;
}

// The two-letter codes of the fields (index 1..Count), the keys of the song
// list file, and the six codes of the artist record (index 1..6).
extern const std::array<QLatin1StringView, Field::Count + 1> FieldCodes;
extern const std::array<QLatin1StringView, 7> ArtistCodes;
// The English names of the fields (index 1..Count), shown through the language.
extern const std::array<QLatin1StringView, Field::Count + 1> FieldNames;

namespace detail {
// Field numbers of the two-letter ASCII codes by their lower-case letters
// (a..z times 26 plus a..z), 0 for none.
extern const std::array<qint8, 26 * 26> FieldOfCode;
int FieldFromOtherCode(QStringView code);
}

// The field of a code, compared without regard to case; failing that "a" is
// the Artist and "s" the Song; otherwise -1. (Inline: the song list loader
// asks for every field of every line.)
inline int FieldFromCode(QStringView code)
{
    if (code.size() == 2) {
        const char16_t a = char16_t(code[0].unicode() | 0x20) - u'a';
        const char16_t b = char16_t(code[1].unicode() | 0x20) - u'a';
        if (a < 26 && b < 26) {
            const int f = detail::FieldOfCode[size_t(a * 26 + b)];
            return f ? f : -1;
        }
    }
    return detail::FieldFromOtherCode(code);
}
// The artist column (1..6) of a code, or -1.
int ArtistFieldFromCode(QStringView code);
// The artist column of an artist field (8, 11, 13, 14, 16), else 0.
int ArtistColumnOfField(int field);

// "mm:ss" with whole minutes, at least two digits each: 125 is "02:05",
// 6000 is "100:00".
QString FormatDuration(qint64 seconds);
