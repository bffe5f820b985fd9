// The schedule: format changes, inserts and hard cues at set minutes.

#include "programming/programming.h"

#include "core/clock.h"
#include "core/constants.h"
#include "core/inifile.h"
#include "core/log.h"
#include "core/paths.h"
#include "core/textcompare.h"
#include "library/songlibrary.h"

#include <QFile>

#include <algorithm>

namespace {

// The minute text used when a stored LastCue value does not parse as a date; like every minute
// text here it is compared as plain text.
const QString NeverCued = QStringLiteral("1987-01-23 12:34");

QString Minute(const QDateTime& t)
{
    return ScheduledMinute(t);
}

// A "LastCue" value as a minute text; the default when it is no date.
QString CuedMinute(const QString& value)
{
    const QDateTime d = ParseDateTime(value);
    return d.isValid() ? Minute(d) : NeverCued;
}

// A missing or unparsable date falls back to the given bound, which is how an empty From or Until
// leaves the entry unlimited.
QDate DateOr(const QString& text, QDate fallback)
{
    const QDateTime d = ParseDateTime(text);
    return d.isValid() ? d.date() : fallback;
}

} // namespace

QString Programming::scheduleFile() const
{
    return m_paths.file(QStringLiteral("schedule.mrw"));
}

QString Programming::insertFile() const
{
    return m_paths.file(QStringLiteral("insert.mrw"));
}

// An existing file is left alone; otherwise the backup is restored, and only when there is none or
// the copy fails is a new schedule made with a single midnight DefaultFormat entry.
void Programming::ensureSchedule()
{
    const QString file = scheduleFile();
    if (PathExists(file))
        return;
    const QString backup = m_paths.file(QStringLiteral("schedule.bak"));
    if (PathExists(backup) && QFile::copy(backup, file))
        return;
    IniWrite(file, QStringLiteral("00:00"), QStringLiteral("format"), QStringLiteral("DefaultFormat"), m_log);
}

// The kind chooses the work: "hardcue" only promotes due inserts, "format" applies the entry's
// format and force state, and any other kind queues the entry's talks and inserts. The entry is
// the section whose name equals the minute's HH:mm, ignoring case, and it is skipped on excluded
// weekdays and outside its From..Until dates.
void Programming::ScheduleCheck(const QDateTime& t, const QString& kind)
{
    // Inserts queued ahead come due at their minute, whether or not this
    // minute has a schedule entry.
    if (kind == QLatin1String("hardcue"))
        promoteDueInserts(t);
    ensureSchedule();
    const QString file = scheduleFile();
    const QString hhmm = t.toString(QStringLiteral("HH:mm"));
    const QStringList sections = IniSectionNames(file);
    const auto found = std::find_if(sections.begin(), sections.end(),
                                    [&](const QString& s) { return SameText(s, hhmm); });
    if (found == sections.end())
        return;
    const QString section = *found;
    auto key = [&](const char* name) { return IniRead(file, section, QLatin1String(name)); };

    // Days lists the weekdays (1 Monday .. 7 Sunday) on which it does not run.
    if (key("Days").contains(QString::number(t.date().dayOfWeek())))
        return;
    if (t.date() < DateOr(key("From"), QDate(2000, 1, 1)) || t.date() > DateOr(key("Until"), QDate(3000, 12, 31)))
        return;

    if (kind == QLatin1String("hardcue"))
        return;
    if (kind == QLatin1String("format")) {
        // A missing Format key falls back to the current format, so the format is set again
        // unchanged and its hooks still fire.
        FormatSet(IniRead(file, section, QStringLiteral("Format"), m_currentFormat));
        if (m_hooks.hideFormatChooser)
            m_hooks.hideFormatChooser();
        // Only the text "1" forces Auto. The toggle runs only when Auto is off, but applyForce
        // runs every time, so an entry without Force also lifts a previous force.
        m_forceAuto = key("Force") == QLatin1String("1");
        if (m_forceAuto && m_hooks.autoMode && !m_hooks.autoMode() && m_hooks.toggleAuto)
            m_hooks.toggleAuto(true);
        if (m_hooks.applyForce)
            m_hooks.applyForce(m_forceAuto);
        return;
    }
    // Each of these steps puts its lines at row 0, so TalkAfter's line ends up above the inserts,
    // which sit above TalkBefore's.
    if (const QString talk = key("TalkBefore"); !talk.isEmpty())
        cueTalkOnce(talk, section + QStringLiteral(" TalkBefore"), t);
    if (const QString group = key("InsertOne"); !group.isEmpty())
        insertOne(group, key("InsertOneRandom"), t);
    if (const QString group = key("InsertAll"); !group.isEmpty())
        insertAll(group, key("InsertAllRandom"), t);
    if (const QString talk = key("TalkAfter"); !talk.isEmpty())
        cueTalkOnce(talk, section + QStringLiteral(" TalkAfter"), t);
}

