// Now playing and remote control over real loopback HTTP, against the demo
// station on simulated players and a virtual clock: what /api/now tells as
// the items change, the token and the lock, the commands, the event feed,
// the webhooks and the settings. (The HTTP layer's refusals and bounds:
// tst_remotehttp.)

#include "library/fields.h"
#include "library/songlibrary.h"
#include "programming/programming.h"
#include "remote/remotesettings.h"
#include "remoterig.h"

#include <QJsonArray>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTimer>

#include <cmath>

using namespace remotetest;
using namespace testutil;

namespace {

QDateTime Time(const QJsonValue& v)
{
    return QDateTime::fromString(v.toString(), Qt::ISODateWithMs);
}

QByteArray Json(const QJsonObject& o)
{
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

// Takes the Server-Sent Events whole in `in` off its front: name and data.
QList<std::pair<QByteArray, QJsonObject>> TakeEvents(QByteArray& in)
{
    QList<std::pair<QByteArray, QJsonObject>> events;
    qsizetype end;
    while ((end = in.indexOf("\n\n")) >= 0) {
        const QByteArray block = in.first(end);
        in.remove(0, end + 2);
        QByteArray name, data;
        for (const QByteArray& line : block.split('\n')) {
            if (line.startsWith("event: "))
                name = line.mid(7);
            else if (line.startsWith("data: "))
                data += line.mid(6);
        }
        if (!name.isEmpty())
            events.append({name, QJsonDocument::fromJson(data).object()});
    }
    return events;
}

// A local receiver of webhook posts: answers 200 to each (or never answers,
// as a hung server does, or answers without end: a body that never stops
// coming, or one that comes a byte at a time), and keeps what it was sent.
class HookReceiver : public QObject
{
public:
    enum Answer { Hang, Ok, Flood, Trickle };
    explicit HookReceiver(bool answer)
        : HookReceiver(answer ? Ok : Hang)
    {
    }
    explicit HookReceiver(Answer answer)
        : m_answer(answer)
    {
        m_server.listen(QHostAddress::LocalHost, 0);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* s = m_server.nextPendingConnection()) {
                connect(s, &QTcpSocket::readyRead, this, [this, s] {
                    QByteArray& in = m_buffers[s];
                    in += s->readAll();
                    const qsizetype head = in.indexOf("\r\n\r\n");
                    if (head < 0)
                        return;
                    qint64 length = 0;
                    for (const QByteArray& line : in.first(head).split('\n'))
                        if (line.toLower().startsWith("content-length:"))
                            length = line.mid(15).trimmed().toLongLong();
                    if (in.size() < head + 4 + length)
                        return;
                    heads << in.first(head);
                    bodies << in.mid(head + 4, length);
                    in.clear();
                    if (m_answer == Ok)
                        s->write("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
                    if (m_answer == Flood) {
                        s->write("HTTP/1.1 200 OK\r\nContent-Length: 100000000000\r\n\r\n");
                        auto more = [s] {
                            if (s->bytesToWrite() < (1 << 20))
                                s->write(QByteArray(256 * 1024, 'x'));
                        };
                        connect(s, &QTcpSocket::bytesWritten, s, more);
                        more();
                    }
                    if (m_answer == Trickle) {
                        s->write("HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n");
                        auto* drip = new QTimer(s);
                        connect(drip, &QTimer::timeout, s, [s] { s->write("x"); });
                        drip->start(200);
                    }
                });
            }
        });
    }
    QUrl url() const { return QUrl(QStringLiteral("http://127.0.0.1:%1/hook").arg(m_server.serverPort())); }
    QList<QByteArray> heads;
    QList<QByteArray> bodies;

private:
    Answer m_answer;
    QTcpServer m_server;
    QHash<QTcpSocket*, QByteArray> m_buffers;
};

// A port nothing listens on.
quint16 ClosedPort()
{
    QTcpServer s;
    s.listen(QHostAddress::LocalHost, 0);
    const quint16 port = s.serverPort();
    s.close();
    return port;
}

} // namespace

class TestRemote : public QObject
{
    Q_OBJECT

    std::unique_ptr<RemoteRig> m_shared; // for the tables that need a running station only

    RemoteRig& shared()
    {
        if (!m_shared) {
            m_shared = std::make_unique<RemoteRig>();
            m_shared->run(20);
        }
        return *m_shared;
    }

private Q_SLOTS:
    void cleanupTestCase() { m_shared.reset(); }

