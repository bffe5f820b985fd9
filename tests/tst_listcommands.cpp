// The Main List view and the list commands.

#include "playoutrig.h"

#include "core/prompter.h"
#include "library/listcommands.h"

#include <QTest>

using namespace testutil;

namespace {

// Answers from a list, in turn; remembers the questions.
struct Scripted : Prompter
{
    QStringList answers;
    bool yes = true;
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
    Prompter* prompter = &answers;
    bool edit = true;
    ListCommands lists{paths, lib, constants, language, clock, prompter, [this] { return prog.randomUnit(); },
                       [this] { return edit; }};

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
    void sortByArtistUsesAlpha()
    {
        Rig r;
        r.add("The Beatles", "Help", "Beatles");
        r.add("Abba", "Waterloo");
        r.add("Cher", "Believe");
        r.add("abba", "SOS"); // same artist, other case: by Song then
        r.lists.ListMain(Field::Artist);
        QCOMPARE(r.listed(), (QStringList{"abba - SOS", "Abba - Waterloo", "The Beatles - Help", "Cher - Believe"}));
        QCOMPARE(r.lists.SortKey(Field::Artist, r.entry("Help")).size(), 206);
        QVERIFY(r.lists.SortKey(Field::Artist, r.entry("Help")).startsWith("Beatles "));
        r.lists.ListMain(Field::Song);
        QCOMPARE(r.listed().first(), QString("Cher - Believe"));
    }

    void equalKeysKeepEntryOrder()
    {
        Rig r;
        for (const char* t : {"c", "a", "b"})
            r.add("Same", QString("Same ") + t);
        for (int e = 1; e <= 3; ++e)
            r.lib.setEntries(Field::Song, e, "Same");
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
        r.lists.mnuShowAll_Click();
        QCOMPARE(r.listed(), (QStringList{"A - One", "B - Two"}));
        r.lists.mnuShowInvisible_Click();
        QCOMPARE(r.listed().size(), 3);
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
        r.lib.setEntries(Field::Song, r.entry("yesterday "), "yesterday");
        r.lists.mnuShowDoubles_Click();
        QCOMPARE(r.listed(), (QStringList{"A - Yesterday", "B - yesterday", "C - YESTERDAY"}));
    }

    void search()
    {
        Rig r;
        r.add("Nina Simone", "Feeling Good", QString(), "jazz");
        r.add("Muse", "Feeling Good", QString(), "rock");
        r.add("Good Shoes", "Morning", QString(), "indie");
        r.add("Hidden Good", "X", QString(), QString(), false);
        r.lists.cmdSearchOK_Click(" good ", true, false, false);
        QCOMPARE(r.listed(), QStringList{"Good Shoes - Morning"});
        r.lists.cmdSearchOK_Click("GOOD", false, true, false);
        QCOMPARE(r.listed().size(), 2);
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
        r.answers.answers = {"two words", "ROCK"}; // asked again: one word only
        r.lists.mnuAddCat_Click({a, b});
        QCOMPARE(r.lib.Entries(Field::Category, a), QString("pop popular rock"));
        QCOMPARE(r.lib.Entries(Field::Category, b), QString("Rock")); // already there
        QCOMPARE(r.answers.asked.size(), 2);
        r.answers.answers = {"pop"};
        r.lists.mnuRemCat_Click({a});
        QCOMPARE(r.lib.Entries(Field::Category, a), QString("popular rock"));
        r.answers.answers = {"all"};
        r.lists.mnuRemCat_Click({a, b});
        QCOMPARE(r.lib.Entries(Field::Category, b), QString());
        QVERIFY(QFile::exists(r.dir.filePath("songlist.mrw"))); // saved
    }

