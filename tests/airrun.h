#pragma once

// Runs a station on real players into the test's own sound server and records
// what goes on air: the capture, the as-run log (the station's "log" level
// files, joined) and the lines the headless station printed.

#include "soundserver.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QThread>

#include <csignal>
#include <functional>

namespace soundtest {

struct AirRun
{
    QString capture;         // the recorded WAV
    QString asRun;           // the as-run log, all days joined
    QDateTime captureStart;  // wall time of the recording's start
    QStringList onAir;       // what the headless station printed
    int exitCode = -1;       // the station's, after SIGTERM
    QString error;           // why the run could not be made
};

// Starts `merrowin --station folder --headless`, records until `enough`
// says so (asked each second with the seconds run and the lines printed) or
// `limitSeconds` pass, then stops the station with SIGTERM.
inline AirRun RecordStation(const QString& merrowin, const QString& folder, const QString& workDir,
                            int limitSeconds, const std::function<bool(double, const QStringList&)>& enough)
{
    AirRun run;
    run.capture = workDir + QStringLiteral("/capture.wav");
    run.asRun = workDir + QStringLiteral("/asrun.log");
    AirRecorder recorder;
    if (!recorder.start(run.capture)) {
        run.error = QStringLiteral("parec did not start");
        return run;
    }
    run.captureStart = QDateTime::currentDateTime();
    QProcess station;
    station.setProcessChannelMode(QProcess::SeparateChannels);
    station.start(merrowin, {QStringLiteral("--station"), folder, QStringLiteral("--headless")});
    if (!station.waitForStarted(10000)) {
        run.error = QStringLiteral("merrowin did not start: ") + station.errorString();
        return run;
    }
    QElapsedTimer elapsed;
    elapsed.start();
    QByteArray pending;
    auto readLines = [&] {
        pending += station.readAllStandardOutput();
        qsizetype nl;
        while ((nl = pending.indexOf('\n')) >= 0) {
            run.onAir << QString::fromUtf8(pending.left(nl)).trimmed();
            pending.remove(0, nl + 1);
        }
    };
    while (elapsed.elapsed() < qint64(limitSeconds) * 1000 && station.state() == QProcess::Running) {
        station.waitForReadyRead(1000);
        readLines();
        if (enough(elapsed.elapsed() / 1000.0, run.onAir))
            break;
    }
    if (station.state() == QProcess::Running) {
        ::kill(pid_t(station.processId()), SIGTERM);
        if (!station.waitForFinished(30000)) {
            station.kill();
            station.waitForFinished(5000);
        }
        run.exitCode = station.exitStatus() == QProcess::NormalExit ? station.exitCode() : -1;
    } else {
        run.error = QStringLiteral("the station ended by itself: ") + QString::fromUtf8(station.readAllStandardError());
    }
    readLines();
    QThread::msleep(300);
    recorder.stop();

    QFile out(run.asRun);
    if (out.open(QIODevice::WriteOnly)) {
        const QDir logs(folder + QStringLiteral("/log"));
        for (const QString& name : logs.entryList({QStringLiteral("log_*.log")}, QDir::Files, QDir::Name)) {
            QFile day(logs.filePath(name));
            if (day.open(QIODevice::ReadOnly))
                out.write(day.readAll());
        }
    }
    return run;
}

} // namespace soundtest
