#pragma once

#include <QDateTime>
#include <QHash>
#include <QString>
#include <QStringList>

#include <deque>

struct Constants;
class SongLibrary;

// Checks the no-repeat rules on what a simulated station aired: an entry the
// selection chose must not repeat within the entry and artist times, nor
// share its title or a clash word with the items just before it, unless the
// selection relaxed the rules for it or a clock set back let it through
// (both of which the station logs). Ads, ids and jingles are exempt, as in
// the selection.
class AirCheck
{
public:
    AirCheck(const Constants& constants, SongLibrary& library);

    // From the selection: `entry` chosen, the rules relaxed `relaxed` times.
    void picked(int entry, int relaxed, bool clockSetBack);
    // The clock was set back (monotonic milliseconds of the simulation).
    void clockSetBack(qint64 monotonicMs);
    // An item went on air: a list entry, or 0 for a talk or a plain file.
    void aired(int entry, const QDateTime& wall, qint64 monotonicMs);

    int checked() const { return m_checked; }
    int exempt() const { return m_relaxed + m_setBack; }
    int relaxed() const { return m_relaxed; }
    int afterClockSetBack() const { return m_setBack; }
    int violations() const { return m_violations; }
    // The first few violations, one line each.
    const QStringList& examples() const { return m_examples; }

private:
    struct Last
    {
        QDateTime wall;
        qint64 monotonic = 0;
    };
    struct Recent
    {
        QString title;
        QString clash;
    };
    void violation(const QString& text);

    const Constants& m_c;
    SongLibrary& m_lib;
    QHash<int, std::pair<int, bool>> m_picks; // entry: relaxed, clock set back
    QHash<QString, Last> m_entryAired;        // by path, case-folded
    QHash<QString, Last> m_artistAired;       // case-folded
    std::deque<Recent> m_recent;              // newest first
    qint64 m_lastSetBack = -1;
    int m_checked = 0;
    int m_relaxed = 0;
    int m_setBack = 0;
    int m_violations = 0;
    QStringList m_examples;
};
