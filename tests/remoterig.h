#pragma once

// The demo station without a window, on a virtual clock with simulated
// players, its remote-control server on a free loopback port; and a plain
// HTTP client over real sockets that keeps the event loop turning while it
// waits, so the server (on the same thread) answers.

#include "core/clock.h"
#include "core/inifile.h"
#include "core/log.h"
#include "core/prompter.h"
#include "playout/playout.h"
#include "remote/remotecontrol.h"
#include "shell/demostation.h"
#include "station/simulation.h"
#include "station/station.h"
#include "testutil.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

namespace remotetest {

inline const QString Token = QStringLiteral("s3cret-token-42");

struct Reply
{
    int status = 0; // 0: no answer
    QByteArray head;
    QByteArray body;
    bool closed = false; // the server closed the connection

    QJsonObject json() const { return QJsonDocument::fromJson(body).object(); }
    QByteArray header(const QByteArray& name) const
    {
        for (const QByteArray& line : head.split('\n')) {
            const qsizetype colon = line.indexOf(':');
            if (colon > 0 && line.first(colon).trimmed().compare(name, Qt::CaseInsensitive) == 0)
                return line.sliced(colon + 1).trimmed();
        }
        return QByteArray();
    }
};

// The longest one turn of the event loop took (what the server, the
// station's outputs and the webhooks did in it), since last set to 0.
inline qint64 LongestTurnMs = 0;

// One turn of the event loop, timed.
inline void Turn()
{
    QElapsedTimer t;
    t.start();
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    LongestTurnMs = std::max(LongestTurnMs, t.elapsed());
}

// Turns the event loop until `done` or `ms` have passed.
template<typename F>
bool Spin(F done, int ms)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms)
            return false;
        Turn();
        QTest::qSleep(1);
    }
    return true;
}

// Sends `raw` as it stands and reads one answer (its head, and a body of
// Content-Length bytes), or until the server closes.
inline Reply Exchange(quint16 port, const QByteArray& raw, int timeoutMs = 5000)
{
    Reply r;
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), port);
    if (!Spin([&] { return socket.state() == QAbstractSocket::ConnectedState; }, timeoutMs))
        return r;
    socket.write(raw);
    QByteArray in;
    qsizetype bodyStart = -1;
    qint64 length = -1;
    Spin([&] {
        in += socket.readAll();
        if (bodyStart < 0 && (bodyStart = in.indexOf("\r\n\r\n")) >= 0) {
            bodyStart += 4;
            r.head = in.first(bodyStart);
            const QByteArray l = r.header("content-length");
            length = l.isEmpty() ? -1 : l.toLongLong();
        }
        if (bodyStart >= 0 && length >= 0 && in.size() - bodyStart >= length)
            return true;
        if (socket.state() == QAbstractSocket::UnconnectedState) {
            in += socket.readAll();
            r.closed = true;
            return true;
        }
        return false;
    }, timeoutMs);
    if (bodyStart >= 0) {
        r.body = in.mid(bodyStart, length >= 0 ? length : -1);
        const QList<QByteArray> status = r.head.split(' ');
        r.status = status.size() > 1 ? status[1].toInt() : 0;
    }
    return r;
}

// One request with Host and Connection: close; a body goes as JSON.
inline Reply Request(quint16 port, const QByteArray& method, const QByteArray& path, const QByteArray& body = {},
                     const QByteArray& authorization = {})
{
    QByteArray raw = method + ' ' + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n";
    if (!authorization.isEmpty())
        raw += "Authorization: " + authorization + "\r\n";
    if (!body.isEmpty())
        raw += "Content-Type: application/json\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n";
    raw += "\r\n" + body;
    return Exchange(port, raw);
}

inline QByteArray Bearer(const QString& token = Token)
{
    return "Bearer " + token.toUtf8();
}

struct QuietPrompter : Prompter
{
    void MsgBox(const QString&) override {}
};

// The settings the rig's server starts with: on, loopback, any free port,
// the test token.
inline RemoteSettings TestSettings()
{
    RemoteSettings s;
    s.enabled = true;
    s.port = 0;
    s.token = Token;
    return s;
}

struct RemoteRig
{
    QTemporaryDir dir;
    VirtualClock clock{QDateTime(QDate(2026, 5, 4), QTime(14, 0))};
    std::unique_ptr<Station> station;
    std::unique_ptr<Simulation> simulation;
    std::unique_ptr<RemoteControl> remote;
    QuietPrompter prompter;
    // What went on air, as the station's own listener tells.
    struct Started
    {
        int player;
        QString title;
        bool talk;
    };
    QList<Started> started;

    // `password`: the settings' "sw" (a station that starts locked).
    explicit RemoteRig(const RemoteSettings& settings = TestSettings(), const QString& password = QString())
    {
        QString error;
        if (!MakeDemoStation(dir.path(), &error))
            qFatal("%s", qPrintable(error));
        if (!password.isEmpty()) {
            Log log(clock, dir.path());
            IniWrite(dir.filePath("merrowin.mrw"), "Constants", "sw", password, log);
        }
        station = std::make_unique<Station>(clock, dir.path());
        station->setPlayerProgram(QString());
        simulation = std::make_unique<Simulation>(*station, clock);
        simulation->prepare();
        station->setPrompter(&prompter);
        if (station->Form_Load() != Station::LoadResult::Loaded)
            qFatal("start-up failed");
        station->addItemListener([this](int player, const QString& title, int) {
            const bool talk = station->playerTable().NowPlayingFile[player] == station->playout().speechFile();
            started.append({player, title, talk});
        });
        remote = std::make_unique<RemoteControl>(*station);
        if (!remote->start(settings))
            qFatal("the remote-control server did not start");
    }
    ~RemoteRig()
    {
        remote.reset();
        station->Form_Unload();
    }
    quint16 port() const { return remote->port(); }

    // Station time passes, then the event loop turns once.
    void run(double seconds)
    {
        simulation->runUntil(clock.now().addMSecs(qint64(seconds * 1000)));
        Turn();
    }
    // The title of the music that started last on a main player (a talk
    // spoken over it is not what is on air).
    QString lastMusic() const
    {
        for (qsizetype i = started.size() - 1; i >= 0; --i)
            if (started[i].player <= 2 && !started[i].talk)
                return started[i].title;
        return QString();
    }
    // Runs until something new goes on air (at most `seconds`); its title.
    QString runUntilNextItem(double seconds = 600)
    {
        const qsizetype before = started.size();
        for (double t = 0; t < seconds && started.size() == before; t += 0.5)
            run(0.5);
        return started.size() > before ? started.last().title : QString();
    }
    QStringList warnings() { return testutil::logTexts(station->log().fileFor("warning")); }
};

} // namespace remotetest
