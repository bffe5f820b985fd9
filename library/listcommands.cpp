// The Main List view and its commands.

#include "library/listcommands.h"

#include "core/clock.h"
#include "core/constants.h"
#include "core/dateserial.h"
#include "core/fileerror.h"
#include "core/inifile.h"
#include "core/paths.h"
#include "core/prompter.h"
#include "core/savefile.h"
#include "core/textcompare.h"
#include "library/fields.h"
#include "library/songlibrary.h"
#include "shell/language.h"

#include <QFile>
#include <QHash>
#include <QSaveFile>

#include <algorithm>

namespace {

constexpr int Slot = 50;

void PutSlot(QString& key, int slot, QStringView value)
{
    const qsizetype n = std::min<qsizetype>(value.size(), Slot);
    for (qsizetype i = 0; i < n; ++i)
        key[slot * Slot + i] = value[i];
}

bool HasWord(const QString& text, const QString& word)
{
    const QStringList words = text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    return std::any_of(words.cbegin(), words.cend(), [&](const QString& w) { return SameText(w, word); });
}

QString HtmlEscaped(const QString& s)
{
    return s.toHtmlEscaped();
}

} // namespace

ListCommands::ListCommands(const StationPaths& paths, SongLibrary& library, const Constants& constants,
                           const Language& language, const Clock& clock, Prompter*& prompter,
                           std::function<double()> randomUnit, std::function<bool()> editMode)
    : m_paths(paths)
    , m_library(library)
    , m_constants(constants)
    , m_language(language)
    , m_clock(clock)
    , m_prompter(prompter)
    , m_random(std::move(randomUnit))
    , m_editMode(std::move(editMode))
    , m_main(library)
{
}

void ListCommands::progress(const QString& text)
{
    if (m_view.progress)
        m_view.progress(text);
}

QString ListCommands::SortKey(int field, int entry)
{
    QString key(206, QLatin1Char(' '));
    auto put = [&](int slot, int f) { PutSlot(key, slot, m_library.EntryGet(f, entry)); };
    if (field == Field::Artist) {
        put(0, Field::Alpha);
        put(1, Field::Artist);
        put(2, Field::Song);
    } else if (field == Field::Song) {
        put(0, Field::Song);
        put(1, Field::Alpha);
        put(2, Field::Artist);
    } else {
        put(0, field);
        put(1, Field::Alpha);
        put(2, Field::Artist);
        put(3, Field::Song);
    }
    const QString number = QStringLiteral("%1").arg(entry, 6, 10, QLatin1Char('0')).right(6);
    for (int i = 0; i < 6; ++i)
        key[200 + i] = number[i];
    return key;
}

void ListCommands::ListMain(int field)
{
    if (field < 1 || field > Field::Count)
        field = 1;
    m_sortField = field;
    progress(m_language.LangText(QStringLiteral("Preparing")));
    struct Keyed
    {
        QString key;
        int entry;
    };
    std::vector<Keyed> keys;
    keys.reserve(size_t(m_library.count()));
    for (int i = 1; i <= m_library.count(); ++i)
        if (!m_library.entries().field(Field::Show, i).isEmpty())
            keys.push_back({SortKey(field, i), i});
    progress(m_language.LangText(QStringLiteral("Sorting")));
    // The entry number ends every key: no two are equal, the order is total.
    std::sort(keys.begin(), keys.end(), [](const Keyed& a, const Keyed& b) {
        const int c = CompareText(a.key, b.key);
        return c != 0 ? c < 0 : a.entry < b.entry;
    });
    progress(m_language.LangText(QStringLiteral("Listing")));
    QList<int> entries;
    entries.reserve(qsizetype(keys.size()));
    for (const Keyed& k : keys)
        entries << k.entry;
    m_main.setEntries(std::move(entries));
    progress(QString());
    if (m_view.message)
        m_view.message(QString::number(m_main.count()) + QLatin1Char(' ')
                       + m_language.LangText(QStringLiteral("entries in Main List")));
}

bool ListCommands::canShow(int entry) const
{
    return m_showInvisible || !m_library.entries().field(Field::Visible, entry).isEmpty();
}

void ListCommands::mnuShowAll_Click()
{
    for (int i = 1; i <= m_library.count(); ++i)
        m_library.setEntries(Field::Show, i, canShow(i) ? QStringLiteral("1") : QString());
    ListMain(m_sortField);
}

