/*
 * Tests how a station starts up and shuts down: the logged order of load steps, the
 * single-instance lock, unwritable folders, audio devices read from a player's listing, exit from
 * the menu, version details and station folder creation. Most tests build a Station on a fixed
 * VirtualClock in a temporary folder and check its log files, its settings file and the calls a
 * RecordingWindow saw. Giving a station an empty player program stops it from listing devices. The
 * last three tests run the built program (MERROWIN) as a child process and check its exit code,
 * its standard error and its warning log; the restart test sends SIGHUP and then SIGTERM.
 */
#include "core/clock.h"
#include "core/inifile.h"
#include "core/stationwindow.h"
#include "station/station.h"
#include "testutil.h"

#include <QDeadlineTimer>
#include <QStandardPaths>
#include <QLockFile>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

using namespace testutil;

namespace {

// A window that records what start-up and shutdown asked of it.
class RecordingWindow : public StationWindow
{
public:
    // Each override appends its entry in call order, and the tests compare the whole list, so both
    // order and count matter.
    QStringList calls;
    // loadLogsEveryStep expects these five values in the Position section after unload, with the
    // false maximised flag written as "0".
    WindowPlacement place{120, 240, 10000, 7000, false};
    // Load calls this twice, first to store and then to translate, which gives the list "store",
    // "translate".
    void LangCtrLoad(bool store) override { calls << (store ? "store" : "translate"); }
    void showAbout() override { calls << "about"; }
    void LangCtrLblFormat() override { calls << "format label"; }
    WindowPlacement placement() const override { return place; }
    void closeWindows() override { calls << "close"; }
};

// A stand-in for the player that prints a device listing.
QString FakePlayer(const QString& folder, const QByteArray& listing, int exitCode = 0)
{
    // The script prints the listing through a quoted here-document, so the shell does not expand
    // anything in it. The listing must end in a newline so that the closing END stands on a line
    // of its own.
    const QString path = folder + QStringLiteral("/fake-mpv");
    writeFile(path, "#!/bin/sh\ncat <<'END'\n" + listing + "END\nexit "
                        + QByteArray::number(exitCode) + "\n");
    // Owner-only read, write and execute bits, enough for QProcess to run the script.
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

} // namespace

class TestStartup : public QObject
{
    Q_OBJECT

private:
    // A fixed clock makes the dated log file names predictable. Child processes use the real
    // clock, so the subprocess tests swap this date for the current one before reading logs.
    VirtualClock m_clock{QDateTime(QDate(2026, 7, 1), QTime(6, 30))};

private Q_SLOTS:
    // With no settings file, logging runs until the constants are read and then turns off because
    // ProdLog is off. The defaults apply (4 auto-cue songs, English), and shutdown writes no
    // warning file.
    void withoutSettingsLoggingStopsAfterReadingThem()
    {
        QTemporaryDir dir;
        Station station(m_clock, dir.path());
        station.setPlayerProgram(QString());
        QCOMPARE(station.Form_Load(), Station::LoadResult::Loaded);
        QVERIFY(!station.log().enabled());
        QCOMPARE(logTexts(station.log().fileFor(QStringLiteral("debug"))),
                 (QStringList{"---", "Start Form_Load", "FindWinVer", "IniLoadConstants"}));
        QCOMPARE(station.constants().AutoCueSongs, qint16(4));
        QCOMPARE(station.constants().UserLanguage, QStringLiteral("English"));
        station.Form_Unload();
        QVERIFY(!QFile::exists(station.log().fileFor(QStringLiteral("warning"))));
    }

