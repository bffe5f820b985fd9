/*
 * Tests Language: choosing a language, translating through LangText, and finding .mwl files by
 * name in any case. initTestCase writes two translation files that the data-driven tests share,
 * and each test builds a fresh Language on a folder. choose records its result under
 * Constants/UserLanguage in a settings file, which is checked with IniRead. The last two tests use
 * folders of their own to show that file lookups and cached parses follow changes on disk.
 */
#include "core/clock.h"
#include "core/inifile.h"
#include "core/log.h"
#include "shell/language.h"
#include "testutil.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>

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
        // Keys with and without '&', and one key and value padded with blanks that the file trims.
        writeFile(m_dir.filePath(QStringLiteral("Dutch.mwl")),
                  crlf({"[Strings]", "Exit=A&fsluiten", "Cue List=Wachtrij",
                        "Show Tooltips=&Tooltips tonen", "Plain=Gewoon", "  Spaced  =  Met ruimte  "}));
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
        // The '&' position comes from the translation, not from the source text.
        QTest::newRow("text with & keeps the translation's &")
            << "E&xit" << "" << "" << "A&fsluiten";
        // With no '&' in the source text, the translation's '&' is dropped.
        QTest::newRow("text without & never shows one") << "Exit" << "" << "" << "Afsluiten";
        QTest::newRow("menu text") << "Show &Tooltips" << "" << "" << "&Tooltips tonen";
        QTest::newRow("missing key gives the English text") << "Auto &Mode" << "" << ""
                                                            << "Auto &Mode";
        // With a key given, the key is looked up and the text is only the fallback.
        QTest::newRow("lookup by key") << "fallback" << "Plain" << "" << "Gewoon";
        // The '&' is stripped from the key before the lookup.
        QTest::newRow("key with & looked up without it") << "x" << "P&lain" << "" << "Gewoon";
        // A given file is used in place of the chosen language's file.
        QTest::newRow("given file") << "Cue List" << "" << "Other.mwl" << "Andere wachtrij";
        QTest::newRow("missing file gives the text") << "Ca&ncel" << "" << "Nope.mwl"
                                                     << "Ca&ncel";
        // Keys are trimmed in the file; so is the lookup, and the blanks
        // around a text stay around its translation.
        QTest::newRow("blanks around the text") << " Cue List  " << "" << "" << " Wachtrij  ";
        QTest::newRow("blanks around the key") << "x" << " Plain " << "" << "Gewoon";
        QTest::newRow("blank key in the file") << "Spaced" << "" << "" << "Met ruimte";
        // Empty text with no key gives empty text.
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
        // Dutch is chosen for every row, so an empty file column reads Dutch.mwl.
        lang.choose(QStringLiteral("Dutch"), m_dir.filePath(QStringLiteral("s.mrw")), log);
        // An empty file stays empty and means the chosen language; any other name is made a path
        // in the test folder.
        QCOMPARE(lang.LangText(text, key, file.isEmpty() ? file : m_dir.filePath(file)), expected);
    }

    void translationSwitch()
    {
        Language lang(m_dir.path());
        Log log(m_clock, m_dir.path());
        lang.choose(QStringLiteral("Dutch"), m_dir.filePath(QStringLiteral("s.mrw")), log);
        // With translating off, LangText gives an empty string, not the English text.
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
        // The returned name takes the file's spelling, not the spelling asked for.
        QTest::newRow("any case, named as the file") << "dUTCH" << "Dutch" << "Wachtrij";
        // No Klingon.mwl exists, so English is chosen and texts pass through untranslated.
        QTest::newRow("deleted file falls back to English") << "Klingon" << "English"
                                                            << "Cue List";
        // A name containing a path is refused and falls back to English.
        QTest::newRow("a path is no language") << "../Dutch" << "English" << "Cue List";
        // English needs no .mwl file; texts come back as given.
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
        // The chosen name, not the asked one, is stored in the settings file.
        QCOMPARE(IniRead(settings, QStringLiteral("Constants"), QStringLiteral("UserLanguage")),
                 chosen);
        QCOMPARE(lang.LangText(QStringLiteral("Cue List")), lookup);
    }

    // A language reference finds its file in any case; the exact name wins.
    void filesInAnyCase()
    {
        QTemporaryDir dir;
        writeFile(dir.filePath("English.mwl"), crlf({"[Strings]", "Cue List=upper"}));
        Language lang(dir.path());
        QCOMPARE(lang.fileFor("english"), dir.filePath("English.mwl"));
        QCOMPARE(lang.fileFor("ENGLISH"), dir.filePath("English.mwl"));
        QCOMPARE(lang.LangText("Cue List", QString(), lang.fileFor("eNgLiSh")), QString("upper"));
        QCOMPARE(lang.fileFor("Klingon"), dir.filePath("Klingon.mwl")); // none: the name as asked
        writeFile(dir.filePath("english.mwl"), crlf({"[Strings]", "Cue List=lower"}));
        // Once both spellings exist, the exact name wins over a match in any case.
        QCOMPARE(lang.fileFor("english"), dir.filePath("english.mwl"));
        QCOMPARE(lang.fileFor("English"), dir.filePath("English.mwl"));
        // A file added later is found (the folder's list is not kept stale).
        writeFile(dir.filePath("Frisian.MWL"), crlf({"[Strings]", "Cue List=Wachtrige"}));
        QCOMPARE(lang.fileFor("frisian"), dir.filePath("Frisian.MWL"));
        // The section name also matches in any case; value(0) is the first pair of the section.
        QCOMPARE(lang.section(lang.fileFor("FRISIAN"), "strings").value(0).value, QString("Wachtrige"));
    }

    // Files are parsed once and read again when they change on disk: in
    // place with the same size, with their times set back, replaced,
    // removed, or written again at once.
    void changedFilesAreReadAgain_data()
    {
        QTest::addColumn<QString>("change");
        QTest::newRow("same size, an hour old") << "same size";
        QTest::newRow("renamed over") << "rename";
        QTest::newRow("removed") << "remove";
        QTest::newRow("written again at once") << "at once";
        QTest::newRow("a folder in its place") << "folder";
    }
    void changedFilesAreReadAgain()
    {
        QFETCH(QString, change);
        QTemporaryDir dir;
        const QString file = dir.filePath("Dutch.mwl");
        // Setting the first write an hour back lets the "same size" row move its time by only a
        // second and still be seen.
        const QDateTime old = QDateTime::currentDateTime().addSecs(-3600);
        auto write = [&](const char* value, const QDateTime& time) {
            writeFile(file, crlf({"[Strings]", QString("Cue List=") + value, "[HourParts]", QString("0=") + value}));
            if (time.isValid()) {
                QFile f(file);
                QVERIFY(f.open(QIODevice::ReadWrite));
                QVERIFY(f.setFileTime(time, QFileDevice::FileModificationTime));
            }
        };
        // "at once" keeps the current time, so the second write can land within the same
        // timestamp.
        write("Wachtrij", change == "at once" ? QDateTime() : old);
        Language lang(dir.path());
        QCOMPARE(lang.LangText("Cue List", QString(), file), QString("Wachtrij"));
        QCOMPARE(lang.section(file, "HourParts").value(0).value, QString("Wachtrij"));
        QString expected = "Rijtjeso"; // as long as the first
        if (change == "same size" || change == "at once") {
            write("Rijtjeso", change == "at once" ? QDateTime() : old.addSecs(1));
        } else if (change == "rename") {
            writeFile(file + ".new", crlf({"[Strings]", "Cue List=Rijtjeso", "[HourParts]", "0=Rijtjeso"}));
            QVERIFY(::rename(QFile::encodeName(file + ".new"), QFile::encodeName(file)) == 0);
        } else if (change == "remove") {
            QVERIFY(QFile::remove(file));
            expected = "Cue List";
        } else {
            QVERIFY(QFile::remove(file));
            // A folder with the file's name leaves nothing to read, as with a removed file.
            QVERIFY(QDir(dir.path()).mkdir("Dutch.mwl"));
            expected = "Cue List";
        }
        QCOMPARE(lang.LangText("Cue List", QString(), file), expected);
        // value(0) of an empty section is a default pair, so its value is empty.
        QCOMPARE(lang.section(file, "HourParts").value(0).value, expected == "Cue List" ? QString() : expected);
    }
};

// Runs the tests without a GUI application.
QTEST_GUILESS_MAIN(TestLanguage)
#include "tst_language.moc"
