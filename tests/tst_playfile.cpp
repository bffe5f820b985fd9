/*
 * Checks what happens when one item is started, through play or PlayFile. Each test builds its own
 * Rig, adds songs, and sometimes cues them. It then starts an item and checks the player table,
 * cue and history lists, text feeds, logs and view messages. Waits, loads and fades follow the
 * rig's clock, which the tests advance by hand. Rig keeps every message the view is asked to show,
 * and any length the checks expect comes from the song's own field or from a length planted in
 * `lengths`.
 */
#include "playoutrig.h"

#include <QTemporaryDir>

#include <sys/stat.h>
#include <QTest>

using namespace testutil;

namespace {

// PlayFile's tests: songs last 180 seconds unless told otherwise.
struct Rig : PlayoutRig
{
    // Every showMessage text, in the order shown; tests compare the whole list or its last item.
    QStringList shown;
    Rig()
    {
        defaultLength = 180;
        PlayoutView v;
        // The lambda captures this, so messages land in this Rig's list once setView installs the
        // view.
        v.showMessage = [this](const QString& m) { shown << m; };
        playout.setView(v);
    }
    // Duration is the four-digit seconds text the library stores, e.g. "0180"; fadeout stays empty
    // unless given. Returns the new entry's index, which tests pass to play and Entries.
    int song(const QString& artist, const QString& title, const QString& duration, const QString& fadeout = QString())
    {
        return PlayoutRig::song(artist, title, duration, 48, fadeout);
    }
};

} // namespace

