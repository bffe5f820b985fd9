#pragma once

#include "remote/httprequest.h"

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QJsonObject>
#include <QObject>
#include <QTimer>

#include <functional>
#include <memory>

class QTcpServer;
class QTcpSocket;

// What a handler answers: a status, a body and its type, and more header
// fields. An event stream keeps its connection open after the body and
// gets every event sent from then on (Server-Sent Events).
struct HttpResponse
{
    int status = 200;
    QByteArray contentType = "application/json";
    QByteArray body;
    QList<std::pair<QByteArray, QByteArray>> headers;
    bool eventStream = false;

    static HttpResponse json(int status, const QJsonObject& object);
    // {"error": message, "status": status}
    static HttpResponse error(int status, const QString& message);
};

// A small HTTP/1.1 server on the thread it lives on (the station's), every
// socket asynchronous: a request is read as its bytes come, answered at once
// by the handler, and written without waiting. Bounded everywhere: the
// request sizes of HttpRequestParser, MaxConnections connections,
// MaxStreams event streams, a request must be whole within RequestTimeoutMs,
// an idle connection closes after IdleTimeoutMs, and a client that does not
// read what it is sent is dropped.
class HttpServer : public QObject
{
    Q_OBJECT

public:
    using Handler = std::function<HttpResponse(const HttpRequest& request)>;

    static constexpr int MaxConnections = 256;
    static constexpr int MaxStreams = 32;
    static constexpr int RequestTimeoutMs = 10000;
    static constexpr int IdleTimeoutMs = 30000;
    static constexpr int HeartbeatMs = 15000;
    static constexpr qint64 MaxUnsentBytes = 1 << 20;

    explicit HttpServer(Handler handler, QObject* parent = nullptr);
    ~HttpServer() override;

    bool listen(const QHostAddress& address, quint16 port);
    void close();
    bool isListening() const;
    quint16 port() const;
    QString errorString() const;

    // Sends one event to every open event stream.
    void sendEvent(const QByteArray& name, const QByteArray& data);
    int streamCount() const;
    int connectionCount() const { return int(m_connections.size()); }
    quint64 requestsAnswered() const { return m_answered; }

private:
    struct Connection
    {
        QTcpSocket* socket = nullptr;
        QByteArray buffer;
        HttpRequestParser parser;
        qint64 requestStartedMs = -1; // monotonic; -1: no request under way
        qint64 lastActivityMs = 0;
        bool stream = false;
        bool closing = false;
    };

    void accept();
    void readFrom(QTcpSocket* socket);
    void answer(Connection& c, const HttpRequest& request);
    void write(Connection& c, const HttpResponse& response, bool keepAlive, bool headOnly = false);
    void closeAfterWriting(Connection& c);
    void drop(QTcpSocket* socket);
    void sweep();
    static qint64 nowMs();

    Handler m_handler;
    QTcpServer* m_server = nullptr;
    QHash<QTcpSocket*, std::shared_ptr<Connection>> m_connections;
    QTimer m_sweep;
    qint64 m_lastHeartbeatMs = 0;
    quint64 m_answered = 0;
};
