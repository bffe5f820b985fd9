/*
 * A client for one mpv JSON IPC socket. Requests are numbered from m_nextId, one per line, and
 * replies are matched back by request_id. Incoming bytes collect in m_buffer; consume takes out
 * the complete lines, keeps events in a bounded list and fills the slots of the batch being waited
 * for. A batch that times out leaves its ids owed in [m_owedFrom, m_owedTo); late replies move
 * m_owedFrom forward, and send writes nothing while the range is not empty.
 */
#include "player/mpvconnection.h"

#include <QDeadlineTimer>
#include <QFileInfo>

#include <algorithm>

#include <sys/socket.h>

namespace {

// At 205 stored events, the oldest 5 are removed.
constexpr qsizetype KeptEvents = 200;

qint64 PeerPid(qintptr fd)
{
    struct ucred cred {};
    socklen_t len = sizeof cred;
    // SO_PEERCRED gives the credentials of the process at the other end of a local socket; 0 is
    // returned for no descriptor or a failed call.
    if (fd < 0 || ::getsockopt(int(fd), SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0)
        return 0;
    return cred.pid;
}

} // namespace

MpvConnection::MpvConnection(const QString& socketPath)
    : m_path(socketPath)
{
}

bool MpvConnection::connect()
{
    if (connected())
        return true;
    // Also clears the buffer and any debt, so ids from an earlier connection are never waited for.
    disconnect();
    if (!QFileInfo::exists(m_path))
        return false;
    m_socket.connectToServer(m_path);
    // A local socket connects at once or not at all; the wait is a bound.
    if (!m_socket.waitForConnected(200))
        return false;
    m_peerPid = PeerPid(m_socket.socketDescriptor());
    return true;
}

void MpvConnection::disconnect()
{
    m_socket.abort();
    m_buffer.clear();
    m_owedFrom = m_owedTo = 0;
}

qint64 MpvConnection::unansweredMs() const
{
    // At least 1 so that a debt that began this very millisecond does not read as none.
    return m_owedTo > m_owedFrom && m_owedSince.isValid() ? std::max<qint64>(1, m_owedSince.elapsed()) : 0;
}

bool MpvConnection::post(const QJsonArray& command)
{
    if (!connect())
        return false;
    // Posts take ids from the same counter, so a batch's ids stay unique; the reply to a post
    // falls outside any waited range and is passed over.
    const QByteArray line = MpvProtocol::Encode(command, m_nextId++);
    if (m_socket.write(line) != line.size())
        return false;
    m_socket.flush();
    return connected();
}

void MpvConnection::consume(qint64 first, qint64 end, QList<MpvProtocol::Message>* replies, qsizetype* missing)
{
    qsizetype nl;
    qsizetype start = 0;
    // A partial line at the end stays in the buffer for the next read.
    while ((nl = m_buffer.indexOf('\n', start)) >= 0) {
        const auto m = MpvProtocol::Decode(QByteArrayView(m_buffer).sliced(start, nl - start));
        start = nl + 1;
        if (!m)
            continue;
        if (!m->isReply) {
            m_events.append(m->fields);
            if (m_events.size() > KeptEvents)
                m_events.remove(0, m_events.size() - KeptEvents);
            continue;
        }
        if (replies && m->requestId >= first && m->requestId < end) {
            (*replies)[m->requestId - first] = *m;
            --*missing;
        }
        // A late reply to an owed request settles the debt.
        if (m->requestId >= m_owedFrom && m->requestId < m_owedTo)
            m_owedFrom = m->requestId + 1;
    }
    m_buffer.remove(0, start);
}

void MpvConnection::readAvailable()
{
    if (!connected())
        return;
    // A zero wait lets the socket pull what the system holds for it without blocking.
    m_socket.waitForReadyRead(0);
    m_buffer += m_socket.readAll();
    consume(0, 0, nullptr, nullptr);
}

QList<QJsonObject> MpvConnection::takeEvents()
{
    return std::exchange(m_events, {});
}

std::optional<QList<MpvProtocol::Message>> MpvConnection::send(const QList<QJsonArray>& commands,
                                                               int timeoutMs, bool* timedOut)
{
    if (timedOut)
        *timedOut = false;
    if (!connect())
        return std::nullopt;
    if (unansweredMs() > 0) {
        readAvailable();
        if (unansweredMs() > 0) {
            // Still owing an answer: do not pile up requests behind it.
            if (timedOut)
                *timedOut = true;
            return std::nullopt;
        }
    }
    // The batch gets the consecutive ids first to m_nextId - 1.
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
    // Replies may already sit in the buffer from an earlier read.
    consume(first, m_nextId, &replies, &missing);
    while (missing > 0) {
        if (!connected()) {
            disconnect();
            return std::nullopt;
        }
        // The deadline bounds the whole batch; the wait is kept at 1 ms or more, since Qt takes -1
        // as no limit.
        if (deadline.hasExpired() || !m_socket.waitForReadyRead(int(std::max<qint64>(1, deadline.remainingTime())))) {
            if (!connected()) {
                disconnect();
                return std::nullopt;
            }
            // The instance is there but silent: its replies are owed.
            if (m_owedTo <= m_owedFrom)
                m_owedSince.start();
            m_owedFrom = std::max(m_owedFrom, first);
            m_owedTo = m_nextId;
            if (timedOut)
                *timedOut = true;
            return std::nullopt;
        }
        m_buffer += m_socket.readAll();
        consume(first, m_nextId, &replies, &missing);
    }
    return replies;
}
