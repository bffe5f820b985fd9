/*
 * Tests the reading of text files line by line and the case-insensitive text comparison.
 * ForEachLine reads a file, calls back once per line with the text and whether that line was
 * decoded as Latin-1, and returns a TextShape describing the file; ReadTextLines does the same on
 * bytes in memory and must give the same lines. Each data-driven slot takes its rows from the
 * matching _data slot. All file rows share one temporary directory and reuse the same file names,
 * so each row overwrites the last one's file.
 */
#include "core/fileerror.h"
#include "core/linereader.h"
#include "core/textcompare.h"
#include "testutil.h"

#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

using namespace testutil;

class TestTextFiles : public QObject
{
    Q_OBJECT

private:
    // Lives as long as the test object, so the file written by one helper call is still there for
    // CountLines in the same row.
    QTemporaryDir m_dir;

    // Writes the bytes to lines.txt and collects every line ForEachLine delivers, ignoring the
    // Latin-1 flag; lineEnds counts this same path afterwards.
    QStringList lines(const QByteArray& bytes)
    {
        const QString path = m_dir.filePath(QStringLiteral("lines.txt"));
        writeFile(path, bytes);
        QStringList out;
        ForEachLine(path, [&](QStringView l, bool) { out << l.toString(); });
        return out;
    }

private Q_SLOTS:
    void lineEnds_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("CR LF") << QByteArray("a\r\nb\r\n") << QStringList{"a", "b"};
        QTest::newRow("LF") << QByteArray("a\nb") << QStringList{"a", "b"};
        QTest::newRow("CR") << QByteArray("a\rb\r") << QStringList{"a", "b"};
        // The lone CR ends "a", the following CR LF ends an empty line, and LF LF gives "b" then
        // another empty line, so five lines come out.
        QTest::newRow("mixed, empty lines") << QByteArray("a\r\r\nb\n\nc") << QStringList{"a", "", "b", "", "c"};
        QTest::newRow("BOM") << QByteArray("\xEF\xBB\xBFx\r\n") << QStringList{"x"};
        // Bytes E9 74 E9 are not valid UTF-8, so this line falls back to Latin-1 and reads as été.
        QTest::newRow("not UTF-8: Latin-1") << QByteArray("\xE9t\xE9\r\nok") << QStringList{"été", "ok"};
        QTest::newRow("nothing") << QByteArray() << QStringList{};
        // A CR LF split by the reader's 1 MiB blocks is one line end.
        const QByteArray big(1024 * 1024 - 1, 'x');
        QTest::newRow("CR LF across blocks") << QByteArray(big + "\r\nnext")
                                             << QStringList{QString::fromLatin1(big), "next"};
        // A CR ending a block, followed by a byte that is not LF, still ends exactly one line.
        QTest::newRow("CR at block end") << QByteArray(big + "\rnext")
                                         << QStringList{QString::fromLatin1(big), "next"};
        // A two-byte character split by the blocks stays one character.
        QTest::newRow("UTF-8 across blocks")
            << QByteArray(big + "\xC3\xA4\nz") << QStringList{QString::fromLatin1(big) + "ä", "z"};
    }
    void lineEnds()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QStringList, expected);
        QCOMPARE(lines(bytes), expected);
        // Only a lower bound is checked: CountLines must report at least as many lines as were
        // delivered for the same file.
        QVERIFY(CountLines(m_dir.filePath(QStringLiteral("lines.txt"))) >= expected.size());
    }

    // Each line is decoded on its own: an 8-bit line among UTF-8 lines is
    // Latin-1, and the UTF-8 lines stay UTF-8.
    void eachLineDecodedOnItsOwn_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<QList<bool>>("latin1");
        // F3 followed by 'g' is not a valid UTF-8 sequence, so only the middle line is Latin-1
        // while its neighbours stay UTF-8.
        QTest::newRow("one 8-bit line among UTF-8")
            << QByteArray("Bj\xC3\xB6rk\r\nJ\xF3ga\r\nS\xC3\xA9" "amus\r\n")
            << QStringList{"Björk", "Jóga", "Séamus"} << QList<bool>{false, true, false};
        // The 8-bit line spans more than one block, yet the Latin-1 fallback does not carry past
        // its line end.
        QTest::newRow("UTF-8 after a long 8-bit block")
            << QByteArray(QByteArray(1024 * 1024 + 10, '\xE9') + "\n\xC3\xA4")
            << QStringList{QString(1024 * 1024 + 10, QChar(0xE9)), "ä"} << QList<bool>{true, false};
        // C3 just before CR LF is an unfinished sequence, so that line becomes "aÃ" in Latin-1,
        // and the C3 A4 on the next line is still UTF-8.
        QTest::newRow("a character cut at the line end") << QByteArray("a\xC3\r\n\xC3\xA4")
                                                         << QStringList{"a\u00C3", "ä"} << QList<bool>{true, false};
        // The byte-order mark is dropped only at the start of the file; the same bytes at the
        // start of a later line stay as U+FEFF.
        QTest::newRow("a mark inside a line is kept")
            << QByteArray("\xEF\xBB\xBF" "a\n\xEF\xBB\xBF" "b") << QStringList{"a", QChar(0xFEFF) + QStringLiteral("b")} << QList<bool>{false, false};
    }
    void eachLineDecodedOnItsOwn()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QStringList, expected);
        QFETCH(QList<bool>, latin1);
        const QString path = m_dir.filePath(QStringLiteral("lines.txt"));
        writeFile(path, bytes);
        QStringList got;
        QList<bool> how;
        // The shape's Latin-1 count must equal the number of lines whose flag came back true.
        const TextShape shape = ForEachLine(path, [&](QStringView l, bool l1) {
            got << l.toString();
            how << l1;
        });
        QCOMPARE(got, expected);
        QCOMPARE(how, latin1);
        QCOMPARE(shape.latin1Lines, qint64(latin1.count(true)));
        QCOMPARE(ReadTextLines(bytes), expected);
    }

    // What a reader tells about a file that the station did not write.
    void shapeOfForeignText_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<bool>("utf16");
        QTest::addColumn<bool>("nul");
        QTest::addColumn<bool>("ended");
        const QString text = QStringLiteral("arBjörk\tpa/m/ö.wav\r\narB\tpa/b\r\n");
        const QStringList lines{"arBjörk\tpa/m/ö.wav", "arB\tpa/b"};
        // Builds the text as UTF-16 code units, optionally preceded by a mark; every character
        // here is in the BMP, so each QChar is one two-byte unit written in the chosen byte order.
        auto utf16 = [&](bool bigEndian, bool mark) {
            QByteArray out = mark ? (bigEndian ? QByteArray("\xFE\xFF") : QByteArray("\xFF\xFE")) : QByteArray();
            for (QChar c : text) {
                const char hi = char(c.unicode() >> 8), lo = char(c.unicode() & 0xFF);
                out += bigEndian ? QByteArray{&hi, 1} + QByteArray{&lo, 1} : QByteArray{&lo, 1} + QByteArray{&hi, 1};
            }
            return out;
        };
        QTest::newRow("UTF-8") << text.toUtf8() << lines << false << false << true;
        QTest::newRow("UTF-16 LE, marked") << utf16(false, true) << lines << true << false << true;
        QTest::newRow("UTF-16 BE, marked") << utf16(true, true) << lines << true << false << true;
        // Unmarked rows still expect utf16 to be true, so the reader must detect UTF-16 without a
        // mark.
        QTest::newRow("UTF-16 LE, unmarked") << utf16(false, false) << lines << true << false << true;
        QTest::newRow("UTF-16 BE, unmarked") << utf16(true, false) << lines << true << false << true;
        // The cut last line is still delivered, and lastLineEnded reports that no line end
        // followed it.
        QTest::newRow("cut in its last line") << QByteArray("arA\tpa/a\r\narB\tpa/") << QStringList{"arA\tpa/a", "arB\tpa/"}
                                              << false << false << false;
        // The explicit length keeps the NULs, which the line keeps as characters while nulBytes is
        // set.
        QTest::newRow("NUL bytes") << QByteArray("arA\0\0\0\r\n", 8) << QStringList{QString::fromLatin1("arA\0\0\0", 6)}
                                   << false << true << true;
        QTest::newRow("empty") << QByteArray() << QStringList{} << false << false << true;
    }
    void shapeOfForeignText()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QStringList, expected);
        QFETCH(bool, utf16);
        QFETCH(bool, nul);
        QFETCH(bool, ended);
        const QString path = m_dir.filePath(QStringLiteral("shape.txt"));
        writeFile(path, bytes);
        QStringList got;
        const TextShape shape = ForEachLine(path, [&](QStringView l, bool) { got << l.toString(); });
        QCOMPARE(got, expected);
        QCOMPARE(shape.utf16, utf16);
        QCOMPARE(shape.nulBytes, nul);
        QCOMPARE(shape.lastLineEnded, ended);
        QCOMPARE(shape.lines, qint64(expected.size()));
        // bytes is the raw file size, including any mark, not the decoded length.
        QCOMPARE(shape.bytes, qint64(bytes.size()));
        TextShape inMemory;
        QCOMPARE(ReadTextLines(bytes, &inMemory), expected);
        QCOMPARE(inMemory.utf16, utf16);
    }

    void missingFileThrowsFileError()
    {
        try {
            ForEachLine(m_dir.filePath(QStringLiteral("none")), [](QStringView, bool) {});
            // Reached only if ForEachLine returned instead of throwing.
            QFAIL("no error");
        } catch (const StationError& e) {
            QVERIFY(FileError::IsFileError(e.number()));
        }
    }

    // The fast comparison orders exactly as Qt's case-insensitive compare.
    void compareMatchesQt()
    {
        // The alphabet mixes letters with irregular case mappings (ß and ẞ, dotted and dotless i,
        // final sigma) and characters outside the BMP.
        const QString alphabet = QStringLiteral("aAbBzZ_-. 09äÄöÖßẞİıσΣς\U0001F600\U00010400\U00010428");
        // A fixed seed makes the 20000 pairs the same on every run.
        QRandomGenerator g(5);
        auto make = [&] {
            QString s;
            const int n = g.bounded(6);
            for (int i = 0; i < n; ++i) {
                const int at = g.bounded(int(alphabet.size()));
                s += alphabet.at(at);
                // Picking a high surrogate also appends the unit after it, keeping that pair
                // together.
                if (alphabet.at(at).isHighSurrogate() && at + 1 < alphabet.size())
                    s += alphabet.at(at + 1);
            }
            return s;
        };
        // Only the sign of a comparison is compared, since the two functions may return different
        // magnitudes.
        auto sign = [](int v) { return (v > 0) - (v < 0); };
        for (int i = 0; i < 20000; ++i) {
            const QString a = make();
            // One pair in four compares a string with its own upper case, which must come out
            // equal.
            const QString b = g.bounded(4) == 0 ? a.toUpper() : make();
            QCOMPARE(sign(CompareText(a, b)), sign(QStringView(a).compare(b, Qt::CaseInsensitive)));
        }
        QCOMPARE(CompareText(u"Ämma", u"ämma"), 0);
        QVERIFY(CompareText(u"abc", u"ABD") < 0);
        // A prefix orders before the longer string.
        QVERIFY(CompareText(u"ab", u"AB_") < 0);
    }
};

QTEST_GUILESS_MAIN(TestTextFiles)
#include "tst_textfiles.moc"
