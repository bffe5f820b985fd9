// The Main List view and the list commands.

#include "playoutrig.h"

#include "core/prompter.h"
#include "library/listcommands.h"

#include "core/textcompare.h"

#include <QAbstractItemModelTester>
#include <QRandomGenerator>
#include <QTest>

#include <algorithm>

using namespace testutil;

namespace {

// Answers from a list, in turn; remembers the questions.
struct Scripted : Prompter
{
    // Each InputBox call takes the first remaining answer; once the list is used up it returns
    // std::nullopt.
    QStringList answers;
    // Every YesNo returns this, so a test sets it before the command that asks.
    bool yes = true;
    // InputBox and YesNo record "title: text", MsgBox records its text alone; tests count and
    // inspect these.
    QStringList asked;
    void MsgBox(const QString& t) override { asked << t; }
    std::optional<QString> InputBox(const QString& prompt, const QString& title, const QString&) override
    {
        asked << title + ": " + prompt;
        if (answers.isEmpty())
            return std::nullopt;
        return answers.takeFirst();
    }
    bool YesNo(const QString& text, const QString& title) override
    {
        asked << title + ": " + text;
        return yes;
    }
};

struct Rig : PlayoutRig
{
    Scripted answers;
    // Members are built in declaration order, so answers, prompter and edit already exist when
    // lists below is built with them.
    Prompter* prompter = &answers;
    // Read through the lambda on every call, so a test can switch editing off midway; when false,
    // deletion does nothing and InfoLines gives 16 lines instead of 28.
    bool edit = true;
    ListCommands lists{paths, lib, constants, language, clock, prompter, [this] { return prog.randomUnit(); },
                       [this] { return edit; }};

    // Adds a shown song lasting "0100" (shown as 01:40); its Alpha defaults to the artist. Returns
    // what entry() finds for the title, not e.
    int add(const QString& artist, const QString& title, const QString& alpha = QString(),
            const QString& category = QString(), bool visible = true)
    {
        const int e = song(artist, title, "0100");
        lib.setEntries(Field::Show, e, "1");
        lib.setEntries(Field::Category, e, category);
        lib.setEntries(Field::Visible, e, visible ? "1" : "");
        lib.EntrySet(Field::Alpha, e, alpha.isEmpty() ? artist : alpha);
        return entry(title);
    }
    // The row texts in list order, in the form "Artist - Song".
    QStringList listed()
    {
        QStringList out;
        for (int r = 0; r < lists.mainList().count(); ++r)
            out << lists.mainList().text(r);
        return out;
    }
};

} // namespace

