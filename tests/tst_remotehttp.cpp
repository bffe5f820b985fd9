// The remote-control server's HTTP layer over real loopback sockets, in
// front of the demo station: wrong requests refused with a reason, requests
// one after another on a connection, the time and connection bounds, and
// garbage (the request parser alone, and the server) met without harm.

#include "remote/httprequest.h"
#include "remoterig.h"

#include <QRandomGenerator>
#include <QTimer>

using namespace remotetest;

class TestRemoteHttp : public QObject
{
    Q_OBJECT

    std::unique_ptr<RemoteRig> m_shared;

    // Builds the rig on first use and keeps it for every later test in this class, so all tests
    // that call this talk to one running station on one port. cleanupTestCase destroys it after
    // the last test.
    RemoteRig& shared()
    {
        if (!m_shared) {
            m_shared = std::make_unique<RemoteRig>();
            m_shared->run(20);
        }
        return *m_shared;
    }

private Q_SLOTS:
    // Runs once after all test functions, so the shared rig and its server outlive each single
    // test but not the whole run.
    void cleanupTestCase() { m_shared.reset(); }

    // Requests that are wrong get a 4xx (or 5xx) JSON answer telling why,
    // and the server goes on.
    void badRequestsGetClearErrors_data()
    {
        // Each row is the raw bytes sent on a fresh connection, with the status line and JSON
        // "status" field expected back.
        QTest::addColumn<QByteArray>("raw");
        QTest::addColumn<int>("status");
        const QByteArray host = "Host: 127.0.0.1\r\n";
        const QByteArray auth = "Authorization: " + Bearer() + "\r\n";
        // Builds an authorised POST whose Content-Length is taken from the body itself, so "[1,2]"
        // gets "Content-Length: 5". Only the Content-Type varies, for the 415 row.
        auto post = [&](const QByteArray& path, const QByteArray& body, const QByteArray& type = "application/json") {
            return "POST " + path + " HTTP/1.1\r\n" + host + auth + "Content-Type: " + type + "\r\nContent-Length: "
                   + QByteArray::number(body.size()) + "\r\n\r\n" + body;
        };
        QTest::newRow("not http") << QByteArray("hello there\r\n\r\n") << 400;
        // Eleven bytes that are not an HTTP request line at all; the parser must refuse them with
        // 400 rather than wait for more.
        QTest::newRow("binary") << QByteArray("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03", 11) << 400;
        QTest::newRow("lower-case method") << ("get /api/now HTTP/1.1\r\n" + host + "\r\n") << 400;
        QTest::newRow("no version") << ("GET /api/now\r\n" + host + "\r\n") << 400;
        QTest::newRow("http 2") << ("GET /api/now HTTP/2.0\r\n" + host + "\r\n") << 505;
        QTest::newRow("absolute target") << ("GET http://x/api/now HTTP/1.1\r\n" + host + "\r\n") << 400;
        QTest::newRow("no host") << QByteArray("GET /api/now HTTP/1.1\r\n\r\n") << 400;
        QTest::newRow("two hosts") << ("GET /api/now HTTP/1.1\r\n" + host + host + "\r\n") << 400;
        QTest::newRow("folded header") << ("GET /api/now HTTP/1.1\r\n" + host + "X-A: 1\r\n  2\r\n\r\n") << 400;
        QTest::newRow("header without colon") << ("GET /api/now HTTP/1.1\r\n" + host + "Nonsense\r\n\r\n") << 400;
        QTest::newRow("control byte in value") << ("GET /api/now HTTP/1.1\r\n" + host + "X-A: a\x01z\r\n\r\n") << 400;
        QTest::newRow("long target") << ("GET /" + QByteArray(3000, 'a') + " HTTP/1.1\r\n" + host + "\r\n") << 414;
        QTest::newRow("long head") << ("GET /api/now HTTP/1.1\r\n" + host + "X-Big: " + QByteArray(9000, 'b') + "\r\n\r\n") << 431;
        QByteArray many = "GET /api/now HTTP/1.1\r\n" + host;
        for (int i = 0; i < 70; ++i)
            many += "X-" + QByteArray::number(i) + ": 1\r\n";
        QTest::newRow("many headers") << (many + "\r\n") << 431;
        // Only the header claims the large body and no body bytes follow, so the 413 has to come
        // from the declared length alone.
        QTest::newRow("large body") << ("POST /api/cue HTTP/1.1\r\n" + host + "Content-Length: 100000\r\n\r\n") << 413;
        QTest::newRow("bad length") << ("POST /api/cue HTTP/1.1\r\n" + host + "Content-Length: -5\r\n\r\n") << 400;
        // Two lengths that disagree must be refused even though the bytes after the head could
        // satisfy either one.
        QTest::newRow("two lengths") << ("POST /api/next HTTP/1.1\r\n" + host + "Content-Length: 1\r\nContent-Length: 2\r\n\r\nxx") << 400;
        QTest::newRow("chunked") << ("POST /api/next HTTP/1.1\r\n" + host + "Transfer-Encoding: chunked\r\n\r\n0\r\n\r\n") << 501;
        QTest::newRow("bad percent") << ("GET /api/n%zzow HTTP/1.1\r\n" + host + "\r\n") << 400;
        QTest::newRow("encoded nul") << ("GET /api/now%00 HTTP/1.1\r\n" + host + "\r\n") << 400;
        QTest::newRow("unknown path") << ("GET /api/nothing HTTP/1.1\r\n" + host + "\r\n") << 404;
        QTest::newRow("outside the api") << ("GET /etc/passwd HTTP/1.1\r\n" + host + "\r\n") << 404;
        QTest::newRow("wrong method") << ("PUT /api/now HTTP/1.1\r\n" + host + "\r\n") << 405;
        QTest::newRow("get a command") << ("GET /api/next HTTP/1.1\r\n" + host + "\r\n") << 405;
        QTest::newRow("body not json") << post("/api/mode", "{mode: Auto") << 400;
        QTest::newRow("body not an object") << post("/api/mode", "[1,2]") << 400;
        QTest::newRow("body of another type") << post("/api/mode", "mode=Auto", "application/x-www-form-urlencoded") << 415;
        QTest::newRow("no such mode") << post("/api/mode", R"({"mode":"Sleep"})") << 400;
        QTest::newRow("cue nothing") << post("/api/cue", "{}") << 400;
        // A fractional entry number is expected to come back 404, the same as an entry that does
        // not exist, not 400.
        QTest::newRow("cue a fraction") << post("/api/cue", R"({"entry":1.5})") << 404;
        QTest::newRow("cue no such entry") << post("/api/cue", R"({"entry":999999})") << 404;
        QTest::newRow("cue no such file") << post("/api/cue", R"({"path":"/no/such.mp3"})") << 404;
        QTest::newRow("remove a word") << ("DELETE /api/cue/abc HTTP/1.1\r\n" + host + auth + "\r\n") << 400;
        QTest::newRow("remove no line") << ("DELETE /api/cue/99999999 HTTP/1.1\r\n" + host + auth + "\r\n") << 404;
        QTest::newRow("negative limit") << ("GET /api/history?limit=-1 HTTP/1.1\r\n" + host + "\r\n") << 400;
        QTest::newRow("stats of no seconds") << ("GET /api/stats?seconds=0 HTTP/1.1\r\n" + host + "\r\n") << 400;
    }
    void badRequestsGetClearErrors()
    {
        QFETCH(QByteArray, raw);
        QFETCH(int, status);
        RemoteRig& r = shared();
        // The answer's status line is checked, then the JSON body must repeat the same status and
        // give a non-empty reason.
        const Reply a = Exchange(r.port(), raw);
        QCOMPARE(a.status, status);
        const QJsonObject error = a.json();
        QCOMPARE(error["status"].toInt(), status);
        QVERIFY(!error["error"].toString().isEmpty());
        // A plain request on a new connection after each refusal still gets 200, showing the
        // refusal left the server serving.
        QCOMPARE(Request(r.port(), "GET", "/api/now").status, 200);
    }

