/*
 * Fills a Constants object from the Constants section of the settings file through a table of
 * rows, each giving a key, its default text, a pointer to the member and a divisor for the file's
 * units. IniLoadConstants reads each row and passes the text through ConstantInRange, which clamps
 * numbers to the Ranges table and sends short words back to their default. It then has Assign
 * convert the text to the member's own type through std::visit. After the rows, limits that link
 * two settings are applied, logging is set from ProdLog before the collected warnings are written,
 * and a password still in plain text is replaced by its hash.
 */
#include "core/constants.h"

#include "core/log.h"
#include "core/password.h"
#include "core/paths.h"

#include <QLocale>

#include <algorithm>

#include <cmath>
#include <limits>
#include <variant>

namespace {

using Member = std::variant<bool Constants::*, double Constants::*, qint16 Constants::*,
                            qint32 Constants::*, float Constants::*, QString Constants::*>;

struct Row
{
    const char* key;
    const char* defaultText; // nullptr: the system language
    Member member;
    // A file value of 48 for ArtistNoRepeatTime becomes 48 / 24 = 2.
    double unit = 1;         // the file's value is divided by this
};

// The range each number may take, in the file's units (the options dialog
// keeps the same), and the shortest text a word may have.
struct Range
{
    const char* key;
    double low;
    double high;
};
// Searched one entry at a time by key; a key not listed here passes through ConstantInRange
// unchanged. Both bounds are inclusive.
const Range Ranges[] = {
    {"ArtistNoRepeatTime", 0, 8760},  {"SongNoRepeatTime", 0, 60}, {"ClashNoRepeatTime", 0, 60},
    {"PathNoRepeatTime", 0, 8760},    {"MaxManSave", 0, 32000},    {"RandVar", 0, 525600},
    {"AutoCueSongs", 1, 20},          {"HistSongs", 1, 40},        {"BuildTime", 10, 120},
    {"FadeTime", 1, 20},              {"OverlapTime", 1, 20},
    // Below a tenth of full volume the station is as good as silent.
    {"MusicVolHi", 26, 255},          {"MusicVolP2", 0, 255},
    {"DeadAirLevel", -90, -10},       {"DeadAirSeconds", 2, 120},    {"TargetLoudness", -40, 0},
    {"MinRand", 0, 3650},             {"MaxRand", 0, 3650},        {"DisplayColors", 0, 1},
};
// For these keys a text shorter than two characters after trimming is replaced by the default.
const char* const Words[] = {"Unknown", "Ad", "Id", "Jingle", "Talk", "DefTxtSpkr", "DefSongSpkr"};

// The Constants section in file order.
const Row Rows[] = {
    {"SearchList", "1", &Constants::SearchList},
    {"OnMouseMove", "", &Constants::OnMouseMove},
    {"ToolTipShow", "", &Constants::ToolTipShow},
    {"MuteOnForce", "", &Constants::MuteOnForce},
    {"ProdLog", "", &Constants::ProdLog},
    {"ArtistNoRepeatTime", "1", &Constants::ArtistNoRepeatTime, 24},
    {"SongNoRepeatTime", "12", &Constants::SongNoRepeatTime},
    {"ClashNoRepeatTime", "12", &Constants::ClashNoRepeatTime},
    {"PathNoRepeatTime", "27", &Constants::PathNoRepeatTime, 24},
    {"MaxManSave", "4", &Constants::MaxManSave},
    {"RandVar", "30", &Constants::RandVar, 1440},
    {"AutoCueSongs", "4", &Constants::AutoCueSongs},
    {"HistSongs", "20", &Constants::HistSongs},
    {"Unknown", "Unknown", &Constants::Unknown},
    {"BuildTime", "30", &Constants::BuildTime},
    {"Ad", "Ad", &Constants::Ad},
    {"Id", "Id", &Constants::Id},
    {"Jingle", "Jingle", &Constants::Jingle},
    {"sw", "", &Constants::sw},
    {"FadeTime", "3", &Constants::FadeTime},
    {"OverlapTime", "3", &Constants::OverlapTime},
    {"Talk", "talk", &Constants::Talk},
    {"DefTxtSpkr", nullptr, &Constants::DefTxtSpkr},
    {"DefSongSpkr", nullptr, &Constants::DefSongSpkr},
    {"MusicVolHi", "255", &Constants::MusicVolHi},
    {"MusicVolP2", "255", &Constants::MusicVolP2},
    {"DeadAirLevel", "-50", &Constants::DeadAirLevel},
    {"DeadAirSeconds", "8", &Constants::DeadAirSeconds},
    {"TargetLoudness", "-16", &Constants::TargetLoudness},
    {"MinRand", "1", &Constants::MinRand},
    {"MaxRand", "10", &Constants::MaxRand},
    {"DisplayColors", "1", &Constants::DisplayColors},
    {"UserLanguage", "English", &Constants::UserLanguage},
};

// Whole numbers round half to even, then are held within their type.
template <typename Int>
Int ToInteger(double v)
{
    const double r = std::rint(v);
    // Values past the type's bounds are held at them: 40000 for a qint16 becomes 32767.
    if (r <= double(std::numeric_limits<Int>::min()))
        return std::numeric_limits<Int>::min();
    if (r >= double(std::numeric_limits<Int>::max()))
        return std::numeric_limits<Int>::max();
    return Int(r);
}

struct Assign
{
    Constants& c;
    const QString& text;
    const QString& defaultText;
    double unit;