// Every line that stays in the Cue List is removed, ads as well as Scheduled lines. Its LastCue
// mark, keyed by library path or by the line's text for unnumbered lines, is cleared so
// queueInsert's once-per-minute test passes again; the group's mark stays, so insertOne takes its
// redraw branch and queues the same drawn item.
void Programming::ForgetQueuedInserts()
{
    ItemList& cue = m_library.cueList();
    for (int row = cue.count() - 1; row >= 0; --row) {
        if (!StaysInCue(cue.cueInfo(1, row)))
            continue;
        const int index = cue.number(row);
        const QString key = index > 0 ? m_library.Entries(Field::Path, index) : cue.text(row);
        cue.removeAt(row);
        if (!key.isEmpty())
            m_rotations.write(insertFile(), QStringLiteral("LastCue"), key, QString(), m_log);
    }
}

// Entries are sorted by minute of the day. Day 0 takes only minutes after now's, day 1 only
// minutes up to and including now's, so exactly the next 24 hours are searched. Example: now
// 23:50:30 and an entry at 00:10 give day 1, (1440 + 10 - 1430) = 20 minutes, so 00:10:00 the next
// day. Entries with nothing but Force or date rules are passed over, and a group named by both
// insert keys is listed once.
ScheduledEvent Programming::NextScheduledEvent(const QDateTime& now)
{
    ensureSchedule();
    const QString file = scheduleFile();
    // The entries' minutes of the day, in order.
    std::vector<std::pair<int, QString>> entries;
    for (const QString& section : IniSectionNames(file)) {
        const QTime at = QTime::fromString(section.trimmed(), QStringLiteral("HH:mm"));
        if (at.isValid())
            entries.emplace_back(at.hour() * 60 + at.minute(), section);
    }
    std::sort(entries.begin(), entries.end());
    // Drops the seconds and milliseconds so the returned time lands exactly on the entry's minute.
    const QDateTime minute = now.addMSecs(-(now.time().second() * 1000 + now.time().msec()));
    const int nowMinute = now.time().hour() * 60 + now.time().minute();
    for (int day = 0; day <= 1; ++day) {
        const QDate date = now.date().addDays(day);
        for (const auto& [at, section] : entries) {
            if (day == 0 ? at <= nowMinute : at > nowMinute)
                continue;
            auto key = [&](const char* name) { return IniRead(file, section, QLatin1String(name)); };
            if (key("Days").contains(QString::number(date.dayOfWeek())))
                continue;
            if (date < DateOr(key("From"), QDate(2000, 1, 1)) || date > DateOr(key("Until"), QDate(3000, 12, 31)))
                continue;
            QStringList what;
            if (const QString format = key("Format"); !format.isEmpty())
                what << QStringLiteral("Format ") + format;
            for (const char* name : {"InsertOne", "InsertAll"})
                if (const QString group = key(name); !group.isEmpty() && !what.contains(group))
                    what << group;
            for (const char* name : {"TalkBefore", "TalkAfter"})
                if (const QString talk = key(name); !talk.isEmpty())
                    what << TalkCaption(talk, m_constants.Talk);
            if (what.isEmpty())
                continue;
            return {minute.addSecs(qint64((day * 1440 + at - nowMinute)) * 60), what.join(QStringLiteral(", "))};
        }
    }
    return {};
}

