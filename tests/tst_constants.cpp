/*
 * Tests for loading station settings into Constants and for password hashing. load clears the
 * settings file and its backup in a temporary directory, optionally writes new settings, and runs
 * IniLoadConstants with "German" as the language. Value then maps a key name to the loaded field
 * as a QVariant, so data-driven rows can compare any option by name. The tests cover defaults
 * without a file, unit conversions, rounding, clamping with logged warnings, the log switch and
 * language replacements, PBKDF2 known answers, and the rewrite of a plain password as its salted
 * hash.
 */
#include "core/clock.h"
#include "core/constants.h"
#include "core/log.h"
#include "core/password.h"
#include "core/paths.h"
#include "testutil.h"

#include <QTemporaryDir>
#include <QTest>

using namespace testutil;

namespace {

// The running value of one option, for comparing against the table below.
QVariant Value(const Constants& c, const QString& key)
{
    // Built from the loaded object on each call. FadeTime is converted to double so that it
    // compares against the double values in the data rows.
    const QHash<QString, QVariant> all{
        {"SearchList", c.SearchList}, {"OnMouseMove", c.OnMouseMove},
        {"ToolTipShow", c.ToolTipShow}, {"MuteOnForce", c.MuteOnForce},
        {"ProdLog", c.ProdLog}, {"ArtistNoRepeatTime", c.ArtistNoRepeatTime},
        {"SongNoRepeatTime", c.SongNoRepeatTime}, {"ClashNoRepeatTime", c.ClashNoRepeatTime},
        {"PathNoRepeatTime", c.PathNoRepeatTime}, {"MaxManSave", c.MaxManSave},
        {"RandVar", c.RandVar}, {"AutoCueSongs", c.AutoCueSongs}, {"HistSongs", c.HistSongs},
        {"Unknown", c.Unknown}, {"BuildTime", c.BuildTime}, {"Ad", c.Ad}, {"Id", c.Id},
        {"Jingle", c.Jingle}, {"FadeTime", double(c.FadeTime)}, {"OverlapTime", c.OverlapTime},
        {"Talk", c.Talk}, {"DefTxtSpkr", c.DefTxtSpkr}, {"DefSongSpkr", c.DefSongSpkr},
        {"MusicVolHi", c.MusicVolHi}, {"MusicVolP2", c.MusicVolP2}, {"MinRand", c.MinRand},
        {"MaxRand", c.MaxRand}, {"DisplayColors", c.DisplayColors},
        {"UserLanguage", c.UserLanguage}, {"TargetLoudness", c.TargetLoudness},
    };
    // An unknown key yields an invalid QVariant, so a misspelled row fails its compare instead of
    // passing unnoticed.
    return all.value(key);
}

} // namespace

class TestConstants : public QObject
{
    Q_OBJECT

private:
    // Shared by every test in this object; only the settings file and its backup are cleared per
    // load, so log files from earlier tests remain.
    QTemporaryDir m_dir;
    // One fixed virtual time for every Log built here, so all logs in a run see the same clock.
    VirtualClock m_clock{QDateTime(QDate(2026, 1, 2), QTime(8, 0))};

