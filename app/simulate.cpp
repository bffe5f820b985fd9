#include "app/simulate.h"

#include "playout/aircheck.h"

#include "core/clock.h"
#include "core/constants.h"
#include "core/textcompare.h"
#include "library/songlibrary.h"
#include "station/simulation.h"
#include "station/station.h"

#include <QDir>
#include <QElapsedTimer>
#include <QSet>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <limits>

namespace {

void Out(const QString& line)
{
    std::fputs(qPrintable(line + QLatin1Char('\n')), stdout);
}

// The station's own files (not its music, logs or players) into `to`.
bool CopyStation(const QString& from, const QString& to)
{
    const QDir source(from);
    for (const QString& name : source.entryList(QDir::Files)) {
        if (name.endsWith(QLatin1String(".lock")))
            continue;
        if (!QFile::copy(source.filePath(name), QDir(to).filePath(name)))
            return false;
    }
    return true;
}

// The memory in use (resident set), KiB.
qint64 ResidentKiB()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return 0;
}

// Cuts the song list in `folder` off in the middle of a line, keeping the
// whole list as its backup. Returns what was done, or nothing when the folder
// has no song list worth cutting.
QString DamageSongList(const QString& folder)
{
    const QDir dir(folder);
    QFile list(dir.filePath(QStringLiteral("songlist.mrw")));
    if (!list.open(QIODevice::ReadOnly))
        return {};
    const QByteArray whole = list.readAll();
    list.close();
    const qsizetype cut = whole.indexOf('\n', whole.size() / 2);
    if (cut < 0 || cut + 10 >= whole.size())
        return {};
    QFile::remove(dir.filePath(QStringLiteral("songlist.bak")));
    if (!QFile::copy(list.fileName(), dir.filePath(QStringLiteral("songlist.bak"))))
        return {};
    if (!list.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return {};
    list.write(whole.left(cut + 10)); // ends nine bytes into a line
    list.close();
    return QStringLiteral("song list cut off mid-line at start (%1 of %2 bytes left; its backup intact)")
        .arg(cut + 10)
        .arg(whole.size());
}

} // namespace

double ParseDurationHours(const QString& text, bool* ok)
{
    QString t = text.trimmed().toLower();
    double unit = 1;
    if (t.endsWith(QLatin1Char('m'))) unit = 1.0 / 60;
    else if (t.endsWith(QLatin1Char('h'))) unit = 1;
    else if (t.endsWith(QLatin1Char('d'))) unit = 24;
    if (!t.isEmpty() && !t.back().isDigit())
        t.chop(1);
    const double v = t.toDouble(ok);
    return v * unit;
}