    void deleteKeepsCueAndHistoryOnTheirFiles()
    {
        Rig r;
        const QList<int> e{r.add("A", "One"), r.add("B", "Two"), r.add("C", "Three"), r.add("D", "Four")};
        r.lists.ListMain(1);
        const QString two = r.lib.Entries(Field::Path, r.entry("Two"));
        const QString four = r.lib.Entries(Field::Path, r.entry("Four"));
        r.lib.cueList().append({"x", r.entry("Four"), {}});
        r.lib.cueList().append({"file", 0, {}});
        r.lib.histList().append({"y", r.entry("Two"), {}});
        r.lib.histList().append({"z", r.entry("One"), {}});
        const QList<int> kept = r.lists.mnuDelete_Click({r.entry("One"), r.entry("Three")});
        QCOMPARE(r.lib.count(), 2);
        QCOMPARE(r.lib.Entries(Field::Path, r.lib.cueList().number(0)), four);
        QCOMPARE(r.lib.cueList().number(1), 0);
        QCOMPARE(r.lib.Entries(Field::Path, r.lib.histList().number(0)), two);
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
        QVERIFY(r.answers.asked.last().startsWith("Delete file(s) from Hard Disk: Are you sure?"));
        r.answers.yes = true;
        r.lists.mnuDelHardDisk_Click({a});
        QVERIFY(!QFile::exists(path));
        r.lists.ListMain(1);
        QCOMPARE(r.lists.DeadEntriesSelect(), QList<int>{0});
    }

    void editOneField()
    {
        Rig r;
        const int a = r.add("A", "One");
        const int b = r.add("B", "Two");
        r.lists.lbxInfo_Click(Field::Year - 1);
        r.answers.answers = {"1999"};
        r.lists.mnuEdInfo_Click({a, b});
        QCOMPARE(r.lib.Entries(Field::Year, a), QString("1999"));
        QCOMPARE(r.lib.Entries(Field::Year, b), QString("1999"));
        r.lists.lbxInfo_Click(Field::Path - 1);
        r.lists.mnuEdInfo_Click({a}); // never the path
        QCOMPARE(r.answers.asked.size(), 1);
    }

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

    void scatterSpreadsAnArtistOverTheRange()
    {
        Rig r;
        QList<int> all;
        for (int i = 0; i < 5; ++i)
            all << r.add("Same", QString("Song %1").arg(i));
        r.lists.ListMain(1);
        all = r.lists.mainList().entries();
        r.lists.mnuScatter_Click(all, false);
        // One song in each fifth of the 1..10 days before now, in list order.
        for (int k = 0; k < 5; ++k) {
            const double ago = r.clock.now().secsTo(QDateTime::fromString(r.lib.Entries(Field::LastTime, all[k]), "yyyy-MM-dd hh:mm:ss")) / -86400.0;
            QVERIFY2(ago <= 10 - k * 9.0 / 5 + 1e-3 && ago >= 10 - (k + 1) * 9.0 / 5 - 1e-3, qPrintable(QString::number(ago)));
        }
    }

    void exportEscapesHtml()
    {
        Rig r;
        r.lib.setHeaderNames(r.language);
        const int e = r.add("Tom & Jerry", "<script>");
        r.lists.ListMain(1);
        const QString html = r.lists.mnuExport_Click(1);
        QCOMPARE(html, r.dir.filePath("songlist.html"));
        const QByteArray bytes = readFile(html);
        QVERIFY(bytes.contains("<td>Tom &amp; Jerry&nbsp;</td><td>&lt;script&gt;&nbsp;</td>"));
        QVERIFY(bytes.contains("<tr><th>Artist</th><th>Song</th><th>Album</th></tr>"));
        QVERIFY(!bytes.contains("<script>"));
        const QByteArray xls = readFile(r.lists.mnuExport_Click(0));
        QVERIFY(xls.startsWith("Artist\tSong\tAlbum\r\nTom & Jerry\t<script>\t\r\n"));
        Q_UNUSED(e);
    }
};

QTEST_GUILESS_MAIN(TestListCommands)
#include "tst_listcommands.moc"
