// The general options: the checks on leaving a box, Apply, the backup.

#include "core/clock.h"
#include "core/constants.h"
#include "core/generaloptions.h"
#include "core/inifile.h"
#include "core/log.h"
#include "core/password.h"
#include "core/paths.h"
#include "core/sysinfo.h"
#include "testutil.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

using namespace testutil;

namespace {

// One station's options dialog on a temporary folder, with a clock fixed at one moment; members
// are built in declaration order, so dir comes before anything that takes its path.
struct Rig
{
    QTemporaryDir dir;
    VirtualClock clock{QDateTime(QDate(2026, 5, 4), QTime(10, 0))};
    StationPaths paths{dir.path()};
    Log log{clock, dir.path()};
    Constants c;
    GeneralOptions opt{c, paths, log};

    Rig()
    {
        // A settings file with one known key, ProdLog=1, with CRLF line ends, written before the
        // dialog loads.
        writeFile(paths.settingsFile(), crlf({"[Constants]", "ProdLog=1"}));
        // Loads with no output devices and false, the case that leaves the device list disabled.
        opt.Form_Load({}, false);
    }
    int row(const char* key) { return GeneralOptions::rowOf(key); }
    // Types the text and then leaves the box, since the checks run on leaving; returns what the
    // box shows afterwards.
    QString leave(const char* key, const QString& text)
    {
        opt.tbxEdit_Change(row(key), text);
        opt.tbxEdit_LostFocus(row(key));
        return opt.text(row(key));
    }
    // Reads the value as stored in the settings file, not the value in Constants.
    QString written(const char* key) { return IniRead(paths.settingsFile(), "Constants", key); }
};

} // namespace