    // Falls back to the parsed default text, then to 0, before dividing by the unit: an empty
    // FadeTime gives 3.
    double number() const
    {
        return ParseNumber(text).value_or(ParseNumber(defaultText).value_or(0)) / unit;
    }
    void operator()(bool Constants::*m) const
    {
        // Only the exact text "1" is true; " 1" with a space, "true" or "yes" are false, as the
        // text is not trimmed.
        c.*m = text.compare(QLatin1String("1"), Qt::CaseInsensitive) == 0;
    }
    void operator()(double Constants::*m) const { c.*m = number(); }
    void operator()(qint16 Constants::*m) const { c.*m = ToInteger<qint16>(number()); }
    void operator()(qint32 Constants::*m) const { c.*m = ToInteger<qint32>(number()); }
    void operator()(float Constants::*m) const
    {
        const double v = number();
        const double lim = std::numeric_limits<float>::max();
        // Doubles beyond float's range are held at plus or minus float's largest value.
        c.*m = float(v > lim ? lim : (v < -lim ? -lim : v));
    }
    void operator()(QString Constants::*m) const { c.*m = text; }
};

// A password left in the clear by an older station is replaced by its hash.
void HashStoredPassword(const QString& file, const QString& plain, const QString& hash,
                        Log& log)
{
    const QString stored = IniRead(file, QStringLiteral("Constants"), QStringLiteral("sw"));
    // The stored value is rewritten only when it is non-empty, not yet hashed and equal to the
    // plain password.
    if (stored.isEmpty() || PasswordIsHashed(stored) || stored != plain)
        return;
    IniWrite(file, QStringLiteral("Constants"), QStringLiteral("sw"), hash, log);
}

} // namespace

// Returns the text unchanged when it is acceptable, otherwise its replacement. A non-number keeps
// an empty text and swaps anything else for the default. An out-of-range number is clamped:
// FadeTime "50" becomes "20" and AutoCueSongs "0" becomes "1".
QString ConstantInRange(const QString& key, const QString& text, const QString& defaultText)
{
    for (const char* word : Words)
        if (key == QLatin1String(word))
            return text.trimmed().size() < 2 ? defaultText : text;
    for (const Range& r : Ranges) {
        if (key != QLatin1String(r.key))
            continue;
        const auto v = ParseNumber(text);
        if (!v)
            return text.trimmed().isEmpty() ? text : defaultText;
        const double x = std::clamp(*v, r.low, r.high);
        // A value within range keeps its exact text ("20.0" stays "20.0"), so the caller sees no
        // change and writes no warning.
        return x == *v ? text : QString::number(x, 'g', 12);
    }
    return text;
}

