// Player round trips: WaGetPosition and WaIsPlaying against a bare JSON IPC
// round trip to the same mpv, and the polling of one playout tick (four
// instances). Starts its own mpv instances on the null output.
//   player_bench AUDIOFILE

#include "core/clock.h"
#include "core/log.h"
#include "player/mpvplayers.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLocalSocket>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

struct Stats
{
    double median;
    double p95;
};

Stats Measure(int n, const std::function<void()>& work)
{
    std::vector<double> us;
    for (int i = 0; i < n; ++i) {
        QElapsedTimer t;
        t.start();
        work();
        us.push_back(t.nsecsElapsed() / 1000.0);
    }
    std::sort(us.begin(), us.end());
    return {us[us.size() / 2], us[us.size() * 95 / 100]};
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: player_bench AUDIOFILE\n");
        return 2;
    }
    QTemporaryDir dir;
    SystemClock clock;
    Log log(clock, dir.path());
    log.setEnabled(false);
    MpvPlayers players(dir.path(), log, clock, [](int ms) { QThread::msleep(ms); });
    const QStringList classes{"wa1", "wa2", "wa3", "wa4"};
    for (const QString& c : classes)
        QProcess::startDetached("mpv", {"--idle=yes", "--no-video", "--no-config", "--no-terminal",
                                        "--ao=null", "--input-ipc-server=" + players.socketPath(c)});
    for (const QString& c : classes)
        while (players.WaGetVersion(c) == 0)
            QThread::msleep(50);
    for (const QString& c : {QStringLiteral("wa1"), QStringLiteral("wa2")}) {
        players.WaClearList(c);
        players.WaAddFile(QString::fromLocal8Bit(argv[1]), c);
        players.WaPlay(c, false);
    }
    QThread::msleep(500);

    // The floor: one request and its reply on a plain socket.
    QLocalSocket raw;
    raw.connectToServer(players.socketPath("wa1"));
    raw.waitForConnected();
    QByteArray pending;
    int id = 100000;
    auto bareTrip = [&] {
        raw.write("{\"command\":[\"get_property\",\"time-pos\"],\"request_id\":" + QByteArray::number(++id) + "}\n");
        raw.flush();
        const QByteArray want = "\"request_id\":" + QByteArray::number(id);
        while (true) {
            const qsizetype nl = pending.indexOf('\n');
            if (nl >= 0) {
                const QByteArray line = pending.left(nl);
                pending.remove(0, nl + 1);
                if (line.contains(want))
                    return;
                continue;
            }
            raw.waitForReadyRead(1000);
            pending += raw.readAll();
        }
    };
    // The three are measured in turn, call by call, so that they meet the
    // same conditions.
    std::vector<double> bareUs, positionUs, playingUs;
    auto timed = [](std::vector<double>& into, const std::function<void()>& work) {
        QElapsedTimer t;
        t.start();
        work();
        into.push_back(t.nsecsElapsed() / 1000.0);
    };
    for (int i = 0; i < 3000; ++i) {
        timed(bareUs, bareTrip);
        timed(positionUs, [&] { players.WaGetPosition("wa1"); });
        timed(playingUs, [&] { players.WaIsPlaying("wa1"); });
    }
    auto stats = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return Stats{v[v.size() / 2], v[v.size() * 95 / 100]};
    };
    const Stats bare = stats(bareUs);
    const Stats position = stats(positionUs);
    const Stats playing = stats(playingUs);
    // One tick: status and position of the two main players, status of the
    // identification player and of the second player.
    const Stats tick = Measure(1000, [&] {
        for (const QString& c : {QStringLiteral("wa1"), QStringLiteral("wa2")}) {
            players.WaIsPlaying(c);
            players.WaGetPosition(c);
        }
        players.WaIsPlaying("wa3");
        players.WaIsPlaying("wa4");
    });
    std::printf("round trip (us)        median      p95   median/bare\n");
    std::printf("bare JSON IPC        %8.1f %8.1f\n", bare.median, bare.p95);
    std::printf("WaGetPosition        %8.1f %8.1f   %.2f\n", position.median, position.p95, position.median / bare.median);
    std::printf("WaIsPlaying          %8.1f %8.1f   %.2f  (two properties, one round trip)\n", playing.median, playing.p95, playing.median / bare.median);
    std::printf("one tick's polling   %8.1f %8.1f   (6 calls, 4 instances)\n", tick.median, tick.p95);
    for (const QString& c : classes)
        players.WaClose(c);
    return 0;
}
