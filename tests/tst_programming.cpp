#include "core/clock.h"
#include "core/constants.h"
#include "core/inifile.h"
#include "core/log.h"
#include "core/paths.h"
#include "library/songlibrary.h"
#include "programming/cuelist.h"
#include "programming/programming.h"
#include "testutil.h"

#include <QTemporaryDir>

#include <sys/stat.h>
#include <QTest>

using namespace testutil;

namespace {

// A station folder with songs (real files), formats, schedule and inserts.
struct Station
{
    QTemporaryDir dir;
    VirtualClock clock{QDateTime(QDate(2026, 5, 4), QTime(10, 30))}; // a Monday
    StationPaths paths{dir.path()};
    Log log{clock, dir.path()};
    Constants constants;
    SongLibrary lib{paths, log, clock};
    Programming prog{paths, log, constants, lib, clock};
    bool autoMode = true;
    QStringList toggles;
    QStringList talks;

    Station()
    {
        ProgrammingHooks h;
        h.autoMode = [this] { return autoMode; };
        h.toggleAuto = [this](bool forced) { toggles << (forced ? "forced" : "toggle"); autoMode = !autoMode; };
        h.cueTalk = [this](const QString& t) { talks << t; lib.cueList().insert(0, {t, 0, {constants.Talk, t, QString()}}); };
        prog.setHooks(h);
        prog.seed(7);
    }
    QString file(const QString& name) const { return dir.filePath(name); }
    // One song: artist, title, categories, hours since its last play.
    void song(const QString& artist, const QString& title, const QString& categories, double hoursAgo,
              bool exists = true, const QString& clash = QString())
    {
        const QString path = file(QStringLiteral("music/%1 - %2.mp3").arg(artist, title));
        if (exists) {
            QDir().mkpath(file("music"));
            writeFile(path, "x");
        }
        EntryTable::Builder b;
        const QString last = DateTimeText(clock.now().addSecs(qint64(-hoursAgo * 3600)));
        b.add(Field::Artist, artist);
        b.add(Field::Song, title);
        b.add(Field::Category, categories);
        b.add(Field::LastTime, last);
        b.add(Field::Clash, clash);
        b.add(Field::Path, path);
        b.add(Field::Duration, u"0180");
        const SearchResult r = lib.EntrySearch(path, Field::Path, lib.count());
        lib.entries().insert(r.index, b);
    }
    int entryOf(const QString& title) const
    {
        for (int i = 1; i <= lib.count(); ++i)
            if (lib.Entries(Field::Song, i) == title)
                return i;
        return -1;
    }
    QString pick()
    {
        int index = 0;
        const QString r = prog.SelectNextItem(index);
        return r == QLatin1String("file") ? lib.Entries(Field::Song, index) : r;
    }
    QStringList warnings() { return logTexts(log.fileFor(QStringLiteral("warning"))); }
    void format(const QString& name, const QStringList& lines)
    {
        for (int i = 0; i < lines.size(); ++i)
            IniWrite(prog.formatsFile(), name, QString::number(i), lines[i], log);
        prog.FormatSet(name);
    }
};

} // namespace

