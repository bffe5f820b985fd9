// The internet stream: its settings, and the demo station on real players
// streaming through the test's own sound server to the test's own Icecast
// server, read by a listener the way a web player reads it (with ICY
// titles): audio present without gaps, the titles following the items, and
// the stream back by itself after Icecast is killed and started again.

#include "core/clock.h"
#include "core/inifile.h"
#include "core/log.h"
#include "icecastserver.h"
#include "soundserver.h"
#include "stream/icecastencoder.h"
#include "stream/streamsettings.h"
#include "testutil.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <cmath>

using namespace testutil;

namespace {

// A listener of the mount: the audio bytes and the titles in the order
// they came (ICY metadata every `icy-metaint` bytes).
class Listener
{
public:
    Listener(int port, const QString& mount)
        : m_port(port)
        , m_mount(mount)
    {
    }
    // Connects and reads the response's head; true when the mount answers 200.
    bool connect()
    {
        m_socket = std::make_unique<QTcpSocket>();
        m_socket->connectToHost(QHostAddress::LocalHost, quint16(m_port));
        if (!m_socket->waitForConnected(2000))
            return false;
        m_socket->write("GET " + m_mount.toUtf8() + " HTTP/1.0\r\nHost: 127.0.0.1\r\nIcy-MetaData: 1\r\n\r\n");
        QByteArray head;
        QElapsedTimer t;
        t.start();
        while (!head.contains("\r\n\r\n") && t.elapsed() < 3000)
            if (m_socket->waitForReadyRead(500))
                head += m_socket->readAll();
        const qsizetype end = head.indexOf("\r\n\r\n");
        if (end < 0 || !head.startsWith("HTTP/1.0 200"))
            return false;
        const QRegularExpressionMatch m = QRegularExpression("icy-metaint:\\s*(\\d+)", QRegularExpression::CaseInsensitiveOption)
                                              .match(QString::fromLatin1(head.left(end)));
        m_metaInt = m.hasMatch() ? m.captured(1).toInt() : 0;
        m_toMeta = m_metaInt;
        feed(head.mid(end + 4));
        return true;
    }
    // Reads for `ms`; false when the connection ended.
    bool read(int ms)
    {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < ms) {
            if (m_socket->state() != QAbstractSocket::ConnectedState)
                return false;
            if (m_socket->waitForReadyRead(200))
                feed(m_socket->readAll());
        }
        return m_socket->state() == QAbstractSocket::ConnectedState;
    }
    QByteArray audio;
    QStringList titles;
    int metaInt() const { return m_metaInt; }

private:
    void feed(QByteArray bytes)
    {
        while (!bytes.isEmpty()) {
            if (m_metaInt <= 0) {
                audio += bytes;
                return;
            }
            if (m_metaLeft > 0) { // inside a metadata block
                const qsizetype take = std::min<qsizetype>(m_metaLeft, bytes.size());
                m_meta += bytes.left(take);
                bytes.remove(0, take);
                m_metaLeft -= take;
                if (m_metaLeft == 0) {
                    const QRegularExpressionMatch m = QRegularExpression("StreamTitle='(.*?)';").match(QString::fromUtf8(m_meta));
                    if (m.hasMatch() && !m.captured(1).isEmpty() && (titles.isEmpty() || titles.last() != m.captured(1)))
                        titles << m.captured(1);
                    m_meta.clear();
                    m_toMeta = m_metaInt;
                }
                continue;
            }
            if (m_toMeta == 0) { // the length byte of the next block
                m_metaLeft = quint8(bytes[0]) * 16;
                bytes.remove(0, 1);
                if (m_metaLeft == 0)
                    m_toMeta = m_metaInt;
                continue;
            }
            const qsizetype take = std::min<qsizetype>(m_toMeta, bytes.size());
            audio += bytes.left(take);
            bytes.remove(0, take);
            m_toMeta -= take;
        }
    }
    int m_port;
    QString m_mount;
    std::unique_ptr<QTcpSocket> m_socket;
    int m_metaInt = 0;
    qsizetype m_toMeta = 0;
    qsizetype m_metaLeft = 0;
    QByteArray m_meta;
};

