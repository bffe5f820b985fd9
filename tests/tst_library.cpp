/*
 * Exercises the song library's handling of its four list files (song list, artists, history and
 * cue list), together with the list-recovery and measured-field helpers, each test in a fresh
 * temporary station folder. The Fixture wires a virtual clock, station paths, a log and a
 * SongLibrary over one temporary directory, so backup names and logged warnings can be checked
 * against a known time. Tests write raw bytes or CRLF lines, call SonglistLoad, CueListLoad or
 * SonglistSave, then compare the library's rows with the exact bytes on disk. Those bytes include
 * the .bak copy, the backups folder and the warning log; damage cases also check which copy was
 * loaded and what was set aside.
 */
#include "core/clock.h"
#include "core/fileerror.h"
#include "core/log.h"
#include "core/paths.h"
#include "library/listrecovery.h"
#include "library/measuredfields.h"
#include "library/songlibrary.h"
#include "shell/language.h"
#include "testutil.h"

#include <QDirIterator>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>


using namespace testutil;

namespace {

// A station folder with a library over it.
struct Fixture
{
    // Declared first because members are built in declaration order and the paths, log and library
    // below all take this folder's path.
    QTemporaryDir dir;
    // A fixed start time, so set-aside and daily-copy names are predictable; here it yields the
    // "2026-04-10-141516" suffix checked in damagedListLoadsItsBackup.
    VirtualClock clock{QDateTime(QDate(2026, 4, 10), QTime(14, 15, 16))};
    StationPaths paths{dir.path()};
    Log log{clock, dir.path()};
    SongLibrary lib{paths, log, clock};

    // Every name is relative to the station folder, so "backups/x" reaches the backups subfolder.
    QString file(const QString& name) const { return dir.filePath(name); }
    // Lines are joined with CR LF by crlf, the form the library writes, so a read-back can be
    // compared byte for byte.
    void write(const QString& name, const QStringList& lines) { writeFile(file(name), crlf(lines)); }
    QByteArray read(const QString& name) const { return readFile(file(name)); }
    // The warning log's texts in order; tests look at last() for the newest warning.
    QStringList warnings() const { return logTexts(log.fileFor(QStringLiteral("warning"))); }
    // Every file under the station folder, relative, the log left out.
    QStringList files() const
    {
        QStringList all;
        // Hidden and system entries are included, so a leftover temporary or special file from a
        // save would show up in refusedSaveKeepsTheBackup.
        QDirIterator it(dir.path(), QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString f = QDir(dir.path()).relativeFilePath(it.next());
            // The log folder grows with every warning, so it is left out to keep before/after
            // comparisons about list files only.
            if (!f.startsWith(QLatin1String("log/")))
                all << f;
        }
        // Sorted so that two listings taken at different times compare equal when they hold the
        // same files.
        all.sort();
        return all;
    }
    // The files set aside as damaged.
    QStringList setAside() const
    {
        // Folders are listed too, because a list that is a folder (histlist.mrw in
        // damagedOtherListsLoadTheirBackups) is set aside as a folder.
        return QDir(file(QStringLiteral("backups")))
            .entryList({QStringLiteral("*-damaged-*")}, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::System);
    }
};

// A list of `n` songs as the station writes it.
QStringList ManySongs(int n)
{
    // Each line is a distinct artist, song and path; the path number is zero-padded to five digits
    // (7 gives "00007"), so text order matches number order.
    QStringList lines;
    for (int i = 0; i < n; ++i)
        lines << QStringLiteral("arArtist %1\tsoSong %1\tpa/music/%2.mp3").arg(i).arg(i, 5, 10, QLatin1Char('0'));
    return lines;
}

// Encodes text as UTF-16 little-endian, low byte first for each code unit; with mark set it starts
// with the FF FE byte-order mark. Used to build lists the recovery code must spot as UTF-16.
QByteArray Utf16(const QByteArray& utf8, bool mark)
{
    QByteArray out = mark ? QByteArray("\xFF\xFE") : QByteArray();
    for (QChar c : QString::fromUtf8(utf8)) {
        out += char(c.unicode() & 0xFF);
        out += char(c.unicode() >> 8);
    }
    return out;
}

// In library order: "Ä" folds to "ä", which sorts after every ASCII letter.
const QStringList Songs{
    "arAbba\tsoWaterloo\tdu0165\tcapop 70s\tlt2026-04-01 10:00:00\tpa/music/abba/waterloo.mp3",
    "arBeatles\tsoHelp\tpa/music/beatles/help.mp3\tvi1",
    "arÄmma\tsoÖl\tdu0200\tpa/music/ämma/öl.mp3",
};
// Artist records: ph fills the Alpha field, cy Country and at the last-time field that
// LastTimeRead reports; Beatles carries a last time, Ämma only an Alpha value.
const QStringList Artists{"arAbba\tphAbba\talEnglish\tcySweden",
                          "arBeatles\tphBeatles, The\tat2026-04-09 08:00:00", "arÄmma\tphAmma"};

// Library rows are 1-based and run to count(); row 0 holds the header names, as
// headerRowIsTranslated shows.
QStringList Paths(const SongLibrary& lib)
{
    QStringList paths;
    for (int i = 1; i <= lib.count(); ++i)
        paths << lib.Entries(Field::Path, i);
    return paths;
}

} // namespace

