#include "player/mpvconnection.h"

#include <QDeadlineTimer>
#include <QFileInfo>

#include <algorithm>

MpvConnection::MpvConnection(const QString& socketPath)
    : m_path(socketPath)
{
}

bool MpvConnection::connect()
{
    if (m_socket.state() == QLocalSocket::ConnectedState)
        return true;
    m_socket.abort();
    m_buffer.clear();
    if (!QFileInfo::exists(m_path))
        return false;
    m_socket.connectToServer(m_path);
    return m_socket.waitForConnected(500);
}

void MpvConnection::disconnect()
{
    m_socket.abort();
    m_buffer.clear();
}

bool MpvConnection::post(const QJsonArray& command)
{
    if (!connect())
        return false;
    const QByteArray line = MpvProtocol::Encode(command, m_nextId++);
    if (m_socket.write(line) != line.size())
        return false;
    m_socket.flush();
    return m_socket.state() == QLocalSocket::ConnectedState;
}

std::optional<QList<MpvProtocol::Message>> MpvConnection::send(const QList<QJsonArray>& commands,
                                                               int timeoutMs, bool* timedOut)
{
    if (timedOut)
        *timedOut = false;
    if (!connect())
        return std::nullopt;
    const qint64 first = m_nextId;
    QByteArray out;
    for (const QJsonArray& c : commands)
        out += MpvProtocol::Encode(c, m_nextId++);
    if (m_socket.write(out) != out.size() || !m_socket.flush()) {
        disconnect();
        return std::nullopt;
    }
    QList<MpvProtocol::Message> replies(commands.size());
    qsizetype missing = commands.size();
    QDeadlineTimer deadline(timeoutMs);
    while (missing > 0) {
        qsizetype nl;
        while (missing > 0 && (nl = m_buffer.indexOf('\n')) >= 0) {
            const auto m = MpvProtocol::Decode(QByteArrayView(m_buffer).first(nl));
            m_buffer.remove(0, nl + 1);
            // Events and the replies to earlier posted commands are passed over.
            if (m && m->isReply && m->requestId >= first && m->requestId < m_nextId) {
                replies[m->requestId - first] = *m;
                --missing;
            }
        }
        if (missing == 0)
            break;
        if (m_socket.state() != QLocalSocket::ConnectedState || deadline.hasExpired()
            || !m_socket.waitForReadyRead(int(std::max<qint64>(1, deadline.remainingTime())))) {
            if (timedOut && m_socket.state() == QLocalSocket::ConnectedState)
                *timedOut = true;
            disconnect();
            return std::nullopt;
        }
        m_buffer += m_socket.readAll();
    }
    return replies;
}