// The longest stretch (s) of 100 ms windows below -50 dBFS in MP3 audio
// after its first sound, decoded by ffmpeg; -1 when it cannot be decoded.
double LongestQuiet(const QByteArray& mp3, double* seconds, double* at)
{
    QProcess ffmpeg;
    ffmpeg.start("ffmpeg", {"-hide_banner", "-loglevel", "error", "-f", "mp3", "-i", "pipe:0", "-f", "s16le", "-ac", "1",
                            "-ar", "8000", "pipe:1"});
    if (!ffmpeg.waitForStarted(5000))
        return -1;
    ffmpeg.write(mp3);
    ffmpeg.closeWriteChannel();
    QByteArray pcm;
    while (ffmpeg.waitForReadyRead(5000) || ffmpeg.state() == QProcess::Running)
        pcm += ffmpeg.readAllStandardOutput();
    pcm += ffmpeg.readAllStandardOutput();
    const auto* v = reinterpret_cast<const qint16*>(pcm.constData());
    const qsizetype n = pcm.size() / 2;
    *seconds = n / 8000.0;
    double longest = 0, run = 0;
    bool heard = false; // the stream may open before the first item airs
    for (qsizetype w = 0; w + 800 <= n; w += 800) {
        int peak = 0;
        for (qsizetype i = w; i < w + 800; ++i)
            peak = std::max(peak, std::abs(int(v[i])));
        const bool quiet = peak == 0 || 20 * std::log10(peak / 32768.0) < -50;
        heard = heard || !quiet;
        run = quiet && heard ? run + 0.1 : 0;
        if (run > longest) {
            longest = run;
            *at = w / 8000.0 + 0.1 - run;
        }
    }
    return longest;
}

} // namespace

