#pragma once

#include "player/mpvprotocol.h"

#include <QList>
#include <QLocalSocket>

// One mpv instance's IPC socket, connected on first use and again after it
// drops. Blocking calls with time-outs: the station's tick waits for a
// reply, but never for long.
class MpvConnection
{
public:
    explicit MpvConnection(const QString& socketPath);

    QString socketPath() const { return m_path; }
    // True when an instance answers on the socket (connecting if needed).
    bool connect();
    // Sends the commands together and waits for every reply. Nothing when
    // there is no instance; `timedOut` tells an instance that did not answer.
    std::optional<QList<MpvProtocol::Message>> send(const QList<QJsonArray>& commands,
                                                    int timeoutMs, bool* timedOut = nullptr);
    // Writes a command without waiting for its reply. False when it could
    // not be written.
    bool post(const QJsonArray& command);
    void disconnect();

private:
    QString m_path;
    QLocalSocket m_socket;
    QByteArray m_buffer;
    qint64 m_nextId = 1;
};