void ListCommands::mnuShowInvert_Click()
{
    for (int i = 1; i <= m_library.count(); ++i) {
        if (!canShow(i))
            continue;
        const bool shown = !m_library.entries().field(Field::Show, i).isEmpty();
        m_library.setEntries(Field::Show, i, shown ? QString() : QStringLiteral("1"));
    }
    ListMain(m_sortField);
}

void ListCommands::mnuShowSel_Click(const QList<int>& selected)
{
    const QSet<int> keep(selected.cbegin(), selected.cend());
    QList<int> rows;
    for (int row = 0; row < m_main.count(); ++row) {
        if (keep.contains(m_main.number(row)))
            continue;
        m_library.setEntries(Field::Show, m_main.number(row), QString());
        rows << row;
    }
    m_main.removeListed(rows);
}

void ListCommands::mnuShowInvisible_Click()
{
    m_showInvisible = !m_showInvisible;
    for (int i = 1; i <= m_library.count(); ++i)
        if (m_library.entries().field(Field::Visible, i).isEmpty())
            m_library.setEntries(Field::Show, i, m_showInvisible ? QStringLiteral("1") : QString());
    ListMain(m_sortField);
}

void ListCommands::mnuShowDoubles_Click()
{
    // Every song whose title another listed song has as well (one pass with
    // a count per title, the same result as comparing every pair).
    const int n = m_library.count();
    QHash<QString, int> titles;
    for (int i = 1; i <= n; ++i) {
        m_library.setEntries(Field::Show, i, QString());
        const QStringView song = m_library.entries().field(Field::Song, i);
        if (!song.isEmpty() && canShow(i))
            ++titles[song.toString().toCaseFolded()];
        if (i % 5000 == 0)
            progress(m_language.LangText(QStringLiteral("Searching")) + QLatin1Char(' ')
                     + QString::number(i * 100 / n) + QLatin1Char('%'));
    }
    for (int i = 1; i <= n; ++i) {
        const QStringView song = m_library.entries().field(Field::Song, i);
        if (!song.isEmpty() && canShow(i) && titles.value(song.toString().toCaseFolded()) > 1)
            m_library.setEntries(Field::Show, i, QStringLiteral("1"));
    }
    ListMain(m_sortField);
}

void ListCommands::cmdSearchOK_Click(const QString& text, bool artist, bool song, bool info)
{
    const QString t = text.trimmed();
    if (t.isEmpty())
        return;
    for (int i = 1; i <= m_library.count(); ++i) {
        bool hit = (artist && m_library.entries().field(Field::Artist, i).contains(t, Qt::CaseInsensitive))
                   || (song && m_library.entries().field(Field::Song, i).contains(t, Qt::CaseInsensitive))
                   || (info && m_library.EntryGet(m_infoField, i).contains(t, Qt::CaseInsensitive));
        if (!canShow(i))
            hit = false;
        m_library.setEntries(Field::Show, i, hit ? QStringLiteral("1") : QString());
    }
    ListMain(m_sortField);
}

QList<int> ListCommands::DeadEntriesSelect() const
{
    QList<int> rows;
    for (int row = 0; row < m_main.count(); ++row)
        if (!PathExists(m_library.Entries(Field::Path, m_main.number(row))))
            rows << row;
    return rows;
}

QStringList ListCommands::InfoLines(int entry)
{
    QStringList lines;
    if (entry < 1 || entry > m_library.count())
        return lines;
    const int count = m_editMode && m_editMode() ? Field::Count : 16;
    for (int f = 1; f <= count; ++f) {
        QString value = m_library.EntryGet(f, entry);
        if (f == Field::Duration)
            value = FormatDuration(qint64(ParseNumber(value).value_or(0)));
        lines << m_library.EntryGet(f, 0) + QStringLiteral(": ") + value;
    }
    return lines;
}

void ListCommands::lbxInfo_Click(int line)
{
    // The field becomes the one searched by "Info" and the sort field of the
    // view commands that follow (the view itself is sorted again by them).
    if (line >= 0 && line < Field::Count) {
        m_infoField = line + 1;
        m_sortField = m_infoField;
    }
}

QString ListCommands::sortCaption() const
{
    return m_language.LangText(QStringLiteral("Sort By")) + QLatin1Char(' ') + m_library.Entries(m_infoField, 0);
}

void ListCommands::refresh()
{
    ListMain(m_sortField);
    m_library.SonglistSave();
}

