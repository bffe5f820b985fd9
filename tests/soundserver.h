#pragma once

// A sound server of the test's own: PulseAudio in user mode, in a temporary
// runtime folder, with one null sink ("mrwair") as the default sink. No
// sound card and no system service is needed, also as root. While it runs,
// this process's environment points PulseAudio clients (mpv, parec) at it, so
// players the test starts play into the null sink; its monitor is recorded by
// AirRecorder. The environment is restored when the server stops.

#include "media/bytesource.h"
#include "media/wavcapture.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>

#include <cmath>
#include <csignal>
#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

namespace soundtest {

class SoundServer
{
public:
    SoundServer() = default;
    SoundServer(const SoundServer&) = delete;
    SoundServer& operator=(const SoundServer&) = delete;
    ~SoundServer() { stop(); }

    static QString sink() { return QStringLiteral("mrwair"); }
    static QString monitor() { return QStringLiteral("mrwair.monitor"); }
    QString runtimeDir() const { return m_dir.path() + QStringLiteral("/run"); }
    QString socket() const { return runtimeDir() + QStringLiteral("/pulse/native"); }
    QString serverLog() const { return QString::fromLocal8Bit(m_log); }

    // Starts the server and waits (up to `timeoutMs`) until a client can
    // talk to it. On failure `why` says what went wrong.
    bool start(QString* why, int timeoutMs = 15000)
    {
        const QString program = QStandardPaths::findExecutable(QStringLiteral("pulseaudio"));
        if (program.isEmpty() || QStandardPaths::findExecutable(QStringLiteral("pactl")).isEmpty()) {
            *why = QStringLiteral("pulseaudio or pactl is not installed (scripts/deps.sh installs them)");
            return false;
        }
        if (!m_dir.isValid() || !QDir().mkpath(runtimeDir()) || !QDir().mkpath(m_dir.path() + "/home")) {
            *why = QStringLiteral("cannot make a temporary folder");
            return false;
        }
        QFile::setPermissions(runtimeDir(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        const QString script = m_dir.path() + QStringLiteral("/default.pa");
        QFile pa(script);
        if (!pa.open(QIODevice::WriteOnly)) {
            *why = QStringLiteral("cannot write ") + script;
            return false;
        }
        pa.write("load-module module-null-sink sink_name=mrwair rate=44100 channels=2\n"
                 "load-module module-native-protocol-unix auth-anonymous=1\n"
                 "set-default-sink mrwair\n");
        pa.close();

        for (const char* name : {"XDG_RUNTIME_DIR", "PULSE_RUNTIME_PATH", "PULSE_SERVER", "PULSE_SINK", "HOME"})
            m_saved.emplace_back(name, qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt);
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtimeDir()));
        qputenv("PULSE_RUNTIME_PATH", QFile::encodeName(runtimeDir() + "/pulse"));
        qputenv("PULSE_SERVER", "unix:" + QFile::encodeName(socket()));
        qputenv("PULSE_SINK", sink().toLatin1());
        // The server keeps its cookie and state under HOME; a fresh one each run.
        qputenv("HOME", QFile::encodeName(m_dir.path() + "/home"));

        m_server.setProgram(program);
        m_server.setArguments({QStringLiteral("-n"), QStringLiteral("-F"), script, QStringLiteral("--daemonize=no"),
                               QStringLiteral("--exit-idle-time=-1"), QStringLiteral("--disable-shm=yes"),
                               QStringLiteral("--log-target=stderr"), QStringLiteral("--use-pid-file=no"),
                               QStringLiteral("--realtime=no"), QStringLiteral("--high-priority=no")});
        m_server.setProcessChannelMode(QProcess::MergedChannels);
        m_server.start();
        if (!m_server.waitForStarted(5000)) {
            *why = QStringLiteral("pulseaudio did not start: ") + m_server.errorString();
            restoreEnvironment();
            return false;
        }
        const QDeadlineTimer deadline(timeoutMs);
        while (!deadline.hasExpired()) {
            if (QFileInfo::exists(socket()) && pactl({QStringLiteral("info")}))
                return true;
            if (m_server.state() != QProcess::Running)
                break;
            QThread::msleep(100);
        }
        m_server.waitForReadyRead(10);
        m_log += m_server.readAll();
        *why = QStringLiteral("pulseaudio did not answer: ") + serverLog().right(2000);
        stop();
        return false;
    }

