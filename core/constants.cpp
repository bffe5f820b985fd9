#include "core/constants.h"

#include "core/log.h"
#include "core/password.h"
#include "core/paths.h"

#include <QLocale>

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
    double unit = 1;         // the file's value is divided by this
};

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

    double number() const
    {
        return ParseNumber(text).value_or(ParseNumber(defaultText).value_or(0)) / unit;
    }
    void operator()(bool Constants::*m) const
    {
        c.*m = text.compare(QLatin1String("1"), Qt::CaseInsensitive) == 0;
    }
    void operator()(double Constants::*m) const { c.*m = number(); }
    void operator()(qint16 Constants::*m) const { c.*m = ToInteger<qint16>(number()); }
    void operator()(qint32 Constants::*m) const { c.*m = ToInteger<qint32>(number()); }
    void operator()(float Constants::*m) const
    {
        const double v = number();
        const double lim = std::numeric_limits<float>::max();
        c.*m = float(v > lim ? lim : (v < -lim ? -lim : v));
    }
    void operator()(QString Constants::*m) const { c.*m = text; }
};

// A password left in the clear by an older station is replaced by its hash.
void HashStoredPassword(const QString& file, const QString& plain, const QString& hash,
                        Log& log)
{
    const QString stored = IniRead(file, QStringLiteral("Constants"), QStringLiteral("sw"));
    if (stored.isEmpty() || PasswordIsHashed(stored) || stored != plain)
        return;
    IniWrite(file, QStringLiteral("Constants"), QStringLiteral("sw"), hash, log);
}

} // namespace

std::optional<double> ParseNumber(const QString& text)
{
    bool ok = false;
    const double v = QLocale::c().toDouble(text.trimmed(), &ok);
    if (!ok || !std::isfinite(v))
        return std::nullopt;
    return v;
}

void IniLoadConstants(Constants& c, const StationPaths& paths, Log& log,
                      const QString& systemLanguage)
{
    const QString file = paths.settingsFile();
    const QString section = QStringLiteral("Constants");
    for (const Row& row : Rows) {
        const QString defaultText = row.defaultText ? QString::fromLatin1(row.defaultText)
                                                    : systemLanguage;
        const QString text = IniRead(file, section, QString::fromLatin1(row.key), defaultText);
        std::visit(Assign{c, text, defaultText, row.unit}, row.member);
    }
    log.setEnabled(c.ProdLog);

    if (!c.sw.isEmpty() && !PasswordIsHashed(c.sw)) {
        const QString plain = c.sw;
        c.sw = PasswordHash(plain);
        HashStoredPassword(file, plain, c.sw, log);
        HashStoredPassword(paths.settingsBackup(), plain, c.sw, log);
    }

    c.LanguageReplacements = IniSection(file, QStringLiteral("LanguageReplacements"));
}