std::optional<double> ParseNumber(const QString& text)
{
    bool ok = false;
    const double v = QLocale::c().toDouble(text.trimmed(), &ok);
    // Infinities and NaN are refused along with unparsable text; parsing uses the C locale
    // whatever the system's locale.
    if (!ok || !std::isfinite(v))
        return std::nullopt;
    return v;
}

std::optional<int> ParseWholeNumber(const QString& text)
{
    const auto v = ParseNumber(text);
    if (!v)
        return std::nullopt;
    // Rounds to the nearest whole number and holds the result within int: "1e12" gives 2147483647.
    return int(std::clamp(std::nearbyint(*v), -2147483648.0, 2147483647.0));
}

void IniLoadConstants(Constants& c, const StationPaths& paths, Log& log,
                      const QString& systemLanguage)
{
    const QString file = paths.settingsFile();
    const QString section = QStringLiteral("Constants");
    QStringList warnings;
    for (const Row& row : Rows) {
        // DefTxtSpkr and DefSongSpkr have no fixed default and use the system language.
        const QString defaultText = row.defaultText ? QString::fromLatin1(row.defaultText)
                                                    : systemLanguage;
        const QString key = QString::fromLatin1(row.key);
        QString text = IniRead(file, section, key, defaultText);
        const QString fixed = ConstantInRange(key, text, defaultText);
        // Shows at most 40 characters of the rejected text.
        if (fixed != text)
            warnings << QStringLiteral("Setting %1=%2 is out of range; %3 is used").arg(key, text.left(40), fixed);
        text = fixed;
        std::visit(Assign{c, text, defaultText, row.unit}, row.member);
        // An empty target loudness switches loudness matching off.
        if (key == QLatin1String("TargetLoudness") && text.trimmed().isEmpty())
            c.TargetLoudness = 0;
    }
    // The no-repeat counts look no further than the lists reach.
    for (qint16 Constants::*m : {&Constants::SongNoRepeatTime, &Constants::ClashNoRepeatTime}) {
        // With 20 history songs and 4 cued songs the limit is 24, so a SongNoRepeatTime of 30 is
        // lowered to 24.
        const qint16 limit = qint16(c.HistSongs + c.AutoCueSongs);
        if (c.*m > limit) {
            warnings << QStringLiteral("Setting %1=%2 is out of range; %3 is used")
                            .arg(m == &Constants::SongNoRepeatTime ? QStringLiteral("SongNoRepeatTime")
                                                                   : QStringLiteral("ClashNoRepeatTime"))
                            .arg(c.*m)
                            .arg(limit);
            c.*m = limit;
        }
    }
    // MaxRand is raised to MinRand instead of lowering MinRand.
    if (c.MaxRand < c.MinRand) {
        warnings << QStringLiteral("Setting MaxRand=%1 is below MinRand; %2 is used").arg(c.MaxRand).arg(c.MinRand);
        c.MaxRand = c.MinRand;
    }
    // Set before the warnings are written, so they follow the ProdLog setting.
    log.setEnabled(c.ProdLog);
    // A hand-edited value the station cannot run with is mended, and said.
    for (const QString& w : std::as_const(warnings))
        log.LogWarning(w);

    // The hash is kept in memory; both the settings file and its backup are rewritten only where
    // they still hold that same plain text.
    if (!c.sw.isEmpty() && !PasswordIsHashed(c.sw)) {
        const QString plain = c.sw;
        c.sw = PasswordHash(plain);
        HashStoredPassword(file, plain, c.sw, log);
        HashStoredPassword(paths.settingsBackup(), plain, c.sw, log);
    }

    c.LanguageReplacements = IniSection(file, QStringLiteral("LanguageReplacements"));
}
