#include "core/clock.h"
#include "core/inifile.h"
#include "core/log.h"
#include "shell/language.h"
#include "testutil.h"

#include <QTemporaryDir>
#include <QTest>

using namespace testutil;

class TestLanguage : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    VirtualClock m_clock{QDateTime(QDate(2026, 2, 2), QTime(9, 0))};

private Q_SLOTS:
    void initTestCase()
    {
        writeFile(m_dir.filePath(QStringLiteral("Dutch.mwl")),
                  crlf({"[Strings]", "Exit=A&fsluiten", "Cue List=Wachtrij",
                        "Show Tooltips=&Tooltips tonen", "Plain=Gewoon"}));
        writeFile(m_dir.filePath(QStringLiteral("Other.mwl")),
                  crlf({"[Strings]", "Cue List=Andere wachtrij"}));
    }

    void langText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("expected");
        QTest::newRow("translated") << "Cue List" << "" << "" << "Wachtrij";
        QTest::newRow("text with & keeps the translation's &")
            << "E&xit" << "" << "" << "A&fsluiten";
        QTest::newRow("text without & never shows one") << "Exit" << "" << "" << "Afsluiten";
        QTest::newRow("menu text") << "Show &Tooltips" << "" << "" << "&Tooltips tonen";
        QTest::newRow("missing key gives the English text") << "Auto &Mode" << "" << ""
                                                            << "Auto &Mode";
        QTest::newRow("lookup by key") << "fallback" << "Plain" << "" << "Gewoon";
        QTest::newRow("key with & looked up without it") << "x" << "P&lain" << "" << "Gewoon";
        QTest::newRow("given file") << "Cue List" << "" << "Other.mwl" << "Andere wachtrij";
        QTest::newRow("missing file gives the text") << "Ca&ncel" << "" << "Nope.mwl"
                                                     << "Ca&ncel";
        QTest::newRow("nothing to look up") << "" << "" << "" << "";
    }
    void langText()
    {
        QFETCH(QString, text);
        QFETCH(QString, key);
        QFETCH(QString, file);
        QFETCH(QString, expected);
        Language lang(m_dir.path());
        Log log(m_clock, m_dir.path());
        lang.choose(QStringLiteral("Dutch"), m_dir.filePath(QStringLiteral("s.mrw")), log);
        QCOMPARE(lang.LangText(text, key, file.isEmpty() ? file : m_dir.filePath(file)), expected);
    }

    void translationSwitch()
    {
        Language lang(m_dir.path());
        Log log(m_clock, m_dir.path());
        lang.choose(QStringLiteral("Dutch"), m_dir.filePath(QStringLiteral("s.mrw")), log);
        lang.setTranslating(false);
        QCOMPARE(lang.LangText(QStringLiteral("Cue List")), QString());
        lang.setTranslating(true);
        QCOMPARE(lang.LangText(QStringLiteral("Cue List")), QStringLiteral("Wachtrij"));
    }

    void choose_data()
    {
        QTest::addColumn<QString>("asked");
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QString>("lookup");
        QTest::newRow("existing file") << "Dutch" << "Dutch" << "Wachtrij";
        QTest::newRow("deleted file falls back to English") << "Klingon" << "English"
                                                            << "Cue List";
        QTest::newRow("a path is no language") << "../Dutch" << "English" << "Cue List";
        QTest::newRow("English needs no file") << "English" << "English" << "Cue List";
    }
    void choose()
    {
        QFETCH(QString, asked);
        QFETCH(QString, chosen);
        QFETCH(QString, lookup);
        const QString settings = m_dir.filePath(QStringLiteral("choose.mrw"));
        Language lang(m_dir.path());
        Log log(m_clock, m_dir.path());
        QCOMPARE(lang.choose(asked, settings, log), chosen);
        QCOMPARE(lang.language(), chosen);
        QCOMPARE(IniRead(settings, QStringLiteral("Constants"), QStringLiteral("UserLanguage")),
                 chosen);
        QCOMPARE(lang.LangText(QStringLiteral("Cue List")), lookup);
    }
};

QTEST_GUILESS_MAIN(TestLanguage)
#include "tst_language.moc"
