// The station program killed with SIGKILL while on air and started again:
// back in Auto mode with music within ten seconds (real mpv on the null
// output, the real program).

#include "core/clock.h"
#include "core/log.h"
#include "core/paths.h"
#include "player/mpvplayers.h"
#include "player/playersetup.h"
#include "shell/demostation.h"
#include "testutil.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <csignal>

using namespace testutil;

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
        // Waits for a line naming a main player going on air.
        auto onAir = [](QProcess& p, int ms) {
            QElapsedTimer t;
            t.start();
            QByteArray seen;
            while (t.elapsed() < ms) {
                p.waitForReadyRead(200);
                seen += p.readAll();
                if (seen.contains("  wa1  ") || seen.contains("  wa2  "))
                    return true;
            }
            return false;
        };
        QProcess first;
        start(first);
        QVERIFY(onAir(first, 30000));
        ::kill(pid_t(first.processId()), SIGKILL);
        QVERIFY(first.waitForFinished());

        QProcess second;
        start(second);
        QElapsedTimer restarted;
        restarted.start();
        // The music of the killed program plays on, and the new one is in
        // Auto mode within ten seconds.
        SystemClock clock;
        StationPaths paths(dir.path());
        Log log(clock, dir.filePath("testlog"));
        MpvPlayers players(PlayerSocketFolder(paths), log, clock, [](int ms) { QThread::msleep(ms); });
        QVERIFY(players.WaIsPlaying("wa1") == 1 || players.WaIsPlaying("wa2") == 1);
        const QString asRun = dir.filePath("log/log_" + QDate::currentDate().toString("yyyy-MM-dd") + ".log");
        const qsizetype autoBefore = logTexts(asRun).filter("Auto Mode").size();
        bool inAuto = false;
        while (!inAuto && restarted.elapsed() < 10000) {
            QTest::qWait(200);
            inAuto = logTexts(asRun).filter("Auto Mode").size() > autoBefore;
        }
        QVERIFY2(inAuto, "not in Auto mode within 10 s");
        QVERIFY(players.WaIsPlaying("wa1") == 1 || players.WaIsPlaying("wa2") == 1);
        second.terminate(); // SIGTERM: stops the players and shuts down
        QVERIFY(second.waitForFinished(30000));
    }
};

QTEST_GUILESS_MAIN(TestRecovery)
#include "tst_recovery.moc"