    // /api/now tells what the station plays, as the station's own listener
    // and playout tell it, through three items; its position moves with the
    // clock.
    void nowFollowsTheItems()
    {
        RemoteRig r;
        // A talk opens the demo, Auto mode starts after it and the Cue List
        // fills 12 s into the first song.
        r.run(20);
        Playout& p = r.station->playout();
        QVERIFY(p.AutoMode);
        QStringList seen;
        for (int round = 0; round < 3; ++round) {
            const Reply a = Request(r.port(), "GET", "/api/now");
            QCOMPARE(a.status, 200);
            QCOMPARE(a.header("content-type"), QByteArray("application/json"));
            const QJsonObject now = a.json();
            QCOMPARE(now["mode"].toString(), QStringLiteral("Auto"));
            QCOMPARE(now["locked"].toBool(), false);
            QCOMPARE(Time(now["time"]), r.clock.now());
            // With the zone, so a client elsewhere reads the same moment.
            QVERIFY2(QRegularExpression(QStringLiteral("(Z|[+-]\\d\\d:\\d\\d)$")).match(now["time"].toString()).hasMatch(),
                     qPrintable(now["time"].toString()));
            QVERIFY(!now["format"].toString().isEmpty());
            QCOMPARE(now["format"].toString(), r.station->programming().CurrentFormat());
            const QJsonObject onAir = now["onAir"].toObject();
            QVERIFY2(!onAir.isEmpty(), a.body.constData());
            QCOMPARE(onAir["text"].toString(), r.lastMusic());
            const int player = onAir["player"].toInt();
            QVERIFY(player == 1 || player == 2);
            QVERIFY(p.playing[player]);
            QCOMPARE(onAir["position"].toInt(), p.position[player]);
            QCOMPARE(onAir["remaining"].toInt(), p.remaining[player]);
            QCOMPARE(onAir["length"].toInt(), p.TrackTime[player]);
            if (onAir.contains("entry")) {
                const int entry = onAir["entry"].toInt();
                QCOMPARE(onAir["file"].toString(), r.station->library().Entries(Field::Path, entry));
                QCOMPARE(onAir["artist"].toString() + " - " + onAir["title"].toString(), onAir["text"].toString());
            }
            // Next: the Cue List's bottom line, at the time the window shows.
            const ItemList& cue = r.station->library().cueList();
            QCOMPARE(now["cueCount"].toInt(), cue.count());
            QVERIFY(cue.count() > 0);
            const QJsonObject next = now["next"].toObject();
            QCOMPARE(next["text"].toString(), p.cueLineCaption(cue, cue.count() - 1));
            QCOMPARE(next["id"].toString(), QString::number(cue.item(cue.count() - 1).serial));
            QCOMPARE(Time(next["expectedAt"]), p.expectedAirTimes(r.clock.now()).last());
            const ScheduledEvent event = r.station->programming().NextScheduledEvent(r.clock.now());
            QVERIFY(event.at.isValid()); // the demo's schedule has one within the day
            QCOMPARE(now["nextEvent"].toObject()["name"].toString(), event.name);
            QCOMPARE(Time(now["nextEvent"].toObject()["at"]), event.at);
            seen << onAir["text"].toString();

            // Four seconds on, the same item is four seconds further.
            const QString title = r.lastMusic();
            r.run(4);
            if (r.lastMusic() == title) {
                const QJsonObject later = Request(r.port(), "GET", "/api/now").json()["onAir"].toObject();
                QCOMPARE(later["text"].toString(), title);
                QCOMPARE(later["position"].toInt(), onAir["position"].toInt() + 4);
                QCOMPARE(later["remaining"].toInt(), onAir["remaining"].toInt() - 4);
            }
            // On to the next song.
            const QString before = r.lastMusic();
            for (int i = 0; i < 1200 && r.lastMusic() == before; ++i)
                r.run(0.5);
            QVERIFY(r.lastMusic() != before);
            r.run(14); // the next item is picked 12 s into this one
        }
        QCOMPARE(QSet<QString>(seen.begin(), seen.end()).size(), 3);
    }