    // Two requests in one write get two answers on the same connection.
    void pipelinedRequests()
    {
        RemoteRig& r = shared();
        QTcpSocket s;
        s.connectToHost(QStringLiteral("127.0.0.1"), r.port());
        QVERIFY(s.waitForConnected(2000));
        // Two requests go in one write. The second carries Connection: close, so the server drops
        // the connection after answering it, and that closing is what ends the wait below.
        s.write("GET /api/now HTTP/1.1\r\nHost: a\r\n\r\nGET /api/nothing HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n");
        QByteArray in;
        QVERIFY(Spin([&] {
            in += s.readAll();
            return s.state() == QAbstractSocket::UnconnectedState;
        }, 5000));
        in += s.readAll();
        // "HTTP/1.1 " appears once per status line. Two means each pipelined request got its own
        // answer, the first in order and the unknown path as 404.
        QCOMPARE(in.count("HTTP/1.1 "), 2);
        QVERIFY(in.startsWith("HTTP/1.1 200 OK\r\n"));
        QVERIFY(in.contains("HTTP/1.1 404 Not Found\r\n"));
    }

    // Many requests sent at once on several connections, without waiting
    // for the answers: each is answered, and the station's thread is never
    // held for the lot (a timer of 20 ms keeps firing on time meanwhile).
    void pipelinedFloodDoesNotHoldTheThread()
    {
        RemoteRig& r = shared();
        constexpr int PerConnection = 150;
        std::vector<std::unique_ptr<QTcpSocket>> sockets;
        // One buffer per connection. Three connections of 150 requests each means 450 answers in
        // all.
        std::vector<QByteArray> answers(3);
        QByteArray requests;
        for (int i = 0; i < PerConnection; ++i)
            requests += "GET /api/cue HTTP/1.1\r\nHost: a\r\n\r\n";
        QElapsedTimer sinceBeat;
        qint64 longestGap = 0;
        QTimer beat;
        QObject::connect(&beat, &QTimer::timeout, &beat, [&] {
            // restart() returns the milliseconds since the previous beat. The largest of these
            // shows how long the event loop went without firing the 20 ms timer.
            longestGap = std::max(longestGap, sinceBeat.restart());
        });
        for (size_t i = 0; i < answers.size(); ++i) {
            auto s = std::make_unique<QTcpSocket>();
            QTcpSocket* socket = s.get();
            // The index is captured by value so each socket appends only to its own buffer.
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket, &answers, i] { answers[i] += socket->readAll(); });
            socket->connectToHost(QStringLiteral("127.0.0.1"), r.port());
            QVERIFY(socket->waitForConnected(2000));
            sockets.push_back(std::move(s));
        }
        // Timing starts just before the writes, so the measured gaps cover the server's handling
        // of the whole flood.
        sinceBeat.start();
        beat.start(20);
        for (const auto& s : sockets)
            s->write(requests);
        QVERIFY(Spin([&] {
            for (const QByteArray& a : answers)
                if (a.count("HTTP/1.1 200 OK") < PerConnection)
                    return false;
            return true;
        }, 60000));
        beat.stop();
        // With a 20 ms timer, a gap of 150 ms or more means the thread was busy with the requests
        // for over seven beats running.
        QVERIFY2(longestGap < 150, qPrintable(QStringLiteral("the thread was held %1 ms").arg(longestGap)));
    }

    // The server's bounds: a request that does not arrive whole in time is
    // answered 408 and closed; connections beyond the limit get 503, and
    // those within it go on.
    void bounds()
    {
        RemoteRig& r = shared();
        QTcpSocket slow;
        slow.connectToHost(QStringLiteral("127.0.0.1"), r.port());
        QVERIFY(slow.waitForConnected(2000));
        slow.write("GET /api/now HTTP/1.1\r\nHost: a\r\n"); // and nothing more
        QByteArray answer;
        QElapsedTimer waited;
        waited.start();
        QVERIFY(Spin([&] {
            answer += slow.readAll();
            return slow.state() == QAbstractSocket::UnconnectedState;
        }, HttpServer::RequestTimeoutMs + 4000));
        answer += slow.readAll();
        QVERIFY(answer.startsWith("HTTP/1.1 408 "));
        // The close must not come well before the timeout. One second of slack allows for timer
        // granularity.
        QVERIFY(waited.elapsed() >= HttpServer::RequestTimeoutMs - 1000);

        // The slow connection must be gone before counting starts, or it would take one of the
        // MaxConnections places.
        QVERIFY(Spin([&] { return r.remote->server().connectionCount() == 0; }, 5000));
        std::vector<std::unique_ptr<QTcpSocket>> many;
        // In groups, so that the system's queue of connections never
        // overflows (it would hold some back for seconds, unseen).
        for (int i = 0; i < HttpServer::MaxConnections + 4; ++i) {
            many.push_back(std::make_unique<QTcpSocket>());
            many.back()->connectToHost(QStringLiteral("127.0.0.1"), r.port());
            // After every 32 connects, e.g. at i = 31, the loop waits until the server holds 32
            // (or MaxConnections, if lower) before opening more.
            if (i % 32 == 31)
                Spin([&] { return r.remote->server().connectionCount() == std::min(i + 1, HttpServer::MaxConnections); }, 5000);
        }
        QVERIFY2(Spin([&] { return r.remote->server().connectionCount() == HttpServer::MaxConnections; }, 10000), qPrintable(QString::number(r.remote->server().connectionCount())));
        int refused = 0;
        // The result of this wait is not checked here; the QCOMPARE below reports the actual
        // number. The counter is reset on each pass so passes are not summed, and peek leaves the
        // bytes unread.
        Spin([&] {
            refused = 0;
            for (const auto& s : many)
                refused += s->peek(64).startsWith("HTTP/1.1 503 ");
            // Exactly the four connections opened beyond MaxConnections should get 503.
            return refused == 4;
        }, 10000);
        QCOMPARE(refused, 4);
        // One of those within the limit is answered as ever.
        QTcpSocket* first = many.front().get();
        first->write("GET /api/now HTTP/1.1\r\nHost: a\r\n\r\n");
        QVERIFY(Spin([&] { return first->peek(16).startsWith("HTTP/1.1 200"); }, 5000));
        // Destroying the sockets closes them, and the server must then drop its count back to
        // zero.
        many.clear();
        QVERIFY(Spin([&] { return r.remote->server().connectionCount() == 0; }, 5000));
    }

    // The parser gives the same result however the bytes are cut into
    // reads, and on any bytes ends in a request, a refusal or a wait.
    void parserSurvivesGarbage()
    {
        // A fixed seed makes every round repeatable, so a failing input can be reproduced.
        QRandomGenerator random(20260504);
        const QByteArray valid =
            "POST /api/cue?x=1&y=%41 HTTP/1.1\r\nHost: h\r\nContent-Type: application/json\r\n"
            "Content-Length: 11\r\n\r\n{\"entry\":1}GET /api/now HTTP/1.0\r\n\r\n";
        // Feeds the bytes to one parser, split at the given offsets. It returns each request as
        // "method path body-hex" and ends with "failed N" at the first refusal, so two splits can
        // be compared as lists.
        auto outcome = [](QByteArray bytes, const QList<int>& cuts) {
            HttpRequestParser parser;
            QStringList steps;
            QByteArray buffer;
            int at = 0;
            QList<int> pieces = cuts;
            // The last piece runs from the final cut to the end, so every byte is fed even with no
            // cuts.
            pieces << int(bytes.size());
            for (int cut : pieces) {
                // A repeated cut gives an empty piece, which the parser must also accept without
                // harm.
                buffer += bytes.mid(at, cut - at);
                at = cut;
                // The parser is called again on the same buffer after each request, because one
                // read may hold several pipelined requests.
                for (;;) {
                    const qsizetype before = buffer.size();
                    const auto state = parser.parse(buffer);
                    // parse() consumes from the front of the buffer, so its size may only shrink
                    // or stay.
                    if (buffer.size() > before)
                        qFatal("the parser made bytes up");
                    if (state == HttpRequestParser::State::Done) {
                        const HttpRequest q = parser.take();
                        steps << QString::fromLatin1(q.method) + ' ' + q.path + ' ' + QString::fromLatin1(q.body.toHex());
                        continue;
                    }
                    if (state == HttpRequestParser::State::Failed) {
                        // Any refusal must carry a status from 400 to 505 and a non-empty reason,
                        // the same range the server sends in the tests above.
                        if (parser.status() < 400 || parser.status() > 505 || parser.reason().isEmpty())
                            qFatal("a refusal without a 4xx/5xx status and reason");
                        steps << QStringLiteral("failed %1").arg(parser.status());
                        return steps;
                    }
                    // Neither done nor failed means the parser waits for more bytes, so the next
                    // piece is appended.
                    break;
                }
            }
            return steps;
        };
        // The path shows the query "?x=1&y=%41" left out, and the body is the hex of the 11 bytes
        // {"entry":1}. The HTTP/1.0 request without Host is still parsed here, as a request with
        // an empty body.
        QCOMPARE(outcome(valid, {}), QStringList({"POST /api/cue 7b22656e747279223a317d", "GET /api/now "}));
        // Cutting just before "GET" leaves only the POST, showing the trailing request is not
        // reported before its bytes arrive.
        QCOMPARE(outcome(valid.left(valid.indexOf("GET")), {}), QStringList({"POST /api/cue 7b22656e747279223a317d"}));
        // Blank lines before a request: a few are passed over, however they
        // come; too many are refused, however they come.
        for (int blank : {1, 8, 9, 40}) {
            const QByteArray bytes = QByteArray("\r\n").repeated(blank) + "GET /a HTTP/1.1\r\nHost: h\r\n\r\n";
            QList<int> everyByte;
            for (int i = 1; i < bytes.size(); ++i)
                everyByte << i;
            // Counts at or under the parser's MaxBlankLines bound must parse; larger counts must
            // fail. This holds both whole and one byte at a time.
            const QStringList expected = blank <= HttpRequestParser::MaxBlankLines ? QStringList{"GET /a "}
                                                                                   : QStringList{"failed 400"};
            QCOMPARE(outcome(bytes, {}), expected);
            QCOMPARE(outcome(bytes, everyByte), expected);
        }
        for (int round = 0; round < 3000; ++round) {
            QByteArray bytes = valid;
            switch (round % 3) {
            case 0: // random bytes
                // Length from 1 to 399 of arbitrary bytes.
                bytes = QByteArray(int(random.bounded(1, 400)), Qt::Uninitialized);
                for (char& c : bytes)
                    c = char(random.bounded(256));
                break;
            case 1: // the valid requests with a few bytes changed, put in or taken out
                for (int n = int(random.bounded(1, 6)); n > 0; --n) {
                    const int at = int(random.bounded(bytes.size()));
                    // One of ten bytes that matter to the grammar (line ends, space, colon,
                    // percent, slash, a digit, a letter, NUL and 0xff) is written over, inserted
                    // or removed.
                    const char c = "\r\n :%/0a\x00\xff"[random.bounded(10)];
                    switch (random.bounded(3)) {
                    case 0: bytes[at] = c; break;
                    case 1: bytes.insert(at, c); break;
                    default: bytes.remove(at, 1); break;
                    }
                }
                break;
            default: // pieces of valid requests repeated
                // A prefix of length 0 up to size-1, repeated 1 to 39 times. A length of 0 gives
                // no bytes, and then every split must give no steps.
                bytes = valid.left(int(random.bounded(valid.size()))).repeated(int(random.bounded(1, 40)));
                break;
            }
            QList<int> cuts;
            for (int i = 0; i < 5; ++i)
                cuts << int(random.bounded(bytes.size() + 1));
            // Sorting makes each piece run forward from the previous cut.
            std::sort(cuts.begin(), cuts.end());
            QList<int> everyByte;
            for (int i = 1; i < bytes.size(); ++i)
                everyByte << i;
            const QStringList whole = outcome(bytes, {});
            // Five random cuts and a cut after every byte must both give the same steps as the
            // whole buffer.
            QCOMPARE(outcome(bytes, cuts), whole);
            QCOMPARE(outcome(bytes, everyByte), whole);
        }
    }

    // Garbage, huge and cut-off requests over sockets, many at once: each
    // is answered with a refusal or closed, and the station's server goes on.
    void serverSurvivesGarbage()
    {
        RemoteRig& r = shared();
        QRandomGenerator random(7);
        std::vector<std::unique_ptr<QTcpSocket>> sockets;
        std::vector<QByteArray> answers(60);
        for (int i = 0; i < 60; ++i) {
            // Random bytes of length 1 to 2999. Two in four connections replace them below.
            QByteArray bytes(int(random.bounded(1, 3000)), Qt::Uninitialized);
            for (char& c : bytes)
                c = char(random.bounded(256));
            // i % 4 == 0 sends 2 MiB with no line end, 1 sends a head never ended, followed by
            // 200000 bytes, and 2 and 3 send random bytes ended by a blank line so the parser gets
            // a whole head to judge.
            if (i % 4 == 0)
                bytes = QByteArray(2 * 1024 * 1024, 'A'); // no end of line in sight
            else if (i % 4 == 1)
                bytes = "GET /api/now HTTP/1.1\r\nHost: x\r\n" + QByteArray(200000, 'h');
            else
                bytes += "\r\n\r\n";
            auto s = std::make_unique<QTcpSocket>();
            s->connectToHost(QStringLiteral("127.0.0.1"), r.port());
            QTcpSocket* socket = s.get();
            // The bytes are captured by copy and written only once connected, so all 60 connects
            // can be queued first.
            QObject::connect(socket, &QTcpSocket::connected, socket, [socket, bytes] { socket->write(bytes); });
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket, &answers, i] { answers[size_t(i)] += socket->readAll(); });
            sockets.push_back(std::move(s));
        }
        const bool settled = Spin([&] {
            for (const auto& s : sockets)
                if (s->state() != QAbstractSocket::UnconnectedState)
                    return false;
            return true;
        }, 20000);
        QVERIFY(settled);
        for (size_t i = 0; i < answers.size(); ++i) {
            if (answers[i].isEmpty())
                continue; // closed while it still sent: no answer to read
            // "HTTP/1.1 " is 9 characters, so the three characters from offset 9 are the status
            // code, e.g. "413".
            const int status = answers[i].mid(9, 3).toInt();
            QVERIFY2(status >= 400 && status < 600, answers[i].left(80).constData());
        }
        int answered = 0;
        for (const QByteArray& a : answers)
            answered += !a.isEmpty();
        // At least 40 of the 60 must have received some answer. The rest may have been closed
        // before the server replied.
        QVERIFY(answered >= 40);
        QCOMPARE(Request(r.port(), "GET", "/api/now").status, 200);
        // After every socket has closed, the server must hold no connections.
        QCOMPARE(r.remote->server().connectionCount(), 0);
    }

};

// Runs each private slot in declaration order with the one shared rig, then cleanupTestCase.
QTEST_MAIN(TestRemoteHttp)
#include "tst_remotehttp.moc"
