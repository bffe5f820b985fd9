// The song table's memory layout, its sort and its searches, checked against
// the plain ways they replace: std::stable_sort with CompareText, and a
// binary search reading every text.

#include "core/textcompare.h"
#include "library/entrytable.h"

#include <QRandomGenerator>
#include <QTest>

#include <algorithm>

namespace {

// Texts that share long starts and differ in case, in letters that fold
// to ASCII (Kelvin sign, long s), in letters beyond ASCII and beyond the
// first 65,536 (a surrogate pair, upper and lower case), with NULs and
// U+FFFF, so that keys must be exact and undecided ones must fall back.
QString RandomText(QRandomGenerator& g)
{
    static const QString pieces[] = {
        QStringLiteral("/music/"), QStringLiteral("a"), QStringLiteral("A"), QStringLiteral("b"),
        QStringLiteral("k"), QStringLiteral("K"), QString(QChar(0x212A)) /* Kelvin */,
        QString(QChar(0x017F)) /* long s */, QStringLiteral("s"), QStringLiteral("é"),
        QStringLiteral("É"), QStringLiteral("ß"), QString(QChar(0)), QString(QChar(0xFFFF)),
        QString::fromUcs4(U"\U00010400"), QString::fromUcs4(U"\U00010428"), QStringLiteral("Z"),
        QStringLiteral("["), QStringLiteral("`"), QStringLiteral("@"), QStringLiteral(" 01"),
        QStringLiteral("/Album/Track")};
    QString t;
    const int n = g.bounded(12);
    for (int i = 0; i < n; ++i)
        t += pieces[g.bounded(int(std::size(pieces)))];
    return t;
}

// Paths of ASCII letters in both cases around 'Z'..'a' and '@'..'A', long
// enough that whole windows of eight are compared at once.
QString RandomAsciiPath(QRandomGenerator& g)
{
    static const char letters[] = "aAbBzZ@[`{/ 09";
    QString t = QStringLiteral("/Music/");
    const int n = g.bounded(40);
    for (int i = 0; i < n; ++i)
        t += QLatin1Char(letters[g.bounded(int(sizeof letters) - 1)]);
    return t;
}

std::vector<int> ReferenceOrder(const QStringList& texts)
{
    std::vector<int> order(size_t(texts.size()));
    for (int i = 0; i < texts.size(); ++i)
        order[size_t(i)] = i;
    std::stable_sort(order.begin(), order.end(),
                     [&](int a, int b) { return CompareText(texts[a], texts[b]) < 0; });
    return order;
}

SearchResult ReferenceSearch(const EntryTable& t, QStringView text, int count)
{
    int lo = 1;
    int hi = std::min(count, t.count());
    if (hi < 1)
        return {false, hi};
    while (lo <= hi) {
        const int mid = lo + (hi - lo) / 2;
        const int c = CompareText(t.field(Field::Path, mid), text);
        if (c == 0)
            return {true, mid};
        if (c < 0)
            lo = mid + 1;
        else
            hi = mid - 1;
    }
    return {false, lo};
}

void AppendSong(EntryTable& t, const QString& path, const QString& song = QString())
{
    EntryTable::Builder b;
    b.add(Field::Path, path);
    b.add(Field::Song, song);
    b.add(Field::Show, QStringLiteral("1"));
    t.append(b);
}

} // namespace