// Each private slot is one test; slots ending in _data supply rows for the slot of the same name
// without the suffix.
class TestLibrary : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void codesAndDurations()
    {
        // Codes match in either case ("PA"), and a single letter such as "a" or "S" also resolves
        // to a field.
        QCOMPARE(FieldFromCode(u"ar"), 1);
        QCOMPARE(FieldFromCode(u"PA"), 24);
        QCOMPARE(FieldFromCode(u"sh"), 28);
        QCOMPARE(FieldFromCode(u"a"), 1);
        QCOMPARE(FieldFromCode(u"S"), 2);
        // Unknown, mixed letter-digit and empty codes all give -1.
        QCOMPARE(FieldFromCode(u"zz"), -1);
        QCOMPARE(FieldFromCode(u"a1"), -1);
        QCOMPARE(FieldFromCode(u""), -1);
        QCOMPARE(ArtistFieldFromCode(u"at"), 6);
        // Artist codes are a separate set: "so" is a song field, so it is not found here.
        QCOMPARE(ArtistFieldFromCode(u"so"), -1);
        QCOMPARE(FormatDuration(59), QStringLiteral("00:59"));
        // Seconds become minutes and seconds: 125 is 2 min 5 s, giving "02:05".
        QCOMPARE(FormatDuration(125), QStringLiteral("02:05"));
        // Minutes do not roll into hours: 3600 s is "60:00", and 6000 s widens to three digits,
        // "100:00".
        QCOMPARE(FormatDuration(3600), QStringLiteral("60:00"));
        QCOMPARE(FormatDuration(6000), QStringLiteral("100:00"));
    }

    // The measured fields load, are written after the classic ones in a
    // fixed order, and come back the same; a list without them is untouched
    // (roundTripOfTheFourFiles).
    void measuredFieldsRoundTrip()
    {
        Fixture f;
        f.write("songlist.mrw", {
            "arAbba\tsoWaterloo\tpa/music/a.mp3\tSG181.5\tlu-9.25\tci0.40\ttp-0.31\tlr7.00",
            "arBeatles\tsoHelp\tdu0139\tpa/music/b.mp3",
            "arCure\tsoBoys\tpa/music/c.mp3\tlunot a number",
        });
        // The Abba line spells its segue code "SG" and puts it first; the Cure line has an
        // unreadable loudness value.
        f.lib.SonglistLoad();
        QCOMPARE(f.lib.count(), 3);
        const EntryTable& t = f.lib.entries();
        // Rows are 1-based; each figure reads back as a double from its stored text.
        QCOMPARE(MeasuredFigure(t, Field::Loudness, 1), std::optional<double>(-9.25));
        QCOMPARE(MeasuredFigure(t, Field::LoudnessRange, 1), std::optional<double>(7));
        QCOMPARE(MeasuredFigure(t, Field::TruePeak, 1), std::optional<double>(-0.31));
        QCOMPARE(MeasuredFigure(t, Field::CueIn, 1), std::optional<double>(0.4));
        QCOMPARE(MeasuredFigure(t, Field::Segue, 1), std::optional<double>(181.5));
        // Beatles has no measured fields and Cure's loudness text does not parse, so both give
        // nullopt, as does a field that is not a measured one.
        QCOMPARE(MeasuredFigure(t, Field::Loudness, 2), std::nullopt);
        QCOMPARE(MeasuredFigure(t, Field::Loudness, 3), std::nullopt);
        QCOMPARE(MeasuredFigure(t, Field::Path, 1), std::nullopt);

        AudioAnalysis a;
        a.loudness = -17.004;
        a.range = 12.5;
        a.truePeak = -1.236;
        a.cueIn = 0;
        a.segue = 200.125;
        // Stores row 2's figures; the saved text below shows two decimals, e.g. -17.004 as
        // "-17.00", -1.236 as "-1.24" and 200.125 as "200.13".
        StoreAnalysis(f.lib.entries(), 2, a);
        AudioAnalysis failed;
        failed.error = QStringLiteral("silent");
        // An analysis with an error set adds nothing, so the Cure row gains no figures.
        StoreAnalysis(f.lib.entries(), 3, failed);
        f.lib.SonglistSave();
        // Loaded figures keep their text ("sg181.5", "ci0.40") but move to the fixed order lu, lr,
        // tp, ci, sg with a lowercase code; Cure's unreadable loudness is gone.
        const QStringList saved{
            "arAbba\tsoWaterloo\tpa/music/a.mp3\tlu-9.25\tlr7.00\ttp-0.31\tci0.40\tsg181.5",
            "arBeatles\tsoHelp\tdu0139\tpa/music/b.mp3\tlu-17.00\tlr12.50\ttp-1.24\tci0.00\tsg200.13",
            "arCure\tsoBoys\tpa/music/c.mp3",
        };
        QCOMPARE(f.read("songlist.mrw"), crlf(saved));
        // A second fixture loads the saved form and must write it back unchanged, showing the
        // output is a fixed point of load and save.
        Fixture again;
        again.write("songlist.mrw", saved);
        again.lib.SonglistLoad();
        QCOMPARE(again.read("songlist.mrw"), crlf(saved));
        QCOMPARE(MeasuredFigure(again.lib.entries(), Field::Segue, 2), std::optional<double>(200.13));
    }

    void listRowsOutsideReadEmpty()
    {
        // ItemList rows are 0-based; the one item here sits at row 0.
        ItemList list;
        list.append({"a", 3, {"Ad", "", "1"}});
        // Reads outside the list give 0 or an empty string rather than failing.
        QCOMPARE(list.number(1), 0);
        QCOMPARE(list.text(-1), QString());
        QCOMPARE(list.cueInfo(1, 5), QString());
        // Removing or setting text at a row that does not exist is ignored, so the count stays 1.
        list.removeAt(7);
        list.setText(9, "x");
        QCOMPARE(list.count(), 1);
    }

    void roundTripOfTheFourFiles()
    {
        Fixture f;
        f.write("songlist.mrw", Songs);
        f.write("artists.mrw", Artists);
        f.write("histlist.mrw", {"/music/beatles/help.mp3", "Some file gone.mp3"});
        f.write("cuelist.mrw", {"/music/abba/waterloo.mp3\tAd\t\t3", "talk {time}\t\ttalk text\t"});
        f.lib.SonglistLoad();
        QCOMPARE(f.lib.count(), 3);
        QCOMPARE(f.lib.artistCount(), 3);
        QCOMPARE(f.lib.histList().count(), 2);
        // A history line that matches a song is shown as artist, song and duration; Help has no
        // duration, so the text ends in " - ".
        QCOMPARE(f.lib.histList().text(0), QStringLiteral("Beatles - Help - "));
        // The number is the song's library row (Beatles' line is row 2); a line that matches no
        // song keeps its raw text and number 0.
        QCOMPARE(f.lib.histList().number(0), 2);
        QCOMPARE(f.lib.histList().text(1), QStringLiteral("Some file gone.mp3"));
        QCOMPARE(f.lib.histList().number(1), 0);
        // The load ended with a save: same content, previous file kept.
        QCOMPARE(f.read("songlist.mrw"), crlf(Songs));
        // The load rewrote songlist.mrw and kept the file it replaced as songlist.bak, so both
        // hold the same lines.
        QCOMPARE(f.read("songlist.bak"), crlf(Songs));
        QCOMPARE(f.read("artists.mrw"), crlf(Artists));
        QCOMPARE(f.read("histlist.mrw"), crlf({"/music/beatles/help.mp3", "Some file gone.mp3"}));

        f.lib.CueListLoad();
        ItemList& cue = f.lib.cueList();
        QCOMPARE(cue.count(), 2);
        // Waterloo's du0165 is 165 seconds, shown as "02:45"; number(0) is its library row, 1.
        QCOMPARE(cue.text(0), QStringLiteral("Abba - Waterloo - 02:45"));
        QCOMPARE(cue.number(0), 1);
        // cueInfo(k, row) gives the k-th tab field after the first: for "…\tAd\t\t3" field 1 is
        // "Ad" and field 3 is "3".
        QCOMPARE(cue.cueInfo(1, 0), QStringLiteral("Ad"));
        QCOMPARE(cue.cueInfo(3, 0), QStringLiteral("3"));
        // A line that names no song keeps its first field as text, here "talk {time}".
        QCOMPARE(cue.text(1), QStringLiteral("talk {time}"));
        QCOMPARE(cue.cueInfo(2, 1), QStringLiteral("talk text"));

        // The cue file is written only while a restart is pending.
        QFile::remove(f.file("cuelist.mrw"));
        // Without a pending restart, a save leaves the removed cue file absent.
        f.lib.SonglistSave();
        QVERIFY(!QFile::exists(f.file("cuelist.mrw")));
        f.lib.setRestartPending(true);
        f.lib.SonglistSave();
        QCOMPARE(f.read("cuelist.mrw"),
                 crlf({"/music/abba/waterloo.mp3\tAd\t\t3", "talk {time}\t\ttalk text\t"}));
    }

    void backupOnlyIsRenamedAndRead()
    {
        Fixture f;
        // Only the backup exists; the load reads it and leaves a songlist.mrw with the same lines.
        f.write("songlist.bak", Songs);
        f.lib.SonglistLoad();
        QCOMPARE(f.lib.count(), 3);
        QCOMPARE(f.read("songlist.mrw"), crlf(Songs));
    }

    void savesKeepThePreviousStateAsBackup()
    {
        Fixture f;
        // Saving an empty library with no file on disk creates the list but no backup, since
        // nothing was replaced.
        f.lib.SonglistSave();
        QVERIFY(QFile::exists(f.file("songlist.mrw")));
        QVERIFY(!QFile::exists(f.file("songlist.bak")));
        f.write("songlist.mrw", Songs);
        f.lib.SonglistLoad();
        f.lib.EntrySet(Field::Song, 1, QStringLiteral("Mamma Mia"));
        f.lib.SonglistSave();
        // The backup holds the list as it stood before this save, while the new file carries the
        // edited song name.
        QCOMPARE(f.read("songlist.bak"), crlf(Songs));
        QVERIFY(f.read("songlist.mrw").contains("soMamma Mia"));
    }

    void outOfOrderAndOddLines()
    {
        Fixture f;
        // Out-of-order lines, an unknown field ("xxunknown"), a stray "zz", a line with no code
        // and paths that differ only in case.
        f.write("songlist.mrw", {"arC\tpa/c.mp3", "arB\tpa/B.mp3\txxunknown\tzz", "junk without codes",
                                 "arA\tpa/a.mp3", "arb2\tpa/b.MP3", "pa/b.mp3\tso2"});
        f.lib.SonglistLoad();
        // Rows sort by path without regard to case, so "/a.mp3" comes before "/B.mp3"; the line
        // with no code has an empty path and sorts first.
        QCOMPARE(Paths(f.lib), (QStringList{"", "/a.mp3", "/B.mp3", "/b.MP3", "/b.mp3", "/c.mp3"}));
        // Row 3 is "/B.mp3", so its artist is "B".
        QCOMPARE(f.lib.Entries(Field::Artist, 3), QStringLiteral("B"));
        // The line without a known field took a row; it leaves the file on save.
        QCOMPARE(f.read("songlist.mrw"),
                 crlf({"arA\tpa/a.mp3", "arB\tpa/B.mp3", "arb2\tpa/b.MP3", "so2\tpa/b.mp3",
                       "arC\tpa/c.mp3"}));
    }

    void badInputLoadsWhatItCan_data()
    {
        // Raw bytes written to the song, artist and history files alike; songs is the expected row
        // count, with -1 meaning it is not checked.
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("songs");
        // Lone CR ends lines as well as CR LF does, and a last line without an end still counts.
        QTest::newRow("CR only") << QByteArray("arA\tpa/a\rarB\tpa/b\r") << 2;
        QTest::newRow("no final line end") << QByteArray("arA\tpa/a\r\narB\tpa/b") << 2;
        QTest::newRow("empty file") << QByteArray() << 0;
        QByteArray garbage;
        // Fixed pseudo-random bytes, so the same garbage appears on every run; only the backup and
        // sort order are checked for it.
        for (int i = 0; i < 5000; ++i)
            garbage.append(char((i * 7919 + 13) % 256));
        QTest::newRow("binary garbage") << garbage << -1;
        QTest::newRow("very long line")
            << QByteArray("arA\tso" + QByteArray(3'000'000, 'x') + "\tpa/a\r\narB\tpa/b\r\n") << 2;
        QTest::newRow("8-bit text") << QByteArray("ar\xC4mma\tpa/\xE4.mp3\r\n") << 1;
        // Two line ends make two rows even when the first line holds only tabs.
        QTest::newRow("only tabs") << QByteArray("\t\t\t\r\n\r\n") << 2;
    }
    void badInputLoadsWhatItCan()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, songs);
        Fixture f;
        writeFile(f.file("songlist.mrw"), bytes);
        writeFile(f.file("artists.mrw"), bytes);
        writeFile(f.file("histlist.mrw"), bytes);
        f.lib.SonglistLoad();
        // Skipped for the garbage row, whose count is not fixed.
        if (songs >= 0)
            QCOMPARE(f.lib.count(), songs);
        // Nothing that was on disk is lost: the previous file is the backup.
        QCOMPARE(f.read("songlist.bak"), bytes);
        // Whatever the input, the loaded rows are in path order.
        QVERIFY(f.lib.entries().isSortedBy(Field::Path));
        f.lib.SonglistLoad(); // what was saved loads again
    }

    // One 8-bit line does not change how the UTF-8 lines read, and saving
    // writes the UTF-8 lines back byte for byte.
    void oneEightBitLineLeavesTheOthersAlone()
    {
        Fixture f;
        // Two lines of valid UTF-8 around an 8-bit middle line whose 0xFC byte is not valid UTF-8.
        const QByteArray utf8 = "arBj\xC3\xB6rk\tsoJ\xC3\xB3ga\tpa/music/Bj\xC3\xB6rk - J\xC3\xB3ga.wav\r\n";
        const QByteArray other = "arS\xC3\xA9" "amus\tpa/music/S\xC3\xA9" "amus.wav\r\n";
        writeFile(f.file("songlist.mrw"), utf8 + "arM\xFCller\tpa/music/m.wav\r\n" + other);
        f.lib.SonglistLoad();
        QCOMPARE(f.lib.count(), 3);
        // The UTF-8 lines decode as UTF-8 and the middle one is read as 8-bit text; rows sort by
        // path: Björk, m.wav, Séamus.
        QCOMPARE(f.lib.Entries(Field::Artist, 1), QStringLiteral("Björk"));
        QCOMPARE(f.lib.Entries(Field::Path, 1), QStringLiteral("/music/Björk - Jóga.wav"));
        QCOMPARE(f.lib.Entries(Field::Artist, 2), QStringLiteral("Müller"));
        QCOMPARE(f.lib.Entries(Field::Artist, 3), QStringLiteral("Séamus"));
        // Only the 8-bit line changes on save, its byte now written as UTF-8; the other lines come
        // back byte for byte.
        QCOMPARE(f.read("songlist.mrw"), utf8 + "arM\xC3\xBCller\tpa/music/m.wav\r\n" + other);
    }

    void eightBitTextIsRead()
    {
        Fixture f;
        writeFile(f.file("songlist.mrw"), "ar\xC4mma\tpa/\xE4.mp3\r\n");
        f.lib.SonglistLoad();
        QCOMPARE(f.lib.Entries(Field::Artist, 1), QStringLiteral("Ämma"));
        // A list of 8-bit text only is saved back as UTF-8.
        QCOMPARE(f.read("songlist.mrw"), QByteArray("ar\xC3\x84mma\tpa/\xC3\xA4.mp3\r\n"));
    }

    void caseInsensitiveEverywhere()
    {
        Fixture f;
        f.write("songlist.mrw", Songs);
        f.write("artists.mrw", Artists);
        f.lib.SonglistLoad();
        // Upper-case paths, including the non-ASCII letters, find the stored lower-case ones.
        QVERIFY(f.lib.InMainList(QStringLiteral("/MUSIC/ÄMMA/ÖL.MP3")));
        QVERIFY(f.lib.InMainList(QStringLiteral("/music/beatles/HELP.mp3")));
        // Case folding does not loosen the match: a different extension is not found.
        QVERIFY(!f.lib.InMainList(QStringLiteral("/music/beatles/help.ogg")));
        // The lower-case name finds Ämma's record, which sits third because the folded "ä" sorts
        // after ASCII letters.
        QCOMPARE(f.lib.ArtistRow(QStringLiteral("ämma")), 3);
        QCOMPARE(f.lib.artistCount(), 3);

        // EntrySearch looks in rows 1..count; a miss gives the row where the key would go:
        // "/music/b" falls after Abba's path and before Beatles', hence 2.
        const SearchResult r = f.lib.EntrySearch(u"/music/b", Field::Path, f.lib.count());
        QVERIFY(!r.found);
        QCOMPARE(r.index, 2);
        // With no rows searched the place is 0; a key after every path gives count + 1, here 4.
        QCOMPARE(f.lib.EntrySearch(u"x", Field::Path, 0).index, 0);
        QCOMPARE(f.lib.EntrySearch(u"/zzz", Field::Path, f.lib.count()).index, 4);
    }

    void artistRecords()
    {
        Fixture f;
        // Two rows spell the same artist in different case; Abba's duration "abc" is not a number.
        f.write("songlist.mrw", {"arBeatles\tsoHelp\tpa/1", "arbeatles\tsoYesterday\tpa/2",
                                 "arCream\tpa/3", "arAbba\tduabc\tpa/4"});
        f.write("artists.mrw", {"arBeatles\tphBeatles, The"});
        f.lib.SonglistLoad();
        // Artist fields read through EntryGet come from the shared artist record, so row 2
        // ("beatles") sees Beatles' Alpha value.
        QCOMPARE(f.lib.EntryGet(Field::Alpha, 2), QStringLiteral("Beatles, The"));
        // Setting the field on row 1 writes the shared record, so row 2 reads the new value.
        f.lib.EntrySet(Field::Alpha, 1, QStringLiteral("Fab Four"));
        QCOMPARE(f.lib.EntryGet(Field::Alpha, 2), QStringLiteral("Fab Four"));
        QCOMPARE(f.lib.Entries(Field::Alpha, 1), QString()); // the entry's own cell is untouched

        // Records are made at their sorted place when first asked for.
        f.lib.EntrySet(Field::Country, 3, QStringLiteral("UK"));
        f.lib.EntrySet(Field::Country, 4, QStringLiteral("Sweden"));
        QCOMPARE(f.lib.artistCount(), 3);
        QCOMPARE(f.lib.Artists(1, 1), QStringLiteral("Abba"));
        QCOMPARE(f.lib.Artists(1, 2), QStringLiteral("Beatles"));
        QCOMPARE(f.lib.Artists(1, 3), QStringLiteral("Cream"));
        QCOMPARE(f.lib.EntryGet(Field::Country, 3), QStringLiteral("UK"));
        QCOMPARE(f.lib.EntryGet(Field::Alpha, 1), QStringLiteral("Fab Four"));

        // The unreadable duration reads as "0".
        QCOMPARE(f.lib.EntryGet(Field::Duration, 4), QStringLiteral("0"));
        // An artist record without a last time reads as this fixed default.
        QCOMPARE(f.lib.LastTimeRead(4), QStringLiteral("1927-05-18 00:00:00"));
        // Sets Abba's last time to the clock's current time.
        f.lib.ArtistLastTimeSet(4);
        QCOMPARE(f.lib.LastTimeRead(4), QStringLiteral("2026-04-10 14:15:16"));

        f.lib.SonglistSave();
        // Abba gained cy and at, Beatles kept only ph, Cream only cy; records are in name order
        // and fields follow their fixed order, cy before at.
        QCOMPARE(f.read("artists.mrw"),
                 crlf({"arAbba\tcySweden\tat2026-04-10 14:15:16", "arBeatles\tphFab Four",
                       "arCream\tcyUK"}));
    }

    void headerRowIsTranslated()
    {
        Fixture f;
        // A language file that translates Song and Path only.
        writeFile(f.file("Dutch.mwl"), crlf({"[Strings]", "Song=Titel", "Path=Pad"}));
        Language lang(f.dir.path());
        lang.choose(QStringLiteral("Dutch"), f.file("merrowin.mrw"), f.log);
        f.lib.setHeaderNames(lang);
        // Row 0 holds the header names; Song takes the translation and Artist, having none, stays
        // as it was.
        QCOMPARE(f.lib.EntryGet(Field::Song, 0), QStringLiteral("Titel"));
        QCOMPARE(f.lib.EntryGet(Field::Artist, 0), QStringLiteral("Artist"));
        f.write("songlist.mrw", Songs);
        f.lib.SonglistLoad();
        // The header row survives a load, as Path still reads "Pad".
        QCOMPARE(f.lib.EntryGet(Field::Path, 0), QStringLiteral("Pad"));
    }

    void valuesNeverSplitARecord()
    {
        Fixture f;
        f.write("songlist.mrw", Songs);
        f.lib.SonglistLoad();
        // A value holding a tab and a line break, which would otherwise split the record on save.
        f.lib.EntrySet(Field::Comment, 1, QStringLiteral("two\tparts\r\nand lines"));
        f.lib.SonglistSave();
        f.lib.SonglistLoad();
        QCOMPARE(f.lib.count(), 3);
        // Each of tab, CR and LF became a space, so "\r\n" gives the two spaces, and the three
        // rows stay three.
        QCOMPARE(f.lib.Entries(Field::Comment, 1), QStringLiteral("two parts  and lines"));
    }

    // A damaged song list with a good backup: the backup is loaded, the
    // damaged file is set aside and a warning names both; a second start
    // still finds the good list in both files.
    void damagedListLoadsItsBackup_data()
    {
        QTest::addColumn<QByteArray>("damaged");
        QTest::addColumn<QString>("reason");
        // The good list has 40 lines; each row below is a damaged form of it or of a smaller list.
        const QByteArray good = crlf(ManySongs(40));
        QTest::newRow("empty") << QByteArray() << "it is empty";
        // A list far shorter than its backup is taken as damage; the reason names both counts, 3
        // and 40.
        QTest::newRow("three lines left") << crlf(ManySongs(3)) << "it holds 3 lines, its backup 40";
        // Dropping the last 30 bytes ends the file inside a line.
        QTest::newRow("cut in a line") << good.left(good.size() - 30) << "its last line is cut off";
        QTest::newRow("UTF-16 with a mark") << Utf16(good, true) << "it is UTF-16 text";
        QTest::newRow("UTF-16 without a mark") << Utf16(good, false) << "it is UTF-16 text";
        // A file of NUL bytes only.
        QTest::newRow("binary") << QByteArray(4000, '\0') << "it holds NUL bytes";
    }
    void damagedListLoadsItsBackup()
    {
        QFETCH(QByteArray, damaged);
        QFETCH(QString, reason);
        Fixture f;
        const QByteArray good = crlf(ManySongs(40));
        writeFile(f.file("songlist.bak"), good);
        writeFile(f.file("songlist.mrw"), damaged);
        f.lib.SonglistLoad();
        // All 40 songs come from the backup, which the load then also writes to songlist.mrw.
        QCOMPARE(f.lib.count(), 40);
        QCOMPARE(f.read("songlist.mrw"), good);
        QCOMPARE(f.read("songlist.bak"), good);
        // Exactly one damaged copy was moved to the backups folder, keeping its bytes, and named
        // with the clock's date and time.
        QCOMPARE(f.setAside().size(), 1);
        const QString aside = f.file("backups/" + f.setAside().first());
        QVERIFY2(aside.endsWith("songlist-damaged-2026-04-10-141516.mrw"), qPrintable(aside));
        QCOMPARE(readFile(aside), damaged);
        QVERIFY(!f.warnings().isEmpty());
        // The warning begins with the file, then the row's reason, and also names the set-aside
        // copy.
        QVERIFY2(f.warnings().last().startsWith("songlist.mrw is damaged (" + reason), qPrintable(f.warnings().last()));
        QVERIFY(f.warnings().last().contains(aside));

        // A new library over the same folder stands for a second start; it finds the good list and
        // keeps both files good.
        SongLibrary restarted(f.paths, f.log, f.clock);
        restarted.SonglistLoad();
        QCOMPARE(restarted.count(), 40);
        QCOMPARE(f.read("songlist.mrw"), good);
        QCOMPARE(f.read("songlist.bak"), good);
    }

    // The same care for the other lists, and for a list that cannot be read
    // at all; a Cue List shorter than its backup is no damage (its items
    // play), but a UTF-16 one is.
    void damagedOtherListsLoadTheirBackups()
    {
        Fixture f;
        f.write("songlist.mrw", Songs);
        // The artist file is empty and only its backup holds the records.
        f.write("artists.bak", Artists);
        writeFile(f.file("artists.mrw"), "");
        f.write("histlist.bak", {"/music/beatles/help.mp3", "/music/abba/waterloo.mp3"});
        // histlist.mrw is made a folder, so it cannot be read as a file.
        QVERIFY(QDir().mkdir(f.file("histlist.mrw"))); // a folder: no list at all
        f.lib.SonglistLoad();
        QCOMPARE(f.lib.artistCount(), 3);
        // Artists column 2 is the Alpha value from the backup's ph field.
        QCOMPARE(f.lib.Artists(2, 2), QStringLiteral("Beatles, The"));
        QCOMPARE(f.lib.histList().count(), 2);
        // The history comes from the backup and is written out as a file.
        QCOMPARE(f.read("histlist.mrw"), crlf({"/music/beatles/help.mp3", "/music/abba/waterloo.mp3"}));
        // Two copies set aside: the empty artist file and the history folder.
        QCOMPARE(f.setAside().size(), 2);

        f.write("cuelist.bak", {"/music/abba/waterloo.mp3\t\t\t", "/music/beatles/help.mp3\t\t\t"});
        f.write("cuelist.mrw", {"/music/beatles/help.mp3\t\t\t"});
        f.lib.CueListLoad();
        // The cue list with one item, against two in its backup, is kept as it stands.
        QCOMPARE(f.lib.cueList().count(), 1);
        // A UTF-16 cue list with a byte-order mark is taken as damage, so its backup's two items
        // load; item 0 is Waterloo, library row 1.
        writeFile(f.file("cuelist.mrw"), Utf16("talk time\t\ttalk\t\r\n", true));
        f.lib.CueListLoad();
        QCOMPARE(f.lib.cueList().count(), 2);
        QCOMPARE(f.lib.cueList().number(0), 1);
    }

    // Without a better copy, a damaged list is read for what it holds (a
    // UTF-16 list decoded as such), with a warning and a copy kept aside; a
    // list a little smaller than its backup, or any list after a profile
    // load, is taken as it is.
    void listsWithoutABetterCopyAreRead()
    {
        {
            Fixture f;
            // A UTF-16 song list with no backup at all.
            writeFile(f.file("songlist.mrw"), Utf16(crlf(Songs), true));
            f.lib.SonglistLoad();
            QCOMPARE(f.lib.count(), 3);
            QCOMPARE(f.lib.Entries(Field::Artist, 3), QStringLiteral("Ämma"));
            // It was decoded as UTF-16 and saved back as UTF-8, and the UTF-16 file was set aside.
            QCOMPARE(f.read("songlist.mrw"), crlf(Songs));
            QCOMPARE(f.setAside().size(), 1);
            QVERIFY(f.warnings().last().contains("no good backup: it was loaded as it stands"));
        }
        {
            Fixture f;
            f.write("songlist.bak", ManySongs(40));
            f.write("songlist.mrw", ManySongs(25));
            f.lib.SonglistLoad();
            // 25 lines against a 40-line backup is not taken as damage: no copy set aside and no
            // warning.
            QCOMPARE(f.lib.count(), 25);
            QVERIFY(f.setAside().isEmpty());
            QVERIFY(f.warnings().isEmpty());
            // A profile brings a small list; its backup is the old station's.
            f.write("songlist.mrw", ManySongs(2));
            f.lib.SonglistLoad();
            QCOMPARE(f.lib.count(), 2);
            QVERIFY(f.setAside().isEmpty());
        }
    }

    // The song list, artists and history keep the last file replaced on
    // each day of the last week; older days go.
    void dailyCopiesForAWeek()
    {
        Fixture f;
        f.write("songlist.mrw", ManySongs(5));
        // Ten days of three load/edit/save rounds each, the clock moving a day after each day's
        // rounds.
        for (int day = 0; day < 10; ++day) {
            for (int save = 0; save < 3; ++save) {
                f.lib.SonglistLoad();
                f.lib.EntrySet(Field::Song, 1, QStringLiteral("day %1 save %2").arg(day).arg(save));
                f.lib.SonglistSave();
            }
            f.clock.advanceSecs(86400);
        }
        const QStringList copies = QDir(f.file("backups")).entryList({"songlist-*.mrw"}, QDir::Files, QDir::Name);
        // Days run from 2026-04-10 to 04-19; only the last seven, 04-13 to 04-19, keep a copy.
        QCOMPARE(copies.size(), 7);
        QCOMPARE(copies.first(), QStringLiteral("songlist-2026-04-13.mrw"));
        QCOMPARE(copies.last(), QStringLiteral("songlist-2026-04-19.mrw"));
        // The last file replaced that day: what the day's last save but one wrote.
        QVERIFY(f.read("backups/songlist-2026-04-15.mrw").contains("soday 5 save 1\t"));
        QCOMPARE(QDir(f.file("backups")).entryList({"artists-*.mrw"}, QDir::Files).size(), 7);
        QCOMPARE(QDir(f.file("backups")).entryList({"histlist-*.mrw"}, QDir::Files).size(), 7);

        // Both lists replaced by damaged files: the newest good daily copy
        // is loaded.
        for (const char* name : {"songlist.mrw", "songlist.bak"})
            QFile::remove(f.file(name));
        // An empty list and a NUL-filled backup: both damaged.
        writeFile(f.file("songlist.mrw"), "");
        writeFile(f.file("songlist.bak"), QByteArray(100, '\0'));
        SongLibrary restarted(f.paths, f.log, f.clock);
        restarted.SonglistLoad();
        // The clock now stands at 04-20, so the newest daily copy is 04-19's, with the five songs.
        QCOMPARE(restarted.count(), 5);
        QVERIFY2(f.warnings().last().contains("backups/songlist-2026-04-19.mrw was loaded instead"),
                 qPrintable(f.warnings().last()));

        // An empty list whose backup is empty too, or gone: nothing to compare
        // with but the daily copies, and the newest is loaded.
        for (const bool backupGone : {false, true}) {
            writeFile(f.file("songlist.mrw"), "");
            QFile::remove(f.file("songlist.bak"));
            if (!backupGone)
                writeFile(f.file("songlist.bak"), "");
            SongLibrary again(f.paths, f.log, f.clock);
            again.SonglistLoad();
            QCOMPARE(again.count(), 5);
            QVERIFY2(f.warnings().last().startsWith("songlist.mrw is damaged (it is empty"),
                     qPrintable(f.warnings().last()));
        }
    }

    // A settings file found damaged at start is replaced by its backup before
    // anything reads it; a hand edit (fewer lines, UTF-16, no last line end)
    // is the operator's and stays.
    void damagedSettingsFilesAreReplacedByTheirBackups_data()
    {
        QTest::addColumn<QByteArray>("found");
        QTest::addColumn<bool>("replaced");
        QByteArray good;
        // 30 groups of two lines each, 60 lines, every one ending in CR LF.
        for (int i = 0; i < 30; ++i)
            good += "[Group " + QByteArray::number(i) + "]\r\n0=/music/ad " + QByteArray::number(i) + ".mp3\r\n";
        QTest::newRow("empty") << QByteArray() << true;
        QTest::newRow("binary") << QByteArray(3000, '\x01') + QByteArray(10, '\0') << true;
        // 310 bytes stop inside a line, unlike the next row, which stops at a line start.
        QTest::newRow("cut off in a line") << good.left(310) << true;
        // Cut just before "[Group 5]": ten whole lines, shorter than the backup but each ended, so
        // kept.
        QTest::newRow("fewer lines, each ended") << good.left(good.indexOf("[Group 5]")) << false;
        QTest::newRow("no end on the last line") << good.chopped(2) << false;
        QTest::newRow("UTF-16") << Utf16(good, true) << false;
    }
    void damagedSettingsFilesAreReplacedByTheirBackups()
    {
        QFETCH(QByteArray, found);
        QFETCH(bool, replaced);
        Fixture f;
        QByteArray good;
        for (int i = 0; i < 30; ++i)
            good += "[Group " + QByteArray::number(i) + "]\r\n0=/music/ad " + QByteArray::number(i) + ".mp3\r\n";
        writeFile(f.file("insert.bak"), good);
        writeFile(f.file("insert.mrw"), found);
        // The check takes the file's name without extension, the backups folder and the current
        // time; settingsFile selects the settings rules.
        ListFileCheck check{f.file("insert"), ListBackupsFolder(f.paths), f.clock.now()};
        check.settingsFile = true;
        // The result says whether the backup replaced the file.
        QCOMPARE(RecoverSettingsFile(check, f.log), replaced);
        QCOMPARE(f.read("insert.mrw"), replaced ? good : found);
        QCOMPARE(f.read("insert.bak"), good);
        QCOMPARE(f.setAside().size(), replaced ? 1 : 0);
        if (replaced) {
            // The replaced file is set aside with its found bytes and a warning starting with its
            // name.
            QCOMPARE(f.read("backups/" + f.setAside().first()), found);
            QVERIFY2(f.warnings().last().startsWith("insert.mrw is damaged ("), qPrintable(f.warnings().last()));
        }
    }

    // A save that the target refuses, or over a file that cannot be read,
    // never replaces the good backup, and leaves no stray files.
    void refusedSaveKeepsTheBackup_data()
    {
        QTest::addColumn<QString>("shape");
        QTest::addColumn<bool>("saved");
        // saved is whether the save should leave a regular songlist.mrw holding the loaded list.
        QTest::newRow("list is a link to a folder") << "folder link" << false;
        QTest::newRow("list is a named pipe") << "pipe" << true;
        QTest::newRow("backup is a folder") << "backup folder" << true;
    }
    void refusedSaveKeepsTheBackup()
    {
        QFETCH(QString, shape);
        QFETCH(bool, saved);
        Fixture f;
        f.write("songlist.mrw", Songs);
        f.lib.SonglistRead();
        const QByteArray good = crlf(ManySongs(4));
        if (shape == "backup folder") {
            // A non-empty folder stands where the backup would go.
            QVERIFY(QDir().mkpath(f.file("songlist.bak/inside")));
        } else {
            writeFile(f.file("songlist.bak"), good);
            // The list file is replaced by a named pipe or by a link to a folder; the backup holds
            // a different, good list.
            QFile::remove(f.file("songlist.mrw"));
            if (shape == "pipe") {
                QCOMPARE(::mkfifo(QFile::encodeName(f.file("songlist.mrw")).constData(), 0644), 0);
            } else {
                QVERIFY(QDir().mkdir(f.file("elsewhere")));
                QVERIFY(QFile::link(f.file("elsewhere"), f.file("songlist.mrw")));
            }
        }
        // Snapshot before the save, to find stray files afterwards.
        const QStringList before = f.files();
        QStringList notSaved;
        // Collects each file name the log reports as not saved.
        f.log.setNotSaved([&](const QString& file, const QString&) { notSaved << file; });
        f.lib.SonglistSave();
        if (shape != "backup folder")
            QCOMPARE(f.read("songlist.bak"), good);
        QCOMPARE(QFileInfo(f.file("songlist.mrw")).isFile() && f.read("songlist.mrw") == crlf(Songs), saved);
        // Nothing new but what the save wrote.
        QStringList after = f.files();
        after.removeAll("songlist.mrw");
        // The save also writes the artist and history lists and may add daily copies, so those are
        // left out of the comparison.
        after.removeIf([](const QString& name) { return name.startsWith("backups/") || name.startsWith("artists.") || name.startsWith("histlist."); });
        QStringList expected = before;
        expected.removeAll("songlist.mrw");
        expected.removeIf([](const QString& name) { return name.startsWith("artists.") || name.startsWith("histlist."); });
        QCOMPARE(after, expected);
        QVERIFY(!f.warnings().isEmpty());
        // A save that did not happen is handed on to the operator.
        QCOMPARE(notSaved.contains(f.file("songlist.mrw")), !saved);
    }

    // Paths read as Latin-1 whose files are named by their 8-bit bytes:
    // saving them as UTF-8 would lose every file, so the list is not saved.
    // Files named in UTF-8 make the same list safe to save.
    void pathsThatOnlyTheirBytesNameAreNotSaved_data()
    {
        QTest::addColumn<bool>("namedInEightBit");
        QTest::newRow("files named in 8 bits") << true;
        QTest::newRow("files named in UTF-8") << false;
    }
    void pathsThatOnlyTheirBytesNameAreNotSaved()
    {
        QFETCH(bool, namedInEightBit);
        Fixture f;
        // The music folder's path in the system's file-name encoding, for the raw calls below.
        const QByteArray music = QFile::encodeName(f.file("music"));
        QVERIFY(QDir().mkdir(f.file("music")));
        QByteArray list;
        // Each name holds one 8-bit byte; files are made with the system open call so the bytes on
        // disk are exactly these, or their UTF-8 form in the other row.
        for (const char* name : {"J\xF3ga", "M\xFCller", "\xC5sa"}) {
            const QByteArray onDisk = namedInEightBit ? QByteArray(name) : QString::fromLatin1(name).toUtf8();
            const int fd = ::open((music + '/' + onDisk + ".wav").constData(), O_CREAT | O_WRONLY, 0644);
            QVERIFY(fd >= 0);
            ::close(fd);
            // The list always names the 8-bit bytes; only the files on disk differ between rows.
            list += "ar" + QByteArray(name) + "\tpa" + music + '/' + name + ".wav\r\n";
        }
        writeFile(f.file("songlist.mrw"), list);
        writeFile(f.file("histlist.mrw"), music + "/J\xF3ga.wav\r\n");
        f.lib.SonglistLoad();
        QCOMPARE(f.lib.count(), 3);
        f.lib.SonglistSave();
        // With 8-bit file names the song and history lists are left byte for byte as they were,
        // with a warning; with UTF-8 names both are saved.
        QCOMPARE(f.read("songlist.mrw") == list, namedInEightBit);
        QCOMPARE(f.read("histlist.mrw") == music + "/J\xF3ga.wav\r\n", namedInEightBit);
        // The loaded path names a real file only when the disk uses UTF-8 names.
        QCOMPARE(QFileInfo::exists(f.lib.Entries(Field::Path, 1)), !namedInEightBit);
        QCOMPARE(!f.warnings().isEmpty(), namedInEightBit);
        // Qt cannot name these files to remove them.
        for (const char* name : {"J\xF3ga", "M\xFCller", "\xC5sa"})
            ::unlink((music + '/' + name + ".wav").constData());
    }

    // A NUL byte cuts a path short for the system ("/" exists): it names no
    // file in any form and does not stop the list from being saved.
    void aNulInAnEightBitPathDoesNotStopSaving()
    {
        Fixture f;
        // The explicit length of 20 keeps the NUL inside the bytes; without it the array would end
        // at the NUL.
        const QByteArray list("arM\xFCller\tpa/\0x.wav\r\n", 20);
        writeFile(f.file("songlist.mrw"), list);
        f.lib.SonglistLoad();
        QCOMPARE(f.lib.count(), 1);
        // The NUL was written as a space, and the 8-bit ü as UTF-8.
        QCOMPARE(f.read("songlist.mrw"), QByteArray("arM\xC3\xBCller\tpa/ x.wav\r\n"));
    }

    // A write that fails part-way (the file-size limit stands in for a full
    // disk) leaves the previous list in place, and the next save succeeds.
    void failedSaveKeepsThePreviousFile_data()
    {
        QTest::addColumn<int>("limit");
        // File-size limits in bytes, from none at all to one far below the 2000-line list.
        for (int limit : {0, 1, 100, 4000, 40000})
            QTest::newRow(qPrintable(QString::number(limit))) << limit;
    }
    void failedSaveKeepsThePreviousFile()
    {
        QFETCH(int, limit);
        Fixture f;
        QStringList many;
        for (int i = 0; i < 2000; ++i)
            many << QStringLiteral("arArtist %1\tsoSong %1\tpa/music/%2.mp3").arg(i).arg(i, 5, 10, QLatin1Char('0'));
        f.write("songlist.mrw", many);
        f.lib.SonglistLoad();
        const QByteArray before = f.read("songlist.mrw");
        f.lib.EntrySet(Field::Song, 1, QStringLiteral("Changed"));

        {
            // The limit holds only in this scope, so the reload and second save below run without
            // it.
            FileSizeLimit full{rlim_t(limit)};
            QVERIFY(full.set());
            f.lib.SonglistSave();
        }

        // The failed write is recorded in the log as a file error.
        QVERIFY(FileError::IsFileError(f.log.lastFileError()));
        QCOMPARE(f.read("songlist.mrw"), before);
        SongLibrary reloaded(f.paths, f.log, f.clock);
        reloaded.SonglistLoad();
        QCOMPARE(reloaded.count(), 2000);
        // A fresh library still reads the old song name, so the failed save changed nothing on
        // disk.
        QCOMPARE(reloaded.Entries(Field::Song, 1), QStringLiteral("Song 0"));

        f.lib.SonglistSave();
        QVERIFY(f.read("songlist.mrw").contains("soChanged"));
        // With the limit lifted, the changed list is written and the file from before the failure
        // becomes the backup.
        QCOMPARE(f.read("songlist.bak"), before);
    }
};

// Runs the tests without a GUI application object.
QTEST_GUILESS_MAIN(TestLibrary)
#include "tst_library.moc"