class TestProgramming : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void rotationWithTalk()
    {
        Station s;
        s.song("A", "rock1", "rock", 100);
        s.song("B", "pop1", "pop", 90);
        s.song("C", "rock2", "rock", 80);
        s.song("D", "pop2", "pop", 70);
        s.format("Mix", {"+rock", "talk time", "-rock"});
        IniWrite(s.prog.formatsFile(), "LastItem", "Mix", "2", s.log);
        QCOMPARE(s.pick(), QStringLiteral("rock1"));
        QCOMPARE(s.pick(), QStringLiteral("talk time"));
        QCOMPARE(s.pick(), QStringLiteral("pop1"));
        QCOMPARE(s.prog.FormatLine(), 2);
        QCOMPARE(IniRead(s.prog.formatsFile(), "LastItem", "Mix"), QStringLiteral("2"));
        QCOMPARE(s.pick(), QStringLiteral("rock1")); // nothing was played: the oldest again
    }

    void firstLineIsRandomWithoutLastItem()
    {
        QSet<int> first;
        for (quint64 seed = 1; seed <= 30; ++seed) {
            Station s;
            s.prog.seed(seed);
            s.song("A", "a", "x", 10);
            s.format("F", {"x", "x", "x"});
            s.pick();
            first << s.prog.FormatLine();
        }
        QCOMPARE(first.size(), 3);
    }

    void categoryWords_data()
    {
        QTest::addColumn<QString>("condition");
        QTest::addColumn<QStringList>("accepted");
        QTest::newRow("plain: either") << "pop rock" << QStringList{"p", "r", "pr", "rl"};
        QTest::newRow("plus: both") << "+pop +rock" << QStringList{"pr"};
        QTest::newRow("minus") << "rock -live" << QStringList{"r", "pr"};
        QTest::newRow("case") << "ROCK -Live" << QStringList{"r", "pr"};
        QTest::newRow("all") << "all" << QStringList{"p", "r", "pr", "rl", "j"};
        // Ads, ids and jingles skip the no-repeat rules: a line must name them.
        QTest::newRow("minus only") << "-rock" << QStringList{"p", "j"};
        QTest::newRow("named") << "ads" << QStringList{"spot"};
    }
    void categoryWords()
    {
        QFETCH(QString, condition);
        QFETCH(QStringList, accepted);
        // Each pick takes the oldest acceptable song; picked songs go to the
        // Cue List, so successive picks list every acceptable song once.
        Station s;
        s.song("Ad", "spot", "ads", 500); // "all" never takes it
        s.song("A", "p", "pop", 100);
        s.song("B", "r", "rock", 90);
        s.song("C", "pr", "pop rock", 80);
        s.song("D", "rl", "rock live", 70);
        s.song("E", "j", "jazz", 60);
        s.format("F", {condition});
        QStringList picked;
        for (int i = 0; i < 6; ++i) {
            int index = 0;
            if (s.prog.SelectNextItem(index) != QLatin1String("file"))
                break;
            picked << s.lib.Entries(Field::Song, index);
            s.prog.CueAdd(index, false, QString());
        }
        QCOMPARE(picked, accepted);
    }

    void jingleWordNeedsNoRules()
    {
        Station s;
        s.song("Jingle", "j1", "Jingle", 0.01);
        s.song("Jingle", "j2", "Jingle", 0.02);
        s.song("A", "song", "Jingle all", 1000);
        s.lib.histList().insert(0, {"", s.entryOf("j2"), {}});
        s.format("F", {"Jingle"});
        // The song has the word too, but is only blocked by its rules if not special.
        QCOMPARE(s.pick(), QStringLiteral("song"));
        s.prog.CueAdd(s.entryOf("song"), false, QString());
        QCOMPARE(s.pick(), QStringLiteral("j2")); // played a minute ago, in the history: no matter
    }

    void noRepeatRelaxes()
    {
        Station s;
        s.song("A", "old", "x", 26);
        s.format("F", {"x"});
        QCOMPARE(s.pick(), QStringLiteral("old")); // refused on pass 1, taken on pass 2 (24.3 h)
        s.song("B", "older", "x", 30);
        QCOMPARE(s.pick(), QStringLiteral("older"));
    }

    // Which song a pick takes when the no-repeat rules must be relaxed, and
    // after how many relaxings. Each pass lets the path rule fall to 0.9 and
    // the artist rule to 0.7 of the one before: 27 h, 24.3 h, 21.87 h,
    // 19.683 h and 1 h, 0.7 h, 0.49 h, 0.343 h. Songs are "title|categories|
    // hours since played[|hours since the artist played]"; `others` older
    // songs of category "y" come first in age, so the songs of the line lie
    // past the first few hundred candidates.
    void relaxedPicks_data()
    {
        QTest::addColumn<QString>("condition");
        QTest::addColumn<QStringList>("songs");
        QTest::addColumn<int>("others");
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<int>("relaxed");
        QTest::newRow("no relaxing") << "x" << QStringList{"a|x|30", "b|x|28"} << 0 << "a" << 0;
        QTest::newRow("path rule, once") << "x" << QStringList{"a|x|26"} << 0 << "a" << 1;
        QTest::newRow("path rule, twice") << "x" << QStringList{"a|x|23"} << 0 << "a" << 2;
        QTest::newRow("path rule, three times") << "x" << QStringList{"a|x|20.5"} << 0 << "a" << 3;
        QTest::newRow("fewer relaxings before age")
            << "x" << QStringList{"old|x|500|0.6", "new|x|26"} << 0 << "new" << 1;
        QTest::newRow("age among those let through")
            << "x" << QStringList{"old|x|500|0.8", "new|x|26"} << 0 << "old" << 1;
        QTest::newRow("other categories passed over")
            << "+x -z" << QStringList{"a|x|20.5", "b|y|500", "c|x z|400", "d|w x|23"} << 0 << "d" << 2;
        QTest::newRow("few songs meet the line")
            << "x" << QStringList{"early|x|500|0.6", "late|x|26"} << 300 << "late" << 1;
        QTest::newRow("few songs meet the line, both let through")
            << "x" << QStringList{"early|x|500|0.6", "late|x|23"} << 300 << "early" << 2;
        QTest::newRow("few songs meet the line, three times")
            << "+x" << QStringList{"a|x|20", "b|x|20.5"} << 300 << "b" << 3;
        QTest::newRow("the others meet it") << "y" << QStringList{"a|x|20.5"} << 300 << "f0" << 0;
        QTest::newRow("nothing meets it") << "v" << QStringList{"a|x|20.5"} << 300 << QString() << -1;
    }
    void relaxedPicks()
    {
        QFETCH(QString, condition);
        QFETCH(QStringList, songs);
        QFETCH(int, others);
        QFETCH(QString, chosen);
        QFETCH(int, relaxed);
        Station s;
        for (int i = 0; i < others; ++i)
            s.song(QString("F%1").arg(i), QString("f%1").arg(i), "y", 330 - i);
        for (const QString& row : songs) {
            const QStringList f = row.split('|');
            s.song("Artist " + f[0], f[0], f[1], f[2].toDouble());
            if (f.size() > 3)
                s.lib.EntrySet(Field::ArtistLastTime, s.entryOf(f[0]),
                               DateTimeText(s.clock.now().addSecs(qint64(-f[3].toDouble() * 3600))));
        }
        s.format("F", {condition});
        int seen = -1;
        s.prog.setPickObserver([&](int, int r, bool) { seen = r; });
        QCOMPARE(s.pick(), chosen);
        QCOMPARE(seen, relaxed);
    }

    // The random spread a song gets hangs on the seed alone, not on which
    // songs the line's words turn away: a line that refuses songs by their
    // categories picks as one that refuses the same songs by the Cue List.
    // The songs of the line were played within minutes of each other, so
    // the spread decides among them, after three relaxings.
    void spreadDoesNotHangOnTheWords_data()
    {
        QTest::addColumn<int>("others");
        QTest::newRow("a few songs") << 0;
        QTest::newRow("past the first candidates") << 300;
    }
    void spreadDoesNotHangOnTheWords()
    {
        QFETCH(int, others);
        Station byWords, byCue;
        for (Station* s : {&byWords, &byCue}) {
            for (int i = 0; i < others; ++i)
                s->song(QString("F%1").arg(i), QString("f%1").arg(i), "z", 100 + i);
            // In path order each turned-away song comes before one of the line.
            for (int k = 0; k < 4; ++k) {
                s->song(QString("P%1a").arg(k), QString("o%1").arg(k), "y", 90);
                s->song(QString("P%1b").arg(k), QString("x%1").arg(k), "x y", 20.5 + k * 0.1);
            }
        }
        byWords.format("F", {"+x"});
        byCue.format("F", {"y"});
        for (int k = 0; k < 4; ++k)
            byCue.lib.cueList().insert(0, {"", byCue.entryOf(QString("o%1").arg(k)), {}});
        int relaxedByWords = -1, relaxedByCue = -1;
        byWords.prog.setPickObserver([&](int, int r, bool) { relaxedByWords = r; });
        byCue.prog.setPickObserver([&](int, int r, bool) { relaxedByCue = r; });
        QSet<QString> winners;
        for (quint64 seed = 1; seed <= 16; ++seed) {
            byWords.prog.seed(seed);
            byCue.prog.seed(seed);
            const QString picked = byWords.pick();
            QVERIFY(picked.startsWith('x'));
            QCOMPARE(byCue.pick(), picked);
            QCOMPARE(relaxedByWords, 3);
            QCOMPARE(relaxedByCue, 3);
            winners << picked;
        }
        QVERIFY(winners.size() > 1); // the spread did decide
    }

    void missingFilesAndCuedEntriesNeverChosen()
    {
        Station s;
        s.song("A", "gone", "x", 500, false);
        s.song("B", "cued", "x", 400);
        s.song("C", "fine", "x", 100);
        s.format("F", {"x"});
        s.prog.CueAdd(s.entryOf("cued"), false, QString());
        QCOMPARE(s.pick(), QStringLiteral("fine"));
        s.prog.CueAdd(s.entryOf("fine"), false, QString());
        QCOMPARE(s.pick(), QString()); // only cued or missing songs are left
        QVERIFY(s.warnings().last().startsWith("Giving up, 0 seconds"));
    }

    void titleArtistAndClashWalks()
    {
        Station s;
        s.song("A", "Same", "x", 500);
        s.song("B", "same", "x", 400, true, "brass");
        s.song("C", "Other", "x", 300, true, "loud BRASS");
        s.song("D", "Fresh", "x", 200);
        s.format("F", {"x"});
        s.lib.histList().insert(0, {"", s.entryOf("Same"), {}});
        // "same" shares the title, "Other" the clash word "brass" of a history item.
        s.lib.histList().insert(0, {"", s.entryOf("same"), {}});
        QCOMPARE(s.pick(), QStringLiteral("Fresh"));
    }

    void clockSetBackIsLoggedAndPasses()
    {
        Station s;
        s.song("A", "future", "x", -48);
        s.format("F", {"x"});
        QCOMPARE(s.pick(), QStringLiteral("future"));
        QVERIFY(s.warnings().contains(
            "System clock has been set back with at least 2 days, as detected by SelectNextItem 2."));
    }

    void defaultFormatThenAutoOff()
    {
        Station s;
        s.song("A", "rock", "rock", 100);
        s.format("F", {"jazz"});
        QCOMPARE(s.pick(), QString());
        QVERIFY(s.warnings().contains("Warning: No match found under conditions: jazz"));
        QCOMPARE(s.pick(), QString());
        QCOMPARE(s.prog.CurrentFormat(), QStringLiteral("DefaultFormat"));
        QVERIFY(s.warnings().contains("Changing to default format"));
        QCOMPARE(s.pick(), QStringLiteral("rock"));
        s.prog.CueAdd(s.entryOf("rock"), false, QString());
        QCOMPARE(s.pick(), QString());
        QVERIFY(s.toggles.isEmpty());
        // The song still to play is no reason to end Auto mode (that would
        // take it off the Cue List and leave silence) ...
        QCOMPARE(s.pick(), QString());
        QVERIFY(s.toggles.isEmpty());
        // ... an empty Cue List is.
        s.lib.cueList().clear();
        QCOMPARE(s.pick(), QString());
        QCOMPARE(s.toggles, QStringList{"toggle"});
        QVERIFY(!s.autoMode);
    }

    // A talk line yields no song: a format whose song lines find nothing
    // falls back to DefaultFormat however many talk lines it has.
    void talkLinesDoNotKeepADeadFormat()
    {
        Station s;
        s.song("A", "rock", "rock", 100);
        s.format("F", {"talk news", "jazz"});
        IniWrite(s.prog.formatsFile(), "LastItem", "F", "1", s.log);
        QStringList picks;
        for (int i = 0; i < 4; ++i)
            picks << s.pick();
        QCOMPARE(picks, (QStringList{"talk news", QString(), QString(), "rock"}));
        QCOMPARE(s.prog.CurrentFormat(), QStringLiteral("DefaultFormat"));
    }

    // Once DefaultFormat ran dry Auto mode goes off; it says so, and every
    // line may yield again once Auto mode is switched on.
    void dryDefaultFormatCanComeBack()
    {
        Station s;
        s.song("A", "rock", "rock", 100);
        s.prog.FormatSet("DefaultFormat");
        s.prog.CueAdd(s.entryOf("rock"), false, QString());
        QCOMPARE(s.pick(), QString());
        QCOMPARE(s.pick(), QString());
        QVERIFY(s.toggles.isEmpty()); // the cued song plays first
        s.lib.cueList().clear();
        QCOMPARE(s.pick(), QString());
        QCOMPARE(s.toggles, QStringList{"toggle"});
        QVERIFY(s.prog.ranDry());
        QCOMPARE(s.pick(), QString()); // still exhausted ...
        s.prog.resetExhaustion();       // ... until Auto mode is switched on
        QVERIFY(!s.prog.ranDry());
        QCOMPARE(s.pick(), QStringLiteral("rock"));
    }

    // The talks of a schedule minute are queued once, however often and in
    // whichever mode the minute is offered (a Force=1 minute switching to
    // Auto mode offers it twice).
    void talksQueueOncePerMinute()
    {
        Station s;
        writeFile(s.prog.scheduleFile(), crlf({"[10:30]", "TalkBefore=talk intro", "TalkAfter=talk outro"}));
        const QDateTime t(QDate(2026, 5, 4), QTime(10, 30));
        s.autoMode = false;
        s.prog.ScheduleCheck(t, "");
        s.autoMode = true;
        s.prog.ScheduleCheck(t, "");
        QCOMPARE(s.talks, (QStringList{"talk intro", "talk outro"}));
        s.prog.ScheduleCheck(t.addDays(1), "");
        QCOMPARE(s.talks.size(), 4);
    }

    // In Auto mode an insert queued ahead waits for its minute, then is due;
    // inserts outside the Main List too.
    void insertsQueuedAheadComeDue()
    {
        Station s;
        writeFile(s.file("spot.mp3"), "x");
        writeFile(s.prog.insertFile(), crlf({"[Ads]", "0=" + s.file("spot.mp3")}));
        writeFile(s.prog.scheduleFile(), crlf({"[10:45]", "InsertOne=Ads"}));
        const QDateTime t(QDate(2026, 5, 4), QTime(10, 45));
        s.prog.ScheduleCheck(t, "");
        QCOMPARE(s.lib.cueList().count(), 1);
        QCOMPARE(s.lib.cueList().cueInfo(1, 0), ScheduledKind);
        QVERIFY(s.prog.StaysInCue(s.lib.cueList().cueInfo(1, 0)));
        s.prog.ScheduleCheck(t.addSecs(-60), "hardcue");
        QCOMPARE(s.lib.cueList().cueInfo(1, 0), ScheduledKind);
        // Its minute passed while no schedule entry was looked at: still due.
        s.prog.ScheduleCheck(t.addSecs(120), "hardcue");
        QCOMPARE(s.lib.cueList().cueInfo(1, 0), QStringLiteral("Ad"));
    }

    // What cannot be read without blocking is never chosen nor queued.
    void namedPipesAreNeverChosen()
    {
        Station s;
        s.song("B", "fine", "x", 100);
        s.song("A", "pipe", "x", 500, false);
        QVERIFY(::mkfifo(QFile::encodeName(s.lib.Entries(Field::Path, s.entryOf("pipe"))).constData(), 0644) == 0);
        s.format("F", {"x"});
        QCOMPARE(s.pick(), QStringLiteral("fine"));
        const QString fifo = s.file("spot.mp3");
        QVERIFY(::mkfifo(QFile::encodeName(fifo).constData(), 0644) == 0);
        writeFile(s.prog.insertFile(), crlf({"[Ads]", "0=" + fifo}));
        writeFile(s.prog.scheduleFile(), crlf({"[10:30]", "InsertOne=Ads"}));
        s.prog.ScheduleCheck(QDateTime(QDate(2026, 5, 4), QTime(10, 30)), "");
        QCOMPARE(s.lib.cueList().count(), 0);
        QVERIFY(s.warnings().contains("Insert not found: " + fifo + " in Ads at 10:30"));
    }

    void scheduleDays_data()
    {
        QTest::addColumn<QDate>("day");
        QTest::addColumn<bool>("runs");
        QTest::newRow("Monday") << QDate(2026, 5, 4) << true;
        QTest::newRow("Friday") << QDate(2026, 5, 8) << true;
        QTest::newRow("Saturday") << QDate(2026, 5, 9) << false;
        QTest::newRow("Sunday") << QDate(2026, 5, 10) << false;
        QTest::newRow("first day") << QDate(2026, 5, 1) << true;
        QTest::newRow("last day") << QDate(2026, 5, 29) << true;
        QTest::newRow("before From") << QDate(2026, 4, 30) << false;
        QTest::newRow("after Until") << QDate(2026, 6, 1) << false;
    }
    void scheduleDays()
    {
        QFETCH(QDate, day);
        QFETCH(bool, runs);
        Station s;
        s.format("Other", {"all"});
        writeFile(s.prog.scheduleFile(), crlf({"[07:30]", "Days=67", "From=2026-05-01", "Until=2026-05-29", "Format=Morning"}));
        s.prog.ScheduleCheck(QDateTime(day, QTime(7, 30)), "format");
        QCOMPARE(s.prog.CurrentFormat(), runs ? QStringLiteral("Morning") : QStringLiteral("Other"));
    }

    void insertsQueueOncePerMinute()
    {
        Station s;
        s.song("Ad", "spot", "", 10);
        const QString spot = s.lib.Entries(Field::Path, 1);
        writeFile(s.prog.insertFile(), crlf({"[Ads]", "0=" + spot}));
        writeFile(s.prog.scheduleFile(), crlf({"[10:30]", "InsertOne=Ads"}));
        const QDateTime t(QDate(2026, 5, 4), QTime(10, 30));
        s.prog.ScheduleCheck(t, "");
        s.prog.ScheduleCheck(t, "");
        QCOMPARE(s.lib.cueList().count(), 1);
        QCOMPARE(s.lib.cueList().text(0), QStringLiteral("Ad - spot - 03:00"));
        QCOMPARE(logTexts(s.log.fileFor("Ad")), QStringList{spot + " in Ads scheduled for 10:30"});
        CueRemove(s.lib, s.paths, s.log, 1, true, QString());
        QCOMPARE(s.lib.cueList().count(), 0);
        s.prog.ScheduleCheck(t, "");
        QCOMPARE(s.lib.cueList().count(), 1);
        // A spot whose file is gone is not queued, and the warning log says so.
        QFile::remove(spot);
        s.prog.ScheduleCheck(t.addDays(1), "");
        QCOMPARE(s.lib.cueList().count(), 1);
        QCOMPARE(logTexts(s.log.fileFor("warning")).filter("Insert not found: "),
                 QStringList{"Insert not found: " + spot + " in Ads at 10:30"});
    }

    void insertOneRotation()
    {
        Station s;
        QStringList lines{"[G]"};
        for (int i = 0; i < 3; ++i) {
            writeFile(s.file(QString("i%1.mp3").arg(i)), "x");
            lines << QString("%1=%2").arg(i).arg(s.file(QString("i%1.mp3").arg(i)));
        }
        writeFile(s.prog.insertFile(), crlf(lines));
        writeFile(s.prog.scheduleFile(), crlf({"[10:00]", "InsertOne=G"}));
        IniWrite(s.prog.insertFile(), "LastItem", "G", "2", s.log);
        QStringList order;
        for (int day = 0; day < 4; ++day) {
            s.prog.ScheduleCheck(QDateTime(QDate(2026, 5, 4 + day), QTime(10, 0)), "");
            order << QFileInfo(s.lib.cueList().text(0)).fileName();
        }
        QCOMPARE(order, (QStringList{"i0.mp3", "i1.mp3", "i2.mp3", "i0.mp3"}));

        IniWrite(s.prog.scheduleFile(), "10:00", "InsertOneRandom", "1", s.log);
        QString previous = order.last();
        for (int day = 10; day < 40; ++day) {
            s.prog.ScheduleCheck(QDateTime(QDate(2026, 5, 1).addDays(day), QTime(10, 0)), "");
            const QString now = QFileInfo(s.lib.cueList().text(0)).fileName();
            QVERIFY(now != previous);
            previous = now;
        }
    }

    void insertAllPlaysInOrderBetweenTalks()
    {
        Station s;
        QStringList lines{"[G]"};
        for (int i = 0; i < 3; ++i) {
            writeFile(s.file(QString("i%1.mp3").arg(i)), "x");
            lines << QString("%1=%2").arg(i).arg(s.file(QString("i%1.mp3").arg(i)));
        }
        lines << "3=talk news" << "4=" + s.file("missing.mp3");
        writeFile(s.prog.insertFile(), crlf(lines));
        writeFile(s.prog.scheduleFile(), crlf({"[10:00]", "TalkBefore=talk intro", "InsertAll=G", "TalkAfter=talk outro"}));
        s.lib.cueList().insert(0, {"already cued", 0, {}});
        s.prog.ScheduleCheck(QDateTime(QDate(2026, 5, 4), QTime(10, 0)), "");
        // The bottom line plays first.
        QStringList playOrder;
        for (int r = s.lib.cueList().count() - 1; r >= 0; --r)
            playOrder << QFileInfo(s.lib.cueList().text(r)).fileName();
        QCOMPARE(playOrder, (QStringList{"already cued", "talk intro", "i0.mp3", "i1.mp3", "i2.mp3", "talk news", "talk outro"}));
    }

    void manualModeInsertsAreAds()
    {
        Station s;
        writeFile(s.file("spot.mp3"), "x");
        writeFile(s.prog.insertFile(), crlf({"[Ads]", "0=" + s.file("spot.mp3")}));
        writeFile(s.prog.scheduleFile(), crlf({"[10:30]", "InsertOne=Ads"}));
        const QDateTime t(QDate(2026, 5, 4), QTime(10, 30));
        s.autoMode = false;
        s.prog.ScheduleCheck(t, "");
        s.prog.HardCuePendingSet();
        QVERIFY(s.prog.AdsPending());
        QCOMPARE(s.lib.cueList().cueInfo(1, 0), QStringLiteral("Ad"));

        // In Auto mode an insert offered ahead of its minute becomes a hard
        // cue when its minute comes; offered within its minute, at once.
        Station a;
        a.clock.setNow(t.addSecs(-300));
        a.song("Ad", "spot", "", 10);
        writeFile(a.prog.insertFile(), crlf({"[Ads]", "0=" + a.lib.Entries(Field::Path, 1)}));
        writeFile(a.prog.scheduleFile(), crlf({"[10:30]", "InsertOne=Ads"}));
        a.prog.ScheduleCheck(t, "");
        a.prog.HardCuePendingSet();
        QVERIFY(!a.prog.AdsPending());
        a.prog.ScheduleCheck(t, "hardcue");
        a.prog.HardCuePendingSet();
        QVERIFY(a.prog.AdsPending());
        a.lib.cueList().clear();
        a.clock.setNow(t.addSecs(86400 + 20));
        a.prog.ScheduleCheck(t.addDays(1), "");
        QCOMPARE(a.lib.cueList().cueInfo(1, 0), QStringLiteral("Ad"));
    }

    void formatFinder_data()
    {
        QTest::addColumn<QTime>("start");
        QTest::addColumn<QString>("format");
        QTest::newRow("10:30 after X at 08:00") << QTime(10, 30) << "X";
        QTest::newRow("12:30 after Y at 12:00") << QTime(12, 30) << "Y";
        QTest::newRow("07:00: yesterday's Y") << QTime(7, 0) << "Y";
    }
    void formatFinder()
    {
        QFETCH(QTime, start);
        QFETCH(QString, format);
        Station s;
        s.clock.setNow(QDateTime(QDate(2026, 5, 4), start));
        writeFile(s.prog.scheduleFile(), crlf({"[08:00]", "Format=X", "[12:00]", "Format=Y", "[09:00]", "InsertOne=G"}));
        s.prog.FormatFinder();
        QCOMPARE(s.prog.CurrentFormat(), format);
        QCOMPARE(IniRead(s.prog.formatsFile(), format, "0"), QStringLiteral("all"));
    }

    void formatFinderFallsBackToDefault()
    {
        Station s;
        writeFile(s.prog.scheduleFile(), crlf({"[08:00]", "Format=X", "Until=2020-01-01"}));
        s.prog.FormatFinder();
        QCOMPARE(s.prog.CurrentFormat(), QStringLiteral("DefaultFormat"));
        QCOMPARE(IniRead(s.prog.scheduleFile(), "00:00", "Format"), QStringLiteral("DefaultFormat"));
        QCOMPARE(IniRead(s.prog.formatsFile(), "DefaultFormat", "0"), QStringLiteral("all"));

        // A midnight entry the operator made stays, even when it does not
        // run today.
        Station night;
        writeFile(night.prog.scheduleFile(), crlf({"[00:00]", "Format=Night", "Until=2020-01-01"}));
        night.prog.FormatFinder();
        QCOMPARE(night.prog.CurrentFormat(), QStringLiteral("DefaultFormat"));
        QCOMPARE(IniRead(night.prog.scheduleFile(), "00:00", "Format"), QStringLiteral("Night"));

        Station none;
        none.prog.FormatFinder(); // no schedule file at all: one is made
        QCOMPARE(none.prog.CurrentFormat(), QStringLiteral("DefaultFormat"));
        QCOMPARE(IniRead(none.prog.scheduleFile(), "00:00", "format"), QStringLiteral("DefaultFormat"));
    }

    void formatColours()
    {
        QCOMPARE(Programming::FormatColor("Rock"), (FormatRgb{240, 255, 0})); // sum 399: 15 mod 32
        QCOMPARE(Programming::FormatColor("Pop"), (FormatRgb{240, 255, 0}));  // sum 303: 15 mod 32
        QCOMPARE(Programming::FormatColor("@"), (FormatRgb{0, 255, 0}));      // sum 64: 0 mod 32
        QCOMPARE(Programming::FormatColor("_"), (FormatRgb{255, 16, 0}));     // sum 95: 31 mod 32
    }

    void rewindChooserAndLists()
    {
        Station s;
        s.song("A", "a", "x", 100);
        s.song("B", "b", "x", 90);
        s.format("F", {"x", "x", "x"});
        s.lib.cueList().insert(0, {"x", 1, {"", "", "2"}});
        s.prog.FormatRewind();
        QCOMPARE(IniRead(s.prog.formatsFile(), "LastItem", "F"), QStringLiteral("1"));

        QCOMPARE(s.prog.FormatChoices(), (QStringList{"F", "LastItem"}.mid(0, 1)));
        s.lib.cueList().insert(0, {"spot", 2, {"Ad", "", ""}});
        s.prog.cboFrmtChg_Click("f"); // the current format again: nothing
        QCOMPARE(s.lib.cueList().count(), 2);
        s.prog.cboFrmtChg_Click("G");
        QCOMPARE(s.prog.CurrentFormat(), QStringLiteral("G"));
        QCOMPARE(s.lib.cueList().count(), 1);
        QCOMPARE(s.lib.cueList().cueInfo(1, 0), QStringLiteral("Ad"));

        s.constants.HistSongs = 2;
        s.song("Jingle", "jj", "", 1);
        HistoryAdd(s.lib, s.constants, s.entryOf("jj"), QString());
        QCOMPARE(s.lib.histList().count(), 0);
        HistoryAdd(s.lib, s.constants, s.entryOf("a"), QString());
        HistoryAdd(s.lib, s.constants, 0, "From disk");
        HistoryAdd(s.lib, s.constants, s.entryOf("b"), QString());
        QCOMPARE(s.lib.histList().count(), 2);
        QCOMPARE(s.lib.histList().number(0), s.entryOf("b"));
        QCOMPARE(s.lib.histList().text(1), QStringLiteral("From disk"));
    }
};

QTEST_GUILESS_MAIN(TestProgramming)
#include "tst_programming.moc"