    Constants load(const QByteArray& settings)
    {
        // Both the file and its backup are removed, so nothing written by an earlier test, such as
        // the backup in plainPasswordIsReplacedByItsHash, can be read here.
        StationPaths paths(m_dir.path());
        QFile::remove(paths.settingsFile());
        QFile::remove(paths.settingsBackup());
        // A null array means no settings file at all; an empty but non-null array would still
        // write an empty file.
        if (!settings.isNull())
            writeFile(paths.settingsFile(), settings);
        Log log(m_clock, m_dir.path());
        Constants c;
        c.Ad = QStringLiteral("stale"); // every key is read afresh
        // The expected defaults show that the language passed here becomes both DefTxtSpkr and
        // DefSongSpkr.
        IniLoadConstants(c, paths, log, QStringLiteral("German"));
        return c;
    }

private Q_SLOTS:
    void defaultsWithoutSettingsFile_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariant>("expected");
        // Repeat and variation times are held in days: one hour is 1/24, 27 hours is 27/24, 30
        // minutes is 30/1440.
        const QList<QPair<QString, QVariant>> rows{
            {"SearchList", true}, {"OnMouseMove", false}, {"ToolTipShow", false},
            {"MuteOnForce", false}, {"ProdLog", false}, {"ArtistNoRepeatTime", 1.0 / 24},
            {"SongNoRepeatTime", qint16(12)}, {"ClashNoRepeatTime", qint16(12)},
            {"PathNoRepeatTime", 27.0 / 24}, {"MaxManSave", qint16(4)}, {"RandVar", 30.0 / 1440},
            {"AutoCueSongs", qint16(4)}, {"HistSongs", qint16(20)}, {"Unknown", "Unknown"},
            {"BuildTime", 30}, {"Ad", "Ad"}, {"Id", "Id"}, {"Jingle", "Jingle"},
            {"FadeTime", 3.0}, {"OverlapTime", 3}, {"Talk", "talk"}, {"DefTxtSpkr", "German"},
            {"DefSongSpkr", "German"}, {"MusicVolHi", 255}, {"MusicVolP2", 255},
            {"MinRand", 1.0}, {"MaxRand", 10.0}, {"DisplayColors", qint16(1)},
            {"UserLanguage", "English"}, {"TargetLoudness", -16.0},
        };
        for (const auto& [key, value] : rows)
            QTest::newRow(qPrintable(key)) << key << value;
    }
    void defaultsWithoutSettingsFile()
    {
        QFETCH(QString, key);
        QFETCH(QVariant, expected);
        const Constants c = load(QByteArray());
        QCOMPARE(Value(c, key), expected);
        // With no file, the stored password is empty and cfg_dev2 is thirty-four '0' characters.
        QVERIFY(c.sw.isEmpty());
        QCOMPARE(c.cfg_dev2, QString(34, QLatin1Char('0')));
    }

    void conversions_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariant>("expected");
        // Hours are divided by 24: 6 gives 0.25 days.
        QTest::newRow("hours to days") << "ArtistNoRepeatTime=6" << "ArtistNoRepeatTime"
                                       << QVariant(0.25);
        // Blanks around the value are ignored: 48 hours gives 2.0 days.
        QTest::newRow("path hours, blanks") << "PathNoRepeatTime= 48 " << "PathNoRepeatTime"
                                            << QVariant(2.0);
        QTest::newRow("minutes to days") << "RandVar=45" << "RandVar" << QVariant(45.0 / 1440);
        // Text that is not a number keeps the 30-minute default instead of becoming zero.
        QTest::newRow("not a number") << "RandVar=abc" << "RandVar" << QVariant(30.0 / 1440);
        QTest::newRow("empty number") << "MusicVolHi=" << "MusicVolHi" << QVariant(255);
        QTest::newRow("flag on") << "OnMouseMove=1" << "OnMouseMove" << QVariant(true);
        // Only "1" switches a flag on; any other text reads as off.
        QTest::newRow("flag other text") << "OnMouseMove=yes" << "OnMouseMove" << QVariant(false);
        QTest::newRow("flag off") << "SearchList=0" << "SearchList" << QVariant(false);
        // Halves round to the even neighbour: 12.5 gives 12 and 13.5 gives 14.
        QTest::newRow("half to even down") << "SongNoRepeatTime=12.5" << "SongNoRepeatTime"
                                           << QVariant(qint16(12));
        QTest::newRow("half to even up") << "SongNoRepeatTime=13.5" << "SongNoRepeatTime"
                                         << QVariant(qint16(14));
        // Out of the range the station runs with: its nearest end.
        QTest::newRow("history too long") << "HistSongs=99999" << "HistSongs" << QVariant(qint16(40));
        // A value below the range takes the low end, here 0, and does not wrap around as a 16-bit
        // value would.
        QTest::newRow("negative count") << "MaxManSave=-70000" << "MaxManSave" << QVariant(qint16(0));
        QTest::newRow("build time huge") << "BuildTime=1e12" << "BuildTime" << QVariant(120);
        // Together with the next row, this shows that AutoCueSongs is held between 1 and 20.
        QTest::newRow("no items cued") << "AutoCueSongs=0" << "AutoCueSongs" << QVariant(qint16(1));
        QTest::newRow("items beyond int") << "AutoCueSongs=2147483647" << "AutoCueSongs" << QVariant(qint16(20));
        // A volume of 0 is raised to the floor of 26.
        QTest::newRow("silent music") << "MusicVolHi=0" << "MusicVolHi" << QVariant(26);
        QTest::newRow("negative overlap") << "OverlapTime=-30" << "OverlapTime" << QVariant(1);
        // A one-letter talk word is refused and the default "talk" kept.
        QTest::newRow("one-letter talk word") << "Talk=t" << "Talk" << QVariant("talk");
        QTest::newRow("single") << "FadeTime=2.5" << "FadeTime" << QVariant(2.5);
        // An infinite value counts as no number, so the default of 3.0 stays.
        QTest::newRow("infinity is no number") << "FadeTime=inf" << "FadeTime" << QVariant(3.0);
        QTest::newRow("text kept") << "Ad=Reclame" << "Ad" << QVariant("Reclame");
        QTest::newRow("speaker set") << "DefSongSpkr=Dutch" << "DefSongSpkr" << QVariant("Dutch");
        // Loudness matching: 0 or nothing switches it off; a positive target
        // is held to 0 (off), a very low one to -40 LUFS.
        QTest::newRow("target set") << "TargetLoudness=-23" << "TargetLoudness" << QVariant(-23.0);
        QTest::newRow("target off") << "TargetLoudness=0" << "TargetLoudness" << QVariant(0.0);
        QTest::newRow("target empty: off") << "TargetLoudness=" << "TargetLoudness" << QVariant(0.0);
        QTest::newRow("target too high") << "TargetLoudness=6" << "TargetLoudness" << QVariant(0.0);
        QTest::newRow("target too low") << "TargetLoudness=-90" << "TargetLoudness" << QVariant(-40.0);
    }
    void conversions()
    {
        QFETCH(QString, line);
        QFETCH(QString, key);
        QFETCH(QVariant, expected);
        // One line under [Constants] is enough; every other key takes its default.
        const Constants c = load(crlf({"[Constants]", line}));
        QCOMPARE(Value(c, key), expected);
    }

    // A hand-edited value out of range is mended with a warning that names
    // the key; values in range say nothing.
    void outOfRangeIsLogged()
    {
        // The warning log is cleared first, so the compare below sees only this load's warnings.
        QFile::remove(Log(m_clock, m_dir.path()).fileFor("warning"));
        const Constants c = load(crlf({"[Constants]", "ProdLog=1", "AutoCueSongs=0", "FadeTime=2", "MinRand=5",
                                       "MaxRand=2", "SongNoRepeatTime=59"}));
        // AutoCueSongs is mended from 0 to 1 before SongNoRepeatTime is checked, so its ceiling is
        // HistSongs 20 plus 1. FadeTime=2 and MinRand=5 are in range and log nothing.
        QCOMPARE(c.AutoCueSongs, qint16(1));
        QCOMPARE(c.MaxRand, 5.0);
        QCOMPARE(c.SongNoRepeatTime, qint16(21)); // HistSongs 20 + AutoCueSongs 1
        Log log(m_clock, m_dir.path());
        const QStringList w = logTexts(log.fileFor("warning"));
        // The warnings come in this order: AutoCueSongs, SongNoRepeatTime, then the MaxRand check
        // against MinRand.
        QCOMPARE(w, (QStringList{"Setting AutoCueSongs=0 is out of range; 1 is used",
                                 "Setting SongNoRepeatTime=59 is out of range; 21 is used",
                                 "Setting MaxRand=2 is below MinRand; 5 is used"}));
    }

    void logSwitchAndReplacements()
    {
        StationPaths paths(m_dir.path());
        writeFile(paths.settingsFile(),
                  crlf({"[Constants]", "ProdLog=1", "[LanguageReplacements]", "Flemish=Dutch",
                        "; note", "Austrian = German"}));
        Log log(m_clock, m_dir.path());
        // Logging is switched off first, so the next check shows that ProdLog=1 switches it on.
        log.setEnabled(false);
        Constants c;
        IniLoadConstants(c, paths, log, QStringLiteral("English"));
        QVERIFY(log.enabled());
        // The "; note" line is skipped, and blanks around "=" are trimmed from both names.
        QCOMPARE(c.LanguageReplacements,
                 (QList<IniPair>{{"Flemish", "Dutch"}, {"Austrian", "German"}}));

        writeFile(paths.settingsFile(), crlf({"[Constants]", "ProdLog=0"}));
        // The same Constants object is loaded again; the replacement list is emptied because the
        // section is gone, not kept from the first load.
        IniLoadConstants(c, paths, log, QStringLiteral("English"));
        QVERIFY(!log.enabled());
        QVERIFY(c.LanguageReplacements.isEmpty());
    }

    void pbkdf2Vectors_data()
    {
        QTest::addColumn<int>("iterations");
        QTest::addColumn<QByteArray>("hex");
        QTest::newRow("1") << 1
                           << QByteArray("120fb6cffcf8b32c43e7225256c4f837a86548c92ccc35480805987cb70be17b");
        QTest::newRow("2") << 2
                           << QByteArray("ae4d0c95af6b46d32d0adff928f06dd02a303f8ef3c251dfd6e2d85a95474c43");
        QTest::newRow("4096")
            << 4096 << QByteArray("c5e478d59288c841aa530db6845c4c8d962893a001ce4e11a4963873aa98134a");
    }
    void pbkdf2Vectors()
    {
        QFETCH(int, iterations);
        QFETCH(QByteArray, hex);
        // Known-answer vectors for PBKDF2 with HMAC-SHA256 and a 32-byte output, compared as
        // lower-case hex.
        QCOMPARE(Pbkdf2Sha256("password", "salt", iterations, 32).toHex(), hex);
    }

    void passwordHash()
    {
        const QString stored = PasswordHash(QStringLiteral("Open Sesame"));
        QVERIFY(PasswordIsHashed(stored));
        QVERIFY(!stored.contains(QStringLiteral("Sesame"), Qt::CaseInsensitive));
        // Matching ignores case, so any spelling of the phrase in capitals or lower case is
        // accepted.
        QVERIFY(PasswordMatches(stored, QStringLiteral("open sesame")));
        QVERIFY(PasswordMatches(stored, QStringLiteral("OPEN SESAME")));
        QVERIFY(!PasswordMatches(stored, QStringLiteral("open sesam")));
        QVERIFY(!PasswordMatches(stored, QString()));
        // Each hash draws a fresh salt, so hashing the same text twice gives different strings.
        QVERIFY(PasswordHash(QStringLiteral("Open Sesame")) != stored); // salted
        // An empty password hashes to an empty string rather than to a hash.
        QVERIFY(PasswordHash(QString()).isEmpty());
        // A hand-edited hash asking for absurd work is not taken as a hash.
        QVERIFY(!PasswordIsHashed(QStringLiteral("pbkdf2-sha256$2000000000$c2FsdA==$a2V5")));
    }

    void plainPasswordIsReplacedByItsHash()
    {
        StationPaths paths(m_dir.path());
        // The plain password sits in both the settings file and its backup; the Ad line checks
        // that other keys survive the rewrite.
        writeFile(paths.settingsFile(), crlf({"[Constants]", "sw=Secret", "Ad=Spot"}));
        writeFile(paths.settingsBackup(), crlf({"[Constants]", "sw=Secret"}));
        Log log(m_clock, m_dir.path());
        Constants c;
        IniLoadConstants(c, paths, log, QStringLiteral("English"));

        QVERIFY(PasswordMatches(c.sw, QStringLiteral("secret")));
        // Both files must lose the plain text and hold the same hash that was loaded into c.sw.
        for (const QString& file : {paths.settingsFile(), paths.settingsBackup()}) {
            const QByteArray bytes = readFile(file);
            QVERIFY2(!bytes.contains("Secret"), qPrintable(file));
            QCOMPARE(IniRead(file, QStringLiteral("Constants"), QStringLiteral("sw")), c.sw);
        }
        QCOMPARE(IniRead(paths.settingsFile(), QStringLiteral("Constants"), QStringLiteral("Ad")),
                 QStringLiteral("Spot"));

        // Loading again keeps the stored hash as it is.
        const QByteArray before = readFile(paths.settingsFile());
        Constants again;
        IniLoadConstants(again, paths, log, QStringLiteral("English"));
        QCOMPARE(again.sw, c.sw);
        // A value that is already hashed is not rewritten, so the file stays byte for byte the
        // same.
        QCOMPARE(readFile(paths.settingsFile()), before);
        // The plain password never reaches the debug log, not even while it is being replaced.
        QVERIFY(!readFile(log.fileFor(QStringLiteral("debug"))).contains("Secret"));
    }
};

QTEST_GUILESS_MAIN(TestConstants)
#include "tst_constants.moc"
