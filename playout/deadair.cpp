// The dead-air sensor: what the players send, measured, against what the
// station believes plays. A player that says it plays but sends nothing
// audible (a silent stretch in a file, a volume turned down from outside, a
// player stopped dead or whose audio stopped flowing) is dead air the
// player itself never reports.

#include "playout/deadair.h"
#include "playout/playout.h"

#include "core/clock.h"
#include "core/constants.h"
#include "core/log.h"
#include "library/songlibrary.h"
#include "player/outputlevel.h"
#include "player/playerlink.h"
#include "programming/cuelist.h"
#include "programming/programming.h"
#include "shell/language.h"

#include <cmath>

DeadAirWatch::Event DeadAirWatch::look(qint64 nowMs, bool meant, bool audible, qint64 limitMs, qint64 quietFromMs)
{
    Event e;
    if (audible || !meant) {
        if (m_round > 0) {
            e.step = audible ? Step::BackOnAir : Step::Over;
            e.lengthMs = nowMs - m_quietSince;
        }
        m_quietSince = -1;
        m_round = 0;
        return e;
    }
    if (m_quietSince < 0)
        m_quietSince = std::min(nowMs, quietFromMs);
    e.lengthMs = nowMs - m_quietSince;
    if (e.lengthMs > limitMs * (m_round + 1)) {
        e.step = Step::Round;
        e.round = ++m_round;
    }
    return e;
}

namespace {

QString Seconds(qint64 ms)
{
    return QString::number(ms / 1000.0, 'f', 1) + QStringLiteral(" s");
}

} // namespace

void Playout::watchOutput()
{
    const qint64 nowMs = m_clock.monotonicMs();
    if (m_lastLevelMs >= 0 && nowMs - m_lastLevelMs < LevelPollMs)
        return;
    m_lastLevelMs = nowMs;
    constexpr double silent = -std::numeric_limits<double>::infinity();
    double loudest = silent;
    qint64 quietFrom = -1; // the latest moment a player playing went quiet
    double ownGainDb = -std::numeric_limits<double>::infinity(); // the station's own volume, loudest player
    bool meant = false;
    int named = 0;
    for (int p = 1; p <= 3; ++p) {
        const int status = m_status[p];
        // Meant to sound: playing and not fading out on purpose; a player
        // that vanished while it played stays meant until its item is
        // replaced or it answers again.
        const bool was = m_meantToSound[p];
        if (status == 1)
            m_meantToSound[p] = !(p <= 2 && fading[p]);
        else if (status != -1)
            m_meantToSound[p] = false;
        if (m_meantToSound[p] && !was)
            m_samplesMovedMs[p] = nowMs;
        if (m_meantToSound[p]) {
            meant = true;
            if (!named || m_confirmedAtMs[p] > m_confirmedAtMs[named])
                named = p;
        }
        if (status != 1)
            continue;
        const PlayerOutput out = m_players.WaGetOutput(m_table.cls(p));
        double level = OutputLevelDb(out);
        // The volume the station gave the player (the operator's music
        // volume) is its own choice, not dead air: the level is judged as
        // the file sends it at that volume. A volume turned down further
        // (from outside) still counts.
        if (const double chosen = m_table.PlayerVolume[p] * 100.0 / 255; chosen > 0 && chosen < 100) {
            level -= 60 * std::log10(chosen / 100);
            ownGainDb = std::max(ownGainDb, 60 * std::log10(chosen / 100));
        } else {
            ownGainDb = 0;
        }
        // Audio that stopped flowing through the level filter is silence,
        // whatever the last block measured.
        if (out.answered && out.samples >= 0) {
            if (out.samples != m_lastSamples[p]) {
                m_lastSamples[p] = out.samples;
                m_samplesMovedMs[p] = nowMs;
            } else if (nowMs - m_samplesMovedMs[p] > StallLimitMs) {
                level = silent;
                quietFrom = std::max(quietFrom, m_samplesMovedMs[p]);
                loudest = std::max(loudest, level);
                continue;
            }
        }
        if (level < m_constants.DeadAirLevel)
            quietFrom = nowMs; // quiet since some time up to now: counted from now
        loudest = std::max(loudest, level);
    }
    // The players sound but the sound server's output is silent: a muted
    // or lost sink. Nothing the station starts would be heard either.
    const std::optional<double> mix = m_mixLevel ? m_mixLevel() : std::nullopt;
    // The mix is judged at the station's own volume as the players are.
    const double mixThreshold = m_constants.DeadAirLevel + (std::isfinite(ownGainDb) ? ownGainDb : 0.0);
    const bool mixOnly = meant && loudest >= m_constants.DeadAirLevel && mix && *mix < mixThreshold;
    if (mixOnly)
        loudest = *mix;
    if (!m_deadAir.active())
        m_deadAirOnMix = mixOnly;
    m_outputLevel = loudest;
    if (named)
        m_deadAirPlayer = named;
    // Once dead air is declared in Auto mode, the station means to be on
    // air until sound is back, whatever the players now say.
    if (AutoMode && m_deadAir.active())
        meant = true;
    const bool audible = loudest >= m_constants.DeadAirLevel;
    const DeadAirWatch::Event e = m_deadAir.look(nowMs, meant, audible, qint64(m_constants.DeadAirSeconds) * 1000,
                                                 quietFrom < 0 ? nowMs : quietFrom);
    switch (e.step) {
    case DeadAirWatch::Step::None:
        return;
    case DeadAirWatch::Step::Round:
        deadAirRound(e.round, e.lengthMs);
        return;
    case DeadAirWatch::Step::BackOnAir:
    case DeadAirWatch::Step::Over: {
        const bool back = e.step == DeadAirWatch::Step::BackOnAir;
        m_log.LogWarning(QStringLiteral("Dead air on player %1 over: ").arg(m_deadAirFirst)
                         + (back ? QStringLiteral("back on air after ") + Seconds(e.lengthMs)
                                 : QStringLiteral("nothing meant to be on air after ") + Seconds(e.lengthMs)));
        if (back) {
            ++m_deadAirStats.recovered;
            m_deadAirStats.totalMs += e.lengthMs;
            m_deadAirStats.longestMs = std::max(m_deadAirStats.longestMs, e.lengthMs);
        }
        if (m_view.deadAir)
            m_view.deadAir(QString());
        return;
    }
    }
}