    void loadLogsEveryStep()
    {
        QTemporaryDir dir;
        // ProdLog=1 keeps logging on for every later load step and for shutdown.
        writeFile(dir.filePath(QStringLiteral("merrowin.mrw")),
                  crlf({"[Constants]", "ProdLog=1"}));
        Station station(m_clock, dir.path());
        station.setPlayerProgram(QString()); // no player: devices cannot be listed
        RecordingWindow window;
        station.setWindow(&window);

        QCOMPARE(station.Form_Load(), Station::LoadResult::Loaded);
        // A finished load leaves the first timer tick still to come.
        QVERIFY(station.firstTickPending());
        const QStringList debug = logLines(station.log().fileFor(QStringLiteral("debug")));
        QVERIFY(debug[0].startsWith(QStringLiteral(" \tMerrowin Version: ") + MERROWIN_VERSION));
        QVERIFY(debug[1].startsWith(QStringLiteral(" \tSystem version: ")));
        QCOMPARE(logTexts(station.log().fileFor(QStringLiteral("debug"))),
                 (QStringList{"---", "Start Form_Load", "FindWinVer", "IniLoadConstants", "DSEnum",
                              "SpkrLoadIni", "LangCtrLoad", "LangChoice", "frmAbout",
                              "FormatFinder", "LangCtrLblFormat", "SonglistLoad",
                              "End Form_Load"}));
        // These calls come from the LangCtrLoad, frmAbout and LangCtrLblFormat steps, in the order
        // the debug log records them.
        QCOMPARE(window.calls, (QStringList{"store", "translate", "about", "format label"}));
        QVERIFY(station.devices().isEmpty());

        station.Form_Unload();
        const QString settings = station.paths().settingsFile();
        // On unload the window placement is saved to Position.
        QCOMPARE(IniSection(settings, QStringLiteral("Position")),
                 (QList<IniPair>{{"Left", "120"}, {"Top", "240"}, {"Width", "10000"},
                                 {"Height", "7000"}, {"SizeMax", "0"}}));
        // One warning comes from load, when devices cannot be listed without a player, and one
        // from unload.
        QCOMPARE(logTexts(station.log().fileFor(QStringLiteral("warning"))),
                 (QStringList{"Couldn't enumerate DirectSound devices",
                              QStringLiteral("End Merrowin version ") + MERROWIN_VERSION}));
    }

    // Both stations share one folder, so the second finds the first's lock.
    void secondInstanceIsRefused()
    {
        QTemporaryDir dir;
        const QString settings = dir.filePath(QStringLiteral("merrowin.mrw"));
        writeFile(settings, crlf({"[Constants]", "ProdLog=1", "UserLanguage=Dutch"}));

        Station first(m_clock, dir.path());
        first.setPlayerProgram(QString());
        QCOMPARE(first.Form_Load(), Station::LoadResult::Loaded);
        const QByteArray settingsAfterFirst = readFile(settings);
        const QStringList debugAfterFirst = logLines(first.log().fileFor("debug"));

        Station second(m_clock, dir.path());
        QCOMPARE(second.Form_Load(), Station::LoadResult::PrevInstance);
        // A refused instance must not rewrite the settings file, byte for byte.
        QCOMPARE(readFile(settings), settingsAfterFirst);
        // The refused instance logs into the same debug file, so its three entries come at the
        // end.
        QCOMPARE(logTexts(first.log().fileFor("debug")).mid(debugAfterFirst.size() - 3),
                 (QStringList{"---", "Start Form_Load", "PrevInstance Exit"}));

        // Unloading releases the lock, so a later station in the same folder loads.
        first.Form_Unload();
        Station third(m_clock, dir.path());
        third.setPlayerProgram(QString());
        QCOMPARE(third.Form_Load(), Station::LoadResult::Loaded);
        third.Form_Unload();
    }

    // A station folder where no lock can be made (read-only, gone) is not
    // "another program running": the program says what is wrong and ends,
    // without starting itself again.
    void unwritableFolderIsSaidSo()
    {
        QTemporaryDir dir;
        writeFile(dir.filePath("a file"), "");
        // A path below a regular file can never become a folder, so load fails with a message
        // rather than a refusal.
        Station gone(m_clock, dir.filePath("a file/station")); // no folder can be made there
        QCOMPARE(gone.Form_Load(), Station::LoadResult::Failed);
        QVERIFY2(gone.fatalMessage().contains("cannot be written"), qPrintable(gone.fatalMessage()));

        // The program on a read-only file system (where this test may mount one).
        const QString mount = dir.filePath("ro");
        QDir().mkpath(mount);
        // Mounting needs privileges the test may lack, so it skips when the mount fails.
        if (QProcess::execute("mount", {"-t", "tmpfs", "-o", "size=4m", "tmpfs", mount}) != 0)
            QSKIP("no read-only file system can be mounted here");
        // Unmounts on every exit path, including a failed check.
        auto unmount = qScopeGuard([&] { QProcess::execute("umount", {mount}); });
        const QString station = mount + "/station";
        QVERIFY(CreateStationFolder(station, nullptr));
        // The folder is made first and the mount made read-only afterwards, so the program meets
        // an existing folder it cannot write.
        QCOMPARE(QProcess::execute("mount", {"-o", "remount,ro", mount}), 0);
        QProcess p;
        p.start(MERROWIN, {"--station", station, "--headless"});
        QVERIFY(p.waitForFinished(40000));
        QCOMPARE(p.exitCode(), 4);
        const QString err = QString::fromUtf8(p.readAllStandardError());
        QVERIFY2(err.contains("The station folder " + station + " cannot be written"), qPrintable(err));
        // Exit code 4 and the message show the failure was not taken for another running instance.
        QVERIFY(!err.contains("Another Merrowin"));
    }