class TestListCommands : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Alpha "Beatles" files The Beatles between Abba and Cher; the two abba rows share an artist
    // once case is ignored, so Song decides, SOS before Waterloo.
    void sortByArtistUsesAlpha()
    {
        Rig r;
        r.add("The Beatles", "Help", "Beatles");
        r.add("Abba", "Waterloo");
        r.add("Cher", "Believe");
        r.add("abba", "SOS"); // same artist, other case: by Song then
        r.lists.ListMain(Field::Artist);
        QCOMPARE(r.listed(), (QStringList{"abba - SOS", "Abba - Waterloo", "The Beatles - Help", "Cher - Believe"}));
        // A key is always 206 characters: the Alpha value first, then padding.
        QCOMPARE(r.lists.SortKey(Field::Artist, r.entry("Help")).size(), 206);
        QVERIFY(r.lists.SortKey(Field::Artist, r.entry("Help")).startsWith("Beatles "));
        // Sorted by Song: Believe, Help, SOS, Waterloo, so Cher comes first.
        r.lists.ListMain(Field::Song);
        QCOMPARE(r.listed().first(), QString("Cher - Believe"));
    }

    // ListMain orders exactly as sorting the 206-character keys would, for
    // awkward values: longer than a slot, blanks and control characters,
    // letters of other scripts in both cases, a Duration that is no number.
    void listMainOrdersAsItsKeys_data()
    {
        // 0 and 99 are out of range; the check below sorts them by field 1.
        QTest::addColumn<int>("field");
        for (int f : {int(Field::Artist), int(Field::Song), int(Field::Genre), int(Field::Duration),
                      int(Field::Country), int(Field::LastTime), 0, 99})
            QTest::newRow(qPrintable(QString::number(f))) << f;
    }
    void listMainOrdersAsItsKeys()
    {
        QFETCH(int, field);
        Rig r;
        // A fixed seed keeps every row reproducible.
        QRandomGenerator g(7);
        // The surrogate pairs are one letter outside the basic plane, upper and lower case; the 48
        // and 55 'x' runs make values longer than a slot.
        const QString pieces[] = {"a", "A", "b", "B", " ", "\x01", "~", "_", "Ä", "ä", "ß", "z",
                                  QString(QChar(0xD801)) + QChar(0xDC00), QString(QChar(0xD801)) + QChar(0xDC28),
                                  QString(48, 'x'), QString(55, 'x')};
        // Zero to four pieces, so a value may be empty.
        auto text = [&] {
            QString t;
            for (int i = 0, n = g.bounded(5); i < n; ++i)
                t += pieces[g.bounded(int(std::size(pieces)))];
            return t;
        };
        QStringList artists;
        // Only 25 artists shared by 400 entries, so artist keys tie often and ties must be broken
        // the same way.
        for (int a = 0; a < 25; ++a)
            artists << text();
        for (int i = 0; i < 400; ++i) {
            EntryTable::Builder b;
            const QString artist = artists[g.bounded(int(artists.size()))];
            const QString song = text(), genre = text(), path = QString("/m/%1").arg(i, 5, 10, QChar('0'));
            // Two thirds get a four-digit duration, one third random text that is no number.
            const QString duration = g.bounded(3) ? QString("%1").arg(g.bounded(400), 4, 10, QChar('0')) : text();
            const QString last = g.bounded(2) ? QString("2026-0%1-01 10:00:00").arg(1 + g.bounded(9)) : QString();
            b.add(Field::Artist, artist);
            b.add(Field::Song, song);
            b.add(Field::Genre, genre);
            b.add(Field::Duration, duration);
            b.add(Field::LastTime, last);
            b.add(Field::Path, path);
            // About one entry in eight has an empty Show and must stay off the list.
            b.add(Field::Show, g.bounded(8) ? u"1" : u"");
            r.lib.entries().append(b);
        }
        // Every third entry, from 1, gets random text in Alpha or Country.
        for (int i = 1; i <= r.lib.count(); i += 3)
            r.lib.EntrySet(g.bounded(2) ? Field::Alpha : Field::Country, i, text());
        r.lists.ListMain(field);
        QList<int> expected;
        QHash<int, QString> keys;
        for (int e = 1; e <= r.lib.count(); ++e) {
            if (r.lib.Entries(Field::Show, e).isEmpty())
                continue;
            expected << e;
            // Fields outside 1..Field::Count are keyed as field 1, which ListMain must also fall
            // back to.
            keys[e] = r.lists.SortKey(field < 1 || field > Field::Count ? 1 : field, e);
        }
        // A stable sort over ascending entry numbers: equal keys keep entry order, which ListMain
        // must match exactly.
        std::stable_sort(expected.begin(), expected.end(),
                         [&](int a, int b) { return CompareText(keys[a], keys[b]) < 0; });
        QCOMPARE(r.lists.mainList().entries(), expected);
    }

    void equalKeysKeepEntryOrder()
    {
        Rig r;
        // Titles differ only so that add finds each new entry; they are made equal below.
        for (const char* t : {"c", "a", "b"})
            r.add("Same", QString("Same ") + t);
        for (int e = 1; e <= 3; ++e)
            r.lib.setEntries(Field::Song, e, "Same");
        // Year is never set, so all three keys tie and entry order must hold.
        r.lists.ListMain(Field::Year);
        QCOMPARE(r.lists.mainList().entries(), (QList<int>{1, 2, 3}));
        r.lists.ListMain(Field::Artist);
        QCOMPARE(r.lists.mainList().entries(), (QList<int>{1, 2, 3}));
    }

    void viewCommands()
    {
        Rig r;
        const int a = r.add("A", "One");
        const int b = r.add("B", "Two");
        r.add("C", "Hidden", QString(), QString(), false);
        // Only visible entries: the hidden C stays out.
        r.lists.mnuShowAll_Click();
        QCOMPARE(r.listed(), (QStringList{"A - One", "B - Two"}));
        r.lists.mnuShowInvisible_Click();
        QCOMPARE(r.listed().size(), 3);
        // The second click switches invisible entries off again, so C stays out of the inverted
        // list too.
        r.lists.mnuShowInvisible_Click();
        r.lists.mnuShowSel_Click({r.entry("One")});
        QCOMPARE(r.listed(), QStringList{"A - One"});
        r.lists.mnuShowInvert_Click();
        QCOMPARE(r.listed(), QStringList{"B - Two"});
        Q_UNUSED(a);
        Q_UNUSED(b);
    }

    void doublesShowBothCopiesOnly()
    {
        Rig r;
        r.add("A", "Yesterday");
        r.add("B", "yesterday ");
        r.add("C", "YESTERDAY");
        r.add("D", "Unique");
        // Rewritten after add so this song equals the others except for case.
        r.lib.setEntries(Field::Song, r.entry("yesterday "), "yesterday");
        r.lists.mnuShowDoubles_Click();
        // The three Yesterday songs match ignoring case; Unique, with no twin, is left out.
        QCOMPARE(r.listed(), (QStringList{"A - Yesterday", "B - yesterday", "C - YESTERDAY"}));
    }

    void search()
    {
        Rig r;
        r.add("Nina Simone", "Feeling Good", QString(), "jazz");
        r.add("Muse", "Feeling Good", QString(), "rock");
        r.add("Good Shoes", "Morning", QString(), "indie");
        r.add("Hidden Good", "X", QString(), QString(), false);
        // Blanks around the text are dropped; with only the first flag, only the artist Good Shoes
        // matches, and the hidden Hidden Good never shows.
        r.lists.cmdSearchOK_Click(" good ", true, false, false);
        QCOMPARE(r.listed(), QStringList{"Good Shoes - Morning"});
        // Case is ignored: the second flag finds both Feeling Good songs.
        r.lists.cmdSearchOK_Click("GOOD", false, true, false);
        QCOMPARE(r.listed().size(), 2);
        // Selects the Category line of the info list (field minus one), which the third flag
        // searches.
        r.lists.lbxInfo_Click(Field::Category - 1);
        r.lists.cmdSearchOK_Click("rock", false, false, true);
        QCOMPARE(r.listed(), QStringList{"Muse - Feeling Good"});
        r.lists.cmdSearchOK_Click("   ", true, true, true); // empty: nothing changes
        QCOMPARE(r.listed(), QStringList{"Muse - Feeling Good"});
    }

    void infoListAndSortCaption()
    {
        Rig r;
        const int e = r.add("A", "One");
        r.lib.setHeaderNames(r.language);
        QCOMPARE(r.lists.InfoLines(e).size(), 28);
        QCOMPARE(r.lists.InfoLines(e)[2], QString("Duration: 01:40"));
        r.edit = false;
        QCOMPARE(r.lists.InfoLines(e).size(), 16);
        r.lists.lbxInfo_Click(6);
        QCOMPARE(r.lists.sortCaption(), QString("Sort By Year"));
    }

    void categories()
    {
        Rig r;
        const int a = r.add("A", "One", QString(), "pop popular");
        const int b = r.add("B", "Two", QString(), "Rock");
        // "two words" is refused and the question asked again; "ROCK" is then stored lower case.
        r.answers.answers = {"two words", "ROCK"}; // asked again: one word only
        r.lists.mnuAddCat_Click({a, b});
        // Appended with a blank; b already holds Rock in another case and is left alone.
        QCOMPARE(r.lib.Entries(Field::Category, a), QString("pop popular rock"));
        QCOMPARE(r.lib.Entries(Field::Category, b), QString("Rock")); // already there
        // One record for the refused answer, one for the retry.
        QCOMPARE(r.answers.asked.size(), 2);
        r.answers.answers = {"pop"};
        r.lists.mnuRemCat_Click({a});
        // Only the whole word pop goes; popular stays.
        QCOMPARE(r.lib.Entries(Field::Category, a), QString("popular rock"));
        // "all" clears every category of the chosen entries.
        r.answers.answers = {"all"};
        r.lists.mnuRemCat_Click({a, b});
        QCOMPARE(r.lib.Entries(Field::Category, b), QString());
        QVERIFY(QFile::exists(r.dir.filePath("songlist.mrw"))); // saved
    }

    void deleteKeepsCueAndHistoryOnTheirFiles()
    {
        Rig r;
        const QList<int> e{r.add("A", "One"), r.add("B", "Two"), r.add("C", "Three"), r.add("D", "Four")};
        // Lists all four first, so the list afterwards shows the two survivors.
        r.lists.ListMain(1);
        const QString two = r.lib.Entries(Field::Path, r.entry("Two"));
        const QString four = r.lib.Entries(Field::Path, r.entry("Four"));
        // Cue and history items keep entry numbers; 0 stands for a file outside the library.
        r.lib.cueList().append({"x", r.entry("Four"), {}});
        r.lib.cueList().append({"file", 0, {}});
        r.lib.histList().append({"y", r.entry("Two"), {}});
        r.lib.histList().append({"z", r.entry("One"), {}});
        const QList<int> kept = r.lists.mnuDelete_Click({r.entry("One"), r.entry("Three")});
        QCOMPARE(r.lib.count(), 2);
        // Deleting renumbers entries, so the item is checked by path: it must still point at
        // Four's file.
        QCOMPARE(r.lib.Entries(Field::Path, r.lib.cueList().number(0)), four);
        QCOMPARE(r.lib.cueList().number(1), 0);
        QCOMPARE(r.lib.Entries(Field::Path, r.lib.histList().number(0)), two);
        // The item that pointed at the deleted One is set to 0.
        QCOMPARE(r.lib.histList().number(1), 0); // its file left the list
        QVERIFY(kept.isEmpty());
        QCOMPARE(r.listed(), (QStringList{"B - Two", "D - Four"}));
        // Locked: nothing is deleted.
        r.edit = false;
        r.lists.mnuDelete_Click({1});
        QCOMPARE(r.lib.count(), 2);
        Q_UNUSED(e);
    }

    void deleteFromDiskAsksFirst()
    {
        Rig r;
        const int a = r.add("A", "One");
        const QString path = r.lib.Entries(Field::Path, a);
        r.answers.yes = false;
        r.lists.mnuDelHardDisk_Click({a});
        QVERIFY(QFile::exists(path));
        // Declining leaves the file and records the question.
        QVERIFY(r.answers.asked.last().startsWith("Delete file(s) from Hard Disk: Are you sure?"));
        r.answers.yes = true;
        r.lists.mnuDelHardDisk_Click({a});
        QVERIFY(!QFile::exists(path));
        r.lists.ListMain(1);
        // After the file is gone, DeadEntriesSelect gives {0} for the single listed song.
        QCOMPARE(r.lists.DeadEntriesSelect(), QList<int>{0});
    }

    void editOneField()
    {
        Rig r;
        const int a = r.add("A", "One");
        const int b = r.add("B", "Two");
        r.lists.lbxInfo_Click(Field::Year - 1);
        r.answers.answers = {"1999"};
        // One answer is written to the chosen field of every selected entry.
        r.lists.mnuEdInfo_Click({a, b});
        QCOMPARE(r.lib.Entries(Field::Year, a), QString("1999"));
        QCOMPARE(r.lib.Entries(Field::Year, b), QString("1999"));
        r.lists.lbxInfo_Click(Field::Path - 1);
        // The path field is never edited: no second question is asked.
        r.lists.mnuEdInfo_Click({a}); // never the path
        QCOMPARE(r.answers.asked.size(), 1);
    }

    // The index picks the rule: 0 drops the first word, 1 takes the second, 2 the last, 5 drops a
    // leading The; in these rows 3 and 4 leave the artist as it was.
    void alphaHelpers_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("artist");
        QTest::addColumn<QString>("alpha");
        QTest::newRow("skip first") << 0 << "Elvis Aaron Presley" << "Aaron Presley";
        QTest::newRow("skip first, one word: left alone") << 0 << "Madonna" << "Madonna";
        QTest::newRow("second") << 1 << "Elvis Aaron Presley" << "Aaron";
        QTest::newRow("last") << 2 << "Elvis Aaron Presley" << "Presley";
        QTest::newRow("everything") << 3 << "Elvis Presley" << "Elvis Presley";
        QTest::newRow("one word") << 4 << "Madonna" << "Madonna";
        QTest::newRow("one word, two: left alone") << 4 << "Elvis Presley" << "Elvis Presley";
        QTest::newRow("the") << 5 << "The Who" << "Who";
    }

    void alphaHelpers()
    {
        QFETCH(int, index);
        QFETCH(QString, artist);
        QFETCH(QString, alpha);
        Rig r;
        const int e = r.add(artist, "Song");
        r.lists.mnuEdAl_Click(index, {e});
        QCOMPARE(r.lib.EntryGet(Field::Alpha, e), alpha);
    }

    void scatterSpreadsAnArtistOverTheRange_data()
    {
        QTest::addColumn<bool>("reversed");
        QTest::newRow("selection in list order") << false;
        QTest::newRow("selection in another order") << true;
    }
    void scatterSpreadsAnArtistOverTheRange()
    {
        QFETCH(bool, reversed);
        Rig r;
        QList<int> all;
        for (int i = 0; i < 5; ++i)
            all << r.add("Same", QString("Song %1").arg(i));
        r.lists.ListMain(1);
        all = r.lists.mainList().entries();
        QList<int> selected = all;
        if (reversed)
            std::reverse(selected.begin(), selected.end());
        // Spreads the five LastTime values over 1 to 10 days ago in list order, whatever the order
        // of the selection.
        r.lists.mnuScatter_Click(selected, false);
        // One song in each fifth of the 1..10 days before now, in list order.
        for (int k = 0; k < 5; ++k) {
            // secsTo gives a negative count for a past time; dividing by -86400 gives days ago.
            const double ago = r.clock.now().secsTo(QDateTime::fromString(r.lib.Entries(Field::LastTime, all[k]), "yyyy-MM-dd hh:mm:ss")) / -86400.0;
            // Each fifth spans 9/5 = 1.8 days: k = 0 lies in 8.2..10 days, k = 4 in 1..2.8, with
            // 1e-3 slack.
            QVERIFY2(ago <= 10 - k * 9.0 / 5 + 1e-3 && ago >= 10 - (k + 1) * 9.0 / 5 - 1e-3, qPrintable(QString::number(ago)));
        }
    }

    // "Only Selected" on a long list: the selected lines stay, in list order,
    // whether few or many runs of lines go; the model tells its views
    // consistently and finds each entry's row.
    void onlySelectedOnALongList_data()
    {
        QTest::addColumn<int>("every");
        QTest::newRow("a few runs go") << 50;
        QTest::newRow("many runs go") << 2;
    }
    void onlySelectedOnALongList()
    {
        QFETCH(int, every);
        Rig r;
        for (int i = 0; i < 400; ++i)
            r.add(QString("Artist %1").arg(i % 37), QString("Song %1").arg(i, 3, 10, QChar('0')));
        r.lists.ListMain(Field::Artist);
        // Checks every signal and row count the model emits while rows are removed.
        QAbstractItemModelTester tester(&r.lists.mainList(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        const QList<int> before = r.lists.mainList().entries();
        QList<int> kept;
        // every = 50 keeps rows 0, 50, ..., 350 (8 lines) and removes 8 runs of 49; every = 2
        // removes 200 single lines.
        for (int row = 0; row < before.size(); row += every)
            kept << before[row];
        QList<int> selected = kept;
        // The selection arrives reversed; the list must still keep list order.
        std::reverse(selected.begin(), selected.end());
        r.lists.mnuShowSel_Click(selected);
        QCOMPARE(r.lists.mainList().entries(), kept);
        for (int e : before) {
            const int row = r.lists.mainList().rowOf(e);
            // indexOf gives -1 for an entry not kept, as rowOf must.
            QCOMPARE(row, int(kept.indexOf(e)));
            // Show is emptied exactly for the entries that left the list.
            QCOMPARE(r.lib.Entries(Field::Show, e).isEmpty(), row < 0);
        }
        // Entry 0 and an entry past the end have no row.
        QCOMPARE(r.lists.mainList().rowOf(0), -1);
        QCOMPARE(r.lists.mainList().rowOf(100000), -1);
    }

    void exportEscapesHtml()
    {
        Rig r;
        r.lib.setHeaderNames(r.language);
        const int e = r.add("Tom & Jerry", "<script>");
        r.lists.ListMain(1);
        // Format 1 writes songlist.html and returns its path.
        const QString html = r.lists.mnuExport_Click(1);
        QCOMPARE(html, r.dir.filePath("songlist.html"));
        const QByteArray bytes = readFile(html);
        // Cells are HTML-escaped and end in &nbsp;.
        QVERIFY(bytes.contains("<td>Tom &amp; Jerry&nbsp;</td><td>&lt;script&gt;&nbsp;</td>"));
        QVERIFY(bytes.contains("<tr><th>Artist</th><th>Song</th><th>Album</th></tr>"));
        QVERIFY(!bytes.contains("<script>"));
        const QByteArray xls = readFile(r.lists.mnuExport_Click(0));
        // Format 0 writes tab-separated lines ending in CRLF, with text left unescaped.
        QVERIFY(xls.startsWith("Artist\tSong\tAlbum\r\nTom & Jerry\t<script>\t\r\n"));
        Q_UNUSED(e);
    }
};

QTEST_GUILESS_MAIN(TestListCommands)
#include "tst_listcommands.moc"