int RunSimulation(const SimulationOptions& o)
{
    // The copy lives in memory-backed storage where there is one: the station
    // flushes every list it saves to disk, which a throwaway copy doesn't need.
    QTemporaryDir copy(QDir(QStringLiteral("/dev/shm")).exists()
                           ? QStringLiteral("/dev/shm/merrowin-sim-XXXXXX")
                           : QDir::tempPath() + QStringLiteral("/merrowin-sim-XXXXXX"));
    QString folder = o.station;
    if (!o.commit) {
        if (!copy.isValid() || !CopyStation(o.station, copy.path())) {
            std::fprintf(stderr, "Cannot copy the station %s\n", qPrintable(o.station));
            return 2;
        }
        folder = copy.path();
    }
    // With faults, the copy's song list is found cut off mid-line at start
    // (a power cut while it was written), its backup intact: the station must
    // start from the backup with the whole library.
    QString damagedAtStart;
    if (o.faults && !o.commit)
        damagedAtStart = DamageSongList(folder);
    VirtualClock clock(o.start.isValid() ? o.start : QDateTime::currentDateTime());
    Station station(clock, folder);
    Simulation simulation(station, clock);
    simulation.prepare();
    station.programming().seed(o.seed);
    if (station.Form_Load() != Station::LoadResult::Loaded) {
        std::fprintf(stderr, "The station did not start; see %s\n", qPrintable(station.log().logFolder()));
        return 1;
    }
    const Constants& c = station.constants();
    SongLibrary& lib = station.library();
    if (!damagedAtStart.isEmpty())
        Out(DateTimeText(clock.now()) + QStringLiteral("  fault: ") + damagedAtStart + QStringLiteral("; ")
            + QString::number(lib.count()) + QStringLiteral(" entries loaded"));
    int items = 0, songs = 0, ads = 0, ids = 0, jingles = 0, talks = 0;
    AirCheck check(c, lib);
    station.programming().setPickObserver(
        [&](int entry, int relaxed, bool setBack) { check.picked(entry, relaxed, setBack); });
    // Ads and ids (formats may pick jingles too) as they air, and the inserts
    // as the schedule queues them, in the order things happened.
    struct Event
    {
        QString path;
        QDateTime wall; // when it aired; for a queued insert, the minute it is for
        qint64 monotonicMs;
    };
    QList<Event> insertsAired, scheduled;
    station.log().setMirror([&](const QString& level, const QString& text) {
        const qsizetype at = text.lastIndexOf(QStringLiteral(" scheduled for "));
        const qsizetype in = at < 0 ? -1 : text.lastIndexOf(QStringLiteral(" in "), at);
        if (level != c.Ad || in < 0)
            return;
        QDateTime minute(clock.now().date(), QTime::fromString(text.mid(at + 15, 5), QStringLiteral("hh:mm")));
        if (minute.secsTo(clock.now()) > 12 * 3600)
            minute = minute.addDays(1);
        scheduled.append({text.left(in), minute, clock.monotonicMs()});
    });
    PlayoutView view;
    Playout& playout = station.playout();
    view.onAir = [&](int player, const QString& title, int seconds) {
        const QString file = station.playerTable().NowPlayingFile[player];
        if (file == playout.speechFile())
            return; // a talk: printed with its text below
        const SearchResult found = lib.EntrySearch(file, Field::Path, lib.count());
        check.aired(found.found ? found.index : 0, clock.now(), clock.monotonicMs());
        ++items;
        const QString artist = title.section(QStringLiteral(" - "), 0, 0);
        QString kind = QStringLiteral("song");
        if (SameText(artist, c.Ad)) { kind = QStringLiteral("ad"); ++ads; }
        else if (SameText(artist, c.Id)) { kind = QStringLiteral("id"); ++ids; }
        else if (SameText(artist, c.Jingle)) { kind = QStringLiteral("jingle"); ++jingles; }
        else ++songs;
        if (kind == QLatin1String("ad") || kind == QLatin1String("id"))
            insertsAired.append({file, clock.now(), clock.monotonicMs()});
        Out(DateTimeText(clock.now()) + QStringLiteral("  wa") + QString::number(player) + QStringLiteral("  ")
            + title + QStringLiteral("  (") + QString::number(seconds) + QStringLiteral(" s)  ") + kind);
    };
    view.spoken = [&](const QString& text) {
        check.aired(0, clock.now(), clock.monotonicMs());
        ++items;
        ++talks;
        Out(DateTimeText(clock.now()) + QStringLiteral("  talk ") + text);
    };
    playout.setView(view);

    QElapsedTimer wall;
    wall.start();
    int faults = damagedAtStart.isEmpty() ? 0 : 1;
    if (o.faults)
        simulation.setFaults(o.seed, [&](const QString& what) {
            ++faults;
            if (what.startsWith(QLatin1String("clock set back")))
                check.clockSetBack(clock.monotonicMs());
            Out(DateTimeText(clock.now()) + QStringLiteral("  fault: ") + what);
        });
    // Run day by day (by the time that passes, whatever the clock is set
    // to), noting the memory in use after the first day.
    qint64 longestSilence = 0;
    qint64 rssDay1 = 0;
    const qint64 totalMs = qint64(o.hours * 3600000);
    for (qint64 done = 0; done < totalMs;) {
        const qint64 step = std::min<qint64>(totalMs - done, 24 * 3600000LL);
        const qint64 from = clock.monotonicMs();
        longestSilence = std::max(longestSilence, simulation.runUntil(clock.now().addMSecs(step)));
        done += std::max<qint64>(step, clock.monotonicMs() - from);
        if (rssDay1 == 0)
            rssDay1 = ResidentKiB();
    }
    const qint64 rssEnd = ResidentKiB();
    station.stopPlayers();
    station.Form_Unload();
    // The warnings of every day of the run.
    const QStringList warnings = [&] {
        QStringList all;
        const QDir logs(station.log().logFolder());
        for (const QString& name : logs.entryList({QStringLiteral("warning_*.log")}, QDir::Files)) {
            QFile f(logs.filePath(name));
            if (f.open(QIODevice::ReadOnly))
                all += QString::fromUtf8(f.readAll()).split(QStringLiteral("\r\n"));
        }
        return all;
    }();
    auto artistIs = [&](const QString& path, const QString& word) {
        const SearchResult r = lib.EntrySearch(path, Field::Path, lib.count());
        return r.found && SameText(lib.Entries(Field::Artist, r.index), word);
    };
    auto isAd = [&](const QString& path) { return artistIs(path, c.Ad); };
    auto isId = [&](const QString& path) { return artistIs(path, c.Id); };
    // Ads queued by the schedule (the ad log's "scheduled for" lines).
    const int queued = int(std::count_if(scheduled.cbegin(), scheduled.cend(),
                                         [&](const Event& e) { return isAd(e.path); }));
    int stillCued = 0;
    for (int row = 0; row < lib.cueList().count(); ++row)
        if (SameText(lib.cueList().cueInfo(1, row), c.Ad) || isAd(lib.Entries(Field::Path, lib.cueList().number(row))))
            ++stillCued;
    // Queued ads whose file was gone when their turn came (each logged).
    int removed = 0;
    const QString gone = QStringLiteral("File not found, removed from the Cue List: ");
    for (const QString& w : warnings)
        if (const qsizetype at = w.indexOf(gone); at >= 0 && isAd(w.mid(at + gone.size())))
            ++removed;
    // Each scheduled ad or id against its first airing after it was queued
    // and before the same file was queued again (an insert that never aired
    // leaves its airing to nobody); clock jumps can make the delays odd
    // around them.
    int matched = 0, onTime = 0;
    qint64 earliest = 0, latest = 0;
    std::vector<qint64> delays;
    std::vector<char> used(size_t(insertsAired.size()), 0);
    int scheduledCount = 0;
    for (qsizetype k = 0; k < scheduled.size(); ++k) {
        const Event& queuedFor = scheduled[k];
        if (!isAd(queuedFor.path) && !isId(queuedFor.path))
            continue;
        ++scheduledCount;
        qint64 requeued = std::numeric_limits<qint64>::max();
        for (qsizetype n = k + 1; n < scheduled.size() && requeued == std::numeric_limits<qint64>::max(); ++n)
            if (scheduled[n].path == queuedFor.path && scheduled[n].monotonicMs > queuedFor.monotonicMs)
                requeued = scheduled[n].monotonicMs;
        for (qsizetype i = 0; i < insertsAired.size(); ++i) {
            const Event& air = insertsAired[i];
            if (used[size_t(i)] || air.path != queuedFor.path || air.monotonicMs < queuedFor.monotonicMs
                || air.monotonicMs >= requeued)
                continue;
            used[size_t(i)] = 1;
            const qint64 delay = queuedFor.wall.secsTo(air.wall);
            ++matched;
            delays.push_back(delay);
            onTime += delay >= 0 && delay < 60;
            earliest = std::min(earliest, delay);
            latest = std::max(latest, delay);
            break;
        }
    }
    Out(QStringLiteral("--"));
    Out(QStringLiteral("no-repeat rules: %1 choices checked, %2 violations; exempt: %3 chosen with relaxed rules, "
                       "%4 after a clock set back (both logged)")
            .arg(check.checked())
            .arg(check.violations())
            .arg(check.relaxed())
            .arg(check.afterClockSetBack()));
    for (const QString& e : check.examples())
        Out(QStringLiteral("  violation: ") + e);
    std::sort(delays.begin(), delays.end());
    auto percentile = [&](int p) { return delays.empty() ? 0 : delays[delays.size() * size_t(p) / 100]; };
    Out(QStringLiteral("ads and ids: %1 scheduled, %2 aired, %3 within their minute; delay median %4 s, 95% %5 s, "
                       "from %6 s before to %7 s after it; %8 not found (logged)")
            .arg(scheduledCount)
            .arg(matched)
            .arg(onTime)
            .arg(percentile(50))
            .arg(percentile(95))
            .arg(-earliest)
            .arg(latest)
            .arg(warnings.filter(QStringLiteral("Insert not found: ")).size()));
    Out(QStringLiteral("%1 ads aired of %2 queued by the schedule (%3 still in the Cue List, %4 gone missing)")
            .arg(ads)
            .arg(queued)
            .arg(stillCued)
            .arg(removed));
    Out(QStringLiteral("Simulated %1 h in %2 s: %3 items (%4 songs, %5 ads, %6 ids, %7 jingles, %10 talks); "
                       "longest silence %8 s (%11 s before the first item; dead-air faults apart); %9 searches relaxed to nothing")
            .arg(o.hours)
            .arg(wall.elapsed() / 1000.0, 0, 'f', 1)
            .arg(items)
            .arg(songs)
            .arg(ads)
            .arg(ids)
            .arg(jingles)
            .arg(longestSilence / 1000.0, 0, 'f', 1)
            .arg(warnings.filter(QStringLiteral("Giving up")).size()
                 + warnings.filter(QStringLiteral("No match found")).size())
            .arg(talks)
            .arg(simulation.startupSilenceMs() / 1000.0, 0, 'f', 1));
    // Dead air as the station's sensor saw it, and from each silent-file or
    // muted-player fault until something was audible again.
    const DeadAirStats& deadAir = playout.deadAirStats();
    const QList<qint64>& recoveries = simulation.deadAirRecoveriesMs();
    qint64 recoveryMax = 0, recoverySum = 0;
    for (const qint64 ms : recoveries) {
        recoveryMax = std::max(recoveryMax, ms);
        recoverySum += ms;
    }
    Out(QStringLiteral("dead air: %1 events (a player meant to play sent nothing audible for over %2 s), "
                       "%3 back on air, quiet max %4 s, mean %5 s; %6 silent-file or muted-player faults, "
                       "time to recovery max %7 s, mean %8 s")
            .arg(deadAir.events)
            .arg(c.DeadAirSeconds)
            .arg(deadAir.recovered)
            .arg(deadAir.longestMs / 1000.0, 0, 'f', 1)
            .arg(deadAir.meanSeconds(), 0, 'f', 1)
            .arg(simulation.deadAirFaults())
            .arg(recoveryMax / 1000.0, 0, 'f', 1)
            .arg(recoveries.isEmpty() ? 0.0 : recoverySum / 1000.0 / recoveries.size(), 0, 'f', 1));
    Out(QStringLiteral("ticks: worst delay %1 ms, longest tick (the thread held) %2 ms")
            .arg(playout.tickStats().worstLateMs)
            .arg(playout.tickStats().worstBlockMs));
    Out(QStringLiteral("%1 faults injected; memory %2 MiB after the first day, %3 MiB at the end (%4%)")
            .arg(faults)
            .arg(rssDay1 / 1024.0, 0, 'f', 1)
            .arg(rssEnd / 1024.0, 0, 'f', 1)
            .arg(rssDay1 ? 100.0 * (rssEnd - rssDay1) / rssDay1 : 0.0, 0, 'f', 1));
    return 0;
}
