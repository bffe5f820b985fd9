#pragma once

#include <QDateTime>
#include <QString>

struct SimulationOptions
{
    QString station;
    double hours = 24;
    quint64 seed = 1;
    QDateTime start;     // invalid: now
    bool commit = false; // write the station's own files
    bool faults = false; // inject faults (players dying, speech hangs, clock jumps)
};

// Runs the station on a virtual clock with simulated players as fast as the
// machine allows, printing the as-run log and a summary. Works on a copy of
// the station's files unless told to commit. The exit status.
int RunSimulation(const SimulationOptions& options);

// "90m", "24h", "7d", or plain hours.
double ParseDurationHours(const QString& text, bool* ok);