    // The Cue and History lists as the station holds them.
    void listsAsTheStationHoldsThem()
    {
        RemoteRig& r = shared();
        r.run(200);
        const ItemList& cue = r.station->library().cueList();
        const QList<QDateTime> times = r.station->playout().expectedAirTimes(r.clock.now());
        const QJsonArray lines = Request(r.port(), "GET", "/api/cue").json()["lines"].toArray();
        QCOMPARE(lines.size(), cue.count());
        for (int i = 0; i < lines.size(); ++i) {
            const int row = cue.count() - 1 - i; // next first: the bottom row
            const QJsonObject line = lines[i].toObject();
            QCOMPARE(line["row"].toInt(), row);
            QCOMPARE(line["text"].toString(), r.station->playout().cueLineCaption(cue, row));
            QCOMPARE(line["entry"].toInt(), cue.number(row));
            QCOMPARE(Time(line["expectedAt"]), times[row]);
        }
        ItemList& hist = r.station->library().histList();
        QVERIFY(hist.count() >= 2);
        const QJsonObject history = Request(r.port(), "GET", "/api/history?limit=2").json();
        QCOMPARE(history["count"].toInt(), hist.count());
        const QJsonArray recent = history["lines"].toArray();
        QCOMPARE(recent.size(), 2);
        for (int row = 0; row < 2; ++row) {
            QCOMPARE(recent[row].toObject()["text"].toString(), hist.text(row));
            QCOMPARE(recent[row].toObject()["entry"].toInt(), hist.number(row));
        }
    }

    // Control needs the settings' token, whole and exact.
    void controlNeedsTheToken_data()
    {
        QTest::addColumn<QByteArray>("authorization");
        QTest::addColumn<int>("status");
        QTest::newRow("none") << QByteArray() << 401;
        QTest::newRow("wrong") << QByteArray("Bearer not-the-token") << 403;
        QTest::newRow("other scheme") << ("Basic " + Token.toUtf8().toBase64()) << 403;
        QTest::newRow("token and more") << ("Bearer " + Token.toUtf8() + "x") << 403;
        QTest::newRow("token cut short") << ("Bearer " + Token.toUtf8().chopped(1)) << 403;
        QTest::newRow("token in other case") << ("Bearer " + Token.toUpper().toUtf8()) << 403;
        QTest::newRow("no blank") << ("Bearer" + Token.toUtf8()) << 403;
        QTest::newRow("right") << Bearer() << 200;
        QTest::newRow("right, scheme in small letters") << ("bearer " + Token.toUtf8()) << 200;
    }
    void controlNeedsTheToken()
    {
        QFETCH(QByteArray, authorization);
        QFETCH(int, status);
        RemoteRig& r = shared();
        Playout& p = r.station->playout();
        const bool wasAuto = p.AutoMode;
        const QByteArray wanted = wasAuto ? R"({"mode":"Manual"})" : R"({"mode":"Auto"})";
        const Reply a = Request(r.port(), "POST", "/api/mode", wanted, authorization);
        QCOMPARE(a.status, status);
        QCOMPARE(p.AutoMode, status == 200 ? !wasAuto : wasAuto);
        if (status == 401)
            QVERIFY(a.header("www-authenticate").startsWith("Bearer"));
        if (status != 200)
            QVERIFY(!a.json()["error"].toString().isEmpty());
        // Reading needs nothing.
        QCOMPARE(Request(r.port(), "GET", "/api/now").status, 200);
    }

    // Without a token in the settings nothing controls the station.
    void noTokenNoControl()
    {
        RemoteSettings s = TestSettings();
        s.token.clear();
        RemoteRig r(s);
        r.run(20);
        for (const QByteArray& authorization : {QByteArray(), QByteArray("Bearer "), Bearer()}) {
            const Reply a = Request(r.port(), "POST", "/api/mode", R"({"mode":"Manual"})", authorization);
            QCOMPARE(a.status, 403);
            QVERIFY(a.json()["error"].toString().contains("Control is off"));
        }
        QVERIFY(r.station->playout().AutoMode);
    }

