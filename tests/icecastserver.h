/*
 * Runs an icecast2 process for a test and reports when it can be reached. start() picks a loopback
 * port once and writes a configuration file into the temporary folder. It then launches the
 * program with that file and polls the port until a connection succeeds. kill() and stop() end the
 * process abruptly or politely, and the destructor calls stop(). The folder and the port last as
 * long as the object, so a second start() reuses both.
 */
#pragma once

// An Icecast server of the test's own: icecast2 on a free loopback port with
// a configuration written into a temporary folder (its own logs, no other
// mounts, source and admin passwords of the test), started and stopped by
// the test. As root it drops to nobody:nogroup as icecast2 insists.

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QElapsedTimer>

#include <unistd.h>

namespace streamtest {

class IcecastServer
{
public:
    // The source password. The configuration also derives the relay password (suffix -relay) and
    // the admin password (suffix -admin) from it.
    static QString password() { return QStringLiteral("hackme-test-source"); }
    int port() const { return m_port; }

    ~IcecastServer() { stop(); }

    // Returns true once icecast2 accepts a TCP connection. Every false return sets *why, so why
    // must not be null.
    bool start(QString* why)
    {
        const QString program = QStandardPaths::findExecutable(QStringLiteral("icecast2"));
        if (program.isEmpty()) {
            *why = QStringLiteral("icecast2 is not installed (scripts/deps.sh installs it)");
            return false;
        }
        if (!m_dir.isValid()) {
            *why = QStringLiteral("no temporary folder");
            return false;
        }
        // The port is chosen only once. Listening on port 0 lets the system pick a free one, and
        // the probe closes it when it goes out of scope so icecast2 can bind it.
        if (m_port == 0) {
            QTcpServer probe;
            probe.listen(QHostAddress::LocalHost, 0);
            m_port = probe.serverPort();
        }
        QDir().mkpath(m_dir.filePath("log"));
        const bool root = geteuid() == 0;
        if (root) {
            // icecast2 gives up root; its log folder must stay writable.
            QFile::setPermissions(m_dir.path(), QFile::Permissions(0x7777));
            QFile::setPermissions(m_dir.filePath("log"), QFile::Permissions(0x7777));
        }
        // %1 feeds the three passwords, %2 the port and %3 the log folder. %4 is the security
        // block, which only a root run gets.
        const QString config = QStringLiteral(
            "<icecast><location>test</location><admin>test@localhost</admin>"
            "<limits><clients>20</clients><sources>2</sources><queue-size>524288</queue-size>"
            "<client-timeout>30</client-timeout><header-timeout>15</header-timeout><source-timeout>10</source-timeout>"
            "<burst-size>65535</burst-size></limits>"
            "<authentication><source-password>%1</source-password><relay-password>%1-relay</relay-password>"
            "<admin-user>admin</admin-user><admin-password>%1-admin</admin-password></authentication>"
            "<hostname>127.0.0.1</hostname>"
            "<listen-socket><port>%2</port><bind-address>127.0.0.1</bind-address></listen-socket>"
            "<fileserve>0</fileserve>"
            "<paths><basedir>/usr/share/icecast2</basedir><logdir>%3</logdir>"
            "<webroot>/usr/share/icecast2/web</webroot><adminroot>/usr/share/icecast2/admin</adminroot></paths>"
            "<logging><accesslog>access.log</accesslog><errorlog>error.log</errorlog><loglevel>3</loglevel></logging>"
            "%4</icecast>")
                                   .arg(password())
                                   .arg(m_port)
                                   .arg(m_dir.filePath("log"),
                                        root ? QStringLiteral("<security><chroot>0</chroot><changeowner><user>nobody</user>"
                                                              "<group>nogroup</group></changeowner></security>")
                                             : QString());
        QFile f(m_dir.filePath("icecast.xml"));
        if (!f.open(QIODevice::WriteOnly) || f.write(config.toUtf8()) < 0) {
            *why = QStringLiteral("cannot write the configuration");
            return false;
        }
        f.close();
        if (root)
            QFile::setPermissions(f.fileName(), QFile::Permissions(0x6444));
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.start(program, {QStringLiteral("-c"), f.fileName()});
        if (!m_process.waitForStarted(5000)) {
            *why = QStringLiteral("icecast2 did not start");
            return false;
        }
        // Up when its port answers.
        QElapsedTimer t;
        t.start();
        // Polls for up to 10 seconds. Each try waits at most 200 ms to connect and then sleeps 100
        // ms, and a process that has already exited ends the wait early. The merged output then
        // goes into the error text.
        while (t.elapsed() < 10000) {
            QTcpSocket s;
            s.connectToHost(QHostAddress::LocalHost, quint16(m_port));
            if (s.waitForConnected(200))
                return true;
            if (m_process.state() == QProcess::NotRunning)
                break;
            QThread::msleep(100);
        }
        *why = QStringLiteral("icecast2 did not answer on port %1: %2").arg(m_port).arg(QString::fromLocal8Bit(m_process.readAll()));
        return false;
    }

    // Ends it at once, as a crash would.
    void kill()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.kill();
        m_process.waitForFinished(5000);
    }
    void stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        // Asks the process to end first, and falls back to kill() after 5 seconds.
        m_process.terminate();
        if (!m_process.waitForFinished(5000))
            kill();
    }

private:
    // Holds the configuration and the log folder; it is removed with its contents when the object
    // is destroyed.
    QTemporaryDir m_dir;
    QProcess m_process;
    int m_port = 0;
};

} // namespace streamtest