    void stop()
    {
        if (m_server.state() != QProcess::NotRunning) {
            m_server.terminate();
            if (!m_server.waitForFinished(5000)) {
                m_server.kill();
                m_server.waitForFinished(2000);
            }
            m_log += m_server.readAll();
        }
        restoreEnvironment();
    }

    // Runs pactl against this server; true when it succeeded.
    static bool pactl(const QStringList& args, QByteArray* output = nullptr)
    {
        QProcess p;
        p.start(QStringLiteral("pactl"), args);
        if (!p.waitForFinished(5000)) {
            p.kill();
            p.waitForFinished(1000);
            return false;
        }
        if (output)
            *output = p.readAllStandardOutput();
        return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    }

private:
    void restoreEnvironment()
    {
        for (const auto& [name, value] : m_saved) {
            if (value)
                qputenv(name, *value);
            else
                qunsetenv(name);
        }
        m_saved.clear();
    }

    QTemporaryDir m_dir;
    QProcess m_server;
    QByteArray m_log;
    std::vector<std::pair<const char*, std::optional<QByteArray>>> m_saved;
};

// Records the null sink's monitor into a WAV file (16-bit stereo 44,100 Hz)
// with parec, from start() to stop().
class AirRecorder
{
public:
    ~AirRecorder() { stop(); }

    bool start(const QString& wavPath)
    {
        m_parec.setProgram(QStringLiteral("parec"));
        m_parec.setArguments({QStringLiteral("-d"), SoundServer::monitor(), QStringLiteral("--file-format=wav"),
                              QStringLiteral("--rate=44100"), QStringLiteral("--channels=2"),
                              QStringLiteral("--format=s16le"), QStringLiteral("--latency-msec=20"), wavPath});
        m_parec.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_parec.start();
        return m_parec.waitForStarted(5000);
    }

    // Ends the recording; parec writes the WAV header's sizes as it closes.
    void stop()
    {
        if (m_parec.state() == QProcess::NotRunning)
            return;
        ::kill(pid_t(m_parec.processId()), SIGINT);
        if (!m_parec.waitForFinished(5000)) {
            m_parec.kill();
            m_parec.waitForFinished(2000);
        }
    }

private:
    QProcess m_parec;
};

// A WAV recording's samples, read once with the station's own reader;
// nullopt when the file is no usable WAV.
inline std::optional<PcmCapture> ReadRecording(const QString& path)
{
    FileSource source(path);
    PcmCapture pcm;
    QString error;
    if (!source.ok() || !ReadWavCapture(source, pcm, error))
        return std::nullopt;
    return pcm;
}

// The RMS level in dBFS from `from` to `to` seconds (all channels);
// nullopt when the span holds no sample.
inline std::optional<double> RmsDb(const PcmCapture& pcm, double from, double to)
{
    const qsizetype n = qsizetype(pcm.samples.size());
    const qsizetype first = std::clamp<qsizetype>(qsizetype(from * pcm.rate) * pcm.channels, 0, n);
    const qsizetype last = std::clamp<qsizetype>(qsizetype(to * pcm.rate) * pcm.channels, first, n);
    if (last == first)
        return std::nullopt;
    double sum = 0;
    for (qsizetype i = first; i < last; ++i)
        sum += double(pcm.samples[size_t(i)]) * pcm.samples[size_t(i)];
    return 10 * std::log10(sum / double(last - first) + 1e-20);
}

// The sound energy of a whole recording per channel, in dB of a full-scale
// second: a sound and its recording with silence around it compare equal.
inline std::optional<double> EnergyDb(const PcmCapture& pcm)
{
    if (pcm.samples.empty() || pcm.channels < 1 || pcm.rate < 1)
        return std::nullopt;
    double sum = 0;
    for (float v : pcm.samples)
        sum += double(v) * v;
    return 10 * std::log10(sum / pcm.channels / pcm.rate + 1e-20);
}

} // namespace soundtest