    void lockOfDeadProgramIsTakenOver()
    {
        QTemporaryDir dir;
        // A station that died without its shutdown leaves its lock behind: the
        // lock file names a process that no longer runs.
        QProcess child;
        // The shell prints its own process id and exits, which gives the id of a process that no
        // longer runs.
        child.start(QStringLiteral("sh"), {"-c", "echo $$"});
        QVERIFY(child.waitForFinished());
        const QByteArray deadPid = child.readAllStandardOutput().trimmed();
        // A real lock is taken briefly only to learn the host and application names QLockFile
        // records, so the forged file differs from a live lock only in its process id.
        QLockFile probe(dir.filePath(QStringLiteral("merrowin.lock")));
        QVERIFY(probe.tryLock(0));
        qint64 pid = 0;
        QString host, app;
        QVERIFY(probe.getLockInfo(&pid, &host, &app));
        probe.unlock();
        // The forged lock names the dead process with the same application and host, so it looks
        // like a lock left behind on this machine.
        writeFile(dir.filePath(QStringLiteral("merrowin.lock")),
                  deadPid + "\n" + app.toUtf8() + "\n" + host.toUtf8() + "\n");

        Station station(m_clock, dir.path());
        station.setPlayerProgram(QString());
        QCOMPARE(station.Form_Load(), Station::LoadResult::Loaded);
        station.Form_Unload();
    }

    void devicesFromPlayerListing()
    {
        QTemporaryDir dir;
        Station station(m_clock, dir.path());
        // The header and the garbage line yield no devices; each of the three quoted lines yields
        // one, with the quoted part as name and the bracketed part as description.
        station.setPlayerProgram(FakePlayer(dir.path(), "List of detected audio devices:\n"
                                                        "  'auto' (Autoselect device)\n"
                                                        "  'alsa/hw:1' (USB Audio (hw))\n"
                                                        "garbage line\n"
                                                        "  'pulse' (Default (pulse))\n"));
        QCOMPARE(station.Form_Load(), Station::LoadResult::Loaded);
        const QList<AudioDevice>& d = station.devices();
        QCOMPARE(d.size(), 3);
        // The 'auto' entry gets an identifier of 32 zeros.
        QCOMPARE(d[0].identifier, QString(32, QLatin1Char('0')));
        QCOMPARE(d[1].description, QStringLiteral("USB Audio (hw)"));
        QCOMPARE(d[1].name, QStringLiteral("alsa/hw:1"));
        // Other devices get DeviceIdentifier of their name: 32 upper-case characters, different
        // for different names.
        QCOMPARE(d[1].identifier, DeviceIdentifier(QStringLiteral("alsa/hw:1")));
        QCOMPARE(d[1].identifier.size(), 32);
        QCOMPARE(d[1].identifier, d[1].identifier.toUpper());
        QVERIFY(d[1].identifier != d[2].identifier);
        station.Form_Unload();

        QList<AudioDevice> none;
        // A non-zero exit makes DSEnum fail even when the listing is valid, as does a program that
        // does not exist.
        QVERIFY(!DSEnum(none, FakePlayer(dir.path(), "  'auto' (Autoselect device)\n", 1)));
        QVERIFY(!DSEnum(none, dir.filePath(QStringLiteral("no-such-player"))));
    }

    void exitOnlyInEditMode()
    {
        QTemporaryDir dir;
        Station station(m_clock, dir.path());
        RecordingWindow window;
        station.setWindow(&window);
        // Outside edit mode the menu exit does nothing and calls nothing on the window; in edit
        // mode it closes the windows.
        station.setEditMode(false);
        QVERIFY(!station.mnuExit_Click());
        QVERIFY(window.calls.isEmpty());
        station.setEditMode(true);
        QVERIFY(station.mnuExit_Click());
        QCOMPARE(window.calls, QStringList{"close"});
    }

    void versionsAndFolders()
    {
        const VersionInfo v = FindWinVer();
        QCOMPARE(v.platformId, 2);
        QVERIFY(v.systemVersion.startsWith(QStringLiteral("System version: ")));
        // The system version text must hold no NUL characters.
        QVERIFY(!v.systemVersion.contains(QChar(0)));
        QCOMPARE(v.programVersion, QStringLiteral(MERROWIN_VERSION));

        QTemporaryDir dir;
        Log log(m_clock, dir.path());
        // An id the function does not know gives an empty path and a warning.
        QCOMPARE(GetSpecialFolder(12345, log), QString());
        QCOMPARE(logTexts(log.fileFor(QStringLiteral("warning"))),
                 QStringList{"An invalid folder ID was specified"});
    }

