/*
 * Tests the Log class and the helpers built on it, each against a fresh log folder in one
 * temporary directory and a virtual clock set one second before midnight. A Log writes one file
 * per level and day, named level_yyyy-MM-dd.log, each opened with a three-line header; warnings
 * are copied into the general log file. When disabled it writes nothing, and when its folder
 * cannot be made, warnings go to standard error instead. Further cases check ReportError, the
 * checks of which processes hold files open, and the menu switch that stores ProdLog in the
 * settings file.
 */
#include "core/clock.h"
#include "core/fileerror.h"
#include "core/inifile.h"
#include "core/log.h"
#include "testutil.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <unistd.h>

using namespace testutil;

class TestLog : public QObject
{
    Q_OBJECT

private:
    // Shared by all tests; init removes its log folder before each one.
    QTemporaryDir m_dir;
    // One second before midnight, so two seconds cross into the next day.
    VirtualClock m_clock{QDateTime(QDate(2026, 5, 4), QTime(23, 59, 59))};

    // The three lines each file starts with, built from the texts given to setVersionTexts.
    static QStringList header()
    {
        return {" \tMerrowin Version: 1.2.3", " \tSystem version: Test OS", " \t "};
    }
    Log makeLog()
    {
        Log log(m_clock, m_dir.path());
        log.setVersionTexts(QStringLiteral("1.2.3"), QStringLiteral("System version: Test OS"));
        return log;
    }

private Q_SLOTS:
    // QtTest calls this before every test: the clock is reset because tests move it, and the
    // folder cleared so files start empty.
    void init()
    {
        QDir(m_dir.filePath(QStringLiteral("log"))).removeRecursively();
        m_clock.setNow(QDateTime(QDate(2026, 5, 4), QTime(23, 59, 59)));
    }

    void offWritesNothing()
    {
        Log log = makeLog();
        log.setEnabled(false);
        log.LogWarning(QStringLiteral("lost"));
        // Disabled, the log does not even create its folder.
        QVERIFY(!QFile::exists(log.logFolder()));
    }

    void warningGoesToTwoFilesWithHeaders()
    {
        Log log = makeLog();
        log.LogWarning(QStringLiteral("first\twith tab"));
        // A line is the time, a blank, a tab and the text; a tab inside the text is kept.
        const QStringList expected = header() + QStringList{"2026-05-04 23:59:59 \tfirst\twith tab"};
        QCOMPARE(logLines(m_dir.filePath("log/warning_2026-05-04.log")), expected);
        QCOMPARE(logLines(m_dir.filePath("log/log_2026-05-04.log")), expected);
        // Lines end in CRLF.
        QVERIFY(readFile(m_dir.filePath("log/log_2026-05-04.log")).endsWith("tab\r\n"));
    }

    // Where the log cannot be written, warnings still reach the operator on
    // standard error; other lines are dropped.
    void anUnwritableLogSendsWarningsToStandardError()
    {
        // A regular file where the station folder should be, so no log folder can be made.
        writeFile(m_dir.filePath("station-is-a-file"), "x");
        Log log(m_clock, m_dir.filePath("station-is-a-file"));
        int pipeFds[2];
        QCOMPARE(::pipe(pipeFds), 0);
        // Standard error is redirected into the pipe and restored afterwards; closing the write
        // end lets the read below see end of file.
        const int savedErr = ::dup(2);
        ::dup2(pipeFds[1], 2);
        log.LogDebug(QStringLiteral("a debug line"));
        log.LogWarning(QStringLiteral("Error in writing to file x"));
        // Flushed before restoring, so buffered text reaches the pipe.
        std::fflush(stderr);
        ::dup2(savedErr, 2);
        ::close(savedErr);
        ::close(pipeFds[1]);
        QByteArray err;
        char buf[512];
        for (ssize_t n; (n = ::read(pipeFds[0], buf, sizeof buf)) > 0;)
            err.append(buf, n);
        ::close(pipeFds[0]);
        QVERIFY2(err.startsWith("2026-05-04 23:59:59 Error in writing to file x (not logged: "), err.constData());
        // Only the warning arrives, on one line; the debug line is dropped.
        QCOMPARE(err.count('\n'), 1);
    }