class TestOptions : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void checksOnLeavingABox_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("shown");
        // Each row gives the text typed and the text the box shows after leaving it: AutoCueSongs
        // is held to 1 to 20 and BuildTime to 10 to 120, a volume is rounded and capped at 100, a
        // one-letter name goes back to the old one, and an empty loudness means off.
        QTest::newRow("letters in hours") << "ArtistNoRepeatTime" << "abc" << "1";
        QTest::newRow("negative hours") << "PathNoRepeatTime" << "-5" << "0";
        QTest::newRow("items 0") << "AutoCueSongs" << "0" << "1";
        QTest::newRow("items 25") << "AutoCueSongs" << "25" << "20";
        QTest::newRow("history 50") << "HistSongs" << "50" << "40";
        QTest::newRow("build 5") << "BuildTime" << "5" << "10";
        QTest::newRow("build 500") << "BuildTime" << "500" << "120";
        QTest::newRow("song no-repeat") << "SongNoRepeatTime" << "30" << "24";
        QTest::newRow("clash no-repeat") << "ClashNoRepeatTime" << "-1" << "0";
        QTest::newRow("fade") << "FadeTime" << "0.5" << "1";
        QTest::newRow("volume rounded") << "MusicVolHi" << "49.6" << "50";
        QTest::newRow("volume") << "MusicVolHi" << "140" << "100";
        QTest::newRow("short name") << "Ad" << "A" << "Ad";
        QTest::newRow("name") << "Jingle" << "Sting" << "Sting";
        QTest::newRow("saved at auto") << "MaxManSave" << "40000" << "32000";
        QTest::newRow("target loudness empty: off") << "TargetLoudness" << "" << "0";
        QTest::newRow("target loudness letters") << "TargetLoudness" << "abc" << "-16";
        QTest::newRow("target loudness too low") << "TargetLoudness" << "-60" << "-40";
    }

    void checksOnLeavingABox()
    {
        QFETCH(QString, key);
        QFETCH(QString, typed);
        QFETCH(QString, shown);
        Rig r;
        // A fresh Rig per row, so no row sees another row's edits.
        QCOMPARE(r.leave(key.toLatin1().constData(), typed), shown);
    }

    void randomRangeEndsMoveTogether()
    {
        Rig r;
        // Raising the minimum above the maximum pulls the maximum up to 12; lowering the maximum
        // below the minimum then pulls the minimum down to 3.
        r.leave("MinRand", "12");
        QCOMPARE(r.opt.text(r.row("MaxRand")), QString("12"));
        r.leave("MaxRand", "3");
        QCOMPARE(r.opt.text(r.row("MinRand")), QString("3"));
    }

    void applyConvertsAndWrites()
    {
        Rig r;
        // Apply is enabled only after a change.
        QVERIFY(!r.opt.applyEnabled());
        r.leave("MusicVolHi", "50");
        r.leave("ArtistNoRepeatTime", "2");
        r.leave("RandVar", "60");
        r.leave("sw", "Secret");
        QVERIFY(r.opt.applyEnabled());
        r.opt.cmdApply_Click();
        // The volume goes from percent to 0 to 255: 50 % of 255 is 127.5, which rounds to 128.
        QCOMPARE(r.c.MusicVolHi, 128);
        QCOMPARE(r.written("MusicVolHi"), QString("128"));
        // Constants keeps times in days, so 2 hours is 2/24 and RandVar's 60 minutes is 60/1440,
        // while the file keeps the hours as typed.
        QCOMPARE(r.c.ArtistNoRepeatTime, 2.0 / 24);
        QCOMPARE(r.written("ArtistNoRepeatTime"), QString("2"));
        QCOMPARE(r.c.RandVar, 60.0 / 1440);
        // The password: a salted hash, matched without regard to case.
        QVERIFY(PasswordIsHashed(r.written("sw")));
        QVERIFY(PasswordMatches(r.c.sw, "secret"));
        QVERIFY(!readFile(r.paths.settingsFile()).contains("Secret"));
        QVERIFY(!r.opt.applyEnabled());
        // Shown again, the password stays hidden and unchanged.
        r.opt.Form_Load({}, false);
        // The box shows a placeholder instead of the hash, and OK with the placeholder in place
        // keeps the stored hash instead of hashing the placeholder.
        QCOMPARE(r.opt.text(r.row("sw")), GeneralOptions::PasswordUnchanged);
        const QString hash = r.c.sw;
        r.leave("Unknown", "Nobody");
        r.opt.cmdOK_Click();
        QCOMPARE(r.c.sw, hash);
    }

    void okWithoutChangeWritesNothing()
    {
        Rig r;
        const QByteArray before = readFile(r.paths.settingsFile());
        const QDateTime modified = QFileInfo(r.paths.settingsFile()).lastModified();
        r.opt.cmdOK_Click();
        // The same bytes and the same modification time show the file was not written again.
        QCOMPARE(readFile(r.paths.settingsFile()), before);
        QCOMPARE(QFileInfo(r.paths.settingsFile()).lastModified(), modified);
        // Cancel: the dialog drops its boxes; nothing was applied.
        r.leave("HistSongs", "30");
        // Leaving a box without Apply or OK changes neither Constants (still 20) nor the file.
        QCOMPARE(r.c.HistSongs, 20);
        QCOMPARE(readFile(r.paths.settingsFile()), before);
    }

    void backupRestoresAMissingSettingsFile()
    {
        Rig r;
        QVERIFY(QFile::exists(r.paths.settingsBackup())); // made on opening
        // The backup made when the dialog loaded is the only copy left.
        QFile::remove(r.paths.settingsFile());
        GeneralOptions again(r.c, r.paths, r.log);
        again.Form_Load({}, false);
        QCOMPARE(IniRead(r.paths.settingsFile(), "Constants", "ProdLog"), QString("1"));
    }

    void outputDevice()
    {
        Rig r;
        const QList<AudioDevice> devices{{"Built-in", DeviceIdentifier("alsa/default"), "alsa/default"},
                                         {"USB", DeviceIdentifier("alsa/usb"), "alsa/usb"}};
        // The stored cfg_dev2 matches the USB device, so loading selects index 1.
        r.c.cfg_dev2 = Cfg2FromIdentifier(devices[1].identifier);
        r.opt.Form_Load(devices, true);
        QCOMPARE(r.opt.device(), 1);
        int restarted = 0;
        r.opt.comDevOut_Click(0);
        // Choosing another device and pressing OK calls the restart callback once and writes that
        // device's value.
        r.opt.cmdOK_Click([&] { ++restarted; });
        QCOMPARE(restarted, 1);
        QCOMPARE(r.written("cfg_dev2"), Cfg2FromIdentifier(devices[0].identifier));
        // Without devices the list shows a single line and is disabled.
        r.opt.Form_Load({}, false);
        QCOMPARE(r.opt.deviceLines(), QStringList{"Can't do this"});
        QVERIFY(!r.opt.devicesEnabled());
    }
};

QTEST_GUILESS_MAIN(TestOptions)
#include "tst_options.moc"
