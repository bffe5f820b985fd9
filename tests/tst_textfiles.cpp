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
    QTemporaryDir m_dir;

    QStringList lines(const QByteArray& bytes)
    {
        const QString path = m_dir.filePath(QStringLiteral("lines.txt"));
        writeFile(path, bytes);
        QStringList out;
        ForEachLine(path, [&](QStringView l) { out << l.toString(); }, [&] { out.clear(); });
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
        QTest::newRow("mixed, empty lines") << QByteArray("a\r\r\nb\n\nc") << QStringList{"a", "", "b", "", "c"};
        QTest::newRow("BOM") << QByteArray("\xEF\xBB\xBFx\r\n") << QStringList{"x"};
        QTest::newRow("not UTF-8: Latin-1") << QByteArray("\xE9t\xE9\r\nok") << QStringList{"été", "ok"};
        QTest::newRow("nothing") << QByteArray() << QStringList{};
        // A CR LF split by the reader's 1 MiB blocks is one line end.
        const QByteArray big(1024 * 1024 - 1, 'x');
        QTest::newRow("CR LF across blocks") << QByteArray(big + "\r\nnext")
                                             << QStringList{QString::fromLatin1(big), "next"};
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
        QVERIFY(CountLines(m_dir.filePath(QStringLiteral("lines.txt"))) >= expected.size());
    }

    void missingFileThrowsFileError()
    {
        try {
            ForEachLine(m_dir.filePath(QStringLiteral("none")), [](QStringView) {}, [] {});
            QFAIL("no error");
        } catch (const StationError& e) {
            QVERIFY(FileError::IsFileError(e.number()));
        }
    }

    // The fast comparison orders exactly as Qt's case-insensitive compare.
    void compareMatchesQt()
    {
        const QString alphabet = QStringLiteral("aAbBzZ_-. 09äÄöÖßẞİıσΣς\U0001F600\U00010400\U00010428");
        QRandomGenerator g(5);
        auto make = [&] {
            QString s;
            const int n = g.bounded(6);
            for (int i = 0; i < n; ++i) {
                const int at = g.bounded(int(alphabet.size()));
                s += alphabet.at(at);
                if (alphabet.at(at).isHighSurrogate() && at + 1 < alphabet.size())
                    s += alphabet.at(at + 1);
            }
            return s;
        };
        auto sign = [](int v) { return (v > 0) - (v < 0); };
        for (int i = 0; i < 20000; ++i) {
            const QString a = make();
            const QString b = g.bounded(4) == 0 ? a.toUpper() : make();
            QCOMPARE(sign(CompareText(a, b)), sign(QStringView(a).compare(b, Qt::CaseInsensitive)));
        }
        QCOMPARE(CompareText(u"Ämma", u"ämma"), 0);
        QVERIFY(CompareText(u"abc", u"ABD") < 0);
        QVERIFY(CompareText(u"ab", u"AB_") < 0);
    }
};

QTEST_GUILESS_MAIN(TestTextFiles)
#include "tst_textfiles.moc"
