// Song selection: the next line of the current format, the longest-unplayed
// song that meets it and the no-repeat rules, relaxing the rules when nothing
// fits.

#include "programming/programming.h"

#include "core/clock.h"
#include "core/constants.h"
#include "core/dateserial.h"
#include "core/inifile.h"
#include "core/log.h"
#include "core/paths.h"
#include "core/textcompare.h"
#include "library/songlibrary.h"

#include <QSet>

#include <algorithm>
#include <cmath>

namespace {

// 1111-11-11 11:11:11: the age of an entry that was never played.
const double NeverPlayed = *DaySerial(u"1111-11-11 11:11:11");

double DaysOr(QStringView text, double fallback)
{
    return DaySerial(text).value_or(fallback);
}

QStringList Words(QStringView text)
{
    QStringList words;
    for (QStringView w : text.split(u' ', Qt::SkipEmptyParts))
        words << w.toString();
    return words;
}

// Calls f for each blank-separated word of text, without copying; stops when
// f returns true, and says whether it did.
template <typename F>
bool AnyWord(QStringView text, F f)
{
    qsizetype start = 0;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i <= n; ++i) {
        if (i == n || text[i] == u' ') {
            if (i > start && f(text.sliced(start, i - start)))
                return true;
            start = i + 1;
        }
    }
    return false;
}

bool ContainsWord(const QStringList& words, QStringView word)
{
    return std::any_of(words.begin(), words.end(), [&](const QString& w) { return SameText(w, word); });
}

// Case-folded key for sets of paths and names.
QString Folded(QStringView text)
{
    return text.toString().toCaseFolded();
}

struct Candidate
{
    qint64 key;   // age in minutes (negative), with the random spread
    int entry;
    bool operator<(const Candidate& o) const { return key != o.key ? key < o.key : entry < o.entry; }
};

} // namespace

