// Recovery of the real program on real mpv (null output): killed with
// SIGKILL while on air and started again, it is back in Auto mode with music
// within ten seconds; with a speech program that hangs, it restarts itself
// through merstart at a safe moment while the music plays on, and takes up
// its Cue List where it was.

#include "core/clock.h"
#include "core/log.h"
#include "core/paths.h"
#include "media/tonewav.h"
#include "player/mpvplayers.h"
#include "player/playersetup.h"
#include "shell/demostation.h"
#include "testutil.h"

#include <QLockFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <csignal>

using namespace testutil;

namespace {

QString Today(const QString& dir, const QString& level)
{
    return dir + "/log/" + level + "_" + QDate::currentDate().toString("yyyy-MM-dd") + ".log";
}

// Waits until `text` is among a log's lines more than `before` times.
bool WaitForLog(const QString& file, const QString& text, qsizetype before, int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        if (logTexts(file).filter(text).size() > before)
            return true;
        QTest::qWait(250);
    }
    return false;
}

qint64 LockOwner(const QString& lockFile)
{
    QLockFile lock(lockFile);
    qint64 pid = 0;
    QString host, app;
    return lock.getLockInfo(&pid, &host, &app) ? pid : 0;
}

} // namespace

class TestRecovery : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void killedWhileOnAir()
    {
        if (QStandardPaths::findExecutable("mpv").isEmpty())
            QSKIP("mpv is not installed");
        QTemporaryDir dir;
        QString error;
        QVERIFY2(MakeDemoStation(dir.path(), &error), qPrintable(error));
        auto start = [&](QProcess& p) {
            p.setProcessChannelMode(QProcess::MergedChannels);
            p.start(MERROWIN, {"--station", dir.path(), "--headless"});
            QVERIFY(p.waitForStarted());
        };
        // Waits for a line naming a main player going on air with a song
        // (not a short id or jingle that could end before the restart).
        auto onAir = [](QProcess& p, int ms) {
            static const QRegularExpression song(QStringLiteral("  wa[12]  .*\\((\\d+) s\\)"));
            QElapsedTimer t;
            t.start();
            QByteArray seen;
            while (t.elapsed() < ms) {
                p.waitForReadyRead(200);
                seen += p.readAll();
                for (const QString& line : QString::fromUtf8(seen).split(QLatin1Char('\n'))) {
                    const auto m = song.match(line);
                    if (m.hasMatch() && m.captured(1).toInt() >= 30)
                        return true;
                }
            }
            return false;
        };
        QProcess first;
        start(first);
        QVERIFY(onAir(first, 60000));
        ::kill(pid_t(first.processId()), SIGKILL);
        QVERIFY(first.waitForFinished());

        // The test's own link to the players: a loaded machine (sanitizers,
        // suites side by side) may take a while to answer.
        SystemClock clock;
        StationPaths paths(dir.path());
        Log log(clock, dir.filePath("testlog"));
        MpvPlayers players(PlayerSocketFolder(paths), log, clock, [](int ms) { QThread::msleep(ms); });
        players.setReplyTimeout(2000);
        players.setHangLimit(10000);
        // The instance that carries the music of the killed program.
        auto playing = [&]() -> qint64 {
            for (const char* cls : {"wa1", "wa2"})
                if (players.WaIsPlaying(QString::fromLatin1(cls)) == 1)
                    return players.instancePid(QString::fromLatin1(cls));
            return 0;
        };
        qint64 survivor = 0;
        QElapsedTimer look;
        look.start();
        while (!(survivor = playing()) && look.elapsed() < 5000)
            QThread::msleep(100);
        QVERIFY2(survivor > 0, "no main player plays after the program was killed");

        QProcess second;
        start(second);
        QElapsedTimer restarted;
        restarted.start();
        // The music of the killed program plays on, and the new one is in
        // Auto mode within ten seconds.
        QCOMPARE(playing(), survivor);
        const QString asRun = Today(dir.path(), "log");
        const qsizetype autoBefore = logTexts(asRun).filter("Auto Mode").size();
        QVERIFY2(WaitForLog(asRun, "Auto Mode", autoBefore, 10000 - restarted.elapsed()), "not in Auto mode within 10 s");
        QVERIFY(playing() > 0);
        second.terminate(); // SIGTERM: stops the players and shuts down
        QVERIFY(second.waitForFinished(30000));
    }

    // The demo station with a speech program that never finishes. Short pop
    // songs (40 s) with talks between them, then long rock songs (150 s):
    // the first talk hangs and is skipped; the second finds the speaker
    // still busy after its reset and asks for a restart, which comes while
    // a long song plays with no talk next.
    void speechHangRestartsTheProgram()
    {
        if (QStandardPaths::findExecutable("mpv").isEmpty())
            QSKIP("mpv is not installed");
        QTemporaryDir dir;
        QString error;
        QVERIFY2(MakeDemoStation(dir.path(), &error), qPrintable(error));
        QStringList songs = QString::fromUtf8(readFile(dir.filePath("songlist.mrw"))).split("\r\n", Qt::SkipEmptyParts);
        const QRegularExpression duration("\tdu\\d+\t");
        for (QString& line : songs) {
            const bool rock = line.contains("\tcarock");
            const bool pop = line.contains("\tcapop");
            if (!rock && !pop)
                continue;
            const QString path = line.mid(line.indexOf("\tpa") + 3).section('\t', 0, 0);
            writeFile(path, ToneWav(rock ? 150 : 40, 220, 7000, 8000));
            line.replace(duration, rock ? "\tdu0150\t" : "\tdu0040\t");
        }
        writeFile(dir.filePath("songlist.mrw"), crlf(songs));
        const QStringList format{"0=pop", "1=talk thatwas", "2=pop", "3=talk thatwas", "4=rock", "5=rock"};
        writeFile(dir.filePath("formats.mrw"),
                  crlf(QStringList{"[Daytime]"} + format + QStringList{"[Evening]"} + format
                       + QStringList{"[LastItem]", "Daytime=5", "Evening=5"}));
        QStringList schedule;
        for (int h = 0; h < 24; ++h)
            schedule << QString("[%1:00]").arg(h, 2, 10, QLatin1Char('0')) << "Format=Daytime";
        writeFile(dir.filePath("schedule.mrw"), crlf(schedule));
        writeFile(dir.filePath("merrowin.mrw"),
                  crlf({"[Constants]", "ProdLog=1", "UserLanguage=English", "DefTxtSpkr=English",
                        "DefSongSpkr=English", "BuildTime=5"}));
        QDir().mkpath(dir.filePath("bin"));
        const QString pids = dir.filePath("pids");
        writeHangingEspeak(dir.filePath("bin"), pids, 300);

        QProcess first;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("PATH", dir.filePath("bin") + ":" + env.value("PATH"));
        first.setProcessEnvironment(env);
        first.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        first.setStandardOutputFile(QProcess::nullDevice());
        first.start(MERROWIN, {"--station", dir.path(), "--headless"});
        QVERIFY(first.waitForStarted());
        const qint64 firstPid = first.processId();
        const QString warnings = Today(dir.path(), "warning");
        const QString asRun = Today(dir.path(), "log");
        const StationPaths paths(dir.path());
        // Whatever runs on this station at the end is stopped: the program
        // in order (its players with it), merstart and the rest by force.
        struct Cleanup
        {
            QString pids, lock, folder;
            ~Cleanup()
            {
                const qint64 pid = LockOwner(lock);
                if (pid > 0 && ::kill(pid_t(pid), SIGTERM) == 0)
                    for (int i = 0; i < 300 && ::kill(pid_t(pid), 0) == 0; ++i)
                        QThread::msleep(100);
                signalProcessesMentioning(folder, SIGKILL);
                killListed(pids);
            }
        } cleanup{pids, paths.lockFile(), dir.path()};

        QVERIFY2(WaitForLog(warnings, "Warning in SpeakGen: Could not close, preparing to restart...", 0, 150000),
                 "the hung speaker was not noticed");
        QVERIFY2(WaitForLog(warnings, "Trying to restart now.", 0, 60000), "no restart at a safe moment");
        QVERIFY(logTexts(warnings).filter("Restart (with music if playing)").size() == 1);
        // The Cue List the old program hands over, read before the new one
        // takes it up (and deletes it); its bottom line plays next.
        QString cueFile;
        QElapsedTimer restarted;
        restarted.start();
        while (cueFile.isEmpty() && restarted.elapsed() < 30000) {
            cueFile = QString::fromUtf8(readFile(dir.filePath("cuelist.mrw")));
            QThread::msleep(10);
        }
        const QStringList cue = cueFile.split("\r\n", Qt::SkipEmptyParts);
        QVERIFY2(!cue.isEmpty(), "no Cue List handed over");
        const QString next = cue.last().section('\t', 0, 0);
        QVERIFY(first.state() == QProcess::NotRunning || first.waitForFinished(30000));

        // merstart starts the program again: a new process holds the lock,
        // while the old player instance plays on.
        qint64 secondPid = 0;
        while ((secondPid == 0 || secondPid == firstPid) && restarted.elapsed() < 30000) {
            QTest::qWait(100);
            secondPid = LockOwner(paths.lockFile());
        }
        QVERIFY2(secondPid > 0 && secondPid != firstPid, "the program was not started again");
        SystemClock clock;
        Log log(clock, dir.filePath("testlog"));
        MpvPlayers players(PlayerSocketFolder(paths), log, clock, [](int ms) { QThread::msleep(ms); });
        const QString playing = players.WaIsPlaying("wa1") == 1 ? "wa1" : "wa2";
        QCOMPARE(players.WaIsPlaying(playing), 1);
        QVERIFY2(WaitForLog(asRun, "Start Merrowin", 1, 10000), "the new program did not start up");
        QCOMPARE(players.WaIsPlaying(playing), 1);

        // The long song is brought to its end: the new program, in Auto mode
        // at once, airs the item that was next in the old one's Cue List.
        const qsizetype nextBefore = logTexts(asRun).filter(next).size();
        players.WaJumpTo((players.WaGetLength(playing) - 4) * 1000, playing);
        QVERIFY2(WaitForLog(asRun, next, nextBefore, 30000), qPrintable("not aired next: " + next));
    }
};

QTEST_GUILESS_MAIN(TestRecovery)
#include "tst_recovery.moc"