    void newStationFolderLogs()
    {
        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("a/new/station"));
        QString error;
        // Missing parent folders are made too, and the new settings file has ProdLog set to 1.
        QVERIFY(CreateStationFolder(folder, &error));
        QCOMPARE(IniRead(folder + "/merrowin.mrw", "Constants", "ProdLog"), QStringLiteral("1"));
        // An existing folder is left as it is.
        QFile::remove(folder + "/merrowin.mrw");
        // Succeeds on an existing folder without writing a settings file again.
        QVERIFY(CreateStationFolder(folder, &error));
        QVERIFY(!QFile::exists(folder + "/merrowin.mrw"));

        writeFile(dir.filePath(QStringLiteral("plainfile")), "x");
        // Fails below a plain file, and the error names the path.
        QVERIFY(!CreateStationFolder(dir.filePath(QStringLiteral("plainfile/sub")), &error));
        QVERIFY(error.contains(QStringLiteral("plainfile/sub")));
    }

    // A player that never comes up ends the program: in order, with the
    // reason said and a status that is not 0, not a station left running
    // without players.
    void withoutPlayersTheProgramEnds()
    {
        QTemporaryDir dir;
        QDir(dir.path()).mkpath("bin");
        // This mpv is found first on PATH and exits at once, so no player ever comes up.
        writeFile(dir.filePath("bin/mpv"), "#!/bin/sh\nexit 1\n");
        QFile::setPermissions(dir.filePath("bin/mpv"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        const QString station = dir.filePath("station");
        QVERIFY(CreateStationFolder(station, nullptr));
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("PATH", dir.filePath("bin") + ":" + env.value("PATH"));
        p.setProcessEnvironment(env);
        p.start(MERROWIN, {"--station", station, "--headless"});
        QVERIFY(p.waitForFinished(40000));
        // A normal exit with code 4, not a crash or signal.
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), 4);
        QVERIFY(QString::fromUtf8(p.readAllStandardError()).contains("Could not detect mpv running!"));
        // The log path comes from the virtual clock; its date is replaced by today's because the
        // child wrote with the real clock. Warning lines end in CRLF.
        const QByteArray warnings = readFile(Log(m_clock, station).fileFor("warning").replace(
            m_clock.now().toString("yyyy-MM-dd"), QDate::currentDate().toString("yyyy-MM-dd")));
        QVERIFY(warnings.contains("Could not detect mpv running!\r\n"));
        QVERIFY(warnings.contains(QByteArray("End Merrowin version ") + MERROWIN_VERSION + "\r\n"));
    }

    // The restart command (SIGHUP) where the restart companion cannot be
    // found: said in the warning log, and the station plays on rather than
    // ending with nobody to start it again.
    void restartWithoutCompanionPlaysOn()
    {
        // A real player is needed for the station to reach "Started".
        if (QStandardPaths::findExecutable("mpv").isEmpty())
            QSKIP("mpv is not installed");
        QTemporaryDir dir;
        // The program alone in a folder: no merstart beside it, none on PATH.
        const QString program = dir.filePath("merrowin");
        // The program copy sits alone in its folder, and PATH is cut down to system folders, so no
        // companion can be found either beside it or on PATH.
        QVERIFY(QFile::copy(MERROWIN, program));
        QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        const QString station = dir.filePath("station");
        QVERIFY(CreateStationFolder(station, nullptr));
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("PATH", "/usr/bin:/bin");
        p.setProcessEnvironment(env);
        p.start(program, {"--station", station, "--headless"});
        QVERIFY(p.waitForStarted(10000));
        QByteArray out;
        QDeadlineTimer started(60000);
        // Reads standard output until "Started" shows, the deadline passes or the process ends,
        // whichever comes first.
        while (!out.contains("Started") && !started.hasExpired() && p.state() == QProcess::Running)
            if (p.waitForReadyRead(500))
                out += p.readAllStandardOutput();
        QVERIFY2(out.contains("Started"), out.constData());
        ::kill(pid_t(p.processId()), SIGHUP);
        // Still running four seconds after SIGHUP shows the failed restart did not end the
        // station.
        QVERIFY(!p.waitForFinished(4000));
        const QString warningLog = Log(m_clock, station).fileFor("warning").replace(
            m_clock.now().toString("yyyy-MM-dd"), QDate::currentDate().toString("yyyy-MM-dd"));
        QVERIFY2(readFile(warningLog).contains("Cannot start the restart companion merstart; the station carries on"),
                 readFile(warningLog).right(600).constData());
        ::kill(pid_t(p.processId()), SIGTERM);
        QVERIFY(p.waitForFinished(30000));
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), 0);
    }
};

// The test runs without a GUI application. The moc include is needed because TestStartup is
// declared in this .cpp file.
QTEST_GUILESS_MAIN(TestStartup)
#include "tst_startup.moc"