class TestStream : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Settings that would put something else into the server's URL, or
    // cannot work, are refused with the reason.
    void settingsChecked_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("problem"); // empty: usable
        QTest::newRow("usable") << "Host" << "stream.example.org" << "";
        QTest::newRow("host with a path") << "Host" << "evil.example/x" << "Host";
        QTest::newRow("host with credentials") << "Host" << "a@b" << "Host";
        QTest::newRow("mount with a query") << "Mount" << "/live?x=1" << "Mount";
        QTest::newRow("mount without slash") << "Mount" << "live" << "Mount";
        QTest::newRow("unknown format") << "Format" << "flac" << "Format";
        QTest::newRow("opus") << "Format" << "Opus" << "";
        QTest::newRow("no password") << "Password" << "" << "Password";
        QTest::newRow("user with colon") << "User" << "a:b" << "User";
        QTest::newRow("user naming another host") << "User" << "x@127.0.0.1/" << "User";
        // A wrong number is refused, never replaced by the default (a
        // mistyped port would carry the password to port 8000).
        QTest::newRow("port 0") << "Port" << "0" << "Port";
        QTest::newRow("port too high") << "Port" << "99999" << "Port";
        QTest::newRow("port not a number") << "Port" << "80o0" << "Port";
        QTest::newRow("bit rate too high") << "Bitrate" << "999" << "Bitrate";
        QTest::newRow("bit rate 64") << "Bitrate" << "64" << "";
    }
    void settingsChecked()
    {
        QFETCH(QString, key);
        QFETCH(QString, value);
        QFETCH(QString, problem);
        QTemporaryDir dir;
        const QString file = dir.filePath("merrowin.mrw");
        // The row's line first: the first of a key counts.
        writeFile(file, crlf({"[Stream]", key + "=" + value, "Enabled=1", "Password=secret"}));
        const StreamSettings s = LoadStreamSettings(file);
        QVERIFY(s.enabled);
        if (problem.isEmpty())
            QVERIFY2(s.problem().isEmpty(), qPrintable(s.problem()));
        else
            QVERIFY2(s.problem().startsWith(problem), qPrintable(s.problem()));
        QVERIFY(!s.toText().contains("secret"));
    }

    // The encoder alone against a real Icecast: each format is accepted by
    // the server and reaches a listener as what it says it is; a wrong
    // password is refused with a reason that does not hold it.
    void encoderReachesIcecast_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<QByteArray>("head"); // what a listener's data shows at once
        QTest::newRow("mp3") << "mp3" << QByteArray("\xff\xfb"); // MPEG-1 layer III frames
        QTest::newRow("ogg opus") << "opus" << QByteArray("OggS");
    }
    void encoderReachesIcecast()
    {
        QFETCH(QString, format);
        QFETCH(QByteArray, head);
        streamtest::IcecastServer icecast;
        QString why;
        if (!icecast.start(&why))
            QSKIP(qPrintable(why));
        StreamSettings s;
        s.port = icecast.port();
        s.mount = "/enc";
        s.format = format;
        s.password = "wrong-password";
        IcecastEncoder encoder;
        QVERIFY(!encoder.open(s, &why));
        QVERIFY2(!why.contains("wrong-password"), qPrintable(why));
        s.password = streamtest::IcecastServer::password();
        encoder.setStreamTitle("First Song");
        QVERIFY2(encoder.open(s, &why), qPrintable(why));
        QCOMPARE(encoder.carriesTitle(), format == "opus");
        // A second of a 440 Hz tone, then the listener joins, then more.
        QByteArray pcm;
        for (int i = 0; i < 44100; ++i) {
            const qint16 v = qint16(8000 * std::sin(2 * M_PI * 440 * i / 44100.0));
            for (int c = 0; c < 2; ++c)
                pcm.append(char(v & 0xFF)).append(char((v >> 8) & 0xFF));
        }
        QVERIFY2(encoder.write(pcm.constData(), pcm.size(), &why), qPrintable(why));
        Listener listener(icecast.port(), "/enc");
        QVERIFY(listener.connect());
        for (int k = 0; k < 4; ++k) {
            QVERIFY2(encoder.write(pcm.constData(), pcm.size(), &why), qPrintable(why));
            listener.read(250);
        }
        listener.read(1000);
        QVERIFY2(listener.audio.size() > 8000, qPrintable(QString::number(listener.audio.size())));
        QVERIFY2(listener.audio.left(4096).contains(head), listener.audio.left(8).toHex().constData());
        if (format == "opus") {
            // The title in the stream: a listener that joined late gets the
            // present one with the stream's headers, then the next when the
            // title changes, and the chained stream decodes whole.
            QVERIFY(listener.audio.toLower().contains("title=first song"));
            QVERIFY(!listener.audio.toLower().contains("title=second song"));
            encoder.setStreamTitle("Second Song");
            for (int k = 0; k < 3; ++k) {
                QVERIFY2(encoder.write(pcm.constData(), pcm.size(), &why), qPrintable(why));
                listener.read(250);
            }
            listener.read(1000);
            const QByteArray heard = listener.audio.toLower();
            QVERIFY(heard.indexOf("title=second song") > heard.indexOf("title=first song"));
            QTemporaryDir dir;
            QFile file(dir.filePath("heard.ogg"));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(listener.audio);
            file.close();
            QProcess decode;
            decode.start("ffmpeg", {"-v", "error", "-i", file.fileName(), "-f", "s16le", "-ac", "1", "-ar", "8000", "-"});
            QVERIFY(decode.waitForFinished(30000));
            const double seconds = decode.readAllStandardOutput().size() / 16000.0;
            QVERIFY2(decode.exitCode() == 0 && seconds > 5.0,
                     qPrintable(QString("%1 s decoded: %2").arg(seconds).arg(QString::fromUtf8(decode.readAllStandardError()))));
        }
        encoder.close();
    }

    void demoStationStreams()
    {
        if (QStandardPaths::findExecutable("mpv").isEmpty() || QStandardPaths::findExecutable("ffmpeg").isEmpty())
            QSKIP("mpv or ffmpeg is not installed");
        soundtest::SoundServer sound;
        QString why;
        QVERIFY2(sound.start(&why), qPrintable(why));
        streamtest::IcecastServer icecast;
        QVERIFY2(icecast.start(&why), qPrintable(why));
        QTemporaryDir dir;
        const QString station = dir.filePath("station");
        QCOMPARE(QProcess::execute(MERROWIN, {"--make-demo", station}), 0);
        SystemClock clock;
        Log log(clock, dir.path()); // for IniWrite's messages
        const QString settings = station + "/merrowin.mrw";
        for (const auto& [k, v] : QList<QPair<QString, QString>>{{"Enabled", "1"}, {"Host", "127.0.0.1"},
                                                                  {"Port", QString::number(icecast.port())},
                                                                  {"Mount", "/test.mp3"},
                                                                  {"Password", streamtest::IcecastServer::password()}})
            IniWrite(settings, "Stream", k, v, log);

        QProcess merrowin;
        merrowin.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        merrowin.start(MERROWIN, {"--station", station, "--headless"});
        QVERIFY(merrowin.waitForStarted(10000));
        auto stopStation = qScopeGuard([&] {
            if (merrowin.state() == QProcess::Running) {
                ::kill(pid_t(merrowin.processId()), SIGTERM);
                if (!merrowin.waitForFinished(30000))
                    merrowin.kill();
            }
        });
        // The mount appears once the station is on air.
        Listener listener(icecast.port(), "/test.mp3");
        QElapsedTimer t;
        t.start();
        bool up = false;
        while (!(up = listener.connect()) && t.elapsed() < 90000)
            QThread::msleep(500);
        QVERIFY2(up, "the mount never came up");
        // A minute at least, on until two titles were seen (two minutes at most).
        t.restart();
        while (t.elapsed() < 60000 || (listener.titles.size() < 2 && t.elapsed() < 120000))
            QVERIFY2(listener.read(1000), "the stream ended");
        qInfo("read %lld bytes in %.0f s; titles: %s", qlonglong(listener.audio.size()), t.elapsed() / 1000.0,
              qPrintable(listener.titles.join(" | ")));
        QVERIFY(listener.metaInt() > 0);
        QVERIFY2(listener.titles.size() >= 2, qPrintable(listener.titles.join(" | ")));
        double seconds = 0, quietAt = 0;
        const double quiet = LongestQuiet(listener.audio, &seconds, &quietAt);
        qInfo("decoded %.1f s, longest quiet %.1f s at %.1f s", seconds, quiet, quietAt);
        QVERIFY2(seconds >= 55, qPrintable(QString::number(seconds)));
        QVERIFY2(quiet >= 0 && quiet <= 1.0, qPrintable(QString::number(quiet)));

        // Icecast dies and comes back: so does the stream, by itself.
        icecast.kill();
        QThread::msleep(2000);
        QVERIFY2(icecast.start(&why), qPrintable(why));
        QElapsedTimer back;
        back.start();
        Listener again(icecast.port(), "/test.mp3");
        bool returned = false;
        while (!(returned = again.connect()) && back.elapsed() < 20000)
            QThread::msleep(250);
        QVERIFY2(returned, "the stream did not come back");
        QVERIFY(again.read(3000));
        qInfo("stream back %.1f s after Icecast was started again", back.elapsed() / 1000.0);
        QVERIFY2(back.elapsed() <= 10000, qPrintable(QString::number(back.elapsed())));
        QVERIFY(again.audio.size() > 10000);

        stopStation.dismiss();
        ::kill(pid_t(merrowin.processId()), SIGTERM);
        QVERIFY(merrowin.waitForFinished(30000));
        const QByteArray warnings = readFile(Log(clock, station).fileFor("warning"));
        QVERIFY2(warnings.contains("Stream: on air to http://127.0.0.1:"), warnings.constData());
        QVERIFY2(warnings.contains("Stream: no connection to"), warnings.constData());
        QVERIFY2(!warnings.contains(streamtest::IcecastServer::password().toUtf8()), "the password was logged");
    }
};

QTEST_GUILESS_MAIN(TestStream)
#include "tst_stream.moc"
