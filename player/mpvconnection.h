#pragma once

#include "player/mpvprotocol.h"

#include <QElapsedTimer>
#include <QList>
#include <QLocalSocket>

// One mpv instance's IPC socket, connected on first use and again after it
// drops. Sent commands wait a short time for their replies; a reply that
// does not come in that time is not waited for again: later sends return at
// once (nothing written) until it arrives, so a player that hangs costs the
// station's tick one short wait, not one per call. How long the instance has
// left a reply owing tells a busy player from a hung one.
class MpvConnection
{
public:
    explicit MpvConnection(const QString& socketPath);

    QString socketPath() const { return m_path; }
    // True when an instance answers on the socket (connecting if needed).
    bool connect();
    bool connected() const { return m_socket.state() == QLocalSocket::ConnectedState; }
    // Sends the commands together and waits up to `timeoutMs` for every
    // reply. Nothing when there is no instance, or when the replies did not
    // come in time (`timedOut` is then set), or when an earlier reply is
    // still owed (`timedOut` set, nothing sent).
    std::optional<QList<MpvProtocol::Message>> send(const QList<QJsonArray>& commands,
                                                    int timeoutMs, bool* timedOut = nullptr);
    // Writes a command without waiting for its reply. False when it could
    // not be written.
    bool post(const QJsonArray& command);
    void disconnect();

    // Milliseconds since the instance was first asked for a reply it still
    // owes; 0 when it owes none.
    qint64 unansweredMs() const;
    // Reads what has arrived, without waiting (events, late replies).
    void readAvailable();
    // The events received since the last call, oldest first (at most the
    // last 200 are kept).
    QList<QJsonObject> takeEvents();
    // The process id of the instance at the other end of the socket, as the
    // kernel reports it for the connection (0 when never connected).
    qint64 peerPid() const { return m_peerPid; }

private:
    // Takes the complete lines out of the buffer: replies in [first, end)
    // fill `replies`; events are kept; the rest is passed over.
    void consume(qint64 first, qint64 end, QList<MpvProtocol::Message>* replies, qsizetype* missing);

    QString m_path;
    QLocalSocket m_socket;
    QByteArray m_buffer;
    qint64 m_nextId = 1;
    // The replies still owed: request ids in [m_owedFrom, m_owedTo).
    qint64 m_owedFrom = 0;
    qint64 m_owedTo = 0;
    QElapsedTimer m_owedSince;
    QList<QJsonObject> m_events;
    qint64 m_peerPid = 0;
};
