// The remote-control server's connections: reading requests as they come,
// answering, keeping event streams, and closing what overstays.

#include "remote/httpserver.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

namespace {

// Every answer claims HTTP/1.1, whatever version the request used. For example, 404 gives
// "HTTP/1.1 404 Not Found\r\n".
QByteArray StatusLine(int status)
{
    return "HTTP/1.1 " + QByteArray::number(status) + ' ' + HttpReasonPhrase(status) + "\r\n";
}

} // namespace

// The body is compact JSON. The content type stays at the struct's default, application/json.
HttpResponse HttpResponse::json(int status, const QJsonObject& object)
{
    HttpResponse r;
    r.status = status;
    r.body = QJsonDocument(object).toJson(QJsonDocument::Compact);
    return r;
}

HttpResponse HttpResponse::error(int status, const QString& message)
{
    return json(status, QJsonObject{{QStringLiteral("error"), message}, {QStringLiteral("status"), status}});
}

HttpServer::HttpServer(Handler handler, QObject* parent)
    : QObject(parent)
    , m_handler(std::move(handler))
{
    // Timeouts and heartbeats are checked once a second, so a limit can be passed by up to about a
    // second before the sweep acts.
    m_sweep.setInterval(1000);
    connect(&m_sweep, &QTimer::timeout, this, &HttpServer::sweep);
}

HttpServer::~HttpServer()
{
    close();
}

// These are monotonic milliseconds counted from the first call. All connections share one origin,
// and a change to the wall clock does not move them.
qint64 HttpServer::nowMs()
{
    static QElapsedTimer started = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return started.elapsed();
}

bool HttpServer::listen(const QHostAddress& address, quint16 port)
{
    // Listening again first drops every open connection and closes the previous server.
    close();
    m_server = new QTcpServer(this);
    m_server->setMaxPendingConnections(MaxConnections);
    // Connections that come at once wait in the system's queue, not refused.
    m_server->setListenBacklogSize(128);
    connect(m_server, &QTcpServer::newConnection, this, &HttpServer::accept);
    if (!m_server->listen(address, port))
        return false;
    m_lastHeartbeatMs = nowMs();
    m_sweep.start();
    return true;
}

void HttpServer::close()
{
    m_sweep.stop();
    // The keys are copied first because drop() removes entries from the hash being walked.
    const auto sockets = m_connections.keys();
    for (QTcpSocket* s : sockets)
        drop(s);
    if (m_server) {
        m_server->close();
        // The error text stays readable until the next listen.
    }
}

bool HttpServer::isListening() const
{
    return m_server && m_server->isListening();
}

quint16 HttpServer::port() const
{
    return m_server ? m_server->serverPort() : 0;
}

QString HttpServer::errorString() const
{
    return m_server ? m_server->errorString() : QString();
}

int HttpServer::streamCount() const
{
    int n = 0;
    // Only connections that turned into event streams and are not shutting down are counted.
    for (const auto& c : m_connections)
        n += c->stream && !c->closing;
    return n;
}

void HttpServer::accept()
{
    // One newConnection signal may stand for several sockets, so the queue is drained here.
    while (QTcpSocket* socket = m_server->nextPendingConnection()) {
        if (m_connections.size() >= MaxConnections) {
            // Told why, then closed; the connections already open go on.
            const HttpResponse busy = HttpResponse::error(503, QStringLiteral("Too many connections"));
            // This answer is written directly, not through write(). The socket never enters
            // m_connections and deletes itself once disconnected.
            socket->write(StatusLine(503) + "Content-Type: application/json\r\nContent-Length: "
                          + QByteArray::number(busy.body.size()) + "\r\nConnection: close\r\n\r\n" + busy.body);
            socket->disconnectFromHost();
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            continue;
        }
        auto c = std::make_shared<Connection>();
        c->socket = socket;
        c->lastActivityMs = nowMs();
        m_connections.insert(socket, c);
        // The lambdas hold the raw socket pointer. drop() cuts these connections before the socket
        // is deleted.
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { readFrom(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] { drop(socket); });
        connect(socket, &QTcpSocket::errorOccurred, this, [this, socket](QAbstractSocket::SocketError e) {
            // A remote close is left to the disconnected signal, which calls drop().
            if (e != QAbstractSocket::RemoteHostClosedError)
                drop(socket);
        });
        // Bytes may have arrived before readyRead was connected, and no further signal would
        // announce them.
        if (socket->bytesAvailable() > 0)
            readFrom(socket);
    }
}

