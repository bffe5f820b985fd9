#pragma once

#include "stream/icecastencoder.h"
#include "stream/streamsettings.h"

#include <QElapsedTimer>
#include <QObject>
#include <QProcess>
#include <QTimer>

#include <memory>

class QNetworkAccessManager;

// The station's internet stream, run in a worker thread of its own: records
// the mix from the sound server (the monitor of the station's sink, through
// `parec`), encodes it and sends it to the Icecast mount, puts the title on
// air into the mount's metadata, and when the connection is lost tries again
// (after 1, 2, 4, then every 5 seconds) while the station plays on. What it
// has to say comes out as `message` lines for the warning log.
class Streamer : public QObject
{
    Q_OBJECT
public:
    explicit Streamer(StreamSettings settings, QObject* parent = nullptr);
    ~Streamer() override;

    // Both called in the streamer's thread (queued from the station).
    Q_INVOKABLE void start();
    Q_INVOKABLE void stop();
    // From any thread: a connection that blocks (a server that hangs) gives
    // up at once, so stopping does not wait for its time-out.
    void abortNetwork() { m_encoder.abort(); }
    Q_INVOKABLE void setTitle(const QString& title);

Q_SIGNALS:
    void message(const QString& text);
    // Connected (true) or lost (false), for tests and the window.
    void connectedChanged(bool connected);

private:
    void connectNow();
    void lost(const QString& why);
    void readPcm();
    void sendTitle();

    StreamSettings m_settings;
    IcecastEncoder m_encoder;
    QProcess* m_recorder = nullptr;
    QTimer* m_retry = nullptr;
    QNetworkAccessManager* m_network = nullptr;
    QString m_title;
    int m_failures = 0;
    bool m_running = false;
    QByteArray m_carry;
    QElapsedTimer m_sinceTitleError;
    QElapsedTimer m_sinceRecorderLine;
};
