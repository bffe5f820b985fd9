// The remote-control web page in headless Chromium, driven through the
// DevTools protocol: it shows the item on air and counts down, and its
// buttons (asking for the token once) reach the station. The demo station
// runs on simulated players, its virtual clock kept in step with real time.

#include "library/fields.h"
#include "library/songlibrary.h"
#include "remoterig.h"

#include <QJsonArray>
#include <QProcess>
#include <QStandardPaths>
#include <QWebSocket>

using namespace remotetest;
using namespace testutil;

namespace {

// Headless Chromium on a profile of its own, its DevTools port free.
class Chromium
{
public:
    Chromium()
    {
        const QString program = QStandardPaths::findExecutable(QStringLiteral("chromium"));
        if (program.isEmpty())
            return;
        m_process.setProgram(program);
        m_process.setArguments({"--headless=new", "--no-sandbox", "--disable-gpu", "--no-first-run",
                                "--no-default-browser-check", "--disable-extensions", "--disable-background-networking",
                                "--window-size=1000,800", "--remote-debugging-port=0",
                                "--user-data-dir=" + m_profile.path(), "about:blank"});
        // Its own messages (no session bus here, and the like) go to a file.
        m_process.setStandardOutputFile(QProcess::nullDevice());
        m_process.setStandardErrorFile(m_profile.filePath("chromium.log"));
        m_process.start();
        const QString portFile = m_profile.filePath("DevToolsActivePort");
        Spin([&] { return readFile(portFile).contains('\n') || m_process.state() == QProcess::NotRunning; }, 60000);
        m_port = quint16(readFile(portFile).split('\n').first().toUInt());
    }
    ~Chromium()
    {
        m_process.terminate();
        if (!m_process.waitForFinished(5000)) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
    quint16 port() const { return m_port; }

private:
    QTemporaryDir m_profile;
    QProcess m_process;
    quint16 m_port = 0;
};

// The DevTools protocol over a WebSocket: a command and its result. While
// it waits, `pump` keeps the station going.
class DevTools
{
public:
    DevTools(std::function<void()> pump)
        : m_pump(std::move(pump))
    {
        QObject::connect(&m_socket, &QWebSocket::textMessageReceived, [this](const QString& text) {
            const QJsonObject o = QJsonDocument::fromJson(text.toUtf8()).object();
            if (o.contains("id"))
                m_results.insert(o["id"].toInt(), o);
        });
    }
    bool open(const QUrl& url)
    {
        m_socket.open(url);
        if (wait([&] { return m_socket.state() == QAbstractSocket::ConnectedState; }, 10000))
            return true;
        qWarning() << "DevTools:" << m_socket.errorString();
        return false;
    }
    QJsonObject call(const QString& method, const QJsonObject& params = {})
    {
        const int id = ++m_lastId;
        m_socket.sendTextMessage(QString::fromUtf8(
            QJsonDocument(QJsonObject{{"id", id}, {"method", method}, {"params", params}}).toJson(QJsonDocument::Compact)));
        wait([&] { return m_results.contains(id); }, 20000);
        return m_results.take(id);
    }
    // A JavaScript expression's value in the page.
    QJsonValue eval(const QString& expression)
    {
        const QJsonObject r = call("Runtime.evaluate", {{"expression", expression}, {"returnByValue", true}});
        return r["result"].toObject()["result"].toObject()["value"];
    }
    QString text(const char* id) { return eval(QStringLiteral("document.getElementById('%1').textContent").arg(id)).toString(); }
    template<typename F>
    bool wait(F done, int ms)
    {
        return Spin([&] {
            m_pump();
            return done();
        }, ms);
    }

private:
    QWebSocket m_socket;
    std::function<void()> m_pump;
    int m_lastId = 0;
    QHash<int, QJsonObject> m_results;
};

int Seconds(const QString& minSec)
{
    const QStringList parts = minSec.split(':');
    return parts.size() == 2 ? parts[0].toInt() * 60 + parts[1].toInt() : -1;
}

} // namespace

class TestRemotePage : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void pageShowsAndControls()
    {
        RemoteRig r;
        r.run(20);
        Playout& playout = r.station->playout();
        QVERIFY(playout.AutoMode);
        // From here station time goes as fast as real time.
        QElapsedTimer real;
        real.start();
        const QDateTime from = r.clock.now();
        auto pump = [&] {
            const QDateTime due = from.addMSecs(real.elapsed());
            if (due > r.clock.now())
                r.simulation->runUntil(due);
        };

