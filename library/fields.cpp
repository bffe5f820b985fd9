/*
 * Fixed tables linking field numbers to their two-letter list-file codes and their English names,
 * with lookups from code to field and to artist column, and "mm:ss" formatting of durations. The
 * header's inline FieldFromCode reads the letter table built here and falls back to
 * FieldFromOtherCode.
 */
#include "library/fields.h"

#include "core/textcompare.h"

using namespace Qt::StringLiterals;

// Index 0 is empty so a field number indexes the array directly; the order must follow the Field
// enum.
const std::array<QLatin1StringView, Field::Count + 1> FieldCodes{
    ""_L1,   "ar"_L1, "so"_L1, "du"_L1, "ca"_L1, "ge"_L1, "ab"_L1, "yr"_L1, "cy"_L1, "co"_L1,
    "gd"_L1, "ai"_L1, "lt"_L1, "at"_L1, "al"_L1, "sl"_L1, "ph"_L1, "cl"_L1, "oe"_L1, "ts"_L1,
    "te"_L1, "fi"_L1, "fo"_L1, "st"_L1, "pa"_L1, "vi"_L1, "cr"_L1, "me"_L1, "sh"_L1, "lu"_L1,
    "lr"_L1, "tp"_L1, "ci"_L1, "sg"_L1,
};

const std::array<QLatin1StringView, 7> ArtistCodes{
    ""_L1, "ar"_L1, "ph"_L1, "al"_L1, "ai"_L1, "cy"_L1, "at"_L1,
};

const std::array<QLatin1StringView, Field::Count + 1> FieldNames{
    ""_L1,
    "Artist"_L1,
    "Song"_L1,
    "Duration"_L1,
    "Category"_L1,
    "Genre"_L1,
    "Album"_L1,
    "Year"_L1,
    "Country"_L1,
    "Comment"_L1,
    "Gender"_L1,
    "ArtistInfo"_L1,
    "LastTime"_L1,
    "ArtistLastTime"_L1,
    "ArtistLanguage"_L1,
    "SongLanguage"_L1,
    "Alpha"_L1,
    "Clash"_L1,
    "OverlapEnd"_L1,
    "TalkoverStart"_L1,
    "TalkoverEnd"_L1,
    "Fadein"_L1,
    "Fadeout"_L1,
    "Start"_L1,
    "Path"_L1,
    "Visible"_L1,
    "Copyright"_L1,
    "Media"_L1,
    "Show"_L1,
    "Loudness"_L1,
    "LoudnessRange"_L1,
    "TruePeak"_L1,
    "CueIn"_L1,
    "Segue"_L1,
};

namespace detail {

// Built once at start-up from FieldCodes: code "ar" goes to slot 0*26+17 = 17 and holds 1
// (Artist). Every other slot stays 0, meaning no field.
const std::array<qint8, 26 * 26> FieldOfCode = [] {
    std::array<qint8, 26 * 26> table{};
    for (int i = 1; i <= Field::Count; ++i)
        table[size_t((FieldCodes[i][0].unicode() - 'a') * 26 + FieldCodes[i][1].unicode() - 'a')] =
            qint8(i);
    return table;
}();

// The slow path, taken when a code is not two ASCII letters. Besides the full codes it accepts the
// one-letter forms "a" and "s".
int FieldFromOtherCode(QStringView code)
{
    for (int i = 1; i <= Field::Count; ++i)
        if (code.compare(FieldCodes[i], Qt::CaseInsensitive) == 0)
            return i;
    if (code.compare("a"_L1, Qt::CaseInsensitive) == 0)
        return Field::Artist;
    if (code.compare("s"_L1, Qt::CaseInsensitive) == 0)
        return Field::Song;
    return -1;
}

} // namespace detail

int ArtistFieldFromCode(QStringView code)
{
    for (int i = 1; i < int(ArtistCodes.size()); ++i)
        if (code.compare(ArtistCodes[i], Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

// Each column is the position of the field's code in ArtistCodes; for example, Alpha's "ph" sits
// at index 2.
int ArtistColumnOfField(int field)
{
    switch (field) {
    case Field::Alpha: return 2;
    case Field::ArtistLanguage: return 3;
    case Field::ArtistInfo: return 4;
    case Field::Country: return 5;
    case Field::ArtistLastTime: return 6;
    default: return 0;
    }
}

QString FormatDuration(qint64 seconds)
{
    // A negative value shows as "00:00".
    if (seconds < 0)
        seconds = 0;
    // Minutes do not wrap into hours: 3725 seconds gives "62:05".
    return QStringLiteral("%1:%2")
        .arg(seconds / 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}