    // A locked station takes control only from its window.
    void lockedStationRefuses()
    {
        RemoteRig r(TestSettings(), QStringLiteral("pass1234"));
        r.run(20);
        QVERIFY(!r.station->editMode());
        QVERIFY(r.station->playout().AutoMode);
        for (const char* path : {"/api/mode", "/api/next"}) {
            const Reply a = Request(r.port(), "POST", path, R"({"mode":"Manual"})", Bearer());
            QCOMPARE(a.status, 403);
            QVERIFY2(a.json()["error"].toString().contains("locked"), a.body.constData());
        }
        QVERIFY(r.station->playout().AutoMode);
        QCOMPARE(Request(r.port(), "GET", "/api/now").json()["locked"].toBool(), true);
        // Unlocked at the window: control works.
        QVERIFY(r.station->cmdPassOK_Click(QStringLiteral("pass1234")));
        const Reply a = Request(r.port(), "POST", "/api/mode", R"({"mode":"Manual"})", Bearer());
        QCOMPARE(a.status, 200);
        QCOMPARE(a.json()["mode"].toString(), QStringLiteral("Manual"));
        QVERIFY(!r.station->playout().AutoMode);
        // Remote commands are no work at the window: a client polling with
        // commands does not keep the station from locking itself.
        for (int minute = 0; minute < 7 && r.station->editMode(); ++minute) {
            r.run(60);
            Request(r.port(), "POST", "/api/mode", minute % 2 ? R"({"mode":"Manual"})" : R"({"mode":"Auto"})", Bearer());
        }
        QVERIFY(!r.station->editMode());
    }

    // Each command does what the window's button does, in the mode the
    // button works in, and is refused with 409 in the other.
    void commandsActAsTheButtons()
    {
        RemoteRig r;
        r.run(20);
        Playout& p = r.station->playout();
        SongLibrary& library = r.station->library();
        ItemList& cue = library.cueList();
        auto post = [&](const QByteArray& path, const QByteArray& body = {}) {
            return Request(r.port(), "POST", path, body, Bearer());
        };
        // Auto mode: Next starts the bottom line now.
        QVERIFY(p.AutoMode);
        // A moment when the next line is an entry (not a talk) and the song
        // on air has half a minute to go: what starts next is Next's doing.
        for (int i = 0; i < 600 && (cue.count() == 0 || cue.number(cue.count() - 1) == 0 || p.startPending()
                                    || std::max(p.remaining[1], p.remaining[2]) <= 30); ++i)
            r.run(0.5);
        QVERIFY(cue.count() > 0);
        const int bottom = cue.number(cue.count() - 1);
        QVERIFY(bottom > 0);
        const QString expected = library.Entries(Field::Artist, bottom) + " - " + library.Entries(Field::Song, bottom);
        const qsizetype startsBefore = r.started.size();
        QCOMPARE(post("/api/next").status, 200);
        r.run(1);
        QVERIFY(r.started.size() > startsBefore);
        QCOMPARE(r.started[startsBefore].title, expected);
        r.run(r.station->constants().FadeTime + 1); // the item before has faded out
        QCOMPARE(post("/api/fade").status, 409);
        QCOMPARE(post("/api/cut").status, 409);
        QCOMPARE(post("/api/cue", R"({"entry":1})").status, 409);

        // Manual mode.
        QCOMPARE(post("/api/mode", R"({"mode":"Manual"})").status, 200);
        QVERIFY(!p.AutoMode);
        QCOMPARE(post("/api/next").status, 409);
        const int a = library.count() / 2;
        const int b = library.count() / 3;
        const Reply cuedA = post("/api/cue", Json({{"entry", a}}));
        QCOMPARE(cuedA.status, 201);
        QCOMPARE(cue.number(0), a);
        const Reply cuedB = post("/api/cue", Json({{"path", library.Entries(Field::Path, b)}}));
        QCOMPARE(cuedB.status, 201);
        QCOMPARE(cue.number(0), b);
        QCOMPARE(cue.number(1), a);
        // Its answer is the Cue List, next first: the new lines at the end.
        const QJsonArray lines = cuedB.json()["lines"].toArray();
        QCOMPARE(lines.last().toObject()["entry"].toInt(), b);
        const QString idOfA = QString::number(cue.item(1).serial);
        const int count = cue.count();
        const Reply removed = Request(r.port(), "DELETE", "/api/cue/" + idOfA.toUtf8(), {}, Bearer());
        QCOMPARE(removed.status, 200);
        QCOMPARE(cue.count(), count - 1);
        QCOMPARE(cue.number(0), b);
        for (int row = 0; row < cue.count(); ++row)
            QVERIFY(QString::number(cue.item(row).serial) != idOfA);
        QCOMPARE(Request(r.port(), "DELETE", "/api/cue/" + idOfA.toUtf8(), {}, Bearer()).status, 404);

        // Fade: what plays fades out and stops.
        QVERIFY(p.playing[1] != p.playing[2]);
        QVERIFY(!p.fading[1] && !p.fading[2]);
        QCOMPARE(post("/api/fade").status, 200);
        QVERIFY(p.fading[1] || p.fading[2]);
        r.run(r.station->constants().FadeTime + 1);
        QVERIFY(!p.playing[1] && !p.playing[2]);
        QCOMPARE(post("/api/fade").status, 409); // nothing on air

        // Cut: back to Auto for an item, then Manual, and it stops at once.
        QCOMPARE(post("/api/mode", R"({"mode":"Auto"})").status, 200);
        QVERIFY(p.AutoMode);
        QVERIFY(!r.runUntilNextItem(30).isEmpty());
        r.run(1);
        QCOMPARE(post("/api/mode", R"({"mode":"Manual"})").status, 200);
        QVERIFY(p.playing[1] || p.playing[2]);
        QCOMPARE(post("/api/cut").status, 200);
        r.run(0.3);
        QVERIFY(!p.playing[1] && !p.playing[2]);
        QVERIFY(!p.fading[1] && !p.fading[2]);
        // Mode asked for as it is: nothing changes.
        QCOMPARE(post("/api/mode", R"({"mode":"manual"})").status, 200);
        QVERIFY(!p.AutoMode);
    }