        Chromium chromium;
        QVERIFY2(chromium.port() != 0, "chromium did not start (scripts/deps.sh installs it)");
        QJsonArray targets = QJsonDocument::fromJson(Request(chromium.port(), "GET", "/json/list").body).array();
        QUrl socketUrl;
        for (const QJsonValue& t : targets)
            if (t["type"].toString() == "page" && socketUrl.isEmpty())
                socketUrl = QUrl(t["webSocketDebuggerUrl"].toString());
        QVERIFY(socketUrl.isValid());
        socketUrl.setPort(chromium.port()); // it names the port of the Host field, which had none
        DevTools page(pump);
        QVERIFY(page.open(socketUrl));
        page.call("Page.navigate", {{"url", QStringLiteral("http://127.0.0.1:%1/").arg(r.port())}});

        // The item on air, by its title.
        QVERIFY2(page.wait([&] { return !r.lastMusic().isEmpty() && page.text("title") == r.lastMusic(); }, 20000),
                 qPrintable(page.text("title") + " / " + r.lastMusic()));
        QCOMPARE(page.text("mode"), QStringLiteral("Auto"));
        QVERIFY(page.eval("document.querySelectorAll('#nextList li').length").toInt() >= 1);

        // The countdown: what the station has left, then three seconds less.
        page.wait([&] { return playout.remaining[1] + playout.remaining[2] > 15; }, 90000);
        const QString title = r.lastMusic();
        const int first = Seconds(page.text("countdown"));
        const int left = std::max(playout.remaining[1], playout.remaining[2]);
        QVERIFY2(std::abs(first - left) <= 2, qPrintable(QStringLiteral("page %1, station %2").arg(first).arg(left)));
        page.wait([] { return false; }, 3000);
        const int later = Seconds(page.text("countdown"));
        QCOMPARE(r.lastMusic(), title);
        QVERIFY2(first - later >= 2 && first - later <= 4, qPrintable(QStringLiteral("%1 then %2").arg(first).arg(later)));

        // Next: the page asks for the token, then the station starts the next item.
        ItemList& cue = r.station->library().cueList();
        // Pressed with half a minute of the song to go: an item starting
        // within the next seconds is the press's doing.
        QVERIFY(page.wait([&] {
            return cue.count() > 0 && cue.number(cue.count() - 1) > 0 && !playout.startPending()
                   && std::max(playout.remaining[1], playout.remaining[2]) > 30;
        }, 180000));
        const int next = cue.number(cue.count() - 1);
        const QString nextTitle = r.station->library().Entries(Field::Artist, next) + " - "
                                  + r.station->library().Entries(Field::Song, next);
        const qsizetype before = r.started.size();
        page.eval("document.getElementById('btnNext').click()");
        QVERIFY(page.wait([&] { return page.eval("document.getElementById('tokenForm').classList.contains('shown')").toBool(); }, 5000));
        QCOMPARE(r.started.size(), before); // nothing yet: no token
        page.eval(QStringLiteral("document.getElementById('token').value = '%1'; document.getElementById('tokenOk').click()").arg(Token));
        QVERIFY(page.wait([&] { return r.started.size() > before; }, 10000));
        QCOMPARE(r.started[before].title, nextTitle);
        QVERIFY2(page.wait([&] { return page.text("title") == nextTitle; }, 10000), qPrintable(page.text("title")));

        // The mode button, the token kept for the session: Manual.
        page.eval("document.getElementById('btnMode').click()");
        QVERIFY(page.wait([&] { return !playout.AutoMode; }, 10000));
        QVERIFY(page.wait([&] { return page.text("mode") == "Manual"; }, 10000));
        QCOMPARE(page.eval("document.getElementById('tokenForm').classList.contains('shown')").toBool(), false);

        // A wrong token kept in the session: refused, said, and forgotten.
        page.eval("sessionStorage.setItem('mrwToken', 'not-the-token')");
        page.eval("document.getElementById('btnMode').click()");
        QVERIFY(page.wait([&] { return page.text("message").contains("Wrong token"); }, 10000));
        QVERIFY(!playout.AutoMode);
        QVERIFY(page.eval("sessionStorage.getItem('mrwToken')").isNull());

        const QString shots = qEnvironmentVariable("MERROWIN_SCREENSHOTS");
        if (!shots.isEmpty()) {
            const QJsonObject shot = page.call("Page.captureScreenshot");
            writeFile(shots + "/remotepage.png", QByteArray::fromBase64(shot["result"].toObject()["data"].toString().toLatin1()));
        }
    }
};

QTEST_MAIN(TestRemotePage)
#include "tst_remotepage.moc"
