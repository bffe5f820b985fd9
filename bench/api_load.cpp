// A load client for the remote-control server: GET requests at a fixed rate
// (open loop: each is due at its own time, however the answers come) over
// keep-alive connections on the loopback, for a bounded time. Latency counts
// from when a request was due, so waiting for a free connection counts too.
//
// Usage: api_load PORT [RATE] [SECONDS] [PATH] [CONNECTIONS]
//        (default 1000 requests/s, 30 s, /api/now, 32 connections)
// Prints: sent, answered, failed, achieved rate, p50/p90/p99/max in ms.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

namespace {

struct Connection
{
    std::unique_ptr<QTcpSocket> socket;
    QByteArray in;
    bool busy = false;
    qint64 dueNs = 0; // of the request under way
};

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 2) {
        std::fprintf(stderr, "usage: api_load PORT [RATE] [SECONDS] [PATH] [CONNECTIONS]\n");
        return 2;
    }
    const quint16 port = quint16(args.value(1).toUInt());
    const int rate = std::clamp(args.value(2, QStringLiteral("1000")).toInt(), 1, 20000);
    const int seconds = std::clamp(args.value(3, QStringLiteral("30")).toInt(), 1, 600);
    const QByteArray path = args.value(4, QStringLiteral("/api/now")).toUtf8();
    const int connections = std::clamp(args.value(5, QStringLiteral("32")).toInt(), 1, 200);
    const QByteArray request = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    const qint64 total = qint64(rate) * seconds;

    QElapsedTimer clock;
    std::vector<qint64> latencies;
    latencies.reserve(size_t(total));
    qint64 sent = 0;
    qint64 failed = 0;
    std::deque<qint64> waiting; // due times of requests with no free connection
    std::vector<Connection> pool(static_cast<size_t>(connections));

    std::function<void(Connection&)> sendNext = [&](Connection& c) {
        if (waiting.empty() || c.busy || c.socket->state() != QAbstractSocket::ConnectedState)
            return;
        c.dueNs = waiting.front();
        waiting.pop_front();
        c.busy = true;
        c.socket->write(request);
    };
    for (Connection& c : pool) {
        c.socket = std::make_unique<QTcpSocket>();
        QTcpSocket* s = c.socket.get();
        Connection* conn = &c;
        QObject::connect(s, &QTcpSocket::connected, [conn, &sendNext] { sendNext(*conn); });
        QObject::connect(s, &QTcpSocket::readyRead, [conn, s, &clock, &latencies, &failed, &sendNext] {
            conn->in += s->readAll();
            for (;;) {
                const qsizetype head = conn->in.indexOf("\r\n\r\n");
                if (head < 0)
                    return;
                const qsizetype at = conn->in.indexOf("Content-Length: ");
                const qsizetype lengthEnd = at < 0 ? -1 : conn->in.indexOf("\r\n", at);
                const qint64 length = at >= 0 && at < head ? conn->in.mid(at + 16, lengthEnd - at - 16).toLongLong() : 0;
                if (conn->in.size() < head + 4 + length)
                    return;
                if (conn->in.startsWith("HTTP/1.1 200 "))
                    latencies.push_back(clock.nsecsElapsed() - conn->dueNs);
                else
                    ++failed;
                conn->in.remove(0, head + 4 + length);
                conn->busy = false;
                sendNext(*conn);
            }
        });
        QObject::connect(s, &QTcpSocket::disconnected, [conn, &failed] {
            if (conn->busy)
                ++failed;
            conn->busy = false;
        });
        s->connectToHost(QStringLiteral("127.0.0.1"), port);
    }

    clock.start();
    QTimer pace;
    pace.setTimerType(Qt::PreciseTimer);
    pace.setInterval(1);
    QObject::connect(&pace, &QTimer::timeout, [&] {
        // Every request now due is queued with its own due time.
        const qint64 now = clock.nsecsElapsed();
        while (sent < total && sent * 1000000000LL / rate <= now) {
            waiting.push_back(sent * 1000000000LL / rate);
            ++sent;
        }
        for (Connection& c : pool)
            sendNext(c);
        if (sent >= total) {
            pace.stop();
            // The last answers get five seconds.
            QTimer::singleShot(5000, &app, &QCoreApplication::quit);
        }
    });
    pace.start();
    app.exec();

    const double elapsed = clock.nsecsElapsed() / 1e9;
    failed += qint64(waiting.size());
    for (const Connection& c : pool)
        failed += c.busy;
    std::sort(latencies.begin(), latencies.end());
    auto pct = [&](double p) {
        if (latencies.empty())
            return 0.0;
        return latencies[std::min(latencies.size() - 1, size_t(p * double(latencies.size())))] / 1e6;
    };
    std::printf("sent %lld, answered %zu, failed %lld in %.1f s (%.0f answers/s)\n", static_cast<long long>(sent),
                latencies.size(), static_cast<long long>(failed), elapsed, double(latencies.size()) / seconds);
    std::printf("latency ms: p50 %.2f  p90 %.2f  p99 %.2f  max %.2f\n", pct(0.5), pct(0.9), pct(0.99),
                latencies.empty() ? 0.0 : latencies.back() / 1e6);
    return failed > 0 ? 1 : 0;
}