    void linesAcrossMidnightLandInTwoDays()
    {
        Log log = makeLog();
        log.LogDebug(QStringLiteral("before"));
        log.LogDebug(QStringLiteral("again"));
        m_clock.advanceSecs(2);
        // Now 00:00:01 of the next day: a new file with its own header.
        log.LogDebug(QStringLiteral("after"));
        QCOMPARE(logLines(m_dir.filePath("log/debug_2026-05-04.log")),
                 (header() + QStringList{"2026-05-04 23:59:59 \tbefore",
                                         "2026-05-04 23:59:59 \tagain"}));
        QCOMPARE(logLines(m_dir.filePath("log/debug_2026-05-05.log")),
                 (header() + QStringList{"2026-05-05 00:00:01 \tafter"}));
    }

    void timingAndAdLevels()
    {
        Log log = makeLog();
        log.LogTiming(QStringLiteral("t"));
        log.LogWrite(QStringLiteral("Spot played"), QStringLiteral("Ad"));
        log.LogWrite(QStringLiteral("odd"), QStringLiteral("../Ad"));
        // Each file holds its three header lines and one line.
        QCOMPARE(logLines(m_dir.filePath("log/timing_2026-05-04.log")).size(), 4);
        QCOMPARE(logLines(m_dir.filePath("log/log_2026-05-04.log")).size(), 4);
        QCOMPARE(logLines(m_dir.filePath("log/Ad_2026-05-04.log")).last(),
                 QStringLiteral("2026-05-04 23:59:59 \tSpot played"));
        // A level never leads out of the log folder.
        QVERIFY(QFile::exists(m_dir.filePath("log/.._Ad_2026-05-04.log")));
    }

    void reportError_data()
    {
        QTest::addColumn<int>("number");
        QTest::addColumn<bool>("recovered");
        QTest::addColumn<QString>("line");
        QTest::newRow("file error") << 53 << true
                                    << "53, Recovered Error: File not found in SonglistLoad";
        QTest::newRow("last file error") << 76 << true
                                         << "76, Recovered Error: File not found in SonglistLoad";
        QTest::newRow("other error") << 5 << false
                                     << "5, Fatal Error: File not found in SonglistLoad";
    }
    void reportError()
    {
        QFETCH(int, number);
        QFETCH(bool, recovered);
        QFETCH(QString, line);
        Log log = makeLog();
        // ReportError returns whether the error counts as recovered (53 and 76 here, not 5),
        // writes the line to the warning file and records the number.
        QCOMPARE(ReportError(log, StationError(number, QStringLiteral("File not found")),
                             QStringLiteral("SonglistLoad")),
                 recovered);
        QVERIFY(logLines(log.fileFor(QStringLiteral("warning"))).last().endsWith(line));
        QCOMPARE(log.lastFileError(), number);
    }

    void isFileOpen()
    {
        Log log = makeLog();
        const QString p = m_dir.filePath(QStringLiteral("held.wav"));
        // A missing file, or one nobody holds, is not open.
        QVERIFY(!IsFileOpen(p, log)); // missing
        writeFile(p, "RIFF");
        QVERIFY(!IsFileOpen(p, log));
        QCOMPARE(log.lastFileError(), 0);

        QProcess holder;
        // The shell opens the file on descriptor 3, prints ready, then becomes sleep keeping it;
        // waiting for output means the file is open before the check.
        holder.start(QStringLiteral("sh"), {"-c", "exec 3<\"$1\"; echo ready; exec sleep 30", "sh", p});
        QVERIFY(holder.waitForReadyRead(5000));
        QVERIFY(IsFileOpen(p, log));
        // A held file sets lastFileError to 70.
        QCOMPARE(log.lastFileError(), 70);
        holder.kill();
        holder.waitForFinished();
        QVERIFY(!IsFileOpen(p, log));
        // These checks write nothing to the log.
        QVERIFY(!QFile::exists(log.logFolder()));
    }