// The id joins the case-folded entry label and the talk text. A talk is queued only when the
// minute last stored for that id, first in the hash and then in the memo, is empty or earlier as
// text than this minute; the fixed minute format makes text order equal time order.
void Programming::cueTalkOnce(const QString& talk, const QString& what, const QDateTime& t)
{
    const QString minute = Minute(t);
    const QString id = what.toCaseFolded() + QLatin1Char('\t') + talk;
    QString& cued = m_talkCued[id];
    // Kept in the insert list's memo too, so that a restart within the
    // minute does not speak it again.
    const QString memoKey = QString(id).replace(QLatin1Char('='), QLatin1Char('_')).replace(QLatin1Char('\t'), QLatin1Char('|'));
    if (cued.isEmpty())
        cued = m_rotations.read(insertFile(), QStringLiteral("LastTalk"), memoKey);
    if (!cued.isEmpty() && !(cued < minute))
        return;
    cued = minute;
    m_rotations.write(insertFile(), QStringLiteral("LastTalk"), memoKey, minute, m_log);
    if (m_hooks.cueTalk)
        m_hooks.cueTalk(talk);
}

// A Scheduled line whose minute is this minute or earlier becomes an ad, due at once; later
// minutes keep waiting.
void Programming::promoteDueInserts(const QDateTime& t)
{
    const QString minute = Minute(t);
    ItemList& cue = m_library.cueList();
    for (int row = 0; row < cue.count(); ++row)
        if (cue.cueInfo(1, row) == ScheduledKind && !(minute < cue.cueInfo(2, row)))
            cue.setCueInfo(1, row, m_constants.Ad);
}

// When the group's LastCue already holds this minute or a later one, no new item is drawn: the
// item at LastItem (index 0 for a single item) is queued again only if its own mark was cleared.
// Otherwise a new index is drawn: the next one in sequence, wrapping to 0 when it passes the end
// (three items, last 2, gives 0), or with random "1" any index but the last one. Without a stored
// LastItem, last counts as 0, so that first draw never yields 0. LastItem is written before the
// item is queued.
void Programming::insertOne(const QString& group, const QString& random, const QDateTime& t)
{
    const QList<IniPair> items = IniSection(insertFile(), group);
    if (items.isEmpty())
        return;
    // One item of the group per scheduled minute: a minute offered again (a
    // switch to Auto, a restart within it) draws no second one. Only when the
    // item drawn was taken out unaired (its mark forgotten) is it queued again.
    const QString minute = Minute(t);
    if (!(CuedMinute(m_rotations.read(insertFile(), QStringLiteral("LastCue"), group, NeverCued)) < minute)) {
        bool isNumber = false;
        const int last = items.size() == 1
                             ? 0
                             : m_rotations.read(insertFile(), QStringLiteral("LastItem"), group).toInt(&isNumber);
        if (items.size() > 1 && (!isNumber || last < 0 || last >= items.size()))
            return;
        const QString drawn = items[last].value;
        if (CuedMinute(m_rotations.read(insertFile(), QStringLiteral("LastCue"), drawn, NeverCued)) < minute)
            queueInsert(drawn, group, t);
        return;
    }
    int p = 0;
    if (items.size() > 1) {
        bool isNumber = false;
        int last = m_rotations.read(insertFile(), QStringLiteral("LastItem"), group).toInt(&isNumber);
        // With more than one item an index other than last always exists, so this loop ends.
        auto draw = [&] {
            int r;
            do
                r = randomBelow(int(items.size()));
            while (r == last);
            return r;
        };
        if (!isNumber) {
            last = 0;
            p = draw();
        } else {
            p = random == QLatin1String("1") ? draw() : last + 1;
        }
        if (p < 0 || p >= items.size())
            p = 0;
        m_rotations.write(insertFile(), QStringLiteral("LastItem"), group, QString::number(p), m_log);
    }
    queueInsert(items[p].value, group, t);
}