    // The event feed: what is on air at once, then each item as it starts,
    // the mode when it changes and the Cue List when it does.
    void eventFeed()
    {
        RemoteRig r;
        r.run(20);
        QTcpSocket s;
        s.connectToHost(QStringLiteral("127.0.0.1"), r.port());
        QVERIFY(s.waitForConnected(2000));
        s.write("GET /api/events HTTP/1.1\r\nHost: a\r\n\r\n");
        QByteArray in;
        QList<std::pair<QByteArray, QJsonObject>> events;
        auto until = [&](const QByteArray& name) {
            return Spin([&] {
                in += s.readAll();
                events += TakeEvents(in);
                for (const auto& e : events)
                    if (e.first == name)
                        return true;
                return false;
            }, 3000);
        };
        QVERIFY(until("now"));
        QVERIFY(in.isEmpty());
        QCOMPARE(events.first().first, QByteArray("now"));
        QCOMPARE(events.first().second["onAir"].toObject()["text"].toString(), r.lastMusic());
        // Three items: each told, in order, with what is on air after it.
        const qsizetype from = r.started.size();
        events.clear();
        QStringList told;
        while (told.size() < 3) {
            QVERIFY(!r.runUntilNextItem().isEmpty());
            QVERIFY(until("item"));
            for (const auto& e : std::as_const(events))
                if (e.first == "item")
                    told << e.second["item"].toObject()["text"].toString();
            events.clear();
        }
        QStringList aired;
        for (qsizetype i = from; i < r.started.size(); ++i)
            aired << r.started[i].title;
        QCOMPARE(told, aired.first(told.size()));
        // A mode change; the Cue List is cut down with it.
        QCOMPARE(Request(r.port(), "POST", "/api/mode", R"({"mode":"Manual"})", Bearer()).status, 200);
        QVERIFY(until("mode"));
        QVERIFY(until("cue"));
        for (const auto& e : std::as_const(events)) {
            if (e.first == "mode")
                QCOMPARE(e.second["mode"].toString(), QStringLiteral("Manual"));
            if (e.first == "cue")
                QCOMPARE(e.second["lines"].toArray().size(), r.station->library().cueList().count());
        }
        QCOMPARE(r.remote->server().streamCount(), 1);
        s.abort();
        QVERIFY(Spin([&] { return r.remote->server().streamCount() == 0; }, 3000));
    }

    // An address whose answer never ends (a body without end, or a byte at
    // a time) is given up within the time-out, its body never kept.
    void webhookAnswersWithoutEnd()
    {
        HookReceiver flood(HookReceiver::Flood);
        HookReceiver trickle(HookReceiver::Trickle);
        RemoteSettings s = TestSettings();
        s.webhooks = {flood.url(), trickle.url()};
        RemoteRig r(s);
        r.run(20);
        while (r.station->library().cueList().count() == 0 || r.station->playout().startPending())
            r.run(0.1);
        const qsizetype before = r.started.size();
        QCOMPARE(Request(r.port(), "POST", "/api/next", {}, Bearer()).status, 200);
        while (r.started.size() == before)
            r.run(0.1);
        QElapsedTimer t;
        t.start();
        auto failed = [&](const QUrl& url, const char* why) {
            return !r.warnings().filter(QStringLiteral("Webhook ") + url.toString() + " failed: " + why).isEmpty();
        };
        QVERIFY(Spin([&] { return failed(flood.url(), "its answer is longer than") && failed(trickle.url(), "no answer within 2 s"); },
                     4000));
        QVERIFY2(t.elapsed() < 3000, qPrintable(QString::number(t.elapsed())));
    }

