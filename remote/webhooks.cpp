/*
 * Posts one JSON body to each configured address without blocking, bounding per address the open
 * posts, the answer size and the time taken, and turning outcomes into rate-limited warning lines.
 * post creates the network manager on first use and keeps a Target per address in m_targets. Each
 * reply's finished handler lowers the pending count and calls failed or succeeded, which share
 * that Target's failing flag, unlogged count and last log time.
 */
#include "remote/webhooks.h"

#include "core/clock.h"
#include "core/log.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

#include <memory>

Webhooks::Webhooks(QList<QUrl> urls, Log& log, const Clock& clock, QObject* parent)
    : QObject(parent)
    , m_urls(std::move(urls))
    , m_log(log)
    , m_clock(clock)
{
}

Webhooks::~Webhooks()
{
    // Replies still open end with the manager, unanswered and unlogged.
    if (m_network) {
        for (QNetworkReply* r : m_network->findChildren<QNetworkReply*>()) {
            // Disconnecting first keeps the finished handler from running against this object
            // while it is destroyed.
            r->disconnect(this);
            r->abort();
        }
    }
}

int Webhooks::pending() const
{
    int n = 0;
    for (const Target& t : m_targets)
        n += t.pending;
    return n;
}

void Webhooks::post(const QByteArray& json)
{
    if (m_urls.isEmpty())
        return;
    if (!m_network)
        m_network = new QNetworkAccessManager(this);
    for (const QUrl& url : std::as_const(m_urls)) {
        Target& target = m_targets[url];
        // Example: with 4 posts to this address unanswered, a fifth is not sent and is counted as
        // a failure.
        if (target.pending >= MaxPendingPerUrl) {
            failed(url, QStringLiteral("%1 posts still unanswered; this one not sent").arg(target.pending));
            continue;
        }
        QNetworkRequest request(url);
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
        request.setHeader(QNetworkRequest::UserAgentHeader, QByteArrayLiteral("Merrowin/" MERROWIN_VERSION));
        request.setTransferTimeout(TimeoutMs);
        // Redirects are not followed, so a 3xx answer ends up as a non-2xx failure.
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        QNetworkReply* reply = m_network->post(request, json);
        ++target.pending;
        // The answer's body is not wanted: read and dropped as it comes, the
        // post given up when it runs long or the whole exchange takes
        // longer than the time-out (a server sending a byte now and then
        // never trips the transfer time-out).
        reply->setReadBufferSize(MostAnswerBytes);
        // Shared by the readyRead and finished handlers so the latter can tell an abort for size
        // from one for time.
        auto tooLong = std::make_shared<bool>(false);
        connect(reply, &QNetworkReply::readyRead, reply, [reply, tooLong, read = qint64(0)]() mutable {
            read += reply->readAll().size();
            if (read > MostAnswerBytes && !*tooLong) {
                *tooLong = true;
                reply->abort();
            }
        });
        // The timer's context is the reply, so it goes when the reply is deleted.
        QTimer::singleShot(TimeoutMs, reply, [reply] {
            if (reply->isRunning())
                reply->abort();
        });
        connect(reply, &QNetworkReply::finished, this, [this, reply, url, tooLong] {
            reply->deleteLater();
            --m_targets[url].pending;
            const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            // Order matters: an abort for size also ends as OperationCanceledError, so tooLong is
            // tested first. A transport error without an HTTP status gives Qt's error text, and
            // any status outside 200–299 fails.
            if (*tooLong)
                failed(url, QStringLiteral("its answer is longer than %1 bytes").arg(MostAnswerBytes));
            else if (reply->error() == QNetworkReply::OperationCanceledError)
                failed(url, QStringLiteral("no answer within %1 s").arg(TimeoutMs / 1000.0));
            else if (reply->error() != QNetworkReply::NoError && status == 0)
                failed(url, reply->errorString());
            else if (status < 200 || status > 299)
                failed(url, QStringLiteral("answered HTTP %1").arg(status));
            else
                succeeded(url);
        });
    }
}

void Webhooks::failed(const QUrl& url, const QString& reason)
{
    Target& t = m_targets[url];
    t.failing = true;
    ++t.failuresUnlogged;
    const qint64 now = m_clock.monotonicMs();
    // Example: failures at 0 s, 10 s and 30 s log only the first; one at 65 s logs with three
    // failures since the last line. A lastLoggedMs of -1 means never logged.
    if (t.lastLoggedMs >= 0 && now - t.lastLoggedMs < LogEveryMs)
        return;
    QString line = QStringLiteral("Webhook %1 failed: %2").arg(url.toDisplayString(QUrl::RemoveUserInfo), reason);
    if (t.failuresUnlogged > 1)
        line += QStringLiteral(" (%1 failures since the last line)").arg(t.failuresUnlogged);
    m_log.LogWarning(line);
    t.lastLoggedMs = now;
    t.failuresUnlogged = 0;
}

void Webhooks::succeeded(const QUrl& url)
{
    Target& t = m_targets[url];
    // Silent while an address is fine: only the first success after a failure is logged.
    if (!t.failing)
        return;
    t.failing = false;
    QString line = QStringLiteral("Webhook %1 answers again").arg(url.toDisplayString(QUrl::RemoveUserInfo));
    if (t.failuresUnlogged > 0)
        line += QStringLiteral(" (%1 failures since the last line)").arg(t.failuresUnlogged);
    m_log.LogWarning(line);
    t.failuresUnlogged = 0;
}