class TestPlayFile : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void nothingToPlay()
    {
        // Index 0 and an index past the only song both start nothing: no player runs and no time
        // feed appears.
        Rig r;
        r.song("A", "a", "0180");
        r.play(0);
        r.play(5);
        QCOMPARE(r.players.WaIsPlaying("wa1"), 0);
        QVERIFY(!QFile::exists(r.dir.filePath("trktime.txt")));
    }

    void missingFileLeavesTheCueList()
    {
        Rig r;
        const int a = r.song("A", "a", "0180");
        r.lib.cueList().insert(0, {"A - a", a, {}});
        // LastCue is keyed by the file's path, so reading it back with the default "gone" below
        // proves that play removed the key.
        IniWrite(r.dir.filePath("insert.mrw"), "LastCue", r.lib.Entries(Field::Path, a), "2026-05-04 13:59", r.log);
        const QString path = r.lib.Entries(Field::Path, a);
        // Deleting the file after cueing it makes play meet a cued entry whose path no longer
        // exists.
        QFile::remove(path);
        r.play(a);
        QCOMPARE(r.lib.cueList().count(), 0);
        QCOMPARE(IniRead(r.dir.filePath("insert.mrw"), "LastCue", path, "gone"), QStringLiteral("gone"));
        // Nothing aired; the warning says why.
        QCOMPARE(logTexts(r.log.fileFor("log")), QStringList{"File not found, removed from the Cue List: " + path});
    }

    void songsAlternateAndTheOtherFades()
    {
        Rig r;
        r.song("A", "first", "0180", "5");
        r.song("B", "second", "0200");
        // Indices are looked up by title after both songs exist.
        const int a = r.entry("first"), b = r.entry("second");
        r.lib.cueList().insert(0, {"B", b, {}});
        r.lib.cueList().insert(0, {"A", a, {}});
        // The first song goes to player 1, and its start updates the cue list, history, feeds, the
        // shown message and the log in one step.
        r.play(a);
        QCOMPARE(r.table.NowPlayingFile[1], r.lib.Entries(Field::Path, a));
        QCOMPARE(r.players.WaIsPlaying("wa1"), 1);
        QCOMPARE(r.playout.TrackTime[1], 180);
        QCOMPARE(r.playout.overlapEnd[1], 3); // OverlapTime for an empty field
        QCOMPARE(r.lib.cueList().count(), 1);
        // The start time is written both into the entry's LastTime field and into the stored
        // last-time record that LastTimeRead returns.
        QCOMPARE(r.lib.Entries(Field::LastTime, a), QStringLiteral("2026-05-04 14:00:00"));
        QCOMPARE(r.lib.LastTimeRead(a), QStringLiteral("2026-05-04 14:00:00"));
        QCOMPARE(r.lib.histList().number(0), a);
        QCOMPARE(r.feed("trktitle.txt"), QStringLiteral("A - first"));
        QCOMPARE(r.feed("trktime.txt"), QStringLiteral("180"));
        QCOMPARE(r.shown, QStringList{"Now Playing:\r\nA - first"});
        QCOMPARE(logTexts(r.log.fileFor("log")), QStringList{r.lib.Entries(Field::Path, a)});

        // A hundred seconds into the first song, the second starts on player 2 while player 1
        // begins its fade.
        r.clock.advanceSecs(100);
        r.play(b);
        QCOMPARE(r.table.NowPlayingFile[2], r.lib.Entries(Field::Path, b));
        QVERIFY(r.playout.fading[1]);
        QCOMPARE(r.playout.currentFadeTime, 5.0); // the ending song's own fade-out
        // During a fade the tick drops to 1 ms; the fade tests show it returning to 100 ms
        // afterwards.
        QCOMPARE(r.playout.tickIntervalMs, 1);
        QCOMPARE(r.lib.cueList().count(), 0);
    }

    void lengthsMeasuredOrAssumed()
    {
        // A length the list lacks is the player's, once it has opened the file.
        Rig r;
        const int a = r.song("A", "empty", "");
        // lengths maps a path to what the player measures on opening. Here 213.4 is kept as 213
        // and stored back as "0213" with a warning.
        r.lengths[r.lib.Entries(Field::Path, a)] = 213.4;
        r.play(a);
        QCOMPARE(r.lib.Entries(Field::Duration, a), QStringLiteral("0213"));
        QCOMPARE(logTexts(r.log.fileFor("warning")),
                 QStringList{"Warning: TrackTime corrected to 213 for " + r.lib.Entries(Field::Path, a)});
        QCOMPARE(r.playout.TrackTime[1], 213);

        // Lengths past belief are not believed.
        Rig v;
        // A duration field of 99999999 is not used; the measured 200 replaces it in TrackTime and
        // in the stored field.
        const int c = v.song("C", "absurd", "99999999");
        v.lengths[v.lib.Entries(Field::Path, c)] = 200;
        v.play(c);
        QCOMPARE(v.playout.TrackTime[1], 200);
        QCOMPARE(v.lib.Entries(Field::Duration, c), QStringLiteral("0200"));
    }

    void specialItems()
    {
        Rig r;
        r.song("A", "song", "0180");
        r.song("Jingle", "jingle", "0012");
        r.song("Id", "station", "0008");
        const int s = r.entry("song"), j = r.entry("jingle"), id = r.entry("station");
        r.play(s);
        // The jingle entry lands on player 2, gets no history row and leaves the title feed as it
        // was, but the time feed now reads 12.
        r.play(j); // on player 2: the title feed keeps the song
        QCOMPARE(r.feed("trktitle.txt"), QStringLiteral("A - song"));
        QCOMPARE(r.feed("trktime.txt"), QStringLiteral("12"));
        QCOMPARE(r.lib.histList().count(), 1);
        // The entry with artist "Id" uses player 3, so TrackTime for players 1 and 2 keeps 180 and
        // 12.
        r.play(id); // identification: player 3, the main players' tables untouched
        QCOMPARE(r.table.NowPlayingFile[3], r.lib.Entries(Field::Path, id));
        QCOMPARE(r.playout.TrackTime[1], 180);
        QCOMPARE(r.playout.TrackTime[2], 12);
        QCOMPARE(r.feed("trktime.txt"), QStringLiteral("8"));

        Rig a;
        const int spot = a.song("Ad", "spot", "0030");
        // The cue row's first info field "Ad" marks an ad. Playing it sets adPlaying and appends
        // "<path> played" to the "Ad" log.
        a.lib.cueList().insert(0, {"Ad - spot", spot, {"Ad", "", ""}});
        a.play(spot);
        QVERIFY(a.playout.adPlaying);
        QCOMPARE(logTexts(a.log.fileFor("Ad")), QStringList{a.lib.Entries(Field::Path, spot) + " played"});
    }

    void diskPlay()
    {
        Rig r;
        const QString file = r.dir.filePath("Some Recording.wav");
        writeFile(file, "x");
        QString path = file;
        int index = 0;
        // PlayFile takes index and path by reference. Index 0 with a path plays the disk file, and
        // index comes back as the matching library entry, or stays 0 when none matches.
        r.playout.PlayFile(index, path);
        QCOMPARE(index, 0);
        // The title shown is the file name without its folder or extension.
        QCOMPARE(r.shown.last(), QStringLiteral("Now Playing:\r\nSome Recording"));
        QVERIFY(!QFile::exists(r.dir.filePath("trktitle.txt"))); // no artist
        // A disk file that is in the Main List plays as that entry.
        const int a = r.song("A", "listed", "0100");
        path = r.lib.Entries(Field::Path, a);
        r.playout.PlayFile(index, path);
        QCOMPARE(index, a);
        QCOMPARE(r.lib.histList().number(0), a);
    }

    // A file the player refuses: what is on air stays on air, nothing says
    // the bad file aired, the operator is told, the selection passes it over.
    void playerRefusesTheFile()
    {
        // The rig's own showMessage hook is replaced here, so the view is rebuilt with both
        // showMessage and alert.
        Rig r;
        QStringList alerts;
        PlayoutView v;
        v.showMessage = [&](const QString& m) { r.shown << m; };
        v.alert = [&](const QString& a) { alerts << a; };
        r.playout.setView(v);
        const int good = r.song("A", "good", "0180");
        const int bad = r.song("B", "broken", "0100");
        const QString badPath = r.lib.Entries(Field::Path, bad);
        // A length of -1 makes the player fail to open the file.
        r.lengths.insert(badPath, -1); // the player cannot open it
        r.lib.cueList().insert(0, {r.lib.CueText(bad), bad, {}});
        r.play(good);
        r.clock.advanceSecs(30);
        const QDateTime before = r.clock.now();
        // The refused file is started thirty seconds into the good song, which must keep playing.
        r.play(bad);
        QCOMPARE(before.msecsTo(r.clock.now()), 0); // no wait
        QCOMPARE(r.players.WaIsPlaying("wa1"), 1); // the song on air goes on, unfaded
        QVERIFY(!r.playout.fading[1]);
        QCOMPARE(r.playout.TrackTime[1], 180);
        QCOMPARE(r.lib.histList().count(), 1);
        QCOMPARE(r.lib.histList().number(0), good);
        QCOMPARE(r.feed("trktitle.txt"), QStringLiteral("A - good"));
        // The refused entry's cue row is still taken off the list.
        QCOMPARE(r.lib.cueList().count(), 0);
        // LastTime is not stamped with the current time, so the refused file is not recorded as
        // aired.
        QVERIFY(r.lib.Entries(Field::LastTime, bad) != DateTimeText(r.clock.now()));
        QVERIFY(r.warnings().contains("Warning: Couldn't play file " + badPath));
        alerts.removeAll(QString()); // cleared by the good start
        QCOMPARE(alerts.size(), 1);
        QVERIFY(alerts[0].contains(badPath));
        // The path is now in the bad-files list that selection consults.
        QVERIFY(r.lib.badFiles().isBad(badPath));
        // Until the file changes on disk.
        writeFile(badPath, "changed");
        QVERIFY(!r.lib.badFiles().isBad(badPath));
    }

    // A named pipe (or anything but a regular file) never reaches a player:
    // opening it would hang.
    void namedPipeIsRefused()
    {
        Rig r;
        const QString fifo = r.dir.filePath("pipe.mp3");
        // mkfifo returns 0 on success; mode 0644 only needs to let the test create it.
        QVERIFY(::mkfifo(QFile::encodeName(fifo).constData(), 0644) == 0);
        QString path = fifo;
        int index = 0;
        r.playout.PlayFile(index, path);
        QCOMPARE(r.players.WaIsPlaying("wa1"), 0);
        // plays counts the files handed to this player instance; 0 means the pipe never reached
        // it.
        QCOMPARE(r.players.instance("wa1").plays, 0);
        QVERIFY(r.warnings().contains("Warning: Couldn't play file " + fifo));
    }

    // With a player that takes its time, nothing is written until it plays;
    // a player that never answers costs the start, not the tick.
    void startIsConfirmedBeforeAnythingChanges()
    {
        Rig r;
        // Every player load now takes 300 ms of clock time before it answers.
        r.players.setLoadDelayMs(300);
        const int a = r.song("A", "slow", "0180");
        r.lib.cueList().insert(0, {r.lib.CueText(a), a, {}});
        r.play(a);
        // play returns while player 1's start is still unconfirmed: history, title feed and cue
        // list are untouched until then.
        QVERIFY(r.playout.startPending(1));
        QCOMPARE(r.lib.histList().count(), 0);
        QVERIFY(!QFile::exists(r.dir.filePath("trktitle.txt")));
        QCOMPARE(r.lib.cueList().count(), 1);
        // Half a second passes the 300 ms delay, so the start is confirmed and all the deferred
        // writes happen.
        r.run(0.5);
        QVERIFY(!r.playout.startPending());
        QCOMPARE(r.lib.histList().number(0), a);
        QCOMPARE(r.feed("trktitle.txt"), QStringLiteral("A - slow"));
        QCOMPARE(r.lib.cueList().count(), 0);
        QCOMPARE(r.playout.TrackTime[1], 180);
    }

    void fadeIsLinearAndFalls_data()
    {
        QTest::addColumn<QTime>("start");
        QTest::newRow("afternoon") << QTime(14, 0);
        // The song starts two seconds before midnight, so the 60 seconds advanced later carry it
        // across the day change.
        QTest::newRow("across midnight") << QTime(23, 59, 58);
    }
    void fadeIsLinearAndFalls()
    {
        QFETCH(QTime, start);
        Rig r;
        r.clock.setNow(QDateTime(QDate(2026, 5, 4), start));
        const int a = r.song("A", "a", "0180");
        r.play(a);
        r.clock.advanceSecs(60);
        // The fade start and its 4-second length are set directly, so the song's own fade field
        // plays no part.
        r.playout.fadeStart[1] = r.clock.timer();
        r.playout.currentFadeTime = 4;
        r.playout.StartFade(1);
        QVERIFY(r.playout.fading[1]);
        QList<int> volumes;
        QList<double> times;
        const double t0 = DaySerialSeconds(r.clock.now());
        // One FadeStep per 100 ms of clock time, recording the volume and the elapsed seconds; the
        // size check stops a fade that never ends.
        while (r.playout.fading[1]) {
            r.playout.FadeStep(1);
            volumes << r.table.PlayerVolume[1];
            times << DaySerialSeconds(r.clock.now()) - t0;
            r.clock.advanceMs(100);
            QVERIFY(volumes.size() < 100);
        }
        // 255 down to 0 over 4 seconds, never rising, then back for the next item.
        QVERIFY(std::is_sorted(volumes.begin(), volumes.end() - 1, std::greater<int>()));
        for (int i = 0; i < volumes.size() - 1; ++i)
            QVERIFY2(qAbs(volumes[i] - 255 * (1 - times[i] / 4)) <= 1, qPrintable(QString::number(i)));
        // The fade clears on the first 100 ms step at or past 4 s.
        QVERIFY(times.last() >= 4.0 && times.last() < 4.15);
        QCOMPARE(volumes.last(), 255);
        QCOMPARE(r.players.WaIsPlaying("wa1"), 0);
        QCOMPARE(r.playout.tickIntervalMs, 100);
    }

    void fadeLongerThanWhatIsLeftDoesNothing()
    {
        Rig r;
        const int a = r.song("A", "a", "0180");
        r.play(a);
        // 178 s into a 180 s song leaves 2 s, which is less than the 3 s fade, so StartFade does
        // nothing and the tick stays at 100 ms.
        r.clock.advanceSecs(178);
        r.playout.currentFadeTime = 3;
        r.playout.StartFade(1);
        QVERIFY(!r.playout.fading[1]);
        QCOMPARE(r.playout.tickIntervalMs, 100);
    }

private:
    // Milliseconds since the epoch as fractional seconds; only differences between two calls are
    // used.
    static double DaySerialSeconds(const QDateTime& t) { return t.toMSecsSinceEpoch() / 1000.0; }
};

// Runs the tests under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(TestPlayFile)
#include "tst_playfile.moc"