    // Each item is posted to every webhook; a dead one never holds the
    // thread and is logged at most once a minute.
    void webhooks()
    {
        HookReceiver good(true);
        HookReceiver hung(false);
        const QUrl refused(QStringLiteral("http://127.0.0.1:%1/hook").arg(ClosedPort()));
        RemoteSettings s = TestSettings();
        s.webhooks = {good.url(), hung.url(), refused};
        RemoteRig r(s);
        r.run(20);
        good.bodies.clear();
        auto failures = [&](const QUrl& url) {
            return int(r.warnings().filter(QStringLiteral("Webhook ") + url.toString() + " failed").size());
        };
        // Three items within a minute, through Next; every turn of the event
        // loop is timed while the posts are out.
        LongestTurnMs = 0;
        auto step = [&] { r.run(0.1); };
        QStringList aired;
        auto readyForNext = [&] {
            while (r.station->library().cueList().count() == 0 || r.station->playout().startPending())
                step();
        };
        for (int i = 0; i < 3; ++i) {
            readyForNext();
            const qsizetype before = r.started.size();
            QCOMPARE(Request(r.port(), "POST", "/api/next", {}, Bearer()).status, 200);
            while (r.started.size() == before)
                step();
            aired << r.started.last().title;
            for (int k = 0; k < 10; ++k)
                step();
        }
        QVERIFY(Spin([&] { return good.bodies.size() >= 3; }, 3000));
        // The hung address gives up after 2 s.
        Spin([] { return false; }, 2600);
        QVERIFY2(LongestTurnMs < 200, qPrintable(QStringLiteral("the thread was held %1 ms").arg(LongestTurnMs)));
        QStringList posted;
        for (const QByteArray& body : std::as_const(good.bodies)) {
            const QJsonObject o = QJsonDocument::fromJson(body).object();
            QCOMPARE(o["event"].toString(), QStringLiteral("item"));
            QCOMPARE(o["mode"].toString(), QStringLiteral("Auto"));
            QVERIFY(o["next"].isObject() || o["next"].isNull());
            QVERIFY(o.contains("next"));
            posted << o["item"].toObject()["text"].toString();
        }
        QCOMPARE(posted.mid(posted.size() - 3), aired);
        QVERIFY(good.heads.last().contains("Content-Type: application/json"));
        QVERIFY(good.heads.last().startsWith("POST /hook HTTP/1.1"));
        QVERIFY(hung.bodies.size() >= 3);
        QCOMPARE(failures(good.url()), 0);
        QCOMPARE(failures(hung.url()), 1);
        QCOMPARE(failures(refused), 1);
        // A minute later the next failure is logged again, with the count.
        r.run(61);
        readyForNext();
        const qsizetype before = r.started.size();
        QCOMPARE(Request(r.port(), "POST", "/api/next", {}, Bearer()).status, 200);
        while (r.started.size() == before)
            step();
        QVERIFY(Spin([&] { return failures(refused) == 2; }, 3000));
        QVERIFY(Spin([&] { return failures(hung.url()) == 2; }, 4000));
        for (const QString& url : {refused.toString(), hung.url().toString()}) {
            const QString last = r.warnings().filter(url).last();
            QVERIFY2(last.contains("failures since the last line"), qPrintable(last));
        }
        // Every post to the hung address was given up after 2 s by then.
        QVERIFY(r.warnings().filter(hung.url().toString()).last().contains("no answer within 2 s"));
        QCOMPARE(r.warnings().filter(refused.toString()).last().contains("Connection refused"), true);
    }

