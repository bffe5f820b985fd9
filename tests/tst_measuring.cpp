// Measuring the library in the background: results stored by path on the
// caller's thread, a stop taken up where it stopped, entries removed or
// renumbered meanwhile; and merrowin --analyze doing it for a station folder.

#include "core/clock.h"
#include "core/inifile.h"
#include "core/log.h"
#include "core/paths.h"
#include "library/measuredfields.h"
#include "library/measurelibrary.h"
#include "library/songlibrary.h"
#include "media/loudness.h"
#include "media/tonewav.h"
#include "testutil.h"

#include <QDir>
#include <QFileInfo>
#include <QLockFile>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <csignal>

using namespace testutil;

namespace {

// A song file: a chord at a level of its own (the amplitude), so that
// figures stored into the wrong entry show.
struct Song
{
    QString name;
    double seconds;
    double amplitude;
};

// A library of songs in a station folder, with the song list saved.
struct LibRig
{
    QTemporaryDir dir;
    SystemClock clock;
    StationPaths paths{dir.path()};
    Log log{clock, dir.path()};
    SongLibrary lib{paths, log, clock};
    int saves = 0;
    LibraryMeasuring measuring{lib, log};

    explicit LibRig(const QList<Song>& songs)
    {
        Log quiet(clock, dir.path());
        IniWrite(paths.settingsFile(), "Constants", "ProdLog", "1", quiet);
        for (const Song& s : songs) {
            if (s.seconds > 0)
                writeFile(path(s.name), ToneWav(s.seconds, 220, s.amplitude, 8000));
            add(s.name);
        }
        measuring.setSave([this] {
            ++saves;
            lib.SonglistSave();
        });
    }
    QString path(const QString& name) const { return dir.filePath(name); }
    void add(const QString& name)
    {
        const QString p = path(name);
        EntryTable::Builder b;
        b.add(Field::Artist, u"Artist");
        b.add(Field::Song, name);
        b.add(Field::Duration, u"0010");
        b.add(Field::Path, p);
        b.add(Field::Visible, u"1");
        lib.entries().insert(lib.EntrySearch(p, Field::Path, lib.count()).index, b);
    }
    int row(const QString& name) const { return EntryRowOfPath(lib, path(name)); }
    QString loudness(const QString& name) const { return lib.Entries(Field::Loudness, row(name)); }
    // The five fields as the file's own analysis gives them.
    static QStringList expected(const QString& file)
    {
        EntryTable t;
        t.append(EntryTable::Builder());
        StoreAnalysis(t, 1, AnalyzeAudio(file));
        QStringList f;
        for (int i = Field::Loudness; i <= Field::Segue; ++i)
            f << t.value(i, 1);
        return f;
    }
    QStringList stored(const QString& name) const
    {
        QStringList f;
        for (int i = Field::Loudness; i <= Field::Segue; ++i)
            f << lib.Entries(i, row(name));
        return f;
    }
    bool runToEnd()
    {
        QSignalSpy done(&measuring, &LibraryMeasuring::finished);
        return done.wait(120000) || done.count() == 1;
    }
};

QList<Song> Songs(int count, double seconds = 3)
{
    QList<Song> songs;
    for (int i = 0; i < count; ++i)
        songs.append({QStringLiteral("song%1.wav").arg(i, 2, 10, QLatin1Char('0')), seconds, 1500.0 + 900 * i});
    return songs;
}

// A WAV header that promises ten seconds, and no sound after it.
QByteArray HeaderOnlyWav()
{
    return ToneWav(10, 220, 3000, 8000).left(44);
}

// The song list as saved in the folder.
QStringList SavedUnmeasured(const QString& folder)
{
    SystemClock clock;
    StationPaths paths(folder);
    Log log(clock, folder);
    SongLibrary lib(paths, log, clock);
    lib.SonglistRead();
    return UnmeasuredPaths(lib.entries());
}

struct Run
{
    int code = -1;
    QString out;
    QString err;
};

Run RunAnalyze(const QString& folder)
{
    QProcess p;
    p.start(QStringLiteral(MERROWIN), {"--analyze", "--station", folder});
    if (!p.waitForFinished(240000))
        p.kill();
    return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()), QString::fromUtf8(p.readAllStandardError())};
}

} // namespace

