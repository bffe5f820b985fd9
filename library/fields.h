#pragma once

#include <QString>

#include <array>

// The 28 fields of a song entry, numbered from 1 as the song list file and
// the whole station know them.
namespace Field {
enum : int {
    Artist = 1, Song, Duration, Category, Genre, Album, Year, Country, Comment, Gender,
    ArtistInfo, LastTime, ArtistLastTime, ArtistLanguage, SongLanguage, Alpha, Clash,
    OverlapEnd, TalkoverStart, TalkoverEnd, Fadein, Fadeout, Start, Path, Visible, Copyright,
    Media, Show
};
constexpr int Count = 28;
}

// The two-letter codes of the fields (index 1..28), the keys of the song
// list file, and the six codes of the artist record (index 1..6).
extern const std::array<QLatin1StringView, Field::Count + 1> FieldCodes;
extern const std::array<QLatin1StringView, 7> ArtistCodes;
// The English names of the fields (index 1..28), shown through the language.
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
