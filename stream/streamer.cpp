/*
 * Runs the station's internet stream in its own thread. start launches `parec` on the mix and
 * makes the first connection attempt. readPcm passes whole stereo frames from the recorder to the
 * encoder while it is open. lost counts failures, reports them sparingly and arms the single-shot
 * retry timer, which calls connectNow again. Titles go to the encoder for Ogg, and for MP3 to
 * Icecast's metadata endpoint through sendTitle. m_running gates every callback, so after stop
 * neither the recorder nor the connection is restarted.
 */
#include "stream/streamer.h"

#include "player/mixmonitor.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>

Streamer::Streamer(StreamSettings settings, QObject* parent)
    : QObject(parent)
    , m_settings(std::move(settings))
{
}

Streamer::~Streamer()
{
    stop();
}

void Streamer::start()
{
    // A second start would otherwise create another timer, network manager and recorder.
    if (m_running)
        return;
    m_running = true;
    m_retry = new QTimer(this);
    m_retry->setSingleShot(true);
    connect(m_retry, &QTimer::timeout, this, &Streamer::connectNow);
    m_network = new QNetworkAccessManager(this);
    // The mix as the listeners at the station hear it: the sink's monitor.
    m_recorder = new QProcess(this);
    m_recorder->setStandardErrorFile(QProcess::nullDevice());
    connect(m_recorder, &QProcess::readyReadStandardOutput, this, &Streamer::readPcm);
    connect(m_recorder, &QProcess::finished, this, [this] {
        // Said once a minute at most: a sound server that is away makes the
        // recorder end every second until it is back.
        if (m_running && (!m_sinceRecorderLine.isValid() || m_sinceRecorderLine.elapsed() > 60000)) {
            m_sinceRecorderLine.start();
            Q_EMIT message(QStringLiteral("Stream: the recording of the station's output ended; started again"));
        }
        if (m_running)
            QTimer::singleShot(1000, this, [this] {
                // During the second's wait the streamer may have stopped or the recorder been
                // started again, so both are checked once more.
                if (m_running && m_recorder->state() == QProcess::NotRunning)
                    m_recorder->start();
            });
    });
    m_recorder->setProgram(QStringLiteral("parec"));
    m_recorder->setArguments(
        MixMonitor::RecorderArguments(IcecastEncoder::InputRate, 2, 100, QStringLiteral("merrowin-stream")));
    m_recorder->start();
    // The first attempt is made at once; only retries wait for the timer.
    connectNow();
}

void Streamer::stop()
{
    if (!m_running)
        return;
    // Cleared before the kill, so the recorder's finished handler, which the kill fires, neither
    // logs nor schedules a restart.
    m_running = false;
    if (m_retry)
        m_retry->stop();
    if (m_recorder) {
        m_recorder->kill();
        m_recorder->waitForFinished(1000);
    }
    m_encoder.close();
}

void Streamer::connectNow()
{
    // A retry arriving while already connected does nothing.
    if (!m_running || m_encoder.isOpen())
        return;
    QString why;
    // The encoder gets the current title before it opens, so it already holds it when the stream's
    // header is written.
    m_encoder.setStreamTitle(m_title);
    if (!m_encoder.open(m_settings, &why)) {
        lost(why);
        return;
    }
    // Resetting the count makes the next loss count as a change again and restarts the back-off at
    // 1 second.
    m_failures = 0;
    // Leftover bytes from before the connection are dropped; samples recorded while offline are
    // not kept.
    m_carry.clear();
    Q_EMIT message(QStringLiteral("Stream: on air to ") + m_settings.toText());
    Q_EMIT connectedChanged(true);
    // Each new MP3 connection is sent the current title again.
    sendTitle();
}

void Streamer::lost(const QString& why)
{
    // Failures count from 0 at start too, so the first failed attempt after start is reported as a
    // loss.
    const bool wasUp = m_failures == 0;
    ++m_failures;
    // Failures 1, 2 and 3 give waits of 1, 2 and 4 seconds; 4 and on give min(5, 8) = 5.
    const int wait = std::min(5, 1 << std::min(m_failures - 1, 3));
    // Said when the connection goes and then once a minute while it stays
    // away, not on every attempt.
    if (wasUp || m_failures % std::max(1, 60 / wait) == 0)
        Q_EMIT message(QStringLiteral("Stream: no connection to %1 (%2); trying again every few seconds")
                           .arg(m_settings.toText(), why));
    if (wasUp)
        Q_EMIT connectedChanged(false);
    // After stop no retry is armed.
    if (m_running)
        m_retry->start(wait * 1000);
}

void Streamer::readPcm()
{
    // A 16-bit stereo frame is 4 bytes, and m_carry holds the 0 to 3 bytes of an unfinished one.
    // Example: 2 carried + 4095 read = 4097, giving whole 4096 and 1 byte carried.
    const QByteArray bytes = m_carry + m_recorder->readAllStandardOutput();
    const qsizetype whole = bytes.size() - bytes.size() % 4;
    m_carry = bytes.mid(whole);
    // Output is read and discarded even while offline, so the recorder's pipe keeps draining.
    if (!m_encoder.isOpen() || whole == 0)
        return; // not connected: the station's output is not kept meanwhile
    QString why;
    // A failed write leaves the encoder closed, so the retry's connectNow opens it again.
    if (!m_encoder.write(bytes.constData(), whole, &why))
        lost(QStringLiteral("connection lost: ") + why);
}

void Streamer::setTitle(const QString& title)
{
    // The title is kept even while offline, for the next connectNow.
    m_title = title;
    m_encoder.setStreamTitle(title);
    sendTitle();
}

void Streamer::sendTitle()
{
    // An Ogg stream carries its titles itself (Icecast takes no updates
    // for it).
    if (!m_encoder.isOpen() || m_encoder.carriesTitle() || m_title.isEmpty() || !m_network)
        return;
    // Icecast's metadata update for the mount, with the source's account.
    QUrl url;
    url.setScheme(QStringLiteral("http"));
    url.setHost(m_settings.host);
    url.setPort(m_settings.port);
    url.setPath(QStringLiteral("/admin/metadata"));
    // The mount and title are percent-encoded, and StrictMode keeps the query as given.
    url.setQuery(QStringLiteral("mount=") + QString::fromLatin1(QUrl::toPercentEncoding(m_settings.mount))
                     + QStringLiteral("&mode=updinfo&charset=UTF-8&song=")
                     + QString::fromLatin1(QUrl::toPercentEncoding(m_title)),
                 QUrl::StrictMode);
    QNetworkRequest request(url);
    request.setTransferTimeout(IcecastEncoder::TimeoutMs);
    // The source's account is sent as HTTP Basic, base64 of "user:password".
    request.setRawHeader("Authorization",
                         "Basic " + (m_settings.user + QLatin1Char(':') + m_settings.password).toUtf8().toBase64());
    QNetworkReply* reply = m_network->get(request);
    connect(reply, &QNetworkReply::finished, this, [this, reply] {
        reply->deleteLater();
        if (reply->error() == QNetworkReply::NoError)
            return;
        // A failing title update is logged at most once a minute.
        if (!m_sinceTitleError.isValid() || m_sinceTitleError.elapsed() > 60000) {
            m_sinceTitleError.start();
            Q_EMIT message(QStringLiteral("Stream: the title could not be sent (HTTP %1)")
                               .arg(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt()));
        }
    });
}