std::optional<QString> ListCommands::askOneWord(const QString& prompt, const QString& title)
{
    for (;;) {
        if (!m_prompter)
            return std::nullopt;
        const auto answer = m_prompter->InputBox(m_language.LangText(prompt), m_language.LangText(title));
        if (!answer)
            return std::nullopt;
        if (!answer->trimmed().contains(QLatin1Char(' ')))
            return answer->trimmed();
    }
}

void ListCommands::mnuAddCat_Click(const QList<int>& selected)
{
    const auto answer = askOneWord(QStringLiteral("Add a category to all selected songs"), QStringLiteral("Add Category"));
    if (!answer || answer->isEmpty())
        return;
    const QString word = answer->toLower();
    for (int e : selected) {
        const QString cat = m_library.Entries(Field::Category, e);
        if (!HasWord(cat, word))
            m_library.EntrySet(Field::Category, e, cat.isEmpty() ? word : cat + QLatin1Char(' ') + word);
    }
    refresh();
}

void ListCommands::mnuRemCat_Click(const QList<int>& selected)
{
    const auto answer = askOneWord(QStringLiteral("Remove a category from all selected songs\r\nType 'all' to remove all categories"),
                                   QStringLiteral("Remove Category"));
    if (!answer || answer->isEmpty())
        return;
    for (int e : selected) {
        const QString cat = m_library.Entries(Field::Category, e);
        if (SameText(*answer, u"all")) {
            m_library.EntrySet(Field::Category, e, QString());
        } else if (HasWord(cat, *answer)) {
            // Whole words only: removing "pop" keeps "popular".
            QStringList words = cat.split(QLatin1Char(' '), Qt::SkipEmptyParts);
            words.removeIf([&](const QString& w) { return SameText(w, *answer); });
            m_library.EntrySet(Field::Category, e, words.join(QLatin1Char(' ')));
        }
    }
    refresh();
}

void ListCommands::mnuRandTime_Click(const QList<int>& selected)
{
    if (!m_editMode || !m_editMode())
        return;
    const QDateTime now = m_clock.now();
    const double span = m_constants.MaxRand - m_constants.MinRand;
    for (int e : selected) {
        const double days = -m_constants.MaxRand + m_random() * span;
        m_library.setEntries(Field::LastTime, e, DateTimeText(now.addMSecs(qint64(days * 86400000))));
    }
    refresh();
}

void ListCommands::mnuScatter_Click(const QList<int>& selected, bool byCategory)
{
    if (!m_editMode || !m_editMode())
        return;
    const int field = byCategory ? Field::Category : Field::Artist;
    auto group = [&](int e) { return m_library.Entries(field, e).toCaseFolded(); };
    QHash<QString, int> listed;
    for (int row = 0; row < m_main.count(); ++row)
        ++listed[group(m_main.number(row))];
    // The selected songs in list order.
    QList<int> ordered = selected;
    std::sort(ordered.begin(), ordered.end(), [&](int a, int b) { return m_main.rowOf(a) < m_main.rowOf(b); });
    QHash<QString, int> seen;
    const QDateTime now = m_clock.now();
    const double span = m_constants.MaxRand - m_constants.MinRand;
    for (int e : ordered) {
        const QString g = group(e);
        const int n = std::max(1, listed.value(g));
        const int k = seen[g]++;
        const double days = -m_constants.MaxRand + (k + m_random()) * span / n;
        m_library.setEntries(Field::LastTime, e, DateTimeText(now.addMSecs(qint64(days * 86400000))));
    }
    refresh();
}

void ListCommands::ListRefsKeep(bool before, const QList<int>& selected)
{
    if (before) {
        m_refs = m_library.NoteListRefs();
        m_selectedPaths.clear();
        for (int e : selected)
            m_selectedPaths << m_library.Entries(Field::Path, e);
        return;
    }
    m_library.RestoreListRefs(m_refs);
    m_keptSelection.clear();
    for (const QString& p : std::as_const(m_selectedPaths)) {
        const SearchResult r = m_library.EntrySearch(p, Field::Path, m_library.count());
        if (r.found)
            m_keptSelection << r.index;
    }
}

QList<int> ListCommands::mnuDelete_Click(const QList<int>& selected)
{
    if (!m_editMode || !m_editMode())
        return selected;
    ListRefsKeep(true, selected);
    std::vector<bool> drop(size_t(m_library.count()) + 1, false);
    for (int e : selected)
        if (e >= 1 && e <= m_library.count())
            drop[size_t(e)] = true;
    m_library.entries().removeMarked(drop);
    ListMain(m_sortField);
    ListRefsKeep(false);
    m_library.SonglistSave();
    return m_keptSelection;
}

