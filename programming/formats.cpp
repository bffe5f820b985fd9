// Formats: the current format, how it is found and set, its colour.

#include "programming/programming.h"

#include "core/clock.h"
#include "core/constants.h"
#include "core/inifile.h"
#include "core/log.h"
#include "core/paths.h"
#include "core/textcompare.h"
#include "library/songlibrary.h"
#include "programming/cuelist.h"
#include "shell/language.h"

#include <algorithm>

// The generator is seeded from the clock's milliseconds since the epoch, so runs differ unless
// seed() later fixes the sequence.
Programming::Programming(const StationPaths& paths, Log& log, const Constants& constants,
                         SongLibrary& library, const Clock& clock)
    : m_paths(paths)
    , m_log(log)
    , m_constants(constants)
    , m_library(library)
    , m_clock(clock)
    , m_random(quint64(clock.now().toMSecsSinceEpoch()))
{
}

QString Programming::formatsFile() const
{
    return m_paths.file(QStringLiteral("formats.mrw"));
}

// Clearing the format first lets the loop tell when a ScheduleCheck call has set one. A matching
// minute whose Days, From or Until rule excludes that date, or whose Format key is empty (the
// fallback is the cleared format), leaves it empty and the search goes on further back. The first
// minute checked is one before now; the loop runs at most 10081 times, so the oldest minute
// checked is seven days and one minute back.
void Programming::FormatFinder()
{
    ensureSchedule();
    const QStringList sections = IniSectionNames(scheduleFile());
    m_currentFormat.clear();
    if (!sections.isEmpty()) {
        // Look back minute by minute over seven days; only minutes that have a
        // schedule entry can name a format, so only those are checked.
        const QDateTime now = m_clock.now();
        QDateTime t = now;
        while (m_currentFormat.isEmpty() && t.secsTo(now) <= 7 * 86400) {
            t = t.addSecs(-60);
            if (sections.contains(t.toString(QStringLiteral("HH:mm")), Qt::CaseInsensitive))
                ScheduleCheck(t, QStringLiteral("format"));
        }
    }
    if (m_currentFormat.isEmpty()) {
        m_currentFormat = QStringLiteral("DefaultFormat");
        // A midnight entry that names a format is the operator's: it stays
        // (it may be for other days); only a schedule without one gets it.
        if (IniRead(scheduleFile(), QStringLiteral("00:00"), QStringLiteral("Format")).isEmpty())
            IniWrite(scheduleFile(), QStringLiteral("00:00"), QStringLiteral("Format"),
                     QStringLiteral("DefaultFormat"), m_log);
    }
    // Called even when the scan already set the format, so formatChanged fires and the format's
    // section is ensured on every path.
    FormatSet(m_currentFormat);
}

void Programming::FormatSet(const QString& name)
{
    m_currentFormat = name;
    FormatEnsure(name);
    if (m_hooks.formatChanged)
        m_hooks.formatChanged();
}

// A section that exists but holds no pairs counts as missing and also gets the single pair 0=all.
void Programming::FormatEnsure(const QString& name)
{
    if (name.isEmpty() || !IniSection(formatsFile(), name).isEmpty())
        return;
    IniWrite(formatsFile(), name, QStringLiteral("0"), QStringLiteral("all"), m_log);
}

// The UTF-16 code units are summed with 16-bit wraparound, and sum % 32 keeps the sum's sign, so
// it lies in -31..31. Example: "A" sums to 65, 65 % 32 = 1, d = -240, giving red 16 and green 255;
// a remainder of 16 gives d = 0 and both channels clamp to 255. Blue is always 0.
FormatRgb Programming::FormatColor(const QString& name)
{
    qint16 sum = 0;
    for (QChar c : name)
        sum = qint16(sum + c.unicode());
    const int d = ((sum % 32) - 16) * 16;
    return {std::clamp(256 + d, 0, 255), std::clamp(256 - d, 0, 255), 0};
}

// The last Cue List row is the one queued earliest, since cueLine inserts at row 0; its third cue
// info is the format line it came from. That number minus one is stored under LastItem for the
// current format; an empty list or a non-numeric value writes nothing.
void Programming::FormatRewind()
{
    const ItemList& cue = m_library.cueList();
    if (cue.count() == 0)
        return;
    bool ok = false;
    const int n = cue.cueInfo(3, cue.count() - 1).toInt(&ok);
    if (ok)
        IniWrite(formatsFile(), QStringLiteral("LastItem"), m_currentFormat, QString::number(n - 1),
                 m_log);
}

QString Programming::LangCtrLblFormat(const Language& language) const
{
    return language.LangText(QStringLiteral("Current Format:")) + QLatin1Char(' ') + m_currentFormat;
}

QStringList Programming::FormatChoices() const
{
    QStringList names = IniSectionNames(formatsFile());
    names.removeIf([](const QString& n) { return SameText(n, u"LastItem"); });
    return names;
}

// Rows are walked from the bottom and the bound is rechecked on each step, so a row left past the
// end after removals is skipped. Lines with a library number go through CueRemoveRow; unnumbered
// lines are simply dropped. The chooser is hidden even when the choice is empty or unchanged.
void Programming::cboFrmtChg_Click(const QString& chosen)
{
    if (!chosen.isEmpty() && !SameText(chosen, m_currentFormat)) {
        FormatSet(chosen);
        if (m_hooks.autoMode && m_hooks.autoMode()) {
            // The new format takes effect at once: all but the ads leave the Cue List.
            ItemList& cue = m_library.cueList();
            for (int row = cue.count() - 1; row >= 0; --row)
                if (row < cue.count() && !StaysInCue(cue.cueInfo(1, row))) {
                    if (cue.number(row) > 0)
                        CueRemoveRow(m_library, m_paths, m_log, row, true);
                    else
                        cue.removeAt(row);
                }
        }
    }
    if (m_hooks.hideFormatChooser)
        m_hooks.hideFormatChooser();
}

void Programming::resetExhaustion()
{
    m_lineExhausted.assign(m_lineExhausted.size(), false);
    m_ranDry = false;
}

bool Programming::StaysInCue(const QString& kind) const
{
    return SameText(kind, m_constants.Ad) || kind == ScheduledKind;
}

// Without the empty check an empty talk word would match every text, since every string starts
// with the empty string.
bool Programming::isTalk(const QString& text) const
{
    return !m_constants.Talk.isEmpty() && text.startsWith(m_constants.Talk, Qt::CaseInsensitive);
}

bool Programming::isSpecialArtist(QStringView artist) const
{
    return SameText(artist, m_constants.Ad) || SameText(artist, m_constants.Id)
           || SameText(artist, m_constants.Jingle);
}

// An n of 0 or 1 returns 0 without drawing from the generator.
int Programming::randomBelow(int n)
{
    return n <= 1 ? 0 : int(std::uniform_int_distribution<int>(0, n - 1)(m_random));
}

// A section that does not start with the talk word keeps all its text: "news" with the word "talk"
// becomes "Talk: news".
QString TalkCaption(const QString& section, const QString& talkWord, const QString& caption)
{
    QString rest = section;
    if (!talkWord.isEmpty() && rest.startsWith(talkWord, Qt::CaseInsensitive))
        rest = rest.mid(talkWord.size());
    rest = rest.trimmed();
    return rest.isEmpty() ? caption : caption + QStringLiteral(": ") + rest;
}
