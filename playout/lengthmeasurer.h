#pragma once

#include <QHash>
#include <QList>
#include <QMutex>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QWaitCondition>

#include <deque>
#include <optional>
#include <thread>

// Lengths of audio files the playout needs ahead of play (cued files that
// are not list entries, entries whose list gives none), measured away from
// the tick: a damaged or exotic file may take its reader seconds. On a
// worker thread in a real station; at once when asked to (a simulation,
// whose virtual clock must not depend on threads).
class LengthMeasurer
{
public:
    explicit LengthMeasurer(const QString& tempFile);
    ~LengthMeasurer();
    LengthMeasurer(const LengthMeasurer&) = delete;
    LengthMeasurer& operator=(const LengthMeasurer&) = delete;

    void setBackground(bool on) { m_background = on; }

    // The file's length in seconds (-1: it has none) once known; nothing
    // while it is being measured (the first ask starts it).
    std::optional<int> lengthOf(const QString& path);

    struct Measured
    {
        QString path;
        int seconds = -1;
        QStringList warnings; // for the station's log
    };
    // What was measured since the last call.
    QList<Measured> takeMeasured();

private:
    Measured measure(const QString& path) const;
    // Results that came in join the known ones.
    void collect();
    void work();

    QString m_tempFile;
    bool m_background = false;
    QHash<QString, int> m_known;
    QSet<QString> m_asked;
    QList<Measured> m_fresh;
    // Shared with the worker.
    QMutex m_mutex;
    QWaitCondition m_wake;
    std::deque<QString> m_queue;
    QList<Measured> m_done;
    bool m_stop = false;
    std::thread m_worker;
};