    // /api/stats tells how long the thread was held: 300 ms of work on it
    // show as the event loop's delay over the last seconds, and not once
    // they are past the window asked for.
    void statsTellTheThreadHeld()
    {
        RemoteRig& r = shared();
        auto recent = [&](int seconds) {
            const QJsonObject stats = Request(r.port(), "GET", "/api/stats?seconds=" + QByteArray::number(seconds)).json();
            return stats["loop"].toObject()["recentWorstLateMs"].toInt();
        };
        Spin([] { return false; }, 1500);
        QVERIFY(recent(1) < 150);
        const int answered = Request(r.port(), "GET", "/api/stats").json()["requests"].toInt();
        QTimer::singleShot(0, [] { QTest::qSleep(300); });
        Spin([] { return false; }, 300);
        QVERIFY2(recent(3) >= 190, qPrintable(QString::number(recent(3)))); // 300 ms less the beat it fell in
        QVERIFY(Request(r.port(), "GET", "/api/stats").json()["requests"].toInt() >= answered + 2);
        Spin([] { return false; }, 3200);
        QVERIFY2(recent(1) < 150, qPrintable(QString::number(recent(1))));
        QVERIFY(Request(r.port(), "GET", "/api/stats").json()["loop"].toObject()["worstLateMs"].toInt() >= 190);
    }

    // The [Remote] section; off unless it says Enabled=1.
    void settings_data()
    {
        QTest::addColumn<QString>("section");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<QString>("address");
        QTest::addColumn<int>("port");
        QTest::addColumn<bool>("control");
        QTest::addColumn<int>("webhooks");
        QTest::addColumn<int>("problems");
        QTest::newRow("none") << "" << false << "127.0.0.1" << 8321 << false << 0 << 0;
        QTest::newRow("on") << "Enabled=1\r\nToken=abcdefgh" << true << "127.0.0.1" << 8321 << true << 0 << 0;
        QTest::newRow("off by 0") << "Enabled=0\r\nPort=9000" << false << "127.0.0.1" << 9000 << false << 0 << 0;
        QTest::newRow("address and port") << "Enabled=1\r\nAddress=::1\r\nPort=8400" << true << "::1" << 8400 << false << 0 << 0;
        QTest::newRow("localhost") << "Address=localhost" << false << "127.0.0.1" << 8321 << false << 0 << 0;
        QTest::newRow("bad address") << "Address=nowhere.example" << false << "127.0.0.1" << 8321 << false << 0 << 1;
        QTest::newRow("bad port") << "Port=70000" << false << "127.0.0.1" << 8321 << false << 0 << 1;
        QTest::newRow("short token") << "Token=abc" << false << "127.0.0.1" << 8321 << false << 0 << 1;
        QTest::newRow("webhooks") << "Webhooks=http://127.0.0.1:9/a  https://example.org/b ftp://x/y nonsense"
                                  << false << "127.0.0.1" << 8321 << false << 2 << 2;
    }
    void settings()
    {
        QFETCH(QString, section);
        QFETCH(bool, enabled);
        QFETCH(QString, address);
        QFETCH(int, port);
        QFETCH(bool, control);
        QFETCH(int, webhooks);
        QFETCH(int, problems);
        QTemporaryDir dir;
        const QString file = dir.filePath("merrowin.mrw");
        writeFile(file, crlf({"[Constants]", "ProdLog=1", "[Remote]", section}));
        const RemoteSettings s = LoadRemoteSettings(file);
        QCOMPARE(s.enabled, enabled);
        QCOMPARE(s.address, QHostAddress(address));
        QCOMPARE(int(s.port), port);
        QCOMPARE(s.controlAllowed(), control);
        QCOMPARE(s.webhooks.size(), webhooks);
        QCOMPARE(s.problems.size(), problems);
    }

    // The station's own settings switch the server on; the demo's do not.
    void offUnlessSwitchedOn()
    {
        RemoteRig& r = shared();
        RemoteControl other(*r.station);
        QVERIFY(!other.start());
        QVERIFY(!other.running());
        Log log(r.clock, r.dir.path());
        const QString file = r.station->paths().settingsFile();
        IniWrite(file, "Remote", "Enabled", "1", log);
        IniWrite(file, "Remote", "Port", "0", log);
        QVERIFY(other.start());
        QVERIFY(other.running());
        QVERIFY(other.port() != r.port());
        QCOMPARE(Request(other.port(), "GET", "/api/now").status, 200);
        IniWrite(file, "Remote", std::nullopt, std::nullopt, log);
    }
};

QTEST_MAIN(TestRemote)
#include "tst_remote.moc"