class TestMeasuring : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Every entry without figures gets its own file's figures; one measured
    // already is left as it is; a file without figures stays empty, is
    // logged and named in the summary; the song list on disk has them.
    void fillsTheEmptyFieldsOnly()
    {
        QList<Song> songs = Songs(5);
        songs.append({"broken.wav", 0, 0});
        LibRig r(songs);
        writeFile(r.path("broken.wav"), HeaderOnlyWav());
        const QStringList kept{"-99.00", "1.00", "-1.00", "0.10", "2.00"};
        for (int i = 0; i < 5; ++i)
            r.lib.setEntries(Field::Loudness + i, r.row("song01.wav"), kept[i]);
        QCOMPARE(UnmeasuredPaths(r.lib.entries()).size(), 5);

        QSignalSpy progress(&r.measuring, &LibraryMeasuring::progress);
        QVERIFY(r.measuring.start());
        QVERIFY(r.measuring.running());
        QVERIFY(!r.measuring.start()); // one run at a time
        QVERIFY(r.runToEnd());
        QVERIFY(!r.measuring.running());

        for (const char* name : {"song00.wav", "song02.wav", "song03.wav", "song04.wav"}) {
            const QStringList expected = LibRig::expected(r.path(name));
            QVERIFY(!expected[0].isEmpty());
            QCOMPARE(r.stored(name), expected);
        }
        QCOMPARE(r.stored("song01.wav"), kept);
        QCOMPARE(r.stored("broken.wav"), QStringList(5));
        const MeasureSummary& s = r.measuring.summary();
        QCOMPARE(s.total, 5);
        QCOMPARE(s.measured, 4);
        QCOMPARE(s.failed, 1);
        QCOMPARE(s.failures.value(0).path, r.path("broken.wav"));
        QVERIFY(!s.failures.value(0).why.isEmpty());
        QVERIFY(!s.cancelled);
        const QStringList warnings = logTexts(r.log.fileFor("warning"));
        QVERIFY2(warnings.contains("Loudness not measured: " + r.path("broken.wav") + " (" + s.failures[0].why + ")"),
                 qPrintable(warnings.join('\n')));
        QCOMPARE(progress.count(), 5);
        QCOMPARE(progress.last().value(0).toInt(), 5);
        QCOMPARE(progress.last().value(1).toInt(), 5);
        QVERIFY(r.saves >= 1);
        QCOMPARE(SavedUnmeasured(r.dir.path()), QStringList{r.path("broken.wav")});
        // Nothing left but the file that cannot be measured.
        QCOMPARE(UnmeasuredPaths(r.lib.entries()), QStringList{r.path("broken.wav")});
    }

    // Stopped after k files, the figures so far are saved; the next run
    // measures exactly the files left and leaves the others alone. The file
    // after the k-th is long: a stop a moment after the k-th result comes
    // while it is measured (it is cut short, neither stored nor counted as
    // a failure); a stop at once comes before it or early in it.
    void stopAndResume_data()
    {
        QTest::addColumn<int>("k");
        QTest::addColumn<int>("delayMs");
        QTest::newRow("after the first, in the long file") << 1 << 250;
        QTest::newRow("after three, at once") << 3 << 0;
    }
    void stopAndResume()
    {
        QFETCH(int, k);
        QFETCH(int, delayMs);
        QList<Song> songs = Songs(7);
        songs[k].seconds = 1800; // measured for well over a second
        LibRig r(songs);
        connect(&r.measuring, &LibraryMeasuring::progress, &r.measuring, [&r, k, delayMs](int done) {
            if (done == k)
                QTimer::singleShot(delayMs, &r.measuring, [&r] { r.measuring.cancel(); });
        });
        QVERIFY(r.measuring.start());
        QVERIFY(r.runToEnd());
        const MeasureSummary first = r.measuring.summary();
        QVERIFY(first.cancelled);
        QCOMPARE(first.measured, k);
        QCOMPARE(first.failed, 0); // the file cut short is no failure
        QStringList left;
        for (int i = k; i < songs.size(); ++i)
            left << r.path(songs[i].name);
        QCOMPARE(SavedUnmeasured(r.dir.path()), left);
        QCOMPARE(UnmeasuredPaths(r.lib.entries()), left);
        const QString before = r.loudness(songs[0].name);

        disconnect(&r.measuring, &LibraryMeasuring::progress, &r.measuring, nullptr);
        QVERIFY(r.measuring.start());
        QCOMPARE(r.measuring.summary().total, songs.size() - k);
        QVERIFY(r.runToEnd());
        QCOMPARE(r.measuring.summary().measured, songs.size() - k);
        QVERIFY(!r.measuring.summary().cancelled);
        QVERIFY(SavedUnmeasured(r.dir.path()).isEmpty());
        QCOMPARE(r.loudness(songs[0].name), before);
        for (const Song& s : std::as_const(songs))
            QCOMPARE(r.stored(s.name), LibRig::expected(r.path(s.name)));
    }

    // While the worker measures, an entry is removed and another added in
    // front (every row after it moves): each result finds its own file's
    // entry, the removed one's result is dropped, the new entry gets none.
    void entriesRemovedOrMovedMeanwhile()
    {
        LibRig r(Songs(6));
        writeFile(r.path("0 new.wav"), ToneWav(3, 220, 8000, 8000));
        connect(&r.measuring, &LibraryMeasuring::progress, &r.measuring, [&r](int done) {
            if (done != 1)
                return;
            r.lib.entries().remove(r.row("song03.wav"));
            r.add("0 new.wav");
        });
        QVERIFY(r.measuring.start());
        QVERIFY(r.runToEnd());
        const MeasureSummary& s = r.measuring.summary();
        QCOMPARE(s.gone, 1);
        QCOMPARE(s.measured, 5);
        QCOMPARE(r.row("song03.wav"), 0);
        QCOMPARE(r.row("0 new.wav"), 1);
        QCOMPARE(r.stored("0 new.wav"), QStringList(5));
        for (const char* name : {"song00.wav", "song01.wav", "song02.wav", "song04.wav", "song05.wav"})
            QCOMPARE(r.stored(name), LibRig::expected(r.path(name)));
    }

    // Shutdown while a run goes on: stop() returns with the worker ended
    // and what it had sent stored and saved.
    void stopWaitsAndKeepsWhatCame()
    {
        QList<Song> songs = Songs(4);
        songs[2].seconds = 1800;
        LibRig r(songs);
        QSignalSpy progress(&r.measuring, &LibraryMeasuring::progress);
        QVERIFY(r.measuring.start());
        QTRY_VERIFY_WITH_TIMEOUT(progress.count() >= 2, 60000);
        r.measuring.stop();
        QVERIFY(!r.measuring.running());
        QCOMPARE(r.measuring.summary().measured, 2);
        QCOMPARE(SavedUnmeasured(r.dir.path()), (QStringList{r.path("song02.wav"), r.path("song03.wav")}));
    }

    // merrowin --analyze on a station folder: a stop by SIGTERM keeps what
    // was measured (exit 1), the next run measures the rest (exit 0), and
    // a run with nothing left says so. The lock of a running station keeps
    // it out.
    void analyzeCommand()
    {
        QList<Song> songs = Songs(6);
        songs[1].seconds = 1200;
        songs.append({"zz broken.wav", 0, 0});
        QStringList all;
        {
            LibRig r(songs);
            writeFile(r.path("zz broken.wav"), HeaderOnlyWav());
            r.lib.SonglistSave();
            all = UnmeasuredPaths(r.lib.entries());
            r.dir.setAutoRemove(false);
        }
        const QString folder = QFileInfo(all[0]).path();
        auto cleanup = qScopeGuard([folder] { QDir(folder).removeRecursively(); });
        QCOMPARE(all.size(), 7);

        // Stopped while the long second file is measured.
        QProcess p;
        p.start(QStringLiteral(MERROWIN), {"--analyze", "--station", folder});
        QByteArray out;
        while (!out.contains("Measured 1 / 7") && p.waitForReadyRead(60000))
            out += p.readAllStandardOutput();
        QVERIFY2(out.contains("Measuring 7 of 7 entries"), out.constData());
        QVERIFY2(out.contains("Measured 1 / 7"), out.constData());
        ::kill(pid_t(p.processId()), SIGTERM);
        QVERIFY(p.waitForFinished(60000));
        out += p.readAllStandardOutput();
        QCOMPARE(p.exitCode(), 1);
        QVERIFY2(out.contains("Stopped with 6 entries left"), out.constData());
        QCOMPARE(SavedUnmeasured(folder), all.mid(1));

        Run r = RunAnalyze(folder);
        QCOMPARE(r.code, 0);
        QVERIFY2(r.out.contains("Measuring 6 of 7 entries"), qPrintable(r.out));
        QVERIFY2(r.out.contains("Measured 6 / 6"), qPrintable(r.out));
        QVERIFY2(r.out.contains("Loudness measured: 5. Not measured: 1."), qPrintable(r.out));
        QVERIFY2(r.out.contains("  not measured: " + folder + "/zz broken.wav ("), qPrintable(r.out));
        QCOMPARE(SavedUnmeasured(folder), QStringList{folder + "/zz broken.wav"});

        // The file that cannot be measured is tried again, and only it.
        r = RunAnalyze(folder);
        QCOMPARE(r.code, 0);
        QVERIFY2(r.out.contains("Measuring 1 of 7 entries"), qPrintable(r.out));

        QLockFile running(folder + "/merrowin.lock");
        QVERIFY(running.tryLock(0));
        r = RunAnalyze(folder);
        QCOMPARE(r.code, 3);
        QVERIFY2(r.err.contains("Measure Loudness"), qPrintable(r.err));
        running.unlock();

        writeFile(folder + "/zz broken.wav", ToneWav(3, 220, 3000, 8000));
        r = RunAnalyze(folder);
        QCOMPARE(r.code, 0);
        QVERIFY(SavedUnmeasured(folder).isEmpty());
        r = RunAnalyze(folder);
        QCOMPARE(r.code, 0);
        QVERIFY2(r.out.contains("All 7 entries are measured."), qPrintable(r.out));

        r = RunAnalyze(folder + "/no station here");
        QCOMPARE(r.code, 2);
    }
};

QTEST_GUILESS_MAIN(TestMeasuring)
#include "tst_measuring.moc"
