// The demo stations that `merrowin --make-demo DIR [--songs N]` makes, and
// a start of one whose song list was damaged.

#include "core/clock.h"
#include "core/inifile.h"
#include "core/log.h"
#include "core/paths.h"
#include "media/wavtools.h"
#include "shell/demostation.h"
#include "shell/largestation.h"
#include "testutil.h"

#include <QProcess>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

using namespace testutil;

namespace {

struct Entry
{
    QString path;
    int seconds = 0;
};

// The songs of a station's song list: path and length.
QList<Entry> Songs(const QString& station)
{
    QList<Entry> songs;
    const QString text = QString::fromUtf8(readFile(station + QStringLiteral("/songlist.mrw")));
    for (const QString& line : text.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts)) {
        Entry e;
        for (const QString& piece : line.split(QLatin1Char('\t'))) {
            if (piece.startsWith(QLatin1String("pa")))
                e.path = piece.mid(2);
            if (piece.startsWith(QLatin1String("du")))
                e.seconds = piece.mid(2).toInt();
        }
        songs << e;
    }
    return songs;
}

} // namespace

class TestDemoStation : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // A relative folder gives a station whose files name each other by
    // absolute paths: it plays when started from any other folder.
    void relativeFolderGivesAbsolutePaths_data()
    {
        QTest::addColumn<QStringList>("extra");
        QTest::newRow("demo") << QStringList{};
        QTest::newRow("large") << QStringList{"--songs", "100"};
    }
    void relativeFolderGivesAbsolutePaths()
    {
        QFETCH(QStringList, extra);
        QTemporaryDir dir;
        QProcess p;
        p.setWorkingDirectory(dir.path());
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(MERROWIN, QStringList{"--make-demo", "made/here"} + extra);
        QVERIFY(p.waitForFinished(120000));
        QVERIFY2(p.exitCode() == 0, p.readAll().constData());
        const QString station = dir.filePath("made/here");
        QVERIFY(QDir::current().absolutePath() != dir.path());

        const QList<Entry> songs = Songs(station);
        QVERIFY(songs.size() >= 40);
        for (const Entry& e : songs) {
            QVERIFY2(QDir::isAbsolutePath(e.path), qPrintable(e.path));
            QVERIFY2(ReadableRegularFile(e.path), qPrintable(e.path));
        }
        const QString insert = station + QStringLiteral("/insert.mrw");
        int inserts = 0;
        for (const QString& group : IniSectionNames(insert)) {
            for (const IniPair& item : IniSection(insert, group)) {
                if (group.compare(QLatin1String("LastCue"), Qt::CaseInsensitive) == 0)
                    continue;
                QVERIFY2(QDir::isAbsolutePath(item.value) && ReadableRegularFile(item.value), qPrintable(item.value));
                ++inserts;
            }
        }
        QVERIFY(inserts > 0);
    }

    // A start with a damaged song list and a good backup loads the backup,
    // keeps the damaged file and says so; both list files hold the good list
    // afterwards (before, one start left both empty).
    void aDamagedListAtStartUpLoadsItsBackup_data()
    {
        QTest::addColumn<int>("keep"); // bytes of the list left, -1: UTF-16
        QTest::newRow("empty") << 0;
        QTest::newRow("truncated") << 300;
        QTest::newRow("UTF-16") << -1;
    }
    void aDamagedListAtStartUpLoadsItsBackup()
    {
        QFETCH(int, keep);
        QTemporaryDir dir;
        QString error;
        QVERIFY2(MakeDemoStation(dir.path(), &error), qPrintable(error));
        const QString list = dir.filePath("songlist.mrw");
        const QByteArray good = readFile(list);
        writeFile(dir.filePath("songlist.bak"), good);
        const QByteArray damaged = keep >= 0 ? good.left(keep)
                                             : QStringEncoder(QStringEncoder::Utf16LE, QStringEncoder::Flag::WriteBom)
                                                   .encode(QString::fromUtf8(good));
        writeFile(list, damaged);
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(MERROWIN, {"--station", dir.path(), "--startup-only"});
        QVERIFY(p.waitForFinished(120000));
        QVERIFY2(p.exitCode() == 0, p.readAll().constData());
        // The same songs, now in Path order.
        auto lines = [](const QByteArray& bytes) {
            QList<QByteArray> l = bytes.split('\n');
            std::sort(l.begin(), l.end());
            return l;
        };
        QCOMPARE(lines(readFile(list)), lines(good));
        QCOMPARE(lines(readFile(dir.filePath("songlist.bak"))), lines(good));
        const QStringList aside = QDir(dir.filePath("backups")).entryList({"songlist-damaged-*.mrw"}, QDir::Files);
        QCOMPARE(aside.size(), 1);
        QCOMPARE(readFile(dir.filePath("backups/" + aside.first())), damaged);
        bool warned = false;
        for (const QString& f : QDir(dir.filePath("log")).entryList({"warning_*.log"}))
            warned = warned || readFile(dir.filePath("log/" + f)).contains("songlist.mrw is damaged");
        QVERIFY(warned);
    }

    // Damaged settings files at start (a binary insert list, a schedule cut
    // off in a line) are replaced by their backups before the station reads
    // them; a formats file edited by hand to fewer lines stays as it is.
    void damagedSettingsAtStartUpAreReplacedByTheirBackups()
    {
        QTemporaryDir dir;
        QString error;
        QVERIFY2(MakeDemoStation(dir.path(), &error), qPrintable(error));
        const QByteArray inserts = readFile(dir.filePath("insert.mrw"));
        const QByteArray schedule = readFile(dir.filePath("schedule.mrw"));
        QVERIFY(schedule.size() > 200);
        writeFile(dir.filePath("insert.bak"), inserts);
        writeFile(dir.filePath("schedule.bak"), schedule);
        writeFile(dir.filePath("insert.mrw"), QByteArray(2000, '\0'));
        writeFile(dir.filePath("schedule.mrw"), schedule.left(schedule.size() / 3 - 1));
        const QByteArray formats = readFile(dir.filePath("formats.mrw"));
        // One line fewer, every format the schedule names still there (a
        // format the schedule names and the file lacks is added by design).
        QByteArray edited = formats;
        edited.replace("1=Jingle\r\n", "");
        QVERIFY(edited.size() < formats.size());
        writeFile(dir.filePath("formats.bak"), formats);
        writeFile(dir.filePath("formats.mrw"), edited);
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(MERROWIN, {"--station", dir.path(), "--startup-only"});
        QVERIFY(p.waitForFinished(120000));
        QVERIFY2(p.exitCode() == 0, p.readAll().constData());
        QCOMPARE(readFile(dir.filePath("insert.mrw")), inserts);
        QCOMPARE(readFile(dir.filePath("schedule.mrw")), schedule);
        QCOMPARE(readFile(dir.filePath("formats.mrw")), edited);
        const QStringList aside = QDir(dir.filePath("backups")).entryList({"*-damaged-*"}, QDir::Files, QDir::Name);
        QCOMPARE(aside.size(), 2);
        QVERIFY(aside[0].startsWith("insert-damaged-") && aside[1].startsWith("schedule-damaged-"));
    }

    // The large station plays in a real run: every item is a file of the
    // length its song list line gives, made of a few small tone files.
    void largeStationItemsHaveTheirLengths()
    {
        QTemporaryDir dir;
        QString error;
        QVERIFY2(MakeLargeStation(dir.path(), 300, &error), qPrintable(error));
        VirtualClock clock(QDateTime(QDate(2026, 5, 4), QTime(9, 0)));
        Log log(clock, dir.path());
        WavContext wav(log, dir.filePath("temp.tmp"));
        wav.repair = false;
        const QList<Entry> songs = Songs(dir.path());
        QCOMPARE(songs.size(), 300 + 36);
        QSet<QString> targets;
        for (const Entry& e : songs) {
            QVERIFY2(e.seconds >= 5, qPrintable(e.path));
            QCOMPARE(qRound(WavTime(e.path, false, wav)), e.seconds);
            targets << QFileInfo(e.path).canonicalFilePath();
        }
        QVERIFY2(targets.size() <= 11, qPrintable(QString::number(targets.size())));
        qint64 bytes = 0;
        for (const QString& t : std::as_const(targets))
            bytes += QFileInfo(t).size();
        QVERIFY2(bytes < 20'000'000, qPrintable(QString::number(bytes)));
    }
};

QTEST_GUILESS_MAIN(TestDemoStation)
#include "tst_demostation.moc"
