/*
 * Exercises IniRead, IniWrite, IniSection, IniSectionNames and PathExists against real files in a
 * temporary folder. Each test writes raw bytes with writeFile, calls a helper, then checks the
 * returned value or the bytes read back with readFile. Each data-driven test pairs a _data method
 * that builds rows with a method of the same name that fetches them. Files are pushed past
 * LargeIniSize by putting filler() first, so the same cases run under both the small-file and the
 * large-file handling. Writes take a Log driven by a VirtualClock, and one test inspects the log's
 * warning file afterwards.
 */
#include "core/clock.h"
#include "core/fileerror.h"
#include "core/inifile.h"
#include "core/log.h"
#include "core/paths.h"
#include "testutil.h"

#include <QStringEncoder>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <sys/stat.h>

using namespace testutil;
using OptText = std::optional<QString>;
// Registers std::optional<QString> so it can be a QTest column; an empty optional stands for an
// absent key or value in the write tests.
Q_DECLARE_METATYPE(OptText)

namespace {

// A first section that takes the file over the large-file size.
QStringList filler()
{
    QStringList lines{QStringLiteral("[Filler]")};
    // Lines run from 47 to 50 bytes with CR LF ("key0=" up to "key1399=", plus 40 x's), about 69
    // 000 bytes in all. Tests that rely on this assert the size is above LargeIniSize rather than
    // assume it.
    for (int i = 0; i < 1400; ++i)
        lines << QStringLiteral("key%1=%2").arg(i).arg(QString(40, QLatin1Char('x')));
    return lines;
}

} // namespace

class TestIniFile : public QObject
{
    Q_OBJECT

private:
    // Every file the tests create lives here, and the folder goes with the test object.
    QTemporaryDir m_dir;
    // A fixed clock for Log, so log lines do not depend on the wall time.
    VirtualClock m_clock{QDateTime(QDate(2026, 3, 1), QTime(12, 0))};
    QString path(const QString& name) const { return m_dir.filePath(name); }

private Q_SLOTS:
    // Reading must not create the file: the default comes back and the path still does not exist
    // afterwards.
    void readMissingFileGivesDefault()
    {
        const QString p = path(QStringLiteral("missing.mrw"));
        QCOMPARE(IniRead(p, QStringLiteral("A"), QStringLiteral("k"), QStringLiteral("dflt")),
                 QStringLiteral("dflt"));
        QVERIFY(!QFile::exists(p));
    }