void HttpServer::readFrom(QTcpSocket* socket)
{
    // A copy of the shared pointer keeps the Connection alive even if drop() removes it from the
    // hash while a request is being answered.
    const std::shared_ptr<Connection> held = m_connections.value(socket);
    if (!held)
        return;
    Connection& c = *held;
    c.lastActivityMs = nowMs();
    if (c.stream || c.closing) {
        socket->readAll(); // nothing more is read from an event stream
        return;
    }
    // At most a whole request's worth is held; beyond, the parser refuses.
    const qint64 room = HttpRequestParser::MaxHeadBytes + HttpRequestParser::MaxBodyBytes + 1 - c.buffer.size();
    c.buffer += socket->read(std::max<qint64>(room, 1));
    // The buffer is already past any legal request, so the rest is discarded; the parser is bound
    // to fail on what it holds.
    if (socket->bytesAvailable() > 0 && c.buffer.size() > HttpRequestParser::MaxHeadBytes + HttpRequestParser::MaxBodyBytes)
        socket->readAll();
    while (!c.closing && !c.stream) {
        // The timer starts at the first buffered byte of each request, including one pipelined
        // behind another.
        if (c.requestStartedMs < 0 && !c.buffer.isEmpty())
            c.requestStartedMs = nowMs();
        const HttpRequestParser::State state = c.parser.parse(c.buffer);
        if (state == HttpRequestParser::State::NeedMore)
            break;
        if (state == HttpRequestParser::State::Failed) {
            // keepAlive is false, so write() marks the connection closing and the loop ends.
            write(c, HttpResponse::error(c.parser.status(), c.parser.reason()), false);
            break;
        }
        c.requestStartedMs = -1;
        answer(c, c.parser.take());
        // Answers pile up when a client pipelines requests without reading, so past MaxUnsentBytes
        // the connection is cut.
        if (socket->bytesToWrite() > MaxUnsentBytes) {
            // Requests sent without reading the answers: the client goes.
            socket->abort();
            return;
        }
        // One request per turn of the event loop: requests sent one after
        // the other without waiting (from one client or many) are answered
        // between the station's ticks, never in one long run.
        if (!c.closing && !c.stream && !c.buffer.isEmpty()) {
            // The socket is the context object, so the call is skipped if the socket is deleted
            // first.
            QTimer::singleShot(0, socket, [this, socket] { readFrom(socket); });
            break;
        }
    }
}

void HttpServer::answer(Connection& c, const HttpRequest& request)
{
    HttpResponse response;
    try {
        response = m_handler(request);
    } catch (const std::exception& e) {
        // A throwing handler still gets an answer, a 500 with the exception's text, and it is
        // counted below.
        response = HttpResponse::error(500, QStringLiteral("The request failed: ") + QString::fromLocal8Bit(e.what()));
    }
    ++m_answered;
    // HEAD of the event feed: its head alone, not a feed.
    if (response.eventStream && request.method == "HEAD") {
        response.eventStream = false;
        response.body.clear();
    }
    // The limit counts existing streams only; this connection becomes one only inside write().
    if (response.eventStream && streamCount() >= MaxStreams)
        response = HttpResponse::error(503, QStringLiteral("Too many event streams open"));
    // For HEAD, Content-Length gives the body's size but no body is sent.
    write(c, response, request.keepAlive, request.method == "HEAD");
}