void ListCommands::mnuDelHardDisk_Click(const QList<int>& selected)
{
    if (!m_editMode || !m_editMode() || !m_prompter)
        return;
    if (!m_prompter->YesNo(m_language.LangText(QStringLiteral("Are you sure? The file(s) will be permanently "
                                                              "removed from your hard disk!")),
                           m_language.LangText(QStringLiteral("Delete file(s) from Hard Disk"))))
        return;
    for (int e : selected) {
        const QString path = m_library.Entries(Field::Path, e);
        if (PathExists(path))
            QFile::remove(path);
    }
}

void ListCommands::mnuEdInfo_Click(const QList<int>& selected)
{
    if (!m_editMode || !m_editMode() || !m_prompter || selected.isEmpty())
        return;
    const int f = m_infoField;
    if (f < 1 || f > Field::Count || f == Field::Path || f == Field::Duration || f == Field::LastTime
        || f == Field::ArtistLastTime)
        return;
    if (f == Field::Category) {
        mnuAddCat_Click(selected);
        return;
    }
    const QString name = m_library.EntryGet(f, 0);
    const QString title = m_language.LangText(QStringLiteral("Replace info on ")) + name
                          + m_language.LangText(QStringLiteral(" for all selected songs in Main List."));
    const QString prompt = m_language.LangText(QStringLiteral("Original text for ")) + name + QStringLiteral(":\r\n")
                           + m_library.EntryGet(f, selected.first()) + QStringLiteral("\r\n\r\n")
                           + m_language.LangText(QStringLiteral("To replace info for all selected songs in Main List, please enter new text."));
    const auto answer = m_prompter->InputBox(prompt, title, m_library.EntryGet(f, selected.first()));
    if (!answer)
        return;
    for (int e : selected)
        m_library.EntrySet(f, e, *answer);
    refresh();
}

void ListCommands::mnuEdAl_Click(int index, const QList<int>& selected)
{
    for (int e : selected) {
        const QString artist = m_library.Entries(Field::Artist, e);
        const qsizetype first = artist.indexOf(QLatin1Char(' '));
        QString alpha;
        switch (index) {
        case 0: // Skip First Word
            if (first >= 0)
                alpha = artist.mid(first + 1).trimmed();
            break;
        case 1: // Keep Second Word
            if (first >= 0)
                alpha = artist.mid(first + 1).section(QLatin1Char(' '), 0, 0);
            break;
        case 2: // Keep Last Word
            alpha = artist.mid(artist.lastIndexOf(QLatin1Char(' ')) + 1);
            break;
        case 3: // Keep Everything
            alpha = artist;
            break;
        case 4: // Set All One Word Artists
            if (first < 0)
                alpha = artist;
            break;
        case 5: // Skip Leading 'The '
            alpha = artist.startsWith(QLatin1String("the "), Qt::CaseInsensitive) ? artist.mid(4).trimmed() : artist;
            break;
        default:
            return;
        }
        if (!alpha.isEmpty())
            m_library.EntrySet(Field::Alpha, e, alpha);
    }
    refresh();
}

QString ListCommands::mnuExport_Click(int item)
{
    static const int fields[] = {Field::Artist, Field::Song, Field::Album};
    const bool html = item == 1;
    const QString file = m_paths.file(html ? QStringLiteral("songlist.html") : QStringLiteral("songlist.xls"));
    QStringList lines;
    auto row = [&](int entry, const char* open, const char* close) {
        QString line = html ? QStringLiteral("<tr>") : QString();
        QStringList cells;
        for (int f : fields) {
            const QString v = m_library.EntryGet(f, entry);
            if (html)
                line += QLatin1String(open) + HtmlEscaped(v) + QLatin1String(close);
            else
                cells << v;
        }
        return html ? line + QStringLiteral("</tr>") : cells.join(QLatin1Char('\t'));
    };
    if (html)
        lines << QStringLiteral("<html><head><title>Merrowin Songlist</title></head><body><p></p><table border=\"1\">");
    lines << row(0, "<th>", "</th>");
    for (int r = 0; r < m_main.count(); ++r)
        lines << row(m_main.number(r), "<td>", "&nbsp;</td>");
    if (html)
        lines << QStringLiteral("</table><p></p><body></html>");
    QSaveFile f(file);
    const QByteArray bytes = (lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")).toUtf8();
    if (!f.open(QIODevice::WriteOnly) || !SaveFileWrite(f, bytes))
        return QString();
    return file;
}