// Every item is queued, in file order or shuffled with the shared generator; an empty or missing
// group queues nothing, and each item still passes queueInsert's once-per-minute test.
void Programming::insertAll(const QString& group, const QString& random, const QDateTime& t)
{
    const QList<IniPair> items = IniSection(insertFile(), group);
    std::vector<int> order(size_t(items.size()));
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = int(i);
    if (random == QLatin1String("1"))
        std::shuffle(order.begin(), order.end(), m_random);
    for (int i : order)
        queueInsert(items[i].value, group, t);
}

// A readable file is queued, a text starting with the talk word is queued as a talk, and anything
// else is only logged. Example: in Auto mode at 09:58 an item for 10:00 is queued as Scheduled
// with its minute, and the 10:00 hardcue check turns it into an ad. The group and the item both
// record the minute, which insertOne and ForgetQueuedInserts rely on.
void Programming::queueInsert(const QString& item, const QString& group, const QDateTime& t)
{
    if (ReadableRegularFile(item)) {
        const QString minute = Minute(t);
        // Once per scheduled minute, however often the minute is offered.
        if (!(CuedMinute(m_rotations.read(insertFile(), QStringLiteral("LastCue"), item, NeverCued)) < minute))
            return;
        // In Manual mode it is due at once; in Auto mode it waits for its
        // minute, and stays through mode and format changes meanwhile.
        // A minute already begun (offered late, or again) is due at once.
        const bool asAd = !(m_hooks.autoMode && m_hooks.autoMode()) || !(Minute(m_clock.now()) < minute);
        const SearchResult r = m_library.EntrySearch(item, Field::Path, m_library.count());
        // A file found in the library is queued by its entry number with no path; otherwise by
        // path with number 0.
        cueLine(r.found ? r.index : 0, r.found ? QString() : item, asAd ? m_constants.Ad : ScheduledKind, minute);
        m_rotations.write(insertFile(), QStringLiteral("LastCue"), group, minute, m_log);
        m_rotations.write(insertFile(), QStringLiteral("LastCue"), item, minute, m_log);
        m_log.LogWrite(item + QStringLiteral(" in ") + group + QStringLiteral(" scheduled for ")
                           + t.toString(QStringLiteral("hh:mm")),
                       m_constants.Ad);
    } else if (isTalk(item)) {
        cueTalkOnce(item, group, t);
    } else {
        // A spot that cannot air is the operator's to know about.
        m_log.LogWarning(QStringLiteral("Insert not found: ") + item + QStringLiteral(" in ") + group
                         + QStringLiteral(" at ") + t.toString(QStringLiteral("hh:mm")));
    }
}

// A plain cue carries an empty kind unless it is an ad, and never a minute.
void Programming::CueAdd(int index, bool asAd, const QString& path)
{
    cueLine(index, path, asAd ? m_constants.Ad : QString(), QString());
}

// A positive index takes the library entry's path, anything else the given path; an unreadable
// file queues nothing. The new line goes to row 0 with cue infos kind, minute and the format line
// that FormatRewind reads back.
void Programming::cueLine(int index, const QString& path, const QString& kind, const QString& minute)
{
    const QString file = index >= 1 ? m_library.Entries(Field::Path, index) : path;
    if (!ReadableRegularFile(file))
        return;
    ItemList& cue = m_library.cueList();
    // Only numbered entries are checked, so a path-only line can appear more than once.
    if (index >= 1 && !(m_hooks.autoMode && m_hooks.autoMode()))
        for (int row = 0; row < cue.count(); ++row)
            if (cue.number(row) == index)
                return; // Manual mode: an entry is cued once
    ListItem item;
    item.number = index >= 1 ? index : 0;
    item.text = index >= 1 ? m_library.CueText(index) : path;
    item.cueInfo = {kind, minute, QString::number(m_formatLine)};
    cue.insert(0, std::move(item));
}

// Scans from the bottom and stops at the first line whose kind is the ad word; Scheduled lines do
// not count until promoteDueInserts turns them into ads.
void Programming::HardCuePendingSet()
{
    const ItemList& cue = m_library.cueList();
    m_adsPending = false;
    for (int row = cue.count() - 1; row >= 0 && !m_adsPending; --row)
        m_adsPending = SameText(cue.cueInfo(1, row), m_constants.Ad);
    if (m_hooks.refreshModeCaptions)
        m_hooks.refreshModeCaptions();
}
