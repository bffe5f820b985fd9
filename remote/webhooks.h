#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QUrl>

class Clock;
class Log;
class QNetworkAccessManager;

// Tells other programs of each item on air: one JSON POST to each address,
// sent without waiting (the answers come back through the event loop), each
// given up after TimeoutMs. A failing address is logged in the warning log
// at most once a minute (station time), with the count of failures since
// its last line; so is its recovery.
class Webhooks : public QObject
{
    Q_OBJECT

public:
    static constexpr int TimeoutMs = 2000;
    static constexpr qint64 LogEveryMs = 60000;
    // Posts to one address still unanswered; beyond, a post is not sent
    // (and counted as a failure): an address that hangs holds no more.
    static constexpr int MaxPendingPerUrl = 4;
    // An answer's body longer than this gives the post up.
    static constexpr int MostAnswerBytes = 64 * 1024;

    Webhooks(QList<QUrl> urls, Log& log, const Clock& clock, QObject* parent = nullptr);
    ~Webhooks() override;

    void post(const QByteArray& json);
    const QList<QUrl>& urls() const { return m_urls; }
    int pending() const;

private:
    struct Target
    {
        int pending = 0;
        int failuresUnlogged = 0;
        qint64 lastLoggedMs = -1; // station clock, monotonic
        bool failing = false;
    };
    void failed(const QUrl& url, const QString& reason);
    void succeeded(const QUrl& url);

    QList<QUrl> m_urls;
    Log& m_log;
    const Clock& m_clock;
    QNetworkAccessManager* m_network = nullptr;
    QHash<QUrl, Target> m_targets;
};