class TestEntryTable : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void sortMatchesAStableSortByCompareText()
    {
        for (quint32 seed = 1; seed <= 40; ++seed) {
            QRandomGenerator g(seed);
            QStringList texts;
            const int n = 1 + g.bounded(600);
            for (int i = 0; i < n; ++i)
                texts << (seed % 2 ? RandomText(g) : RandomAsciiPath(g));
            // Some long shared starts and exact repeats.
            for (int i = 0; i < n / 4; ++i)
                texts[g.bounded(n)] = texts[g.bounded(n)] + (g.bounded(2) ? QStringLiteral("x") : QString());
            std::vector<QStringView> views(texts.begin(), texts.end());
            QCOMPARE(SortedOrder(views), ReferenceOrder(texts));
        }
    }

    void ranksMatchTheReferenceComparisons()
    {
        // Plain texts by CompareText, and texts cut to a width and filled
        // with blanks (where "ab" sorts after "ab\x10" and equals "ab  ").
        for (const qsizetype width : {qsizetype(0), qsizetype(12)}) {
            for (quint32 seed = 1; seed <= 20; ++seed) {
                QRandomGenerator g(seed);
                QStringList texts;
                const int n = 1 + g.bounded(400);
                for (int i = 0; i < n; ++i) {
                    QString t = seed % 2 ? RandomText(g) : RandomAsciiPath(g).mid(6);
                    if (g.bounded(4) == 0)
                        t += QString(g.bounded(3), QLatin1Char(' ')) + (g.bounded(2) ? QStringLiteral("\x10") : QString());
                    texts << (width > 0 ? t.left(width) : t);
                }
                std::vector<QStringView> views(texts.begin(), texts.end());
                const std::vector<int> ranks = TextRanks(views, width);
                for (int i = 0; i < n; ++i)
                    for (int j = 0; j < n; j += 7) {
                        const int c = width > 0 ? CompareBlankFilled(texts[i], texts[j]) : CompareText(texts[i], texts[j]);
                        const int r = ranks[size_t(i)] - ranks[size_t(j)];
                        QVERIFY2((c < 0) == (r < 0) && (c == 0) == (r == 0),
                                 qPrintable(QStringLiteral("%1 / %2").arg(texts[i], texts[j])));
                    }
            }
        }
    }

    void searchFindsWhatAPlainBinarySearchFinds()
    {
        for (quint32 seed = 1; seed <= 6; ++seed) {
            QRandomGenerator g(seed);
            EntryTable t;
            QStringList paths;
            for (int i = 0; i < 400; ++i)
                paths << QStringLiteral("/home/radio/") + RandomText(g);
            paths << paths.mid(0, 20); // some paths twice
            for (const QString& p : paths)
                AppendSong(t, p);
            t.sortBy(Field::Path);
            QVERIFY(t.isSortedBy(Field::Path));
            QStringList probes = paths;
            for (int i = 0; i < 400; ++i)
                probes << QStringLiteral("/home/radio/") + RandomText(g) << RandomText(g);
            probes << QString() << QStringLiteral("/home/radio") << QStringLiteral("/home/radio/")
                   << QStringLiteral("/HOME/RADIO/a") << QStringLiteral("~");
            // The first searches read the texts, later ones use the search
            // aids: both must agree with the plain search, for every count.
            for (int round = 0; round < 3; ++round) {
                for (const QString& p : probes) {
                    const int count = round == 2 ? g.bounded(t.count() + 2) : t.count();
                    const SearchResult got = t.search(Field::Path, p, count);
                    const SearchResult want = ReferenceSearch(t, p, count);
                    QVERIFY2(got.found == want.found && got.index == want.index,
                             qPrintable(QStringLiteral("%1: %2/%3 against %4/%5")
                                            .arg(p).arg(got.found).arg(got.index).arg(want.found)
                                            .arg(want.index)));
                }
            }
            // A changed path drops the aids: the new text is found, the old not.
            t.set(Field::Path, 5, t.value(Field::Path, 5) + QStringLiteral("\x01"));
            for (const QString& p : probes) {
                const SearchResult got = t.search(Field::Path, p, t.count());
                const SearchResult want = ReferenceSearch(t, p, t.count());
                QCOMPARE(got.found, want.found);
                QCOMPARE(got.index, want.index);
            }
        }
    }

    void aTableMovedInBringsItsOwnSearchAids()
    {
        // A table whose aids are made (many searches) takes in another
        // list: its searches must be those of the new rows, where two paths
        // equal apart from case lie side by side.
        EntryTable a;
        for (int i = 0; i < 100; ++i)
            AppendSong(a, QStringLiteral("/m/%1.mp3").arg(i, 3, 10, QLatin1Char('0')));
        for (int round = 0; round < 3; ++round)
            for (int i = 1; i <= a.count(); ++i)
                QVERIFY(a.search(Field::Path, a.field(Field::Path, i), a.count()).found);
        EntryTable b;
        for (int i = 0; i < 100; ++i) {
            if (i == 49)
                AppendSong(b, QStringLiteral("/M/049.MP3"));
            AppendSong(b, QStringLiteral("/m/%1.mp3").arg(i, 3, 10, QLatin1Char('0')));
        }
        b.sortBy(Field::Path);
        a = std::move(b);
        for (int round = 0; round < 3; ++round)
            for (int i = 1; i <= a.count(); ++i) {
                const QStringView p = a.field(Field::Path, i);
                const SearchResult got = a.search(Field::Path, p, a.count());
                const SearchResult want = ReferenceSearch(a, p, a.count());
                QCOMPARE(got.index, want.index);
            }
    }

    void aLastTimeWrittenIntoEveryRowTakesNoNewRows()
    {
        // The first start fills LastTime for every song never played: that
        // must fit the rows as added, or the table would double.
        EntryTable t;
        for (int i = 0; i < 2000; ++i)
            AppendSong(t, QStringLiteral("/music/%1.mp3").arg(i));
        // Where each row starts: its first field is the first thing in it.
        QVector<const QChar*> before;
        for (int i = 1; i <= t.count(); ++i)
            before << t.field(Field::Artist, i).data();
        for (int i = 1; i <= t.count(); ++i)
            t.set(Field::LastTime, i, QStringLiteral("2026-05-04 14:00:00"));
        for (int i = 1; i <= t.count(); ++i) {
            QCOMPARE(t.field(Field::Artist, i).data(), before[i - 1]); // the row stayed where it was
            QCOMPARE(t.value(Field::Path, i), QStringLiteral("/music/%1.mp3").arg(i - 1));
            QCOMPARE(t.value(Field::LastTime, i), QStringLiteral("2026-05-04 14:00:00"));
        }
    }

    void changedFieldsKeepTheOthers()
    {
        // Rows loaded without room, rows written anew with room, a row too
        // long for short field ends, and a change that takes its text from
        // the row itself.
        EntryTable t;
        const QString longText(70000, QLatin1Char('w'));
        AppendSong(t, QStringLiteral("/a.mp3"), QStringLiteral("Song A"));
        AppendSong(t, QStringLiteral("/b.mp3"), longText);
        AppendSong(t, QStringLiteral("/c.mp3"), QStringLiteral("Song C"));
        struct Step
        {
            int field;
            int row;
            QString text;
        };
        const QList<Step> steps{
            {Field::Show, 1, QString()},
            {Field::Show, 1, QStringLiteral("1")},
            {Field::LastTime, 1, QStringLiteral("2026-05-04 14:00:00")},
            {Field::Show, 1, QString()},
            {Field::Song, 1, QStringLiteral("A much longer title than the room left in the row")},
            {Field::Artist, 2, QStringLiteral("Wide Artist")},
            {Field::Song, 2, QStringLiteral("short now")},
            {Field::Song, 2, longText + longText},
            {Field::Comment, 3, QStringLiteral("x")},
        };
        QHash<QPair<int, int>, QString> want;
        for (int row = 1; row <= 3; ++row)
            for (int f = 1; f <= Field::Count; ++f)
                want.insert(qMakePair(f, row), t.value(f, row));
        for (const Step& s : steps) {
            t.set(s.field, s.row, s.text);
            want.insert(qMakePair(s.field, s.row), s.text);
            for (int row = 1; row <= 3; ++row)
                for (int f = 1; f <= Field::Count; ++f)
                    QCOMPARE(t.value(f, row), want.value(qMakePair(f, row)));
        }
        // A field set from another field of the same row.
        t.set(Field::Album, 3, t.field(Field::Path, 3));
        QCOMPARE(t.value(Field::Album, 3), QStringLiteral("/c.mp3"));
        QCOMPARE(t.value(Field::Path, 3), QStringLiteral("/c.mp3"));
        t.set(Field::Song, 1, t.field(Field::Song, 1).sliced(2, 4));
        QCOMPARE(t.value(Field::Song, 1), QStringLiteral("much"));
    }

    void manyChangesAreCompactedAndKeepEveryRow()
    {
        EntryTable t;
        for (int i = 0; i < 3000; ++i)
            AppendSong(t, QStringLiteral("/music/%1.mp3").arg(i, 5, 10, QLatin1Char('0')));
        // Each change outgrows its row's room: the rows are written anew.
        for (int round = 0; round < 12; ++round)
            for (int i = 1; i <= t.count(); ++i)
                t.set(Field::Comment, i, QString(40 * (round + 1), QLatin1Char('c')));
        t.compact();
        for (int i = 1; i <= t.count(); ++i) {
            QCOMPARE(t.value(Field::Path, i), QStringLiteral("/music/%1.mp3").arg(i - 1, 5, 10, QLatin1Char('0')));
            QCOMPARE(t.field(Field::Comment, i).size(), 480);
            QCOMPARE(t.value(Field::Show, i), QStringLiteral("1"));
        }
    }

    void tablesMoveAndJoin()
    {
        EntryTable a;
        a.set(Field::Path, 0, QStringLiteral("Path"));
        AppendSong(a, QStringLiteral("/b.mp3"));
        EntryTable b;
        b.set(Field::Path, 0, QStringLiteral("Pfad"));
        AppendSong(b, QStringLiteral("/a.mp3"));
        AppendSong(b, QStringLiteral("/c.mp3"));
        a.appendTable(std::move(b));
        QCOMPARE(a.count(), 3);
        QCOMPARE(b.count(), 0);
        QCOMPARE(b.value(Field::Path, 0), QStringLiteral("Pfad")); // keeps its header row
        AppendSong(b, QStringLiteral("/d.mp3")); // and is usable again
        QCOMPARE(b.value(Field::Path, 1), QStringLiteral("/d.mp3"));
        a.sortBy(Field::Path);
        QCOMPARE(a.value(Field::Path, 1), QStringLiteral("/a.mp3"));
        QCOMPARE(a.value(Field::Path, 3), QStringLiteral("/c.mp3"));
        EntryTable moved = std::move(a);
        QCOMPARE(moved.count(), 3);
        QCOMPARE(a.count(), 0);
        AppendSong(a, QStringLiteral("/e.mp3"));
        QCOMPARE(a.value(Field::Path, 1), QStringLiteral("/e.mp3"));
        QCOMPARE(moved.value(Field::Path, 2), QStringLiteral("/b.mp3"));
        std::vector<bool> drop{false, true, false, true};
        moved.removeMarked(drop);
        QCOMPARE(moved.count(), 1);
        QCOMPARE(moved.value(Field::Path, 1), QStringLiteral("/b.mp3"));
    }
};

QTEST_GUILESS_MAIN(TestEntryTable)
#include "tst_entrytable.moc"
