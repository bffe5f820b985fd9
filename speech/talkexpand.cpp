// Talk expansion: the angle-bracket references of a talk text become the
// time in words, the day, the part of the day, and fields of the songs
// around the talk, with speaker markers for the artist's and the song's
// language.

#include "speech/speech.h"

#include "core/clock.h"
#include "core/constants.h"
#include "core/inifile.h"
#include "core/paths.h"
#include "core/textcompare.h"
#include "library/fields.h"
#include "library/songlibrary.h"
#include "shell/language.h"
#include "speech/talktext.h"

#include <QLocale>
#include <QRegularExpression>

#include <optional>

// FailMark stands for a reference that cannot be resolved: expandTalk looks for it in the text and
// cuts it out, together with any optional part around it, and chooseSpeaker uses it as a second
// language that only a language holding this exact string would match.
const QString Speech::FailMark = QStringLiteral("*~`{#@&-!|}+^$");

namespace {

// References expanded in one talk text. Song text is inserted as text, but a
// language file's phrase may hold references of its own, so the expansion is
// bounded.
constexpr int MaxReferencePasses = 500;

// Surrounding blanks are ignored; a key that is no number yields nothing, so LastLineNotAbove
// skips that line.
std::optional<double> NumericKey(const QString& key)
{
    bool ok = false;
    const double v = key.trimmed().toDouble(&ok);
    return ok ? std::optional<double>(v) : std::nullopt;
}

// The value of the last line (scanning upwards) whose key is a number not
// above `limit`.
std::optional<QString> LastLineNotAbove(const QList<IniPair>& lines, double limit)
{
    // With keys 0, 600 and 1200 in that order and a limit of 930, the scan passes 1200 and returns
    // the line keyed 600; when no key fits, the result is empty.
    for (qsizetype i = lines.size() - 1; i >= 0; --i) {
        const auto k = NumericKey(lines[i].key);
        if (k && *k <= limit)
            return lines[i].value;
    }
    return std::nullopt;
}

QString Two(int v)
{
    // Pads to two digits with a leading zero: 7 gives "07", while 100 or more keeps all its
    // digits.
    return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0'));
}

} // namespace

// Reads the pattern case-insensitively in runs of one letter: h is the hour, n (or m right after
// an hour) the minute, s the second, d the day or weekday, m the month and y the year; any other
// run is copied as written.
QString Speech::FormatTime(const QDateTime& t, const QString& pattern)
{
    const QString lower = pattern.toLower();
    // Any "am/pm" in the pattern switches the hour to the 12-hour clock: 0 becomes 12 and 13
    // becomes 1.
    const bool twelve = lower.contains(QLatin1String("am/pm"));
    int hour = t.time().hour();
    if (twelve) {
        hour %= 12;
        if (hour == 0)
            hour = 12;
    }
    const QLocale locale = QLocale::system();
    QString out;
    bool afterHour = false;
    // Counts how often the character at i repeats, so "hh" is one run of 2.
    auto run = [&](qsizetype i, QChar c) {
        qsizetype n = 0;
        while (i + n < lower.size() && lower[i + n] == c)
            ++n;
        return n;
    };
    for (qsizetype i = 0; i < lower.size();) {
        if (lower.mid(i, 5) == QLatin1String("am/pm")) {
            // The mark follows the real hour, and its case follows the pattern's first letter:
            // "AM/PM" at 15:00 gives "PM".
            const QString mark = t.time().hour() < 12 ? QStringLiteral("am") : QStringLiteral("pm");
            out += pattern[i].isUpper() ? mark.toUpper() : mark;
            i += 5;
            continue;
        }
        const QChar c = lower[i];
        const qsizetype n = run(i, c);
        if (c == QLatin1Char('h')) {
            out += n >= 2 ? Two(hour) : QString::number(hour);
            afterHour = true;
        } else if (c == QLatin1Char('n') || (c == QLatin1Char('m') && afterHour && n <= 2)) {
            out += n >= 2 ? Two(t.time().minute()) : QString::number(t.time().minute());
            afterHour = false;
        } else if (c == QLatin1Char('s')) {
            out += n >= 2 ? Two(t.time().second()) : QString::number(t.time().second());
        } else if (c == QLatin1Char('d')) {
            const int d = t.date().day();
            // Four or more d give the long weekday name and three the short one, both in the
            // system locale; two give the padded day and one the plain day.
            out += n >= 4   ? locale.dayName(t.date().dayOfWeek(), QLocale::LongFormat)
                   : n == 3 ? locale.dayName(t.date().dayOfWeek(), QLocale::ShortFormat)
                   : n == 2 ? Two(d)
                            : QString::number(d);
        } else if (c == QLatin1Char('m')) {
            const int m = t.date().month();
            out += n >= 4   ? locale.monthName(m, QLocale::LongFormat)
                   : n == 3 ? locale.monthName(m, QLocale::ShortFormat)
                   : n == 2 ? Two(m)
                            : QString::number(m);
        } else if (c == QLatin1Char('y')) {
            // Three or more y give the full year; fewer give the last two digits, so a year ending
            // in 05 gives "05".
            out += n >= 3 ? QString::number(t.date().year()) : Two(t.date().year() % 100);
        } else {
            // The run is copied from the original pattern, keeping its case.
            out += pattern.mid(i, n);
        }
        i += n;
    }
    return out;
}

