/*
 * Checks each aired item against the no-repeat rules, using what the selection reported for it
 * through picked() and any clock set-back reported through clockSetBack(). aired() looks up the
 * entry's path, artist, title and clash in the library and compares them with the last airing
 * times and the recent-items window. It counts each item as checked, relaxed or passed by a
 * set-back, then records it in that shared state for the items after it.
 */
#include "playout/aircheck.h"

#include "core/constants.h"
#include "core/textcompare.h"
#include "library/songlibrary.h"

namespace {

// True when any space-separated word of one text matches a word of the other by SameText; an empty
// text shares nothing.
bool ShareWord(const QString& a, const QString& b)
{
    const QStringList wa = a.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    for (const QString& w : b.split(QLatin1Char(' '), Qt::SkipEmptyParts))
        for (const QString& v : wa)
            if (SameText(v, w))
                return true;
    return false;
}

} // namespace

AirCheck::AirCheck(const Constants& constants, SongLibrary& library)
    : m_c(constants)
    , m_lib(library)
{
}

void AirCheck::picked(int entry, int relaxed, bool clockSetBack)
{
    // A second pick of the same entry before it airs replaces the first.
    m_picks.insert(entry, {relaxed, clockSetBack});
}

void AirCheck::clockSetBack(qint64 monotonicMs)
{
    // Stays -1 until a set-back is reported, which turns off the set-back test in aired().
    m_lastSetBack = monotonicMs;
}

void AirCheck::violation(const QString& text)
{
    ++m_violations;
    // Every violation is counted, but only the first 10 are kept as text.
    if (m_examples.size() < 10)
        m_examples << text;
}

void AirCheck::aired(int entry, const QDateTime& wall, qint64 monotonicMs)
{
    Recent item;
    QString path, artist;
    // Entry 0 keeps an empty path, artist and item, yet still takes a slot in the recent window.
    if (entry > 0) {
        path = m_lib.Entries(Field::Path, entry).toCaseFolded();
        artist = m_lib.Entries(Field::Artist, entry).toCaseFolded();
        item = {m_lib.Entries(Field::Song, entry), m_lib.Entries(Field::Clash, entry).trimmed()};
    }
    const auto pick = m_picks.constFind(entry);
    const bool special = entry > 0 && (SameText(artist, m_c.Ad) || SameText(artist, m_c.Id) || SameText(artist, m_c.Jingle));
    if (entry > 0 && pick != m_picks.cend() && !special) {
        const Last seenEntry = m_entryAired.value(path);
        const Last seenArtist = m_artistAired.value(artist);
        // A clock set back since the last airing lets age tests pass (logged).
        auto before = [&](const Last& l) { return l.wall.isValid() && l.monotonic <= m_lastSetBack; };
        // An earlier airing at or before the last set-back may look older than it is, so the item
        // is exempt.
        const bool setBack = pick->second || (m_lastSetBack >= 0 && (before(seenEntry) || before(seenArtist)));
        // A relaxed pick counts as relaxed even when a set-back also applies.
        if (pick->first > 0) {
            ++m_relaxed;
        } else if (setBack) {
            ++m_setBack;
        } else {
            ++m_checked;
            const QString what = wall.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss ")) + m_lib.Entries(Field::Artist, entry)
                                 + QStringLiteral(" - ") + item.title + QStringLiteral(": ");
            // The times are in days: PathNoRepeatTime 3 allows no repeat within 259200 s.
            if (seenEntry.wall.isValid() && seenEntry.wall.secsTo(wall) < m_c.PathNoRepeatTime * 86400)
                violation(what + QStringLiteral("the entry again after %1 s").arg(seenEntry.wall.secsTo(wall)));
            if (seenArtist.wall.isValid() && seenArtist.wall.secsTo(wall) < m_c.ArtistNoRepeatTime * 86400)
                violation(what + QStringLiteral("the artist again after %1 s").arg(seenArtist.wall.secsTo(wall)));
            // The selection looks at positions 0..limit of the recent items.
            for (size_t p = 0; p < m_recent.size(); ++p) {
                // Position 0 is the item just before this one; with SongNoRepeatTime 2, the last
                // three items are compared.
                if (int(p) <= m_c.SongNoRepeatTime && SameText(m_recent[p].title, item.title))
                    violation(what + QStringLiteral("the title again %1 items later").arg(p + 1));
                if (int(p) <= m_c.ClashNoRepeatTime && !item.clash.isEmpty() && ShareWord(m_recent[p].clash, item.clash))
                    violation(what + QStringLiteral("a clash word again %1 items later").arg(p + 1));
            }
        }
    }
    // A pick applies to one airing only.
    if (pick != m_picks.cend())
        m_picks.erase(pick);
    // Exempt and special entries still update the last airing times.
    if (entry > 0) {
        m_entryAired.insert(path, {wall, monotonicMs});
        m_artistAired.insert(artist, {wall, monotonicMs});
    }
    m_recent.push_front(item);
    // With limits 2 and 5, six items are kept, enough for positions 0 to 5.
    const size_t keep = size_t(std::max<int>(m_c.SongNoRepeatTime, m_c.ClashNoRepeatTime) + 1);
    while (m_recent.size() > keep)
        m_recent.pop_back();
}