void HttpServer::write(Connection& c, const HttpResponse& response, bool keepAlive, bool headOnly)
{
    QByteArray out = StatusLine(response.status);
    out += "Content-Type: " + response.contentType + "\r\n";
    out += "Cache-Control: no-store\r\nX-Content-Type-Options: nosniff\r\n";
    for (const auto& [name, value] : response.headers)
        out += name + ": " + value + "\r\n";
    // From here on, readFrom() discards whatever the client sends, and any pipelined requests in
    // the buffer are thrown away.
    if (response.eventStream) {
        // No length: the body goes on until either side closes.
        out += "Connection: keep-alive\r\n\r\n";
        out += response.body;
        c.stream = true;
        c.buffer.clear();
        c.socket->write(out);
        return;
    }
    out += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
    out += keepAlive ? "Connection: keep-alive\r\n\r\n" : "Connection: close\r\n\r\n";
    if (!headOnly)
        out += response.body;
    c.socket->write(out);
    // When no keep-alive was asked for, the connection ends once this answer has gone out.
    if (!keepAlive)
        closeAfterWriting(c);
}

void HttpServer::closeAfterWriting(Connection& c)
{
    // The closing flag makes readFrom() discard new bytes, and it keeps the sweep from sending a
    // 408 on top.
    c.closing = true;
    c.buffer.clear();
    // What was written still goes out; then the connection ends.
    c.socket->disconnectFromHost();
}

void HttpServer::drop(QTcpSocket* socket)
{
    // A false here means the socket was already dropped, for example by the disconnected signal
    // that abort() raises.
    if (!m_connections.remove(socket))
        return;
    // Cutting the signals first keeps abort() from calling back into drop(). deleteLater() is used
    // because the socket may be in the middle of emitting a signal.
    socket->disconnect(this);
    socket->abort();
    socket->deleteLater();
}

void HttpServer::sendEvent(const QByteArray& name, const QByteArray& data)
{
    // Each line of data gets its own "data:" prefix, and a blank line ends the event. For example,
    // "a\nb" becomes "data: a\ndata: b\n\n".
    QByteArray message = "event: " + name + '\n';
    for (const QByteArray& line : data.split('\n'))
        message += "data: " + line + '\n';
    message += '\n';
    // Slow sockets are collected and dropped after the loop, because drop() changes m_connections.
    QList<QTcpSocket*> slow;
    for (const auto& c : std::as_const(m_connections)) {
        if (!c->stream || c->closing)
            continue;
        if (c->socket->bytesToWrite() > MaxUnsentBytes) {
            slow << c->socket; // it reads nothing: it goes
            continue;
        }
        c->socket->write(message);
    }
    for (QTcpSocket* s : slow)
        drop(s);
}

void HttpServer::sweep()
{
    const qint64 now = nowMs();
    QList<QTcpSocket*> expired;
    QList<std::shared_ptr<Connection>> late;
    for (const auto& c : std::as_const(m_connections)) {
        // Event streams never time out here. They end only when closed, or when they fall too far
        // behind in sendEvent().
        if (c->stream)
            continue;
        // A request begun but not whole after RequestTimeoutMs gets a 408. Otherwise a connection
        // with no incoming bytes for IdleTimeoutMs and nothing left to send is dropped.
        if (c->requestStartedMs >= 0 && now - c->requestStartedMs > RequestTimeoutMs && !c->closing)
            late << c;
        else if (now - c->lastActivityMs > IdleTimeoutMs && c->socket->bytesToWrite() == 0)
            expired << c->socket;
    }
    // The answers are written after the loop because closing a socket can emit disconnected and
    // remove it from the hash. The shared pointers in late keep each Connection valid meanwhile.
    for (const auto& c : late)
        write(*c, HttpResponse::error(408, QStringLiteral("The request did not arrive whole within %1 s")
                                                 .arg(RequestTimeoutMs / 1000)),
              false);
    for (QTcpSocket* s : expired)
        drop(s);
    // A line starting with ":" is a comment that SSE clients ignore. It is sent at most every
    // HeartbeatMs, checked at the sweep's one-second pace.
    if (now - m_lastHeartbeatMs >= HeartbeatMs) {
        // A comment line keeps idle streams (and the proxies between) open.
        m_lastHeartbeatMs = now;
        for (const auto& c : std::as_const(m_connections))
            if (c->stream && !c->closing)
                c->socket->write(": keep-alive\n\n");
    }
}