    // Several files with one look through the processes.
    void filesHeldOpen()
    {
        const QString a = m_dir.filePath(QStringLiteral("a.wav"));
        const QString b = m_dir.filePath(QStringLiteral("b.wav"));
        const QString gone = m_dir.filePath(QStringLiteral("gone.wav"));
        writeFile(a, "RIFF");
        writeFile(b, "RIFF");
        // One answer per path, in order; a missing path gives false.
        QCOMPARE(FilesHeldOpen({a, b, gone}), (QList<bool>{false, false, false}));
        QProcess holder;
        holder.start(QStringLiteral("sh"), {"-c", "exec 3<\"$1\"; echo ready; exec sleep 30", "sh", b});
        QVERIFY(holder.waitForReadyRead(5000));
        QCOMPARE(FilesHeldOpen({a, b, gone}), (QList<bool>{false, true, false}));
        {
            QFile mine(a);
            QVERIFY(mine.open(QIODevice::ReadOnly));
            // A file this process holds open counts too.
            QCOMPARE(FilesHeldOpen({a, b, gone}), (QList<bool>{true, true, false}));
        }
        holder.kill();
        holder.waitForFinished();
        QCOMPARE(FilesHeldOpen({a, b, gone}), (QList<bool>{false, false, false}));
    }

    // The narrow look: our own process and the processes named, no other.
    void fileHeldOpenBy()
    {
        const QString p = m_dir.filePath(QStringLiteral("engine.wav"));
        QVERIFY(!FileHeldOpenBy(p, {})); // missing
        writeFile(p, "RIFF");
        QVERIFY(!FileHeldOpenBy(p, {}));
        {
            QFile mine(p);
            QVERIFY(mine.open(QIODevice::Append));
            QVERIFY(FileHeldOpenBy(p, {}));
        }
        QVERIFY(!FileHeldOpenBy(p, {}));
        QProcess writer;
        writer.start(QStringLiteral("sh"), {"-c", "exec 3>>\"$1\"; echo ready; exec sleep 30", "sh", p});
        QVERIFY(writer.waitForReadyRead(5000));
        const qint64 pid = writer.processId();
        QVERIFY(FileHeldOpenBy(p, {pid}));
        // The writer's pid is not named, so it is not examined.
        QVERIFY(!FileHeldOpenBy(p, {})); // not named, not looked at ...
        QVERIFY(FileHeldOpen(p));         // ... where every process is
        writer.kill();
        writer.waitForFinished();
        QVERIFY(!FileHeldOpenBy(p, {pid}));
    }

    void menuSwitch()
    {
        Log log = makeLog();
        const QString settings = m_dir.filePath(QStringLiteral("merrowin.mrw"));
        writeFile(settings, crlf({"[Constants]", "ProdLog=1", "Ad=Spot"}));

        // Switching off disables the log, removes ProdLog but keeps other keys, and records the
        // change before stopping.
        mnuLog_Click(log, settings);
        QVERIFY(!log.enabled());
        QCOMPARE(readFile(settings), crlf({"[Constants]", "Ad=Spot"}));
        const QString warnings = log.fileFor(QStringLiteral("warning"));
        QCOMPARE(logLines(warnings).last(), QStringLiteral("2026-05-04 23:59:59 \tTurn off log"));

        m_clock.advanceSecs(0.5);
        // Written while the log is off, so it never appears.
        log.LogWarning(QStringLiteral("unseen"));
        mnuLog_Click(log, settings);
        QVERIFY(log.enabled());
        QCOMPARE(IniRead(settings, QStringLiteral("Constants"), QStringLiteral("ProdLog")),
                 QStringLiteral("1"));
        const QStringList lines = logLines(warnings);
        // Three header lines, then the off line and the on line.
        QCOMPARE(lines.size(), 5);
        QVERIFY(lines.last().endsWith(QStringLiteral("\tTurn on log")));
        QCOMPARE(logLines(log.fileFor(QStringLiteral("log"))), lines);
    }
};

QTEST_GUILESS_MAIN(TestLog)
#include "tst_log.moc"