QString Programming::SelectNextItem(int& index)
{
    index = 0;
    const QString formats = formatsFile();
    // 1. The formats file.
    if (!PathExists(formats)) {
        m_log.LogWarning(QStringLiteral("Warning: Formats file not found: ") + formats
                         + QStringLiteral(". Changing to Default format."));
        FormatSet(QStringLiteral("DefaultFormat"));
    }
    // 2. The lines of the current format.
    const bool isDefault = m_currentFormat == QLatin1String("DefaultFormat");
    QList<IniPair> lines;
    if (!isDefault) {
        lines = IniSection(formats, m_currentFormat);
        if (lines.isEmpty()) {
            m_log.LogWarning(QStringLiteral("Warning: Current Format empty: ") + m_currentFormat
                             + QStringLiteral(". Changing to Default format"));
            FormatSet(QStringLiteral("DefaultFormat"));
            return QString();
        }
    }
    const int lo = 0;
    const int hi = isDefault ? 0 : int(lines.size()) - 1;

    // 3. Lines that gave nothing last time.
    if (m_exhaustedFormat != m_currentFormat)
        m_lineExhausted.assign(size_t(hi - lo + 1), false);
    else
        m_lineExhausted.resize(size_t(hi - lo + 1), false);
    m_exhaustedFormat = m_currentFormat;
    if (std::all_of(m_lineExhausted.begin(), m_lineExhausted.end(), [](bool b) { return b; })) {
        if (m_library.cueList().count() > 0) {
            // Items are still to play, and they may be what the rules keep
            // out (a long Cue List holds every artist of a small library):
            // nothing is lost by waiting. The lines are tried again a minute
            // later; only an empty Cue List falls back or ends Auto mode.
            if (!m_exhaustedSince.isValid())
                m_exhaustedSince = m_clock.now();
            else if (std::abs(m_exhaustedSince.secsTo(m_clock.now())) >= 60) {
                m_lineExhausted.assign(m_lineExhausted.size(), false);
                m_exhaustedSince = QDateTime();
            }
            return QString();
        }
        m_exhaustedSince = QDateTime();
        m_log.LogWarning(QStringLiteral("Warning: No songs found in format: ") + m_currentFormat);
        if (!isDefault) {
            m_log.LogWarning(QStringLiteral("Changing to default format"));
            FormatSet(QStringLiteral("DefaultFormat"));
        } else if (m_hooks.toggleAuto) {
            m_hooks.toggleAuto(false);
            m_ranDry = true;
        }
        return QString();
    }

    // 4. The line: the one after "LastItem", round and round.
    int line = lo;
    if (hi > lo) {
        bool isNumber = false;
        const int last = m_rotations.read(formats, QStringLiteral("LastItem"), m_currentFormat).toInt(&isNumber);
        if (isNumber) {
            line = last + 1;
            if (line < lo || line > hi)
                line = lo + (((line % (hi - lo + 1)) + (hi - lo + 1)) % (hi - lo + 1));
        } else {
            line = lo + randomBelow(hi - lo + 1);
        }
        m_rotations.write(formats, QStringLiteral("LastItem"), m_currentFormat, QString::number(line), m_log);
    }
    m_formatLine = line;
    const QString condition = isDefault ? QStringLiteral("all") : lines[line].value;
    if (isTalk(condition)) {
        // A talk line yields a talk, never a song: a format whose song lines
        // all find nothing falls back however many talk lines it has.
        m_lineExhausted[size_t(line)] = true;
        return condition;
    }
    if (condition.isEmpty()) {
        m_lineExhausted[size_t(line)] = true;
        return QString();
    }

    // 5. Candidates: every entry with a Path, longest unplayed first, with a
    // random spread of up to RandVar.
    const double now = DaySerial(m_clock.now());
    const int n = m_library.count();
    const EntryTable& entries = m_library.entries();
    std::vector<Candidate> candidates;
    candidates.reserve(size_t(n));
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (int i = 1; i <= n; ++i) {
        if (entries.field(Field::Path, i).isEmpty())
            continue;
        const double age = DaysOr(entries.field(Field::LastTime, i), NeverPlayed) - now
                           + unit(m_random) * m_constants.RandVar;
        candidates.push_back({qint64(std::nearbyint(age * 1440)), i});
    }
    if (candidates.empty()) {
        m_log.LogWarning(QStringLiteral("Warning: No valid songs in list"));
        return QString();
    }
    // 6. The condition's words, and whether an entry's categories meet them
    // (with "all" for every entry that is not an ad, id or jingle).
    QStringList plus, minus, plain;
    for (const QString& w : Words(condition)) {
        if (w.startsWith(QLatin1Char('+')))
            plus << w.mid(1);
        else if (w.startsWith(QLatin1Char('-')))
            minus << w.mid(1);
        else
            plain << w;
    }
    auto categoriesMet = [&](int e) {
        const QStringView categories = entries.field(Field::Category, e);
        const bool special = isSpecialArtist(entries.field(Field::Artist, e));
        const bool withAll = !special;
        auto anyCategory = [&](auto f) { return (withAll && f(u"all")) || AnyWord(categories, f); };
        // Ads, ids and jingles skip the no-repeat rules: only a line that
        // names one of their categories picks them (not "-rock" alone).
        if (special && !AnyWord(categories, [&](QStringView c) { return ContainsWord(plain, c) || ContainsWord(plus, c); }))
            return false;
        if (!plain.isEmpty() && !anyCategory([&](QStringView c) { return ContainsWord(plain, c); }))
            return false;
        if (!minus.isEmpty() && anyCategory([&](QStringView c) { return ContainsWord(minus, c); }))
            return false;
        for (const QString& p : plus)
            if (!anyCategory([&](QStringView c) { return SameText(c, p); }))
                return false;
        return true;
    };

    // Candidates are walked in ascending order and the walk usually stops
    // early, within the first chunk: that is sorted alone, and the walk looks
    // at the categories of each candidate it reaches. A walk that goes on
    // (a line few songs meet, or rules that must be relaxed) would reach
    // every candidate, each a row elsewhere in memory: instead the rest are
    // thinned to those whose categories meet the line, in one pass in the
    // order they lie, and sorted whole. The order walked is the same.
    const size_t firstChunk = 256;
    size_t sortedUpTo = 0;
    size_t metFrom = candidates.size(); // candidates from here on meet the categories
    auto ensureSorted = [&](size_t j) {
        if (j < sortedUpTo || sortedUpTo >= candidates.size())
            return;
        if (sortedUpTo == 0) {
            const size_t next = std::min(candidates.size(), firstChunk);
            std::partial_sort(candidates.begin(), candidates.begin() + qsizetype(next), candidates.end());
            sortedUpTo = next;
            return;
        }
        const qsizetype rest = qsizetype(sortedUpTo);
        candidates.erase(std::remove_if(candidates.begin() + rest, candidates.end(),
                                        [&](const Candidate& c) { return !categoriesMet(c.entry); }),
                         candidates.end());
        std::sort(candidates.begin() + rest, candidates.end());
        metFrom = sortedUpTo;
        sortedUpTo = candidates.size();
    };

    // The recent items, newest first: the Cue List from the top, then the
    // History List from the top (entry numbers; 0 for files and talk).
    const ItemList& cue = m_library.cueList();
    const ItemList& hist = m_library.histList();
    std::vector<int> recent;
    for (int r = 0; r < cue.count(); ++r)
        recent.push_back(cue.number(r));
    for (int r = 0; r < hist.count(); ++r)
        recent.push_back(hist.number(r));
    QSet<QString> cuedPaths, cuedArtists;
    for (int r = 0; r < cue.count(); ++r) {
        if (cue.number(r) < 1)
            continue;
        cuedPaths.insert(Folded(entries.field(Field::Path, cue.number(r))));
        cuedArtists.insert(Folded(entries.field(Field::Artist, cue.number(r))));
    }

    // 7. Working limits, relaxed pass by pass.
    double limitEntry = m_constants.PathNoRepeatTime;
    double limitArtist = m_constants.ArtistNoRepeatTime;
    int limitSong = m_constants.SongNoRepeatTime;
    int limitClash = m_constants.ClashNoRepeatTime;
    const QDateTime started = m_clock.now();
    qint64 lastReport = 0;
    bool firstPass = true;
    int relaxed = 0;
    bool setBack = false;
    std::vector<char> excluded(candidates.size(), 0);

    auto clockSetBack = [&](double days, int which) {
        setBack = true;
        m_log.LogWarning(QStringLiteral("System clock has been set back with at least ")
                         + QString::number(-days, 'g', 12) + QStringLiteral(" days, as detected by SelectNextItem ")
                         + QString::number(which) + QLatin1Char('.'));
    };
    auto firstPassOk = [&](size_t j) {
        const int e = candidates[j].entry;
        if (j < metFrom && !categoriesMet(e))
            return false;
        // The file tests last: the only ones that ask the disk. A file the
        // players refused waits until it changes.
        const QString path = entries.value(Field::Path, e);
        return ReadableRegularFile(path) && !m_library.badFiles().isBad(path);
    };
    auto everyPassOk = [&](int e) {
        if (cuedPaths.contains(Folded(entries.field(Field::Path, e))))
            return false;
        const QStringView artist = entries.field(Field::Artist, e);
        if (isSpecialArtist(artist))
            return true;
        if (cuedArtists.contains(Folded(artist)))
            return false;
        double d = now - DaysOr(m_library.LastTimeRead(e), NeverPlayed);
        if (d < 0) {
            clockSetBack(d, 1);
            d = limitArtist;
        }
        if (d < limitArtist)
            return false;
        d = now - DaysOr(entries.field(Field::LastTime, e), NeverPlayed);
        if (d < 0) {
            clockSetBack(d, 2);
            d = limitEntry;
        }
        if (d < limitEntry)
            return false;
        const QStringView song = entries.field(Field::Song, e);
        for (int p = 0; p <= limitSong && p < int(recent.size()); ++p)
            if (recent[size_t(p)] > 0 && SameText(entries.field(Field::Song, recent[size_t(p)]), song))
                return false;
        const QStringView clash = entries.field(Field::Clash, e);
        if (!clash.trimmed().isEmpty())
            for (int p = 0; p <= limitClash && p < int(recent.size()); ++p)
                if (recent[size_t(p)] > 0
                    && AnyWord(entries.field(Field::Clash, recent[size_t(p)]).trimmed(), [&](QStringView w) {
                           return AnyWord(clash, [&](QStringView c) { return SameText(c, w); });
                       }))
                    return false;
        return true;
    };

    // 8. Passes.
    qint64 elapsed = 0;
    while (true) {
        elapsed = started.secsTo(m_clock.now());
        if (elapsed >= lastReport + 7) {
            m_log.LogWarning(QString::number(elapsed) + QStringLiteral(" seconds, no matching song!"));
            if (elapsed > 30)
                break;
            lastReport = elapsed;
        }
        for (size_t j = 0; j < candidates.size(); ++j) {
            ensureSorted(j);
            if (j >= candidates.size()) // the rest met none of the categories
                break;
            const int e = candidates[j].entry;
            if (firstPass && !firstPassOk(j)) {
                excluded[j] = 1;
                continue;
            }
            if (everyPassOk(e)) {
                index = e;
                m_lineExhausted[size_t(line)] = false;
                // A choice the full no-repeat rules would have refused is noted.
                if (relaxed > 0)
                    m_log.LogDebug(QStringLiteral("No-repeat rules relaxed %1 times to choose: ").arg(relaxed)
                                   + entries.value(Field::Path, e));
                if (m_pickObserver)
                    m_pickObserver(e, relaxed, setBack);
                return QStringLiteral("file");
            }
        }
        if (firstPass) {
            std::vector<Candidate> kept;
            for (size_t j = 0; j < candidates.size(); ++j)
                if (!excluded[j])
                    kept.push_back(candidates[j]);
            candidates.swap(kept);
            sortedUpTo = candidates.size(); // the first pass walked (and sorted) them all
            firstPass = false;
            if (candidates.empty()) {
                m_log.LogWarning(QStringLiteral("Warning: No match found under conditions: ") + condition);
                m_lineExhausted[size_t(line)] = true;
                return QString();
            }
        }
        // Every limit fully relaxed and still nothing: further passes cannot
        // change the answer (only the Cue List blocks the rest). Give up now
        // rather than hold the playout for half a minute.
        const double second = 1.0 / 86400;
        if (limitEntry < second && limitArtist < second && limitSong < 0 && limitClash < 0)
            break;
        limitEntry *= 0.9;
        limitArtist *= 0.7;
        limitSong -= 1;
        limitClash -= 1;
        ++relaxed;
    }
    m_log.LogWarning(QStringLiteral("Giving up, ") + QString::number(elapsed)
                     + QStringLiteral(" seconds, no matching song!"));
    m_lineExhausted[size_t(line)] = true;
    return QString();
}