    void read_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("expected");
        // A comment line, a key padded with blanks on both sides, a commented-out key, a line with
        // an empty key and a second section that reuses the key name in lower case.
        const QByteArray base = "; comment\r\n[Main]\r\nKey=Value\r\n  spaced  =  v w  \r\n"
                                ";k=commented\r\n=novalue\r\n\r\n[Other]\r\nkey=other\r\n";
        QTest::newRow("exact") << base << "Main" << "Key" << "Value";
        QTest::newRow("section and key ignore case") << base << "mAIN" << "kEY" << "Value";
        QTest::newRow("blanks trimmed") << base << "Main" << "spaced" << "v w";
        QTest::newRow("missing key") << base << "Main" << "absent" << "dflt";
        QTest::newRow("missing section") << base << "None" << "Key" << "dflt";
        // ";k=commented" is a comment, so it yields neither a section named ";k" nor a key.
        QTest::newRow("comment is no key") << base << ";k" << "k" << "dflt";
        QTest::newRow("key of other section") << base << "Other" << "key" << "other";
        QTest::newRow("LF only") << QByteArray("[A]\nk=lf\n") << "A" << "k" << "lf";
        QTest::newRow("CR only") << QByteArray("[A]\rk=cr\r") << "A" << "k" << "cr";
        // The byte order mark must not become part of the first section name.
        QTest::newRow("UTF-8 BOM") << QByteArray("\xEF\xBB\xBF[A]\r\nk=\xC3\x84mma\r\n") << "A"
                                   << "k" << "Ämma";
        // An invalid UTF-8 byte is read as an 8-bit character and gives the same text as the UTF-8
        // row.
        QTest::newRow("8-bit text") << QByteArray("[A]\r\nk=\xC4mma\r\n") << "A" << "k"
                                    << "Ämma";
        // The encoding is chosen line by line: the 8-bit j line does not stop the k line from
        // decoding as UTF-8.
        QTest::newRow("UTF-8 beside an 8-bit line")
            << QByteArray("[A]\r\nj=M\xFCller\r\nk=Bj\xC3\xB6rk\r\n") << "A" << "k" << "Björk";
        // A UTF-16 little-endian file with its mark is decoded as a whole.
        QTest::newRow("UTF-16 with a mark")
            << QByteArray(QStringEncoder(QStringEncoder::Utf16LE, QStringEncoder::Flag::WriteBom)
                              .encode(QStringLiteral("[A]\r\nk=Äm\r\n")))
            << "A" << "k" << "Äm";
        QTest::newRow("no final line end") << QByteArray("[A]\r\nk=last") << "A" << "k"
                                           << "last";
        const QString longValue(300, QLatin1Char('v'));
        // A 300-character value must come back whole from both the small-file and the large-file
        // path.
        QTest::newRow("300 characters, small file")
            << crlf({"[A]", "k=" + longValue}) << "A" << "k" << longValue;
        QTest::newRow("300 characters, large file")
            << crlf(filler() + QStringList{"[A]", "k=" + longValue}) << "A" << "k" << longValue;
        // Unlike the trimmed "spaced" row of the small file, the large-file path keeps the blanks
        // around the value.
        QTest::newRow("large file keeps blanks") << crlf(filler() + QStringList{"[A]", "k= v "})
                                                 << "A" << "k" << " v ";
        // The last section reaches end of file without the key, so the search must stop there and
        // give the default.
        QTest::newRow("large file, last section lacks key")
            << crlf(filler() + QStringList{"", "[A]", "j=1"}) << "A" << "k" << "dflt";
    }
    void read()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, section);
        QFETCH(QString, key);
        QFETCH(QString, expected);
        const QString p = path(QStringLiteral("read.mrw"));
        writeFile(p, content);
        // Every row reuses read.mrw, so each read must reflect the bytes just written and not an
        // earlier row's parse.
        QCOMPARE(IniRead(p, section, key, QStringLiteral("dflt")), expected);
    }

    void writeSmall_data()
    {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QString>("section");
        QTest::addColumn<OptText>("key");
        QTest::addColumn<OptText>("value");
        QTest::addColumn<QByteArray>("after");
        const OptText none;
        QTest::newRow("changed key in place")
            << crlf({"[A]", "k=1", "j=2"}) << "A" << OptText("k") << OptText("3")
            << crlf({"[A]", "k=3", "j=2"});
        QTest::newRow("section and key ignore case")
            << crlf({"[Sec]", "Key=1"}) << "sEC" << OptText("key") << OptText("2")
            << crlf({"[Sec]", "key=2"});
        // The new key goes after the last key of [A], ahead of the blank line that separates [B].
        QTest::newRow("new key at end of its section")
            << crlf({"[A]", "k=1", "", "[B]", "x=1"}) << "A" << OptText("n") << OptText("5")
            << crlf({"[A]", "k=1", "n=5", "", "[B]", "x=1"});
        // The appended section is set off from the previous one by one blank line.
        QTest::newRow("new section at end of file")
            << crlf({"[A]", "k=1"}) << "B" << OptText("x") << OptText("1")
            << crlf({"[A]", "k=1", "", "[B]", "x=1"});
        QTest::newRow("absent value deletes key")
            << crlf({"[A]", "k=1", "j=2"}) << "A" << OptText("k") << none
            << crlf({"[A]", "j=2"});
        // The header, its keys and the blank line after them are all removed.
        QTest::newRow("absent key deletes section")
            << crlf({"[A]", "k=1", "", "[B]", "x=1"}) << "A" << none << none
            << crlf({"[B]", "x=1"});
        QTest::newRow("comments and blank lines kept")
            << crlf({";top", "[A]", ";note", "k=1", "", "[B]"}) << "A" << OptText("k")
            << OptText("2") << crlf({";top", "[A]", ";note", "k=2", "", "[B]"});
        // In a small file a present but empty value still writes "k="; the large-file row below
        // deletes the key instead.
        QTest::newRow("empty value writes key=")
            << crlf({"[A]", "k=1"}) << "A" << OptText("k") << OptText("")
            << crlf({"[A]", "k="});
        // A rewrite normalises every line end to CR LF.
        QTest::newRow("LF file rewritten with CR LF")
            << QByteArray("[A]\nk=1\n") << "A" << OptText("k") << OptText("2")
            << crlf({"[A]", "k=2"});
        // Only the first '=' splits key from value, so the value may contain '='.
        QTest::newRow("value with equals sign")
            << crlf({"[A]", "k=1"}) << "A" << OptText("k") << OptText("a=b")
            << crlf({"[A]", "k=a=b"});
    }
    void writeSmall()
    {
        QFETCH(QByteArray, before);
        QFETCH(QString, section);
        QFETCH(OptText, key);
        QFETCH(OptText, value);
        QFETCH(QByteArray, after);
        const QString p = path(QStringLiteral("small.mrw"));
        writeFile(p, before);
        // IniWrite takes the Log so that it can report a failed write.
        Log log(m_clock, m_dir.path());
        QVERIFY(IniWrite(p, section, key, value, log));
        QCOMPARE(readFile(p), after);
        // Rows that delete leave nothing to read back, so the IniRead round trip runs only when
        // both key and value are given.
        if (key && value)
            QCOMPARE(IniRead(p, section, *key), *value);
    }

    // An absent value on a missing file succeeds without creating it. An empty section name fails
    // and also creates nothing. Only the third call writes the file.
    void writeCreatesAndRefusesNothing()
    {
        Log log(m_clock, m_dir.path());
        const QString p = path(QStringLiteral("new.mrw"));
        QVERIFY(IniWrite(p, QStringLiteral("A"), QStringLiteral("k"), std::nullopt, log));
        QVERIFY(!QFile::exists(p));
        QVERIFY(!IniWrite(p, QString(), QStringLiteral("k"), QStringLiteral("v"), log));
        QVERIFY(!QFile::exists(p));
        QVERIFY(IniWrite(p, QStringLiteral("A"), QStringLiteral("k"), QStringLiteral("v"), log));
        QCOMPARE(readFile(p), crlf({"[A]", "k=v"}));
        QVERIFY(!QFile::exists(log.logFolder())); // nothing was logged
    }

    void writeLarge_data()
    {
        QTest::addColumn<QStringList>("before");
        QTest::addColumn<QString>("section");
        QTest::addColumn<OptText>("key");
        QTest::addColumn<OptText>("value");
        QTest::addColumn<QStringList>("after");
        const OptText none;
        // Leading blank line, a comment inside [A] and two blank lines before [B]; the
        // expectations show those two collapse into one.
        const QStringList ab{"", "[A]", "k=1", ";c", "j=2", "", "", "[B]", "x=1"};
        QTest::newRow("new key last in its section")
            << ab << "A" << OptText("n") << OptText("5")
            << QStringList{"", "[A]", "k=1", ";c", "j=2", "n=5", "", "[B]", "x=1"};
        // Section and key match in any case. The stored line takes the written key's spelling "J",
        // and the value's trailing blank is trimmed.
        QTest::newRow("changed key in place")
            << ab << "a" << OptText("J") << OptText("7 ")
            << QStringList{"", "[A]", "k=1", ";c", "J=7", "", "[B]", "x=1"};
        QTest::newRow("empty value deletes key")
            << ab << "A" << OptText("k") << OptText("")
            << QStringList{"", "[A]", ";c", "j=2", "", "[B]", "x=1"};
        // In a large file an empty key removes the whole section, like an absent key in a small
        // file.
        QTest::newRow("empty key deletes section")
            << ab << "A" << OptText("") << OptText("v") << QStringList{"", "[B]", "x=1"};
        QTest::newRow("missing section appended")
            << ab << "C" << OptText("y") << OptText("9")
            << QStringList{"", "[A]", "k=1", ";c", "j=2", "", "[B]", "x=1", "", "[C]", "y=9"};
        QTest::newRow("new key in last section")
            << ab << "B" << OptText("z") << OptText("3")
            << QStringList{"", "[A]", "k=1", ";c", "j=2", "", "[B]", "x=1", "z=3"};
        // Two leading blanks become one, the blank inside [A] goes, and the single blank before
        // [B] stays.
        QTest::newRow("empty lines normalised")
            << QStringList{"", "", "[A]", "", "k=1", "", "[B]"} << "B" << OptText("q")
            << OptText("1") << QStringList{"", "[A]", "k=1", "", "[B]", "q=1"};
    }
    void writeLarge()
    {
        QFETCH(QStringList, before);
        QFETCH(QString, section);
        QFETCH(OptText, key);
        QFETCH(OptText, value);
        QFETCH(QStringList, after);
        const QString p = path(QStringLiteral("large.mrw"));
        writeFile(p, crlf(filler() + before));
        // Checks that the case really runs the large-file branch.
        QVERIFY(QFileInfo(p).size() > LargeIniSize);
        Log log(m_clock, m_dir.path());
        QVERIFY(IniWrite(p, section, key, value, log));
        // After a large-file rewrite one empty line precedes [Filler], so the expectation puts it
        // first.
        QCOMPARE(readFile(p), crlf(QStringList{""} + filler() + after));
    }

    void section_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QList<IniPair>>("expected");
        // Keys and values are trimmed, and only the first '=' splits. Comment lines, lines with an
        // empty key and lines without '=' are skipped.
        QTest::newRow("trimmed pairs, comments and keyless lines skipped")
            << crlf({"[S]", "  x = y ", ";c=d", "=v", "plain", "k=v=w", "[T]", "t=1"})
            << QList<IniPair>{{"x", "y"}, {"k", "v=w"}};
        QTest::newRow("missing section") << crlf({"[T]", "t=1"}) << QList<IniPair>{};
        QTest::newRow("empty section") << crlf({"[S]", "[T]", "t=1"}) << QList<IniPair>{};
    }
    void section()
    {
        QFETCH(QByteArray, content);
        QFETCH(QList<IniPair>, expected);
        const QString p = path(QStringLiteral("section.mrw"));
        writeFile(p, content);
        // The lower-case "s" finds [S], so section lookup ignores case.
        QCOMPARE(IniSection(p, QStringLiteral("s")), expected);
    }

    void sectionNames()
    {
        const QString p = path(QStringLiteral("names.mrw"));
        // A key before any section, a name repeated in other case, an empty "[]" and a header
        // padded with blanks. The expectation keeps the first spelling of each name, drops "[]"
        // and trims the padding.
        writeFile(p, crlf({"k=0", "[One]", "a=1", "[x]", "[Two]", "[one]", "[]", " [Three] "}));
        QCOMPARE(IniSectionNames(p), (QStringList{"One", "x", "Two", "Three"}));
        // A missing file gives an empty list, not a failure.
        QCOMPARE(IniSectionNames(path(QStringLiteral("none.mrw"))), QStringList());
    }

    void failedWriteIsLoggedWithoutSecrets()
    {
        Log log(m_clock, m_dir.path());
        // The folders above the file do not exist, so both writes must fail.
        const QString p = path(QStringLiteral("no/such/folder/f.mrw"));
        QVERIFY(!IniWrite(p, QStringLiteral("Constants"), QStringLiteral("Ad"),
                          QStringLiteral("Spot"), log));
        QVERIFY(!IniWrite(p, QStringLiteral("Constants"), QStringLiteral("sw"),
                          QStringLiteral("hunter2"), log));
        // The failure is kept on the Log as a file error that callers can query.
        QVERIFY(FileError::IsFileError(log.lastFileError()));
        const QStringList lines = logLines(log.fileFor(QStringLiteral("warning")));
        // The warning file holds five lines after two failed writes; only the last two are
        // checked, each ending with the section, key and value of its write.
        QCOMPARE(lines.size(), 5);
        QVERIFY(lines[3].endsWith(QStringLiteral("\tError in writing to file ") + p
                                  + ";  Section: Constants;  Key: Ad;  Value: Spot"));
        // The second write's value appears as *** in the warning, and the next check confirms the
        // raw text is absent from the main log file too.
        QVERIFY(lines[4].endsWith(";  Key: sw;  Value: ***"));
        QVERIFY(!readFile(log.fileFor(QStringLiteral("log"))).contains("hunter2"));
    }

    // A disk that takes no more bytes: small and large files alike keep
    // their old content (Qt would commit an empty file when only its late
    // buffered write fails).
    void aFullDiskKeepsTheOldFile()
    {
        Log log(m_clock, m_dir.path());
        // Logging is off, so the forced failures write nothing to the folder.
        log.setEnabled(false);
        // A three-key file and a 20000-key file, far larger than the filler that already exceeds
        // LargeIniSize, so both write paths meet the full disk.
        for (int lines : {3, 20000}) {
            QStringList content{"[Formats]"};
            for (int i = 0; i < lines; ++i)
                content << QStringLiteral("%1=pop").arg(i);
            const QString p = path(QStringLiteral("full%1.mrw").arg(lines));
            writeFile(p, crlf(content));
            const QByteArray before = readFile(p);
            bool written = true;
            {
                // The limit holds only inside this block, so the retry below runs with normal
                // space again.
                FileSizeLimit full{0};
                QVERIFY(full.set());
                written = IniWrite(p, QStringLiteral("LastItem"), QStringLiteral("Formats"), QStringLiteral("2"), log);
            }
            QVERIFY(!written);
            // The failed write must leave the old bytes untouched, not an empty or partial file.
            QCOMPARE(readFile(p), before);
            QVERIFY(IniWrite(p, QStringLiteral("LastItem"), QStringLiteral("Formats"), QStringLiteral("2"), log));
            QCOMPARE(IniRead(p, QStringLiteral("LastItem"), QStringLiteral("Formats")), QStringLiteral("2"));
        }
        // Only the two test files exist afterwards: no leftover temporary file, hidden ones
        // included.
        QCOMPARE(QDir(m_dir.path()).entryList({"full*"}, QDir::Files | QDir::Hidden).size(), 2);
    }

    // A file is parsed once, but what is read always follows the file: a
    // rewrite by another program (renamed over it, or written in place with
    // the same size within the same moment), the station's own writes, the
    // file gone or replaced by a named pipe.
    void readsFollowTheFile()
    {
        Log log(m_clock, m_dir.path());
        const QString p = path(QStringLiteral("follow.mrw"));
        writeFile(p, crlf({"[A]", "k=one", "j=1"}));
        QCOMPARE(IniRead(p, "A", "k"), QStringLiteral("one"));
        QCOMPARE(IniRead(p, "A", "j"), QStringLiteral("1"));

        writeFile(p, crlf({"[A]", "k=two", "j=2"})); // in place, same size, same inode
        QCOMPARE(IniRead(p, "A", "k"), QStringLiteral("two"));
        QCOMPARE(IniRead(p, "A", "j"), QStringLiteral("2"));

        // The same size, the modification time set back: the change time
        // still moves.
        struct stat before {};
        // Captures the access and modification times before the rewrite so they can be put back.
        QCOMPARE(::stat(QFile::encodeName(p).constData(), &before), 0);
        writeFile(p, crlf({"[A]", "k=six", "j=6"}));
        const timespec times[2] = {before.st_atim, before.st_mtim};
        QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(p).constData(), times, 0), 0);
        QCOMPARE(IniRead(p, "A", "k"), QStringLiteral("six"));

        const QString other = path(QStringLiteral("other.mrw"));
        writeFile(other, crlf({"[A]", "k=renamed"}));
        // The rename puts a different file in place under the same path.
        QVERIFY(::rename(QFile::encodeName(other).constData(), QFile::encodeName(p).constData()) == 0);
        QCOMPARE(IniRead(p, "A", "k"), QStringLiteral("renamed"));

        QVERIFY(IniWrite(p, "A", QStringLiteral("k"), QStringLiteral("own"), log));
        QCOMPARE(IniRead(p, "A", "k"), QStringLiteral("own"));
        QCOMPARE(IniSection(p, "A"), (QList<IniPair>{{"k", "own"}}));
        // The value carries CR LF. Reading returns only the text before the break, and the section
        // names show that "lines" became neither a key line read back here nor a section.
        QVERIFY(IniWrite(p, "B", QStringLiteral("line"), QStringLiteral("two\r\nlines"), log));
        QCOMPARE(IniRead(p, "B", "line"), QStringLiteral("two"));
        QCOMPARE(IniSectionNames(p), (QStringList{"A", "B"}));

        QVERIFY(QFile::remove(p));
        // Once the file is removed, reads give the default instead of the earlier parse.
        QCOMPARE(IniRead(p, "A", "k", "gone"), QStringLiteral("gone"));
        QVERIFY(IniSectionNames(p).isEmpty());

        // A named pipe is never opened: opening it would wait for a writer.
        QCOMPARE(::mkfifo(QFile::encodeName(p).constData(), 0644), 0);
        QCOMPARE(IniRead(p, "A", "k", "pipe"), QStringLiteral("pipe"));
        QVERIFY(IniSection(p, "A").isEmpty());
        // Writing to the pipe fails, and the check after it confirms the path was not turned into
        // a regular file.
        QVERIFY(!IniWrite(p, "A", QStringLiteral("k"), QStringLiteral("x"), log));
        QVERIFY(QFileInfo(p).isFile() == false);
        QFile::remove(p);
    }

    // Many keys of a large file, each read once: every one found, in the
    // right section, under the large-file rules.
    void manyKeysOfALargeFile()
    {
        QStringList lines;
        // 50 sections of 200 keys; each value ends with a blank, which large-file reads keep.
        for (int s = 0; s < 50; ++s) {
            lines << QStringLiteral("[S%1]").arg(s);
            for (int k = 0; k < 200; ++k)
                lines << QStringLiteral("key%1=%2 %3 ").arg(k).arg(s).arg(k);
        }
        // A later header that matches [S7] in any case, with a key that the first [S7] also has.
        lines << "[s7]" << "key1=second section of that name";
        const QString p = path(QStringLiteral("many.mrw"));
        writeFile(p, crlf(lines));
        QVERIFY(QFileInfo(p).size() > LargeIniSize);
        // Every seventh key of each section, asked in other case ("s3", "KEY14"), must return its
        // value with the trailing blank.
        for (int s = 0; s < 50; ++s)
            for (int k = 0; k < 200; k += 7)
                QCOMPARE(IniRead(p, QStringLiteral("s%1").arg(s), QStringLiteral("KEY%1").arg(k)),
                         QStringLiteral("%1 %2 ").arg(s).arg(k));
        // Keys run from 0 to 199, so key200 gives the default.
        QCOMPARE(IniRead(p, "S3", "key200", "none"), QStringLiteral("none"));
        // [S49] holds its 200 keys; the [s7] header after it ends the section.
        QCOMPARE(IniSection(p, "S49").size(), 200);
    }

    void pathExists()
    {
        QVERIFY(PathExists(m_dir.path()));
        writeFile(path(QStringLiteral("f")), "x");
        QVERIFY(PathExists(path(QStringLiteral("f"))));
        QVERIFY(!PathExists(path(QStringLiteral("g"))));
        // An empty path counts as not existing.
        QVERIFY(!PathExists(QString()));
    }
};

// Runs the tests without a GUI application.
QTEST_GUILESS_MAIN(TestIniFile)
#include "tst_inifile.moc"