void Playout::deadAirRound(int round, qint64 lengthMs)
{
    const int p = m_deadAirPlayer;
    const QString head = QStringLiteral("Dead air for ") + Seconds(lengthMs) + QStringLiteral(" on player %1: ").arg(p);
    if (round == 1) {
        m_deadAirFirst = p;
        ++m_deadAirStats.events;
        if (m_view.deadAir)
            m_view.deadAir(m_deadAirOnMix
                               ? m_language.LangText(QStringLiteral("Dead air: the sound server's output is silent"))
                               : m_language.LangText(QStringLiteral("Dead air: nothing heard from player"))
                                     + QStringLiteral(" %1 (%2)").arg(p).arg(m_table.cls(p)));
    }
    if (m_deadAirOnMix) {
        // Skipping items or restarting players would not be heard and would
        // use up the music: the operator is told, once.
        if (round == 1)
            m_log.LogWarning(head + QStringLiteral("the player sounds, the sound server's output is silent "
                                                   "(sink muted or lost): left to the operator"));
        return;
    }
    if (!AutoMode) {
        // Manual mode: what plays is the operator's choice; they are told.
        if (round == 1)
            m_log.LogWarning(head + QStringLiteral("left to the operator (Manual mode)"));
        return;
    }
    // Early in an item the Cue List may still be empty (the picks come at
    // its 12th second): one item is picked now, so there is a next.
    ItemList& cue = m_library.cueList();
    for (int tries = 0; tries < 3 && cue.count() == 0; ++tries) {
        int entry = 0;
        if (m_programming.SelectNextItem(entry) == QLatin1String("file"))
            m_programming.CueAdd(entry, false, QString());
    }
    if (round >= 2 && p >= 1 && p <= 3 && m_hooks.restartPlayer) {
        // Still quiet after the next item: the player itself is suspect. It
        // is started anew (without waiting for it) and rests a while, so the
        // next item goes to the other main player.
        m_lastRestart[p] = m_clock.now();
        m_restarting[p] = m_hooks.restartPlayer(p);
        m_meantToSound[p] = false;
        if (p <= 2)
            m_restUntilMs[p] = m_clock.monotonicMs() + qint64(m_constants.DeadAirSeconds) * 1000;
        bool next = false;
        skipToNext(QStringLiteral("Dead air, next: "), &next);
        m_log.LogWarning(head + QStringLiteral("player %1 ").arg(m_table.cls(p))
                         + (m_restarting[p] ? QStringLiteral("restarted") : QStringLiteral("could not be restarted"))
                         + (next ? QStringLiteral(", next item started on the other player")
                                 : QStringLiteral(", no next item could be started")));
        return;
    }
    bool next = false;
    skipToNext(QStringLiteral("Dead air, next: "), &next);
    m_log.LogWarning(head + (next ? QStringLiteral("next item started") : QStringLiteral("no next item could be started")));
}