// Resolves one reference, the text between < and >, to its replacement. before and after are the
// text around it, and after can lose a punctuation mark for a speaker switch. An unusable song
// position gives FailMark, an unknown word gives an empty string, and a malformed song reference
// throws TalkError.
QString Speech::expandReference(const QString& ref, QString& before, QString& after, const QDateTime& t,
                                const QList<int>& refTable, int lowest)
{
    auto is = [&](const char* word) { return ref.compare(QLatin1String(word), Qt::CaseInsensitive) == 0; };
    auto begins = [&](const char* word) { return ref.startsWith(QLatin1String(word), Qt::CaseInsensitive); };
    // A language named in a reference is a file name in the station folder, never a path.
    auto languageFile = [&](qsizetype from) -> std::optional<QString> {
        const QString name = ref.mid(from).trimmed();
        if (name.isEmpty() || name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')))
            return std::nullopt;
        return m_language.fileFor(name);
    };
    auto section = [&](qsizetype from, const char* name) {
        const auto file = languageFile(from);
        return file ? m_language.section(*file, QLatin1String(name)) : QList<IniPair>();
    };
    auto translated = [&](qsizetype from, const QString& name) {
        const auto file = languageFile(from);
        // Without the language file, the name stays in the system language.
        return file && PathExists(*file) ? m_language.LangText(name, QString(), *file) : name;
    };
    auto refText = [&] { return QStringLiteral("<") + TalkExcerpt(ref, 60) + QStringLiteral(">"); };

    if (is("12H"))
        return FormatTime(t, QStringLiteral("h n am/pm"));
    if (is("24H"))
        return FormatTime(t, QStringLiteral("H n"));
    if (is("day"))
        return FormatTime(t, QStringLiteral("d"));
    // A reference with a colon is a song field at a position, such as "a:1" for the artist of the
    // next song.
    if (const qsizetype colon = ref.indexOf(QLatin1Char(':')); colon >= 0) {
        const QString code = ref.left(colon);
        bool whole = false;
        // toInt fails on a fraction or a blank, so "a:1.5" throws.
        const int n = ref.mid(colon + 1).trimmed().toInt(&whole);
        if (!whole)
            throw TalkError(refText() + QStringLiteral(" has no whole number"));
        // The a and s fields are wrapped in speaker markers. The marker before the value holds a
        // reference such as <al:1>, which a later pass expands; after the value comes the last
        // bracketed marker in the text before the reference.
        const bool speakerSwitch = SameText(code, u"a") || SameText(code, u"s");
        QString mark, back;
        const QString afterAsWritten = after;
        if (speakerSwitch) {
            mark = QStringLiteral("[s:<") + code + QStringLiteral("l:") + QString::number(n) + QStringLiteral(">]");
            const qsizetype open = before.lastIndexOf(QLatin1Char('['));
            const qsizetype close = before.lastIndexOf(QLatin1Char(']'));
            // back is the last complete [...] before the reference, so the talk returns to the
            // speaker it had.
            if (open >= 0 && close > open)
                back = before.mid(open, close - open + 1);
            // Punctuation right behind the reference goes before the return
            // to the previous speaker.
            if (!back.isEmpty() && !after.isEmpty() && QStringLiteral("!,.:;?").contains(after[0])) {
                back.prepend(after[0]);
                after.remove(0, 1);
            }
        }
        // Positions map to slots counted from lowest: with 3 history lines, lowest is -3, so -1 is
        // slot 2 and 1 is slot 4.
        const qsizetype slot = qsizetype(n) - lowest;
        if (slot < 0 || slot >= refTable.size())
            throw TalkError(refText() + QStringLiteral(" lies beyond the Cue List or the History List"));
        const int e = refTable[slot];
        // -1 (no song, and always position 0) is below 1 and gives FailMark; 0 means a history
        // line with no library entry; any other value is an entry number.
        if (e != 0) {
            if (e < 1 || e > m_library.count())
                return FailMark;
            const int field = FieldFromCode(code);
            if (field < 1)
                throw TalkError(refText() + QStringLiteral(" names no field"));
            // The song's own text: never a reference or marker itself.
            return mark + InertText(m_library.EntryGet(field, e)) + back;
        }
        // A history line without an entry: "Artist - Title" from its text.
        after = afterAsWritten;
        const QString text = m_library.histList().text(-n - 1);
        const qsizetype dash = text.indexOf(QLatin1String(" - "));
        QString v;
        if (dash >= 0 && SameText(code, u"a"))
            v = text.left(dash).trimmed();
        else if (dash >= 0 && SameText(code, u"s"))
            v = text.mid(dash + 3).trimmed();
        return v.isEmpty() ? FailMark : InertText(v);
    }
    // weekday, month, part and time may name a language after the word, and the rest of the
    // reference is taken as that file's name.
    if (begins("weekday"))
        return translated(7, QLocale::system().dayName(t.date().dayOfWeek(), QLocale::LongFormat));
    if (begins("month"))
        return translated(5, QLocale::system().monthName(t.date().month(), QLocale::LongFormat));
    if (begins("part")) {
        const QList<IniPair> parts = section(4, "DayParts");
        // DayParts keys are times written as hour*100+minute: at 14:30 the limit is 1430, so with
        // keys 1200 and 1800 the line of 1200 applies. With no line, the result is empty.
        return LastLineNotAbove(parts, t.time().hour() * 100 + t.time().minute()).value_or(QString());
    }
    if (begins("time")) {
        const QList<IniPair> hourParts = section(4, "HourParts");
        const int m = t.time().minute();
        const int hr = t.time().hour();
        // HourParts keys are minutes. Without a fitting phrase, or without the file, the time
        // falls back to the 12-hour form.
        const auto phrase = LastLineNotAbove(hourParts, m);
        if (!phrase)
            return FormatTime(t, QStringLiteral("h n am/pm"));
        QString v = *phrase;
        const int h12 = hr % 12 == 0 ? 12 : hr % 12;
        // At 14:40, (h+1) becomes 3, (h) 2, (m) 40, (60-m) 20, (30-m) -10 and (m-30) 10. At 11:xx
        // and 23:xx, (h+1) gives 12, and at 0:xx it gives 1.
        v.replace(QLatin1String("(h+1)"), QString::number(hr % 12 + 1), Qt::CaseInsensitive);
        v.replace(QLatin1String("(h)"), QString::number(h12), Qt::CaseInsensitive);
        v.replace(QLatin1String("(m)"), QString::number(m), Qt::CaseInsensitive);
        v.replace(QLatin1String("(60-m)"), QString::number(60 - m), Qt::CaseInsensitive);
        v.replace(QLatin1String("(30-m)"), QString::number(30 - m), Qt::CaseInsensitive);
        v.replace(QLatin1String("(m-30)"), QString::number(m - 30), Qt::CaseInsensitive);
        // TimeRep replacements run after the numbers are filled in, so they can match those
        // numbers too.
        for (const IniPair& rep : section(4, "TimeRep"))
            v.replace(rep.key, rep.value, Qt::CaseInsensitive);
        return v;
    }
    if (begins("format"))
        return FormatTime(t, ref.mid(6));
    // An unknown reference becomes an empty string and disappears from the text.
    return QString();
}

QString Speech::TalkExpand(QString& text)
{
    // The text is changed in place by both steps and also returned.
    expandTalk(text);
    text = SpokenText(text);
    return text;
}

QString Speech::expandTalk(QString& text)
{
    // References are resolved for the clock time plus BuildTime seconds.
    const QDateTime t = m_clock.now().addSecs(m_constants.BuildTime);

    // Positions -h..c: the songs still to come (1, 2, ...) and the history
    // (-1 the last played); -1 where there is nothing.
    const ItemList& cue = m_library.cueList();
    const ItemList& hist = m_library.histList();
    const int c = cue.count() - 1; // the last line is the talk being spoken
    const int h = hist.count();
    const int lowest = -h;
    // The table spans positions -h..max(c,0), and every slot starts at -1: with 2 history lines
    // and c = 2 it holds 5 slots, for -2..2.
    QList<int> refTable(qsizetype(h + std::max(c, 0) + 1), -1);
    auto at = [&](int position) -> int& { return refTable[position - lowest]; };
    int counter = 0;
    // The cue line just before the talk becomes position 1, the one before it 2, and so on. Talks,
    // ads, ids and jingles get no position, so the positions count songs only, and unused slots
    // stay -1.
    for (int i = c - 1; i >= 0; --i) {
        const int entry = cue.number(i);
        const QString artist = m_library.Entries(Field::Artist, entry);
        if (SameText(cue.cueInfo(1, i), m_constants.Talk) || SameText(artist, m_constants.Ad)
            || SameText(artist, m_constants.Id) || SameText(artist, m_constants.Jingle)
            || SameText(artist, m_constants.Talk))
            continue;
        at(++counter) = entry;
    }
    // History line i is position -(i+1). A line with an entry keeps its number; one without an
    // entry but with " - " after its first character gets 0, so its text is used; any other line
    // stays -1.
    for (int i = 0; i < h; ++i) {
        if (hist.number(i) > 0)
            at(-(i + 1)) = hist.number(i);
        else if (hist.text(i).indexOf(QLatin1String(" - ")) >= 1)
            at(-(i + 1)) = 0;
    }
    at(0) = -1;

    // Each pass expands one reference; a value that holds new references, as the speaker markers
    // do, is expanded in later passes.
    for (int pass = 0;; ++pass) {
        if (pass == MaxReferencePasses)
            throw TalkError(QStringLiteral("The references do not come to an end"));
        QString before, after;
        const QString ref = TextBetween(text, QLatin1Char('<'), QLatin1Char('>'), before, after);
        // An empty result from TextBetween ends the expansion.
        if (ref.isEmpty())
            break;
        const QString v = expandReference(ref, before, after, t, refTable, lowest);
        // The value is set between single blanks; doubled blanks are collapsed after the loop.
        text = before.trimmed() + QLatin1Char(' ') + v + QLatin1Char(' ') + after.trimmed();
        // An unresolved reference takes the optional part "(* ... *)" that
        // encloses it with it; outside one it takes only itself (a part
        // already closed before it, or opened after it, stays).
        if (const qsizetype p = text.indexOf(FailMark); p >= 0) {
            // Only the first FailMark is handled, and each pass adds at most one. For example,
            // "Next (* by X *) now", with X failed, loses the whole part "(* ... *)", while a mark
            // outside any part loses only itself.
            QString head = text.left(p);
            QString tail = text.mid(p + FailMark.size());
            const qsizetype o = head.lastIndexOf(QLatin1String("(*"));
            const qsizetype e = tail.indexOf(QLatin1String("*)"));
            // The mark counts as enclosed only if the nearest (* before it is not closed before
            // the mark, and the first *) after it has no (* ahead of it.
            const bool enclosed = o >= 0 && head.indexOf(QLatin1String("*)"), o) < 0 && e >= 0
                                  && !tail.left(e).contains(QLatin1String("(*"));
            if (enclosed) {
                head.truncate(o);
                tail = tail.mid(e + 2);
            }
            text = head + QLatin1Char(' ') + tail;
        }
    }

    // Clean-up.
    for (QChar& ch : text)
        if (ch.unicode() < 32 || ch == QLatin1Char('\\'))
            ch = QLatin1Char(' ');
    // The markers of optional parts whose references resolved are removed, and their text is kept.
    text.remove(QLatin1String("(*"));
    text.remove(QLatin1String("*)"));
    static const QRegularExpression blanks(QStringLiteral(" {2,}"));
    text.replace(blanks, QStringLiteral(" "));
    // Blanks before punctuation, inside brackets and around a colon are dropped, so "[ s: 2 ]"
    // ends up as "[s:2]"; the Spanish "el 1 de" becomes "el primero de".
    static const std::pair<const char*, const char*> tidy[] = {
        {" ,", ","}, {" .", "."}, {" !", "!"}, {" ?", "?"}, {" ]", "]"},
        {"[ ", "["}, {" :", ":"}, {": ", ":"}, {"el 1 de ", "el primero de "}};
    for (const auto& [from, to] : tidy)
        text.replace(QLatin1String(from), QLatin1String(to), Qt::CaseInsensitive);
    // An empty marker, or a text without a leading marker, gets the default speaker, so the first
    // part TalkBuild splits off is empty.
    const QString defaultMarker = QStringLiteral("[s:") + m_constants.DefTxtSpkr + QLatin1Char(']');
    text.replace(QLatin1String("[s:]"), defaultMarker, Qt::CaseInsensitive);
    text = text.trimmed();
    if (!text.startsWith(QLatin1String("[s:"), Qt::CaseInsensitive))
        text.prepend(defaultMarker);
    return text;
}
