// The demo station on air for five to ten minutes: real mpv players and
// espeak-ng, into the test's own sound server, recorded from the sink's
// monitor and measured with `mrwtool aircheck`. What a listener would hear
// must hold: every item heard, no silence over a second, each song, jingle
// and ad starting where the overlap rules put it (within 0.2 s), fades
// falling to silence (under a talk too), each talk heard over the music
// under it (no more than 3 dB under it) with the next item coming in under
// it.

#include "airrun.h"
#include "soundserver.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

using namespace soundtest;

namespace {

// The demo station's overlap settings (merrowin.mrw defaults): the next item
// starts OverlapTime before the playing one's measured segue point (without
// one: when it has OverlapTime whole seconds left), a talk when it has its
// talk-over end left, and the song after a talk OverlapTime before the
// talk's end, or when a player is free. Items play from their cue-in, at
// the target loudness.
constexpr double OverlapTime = 3;
constexpr double TargetLoudness = -16;
constexpr double LoudnessTolerance = 1;
// Without a segue point positions are whole seconds, rounded: "3 s left" is
// first seen 3.5 s before the end.
constexpr double Rounding = 0.5;
// A player's start, from the tick on the overlap point to its sound, on
// average (measured over thirteen boundaries: 0.01 to 0.28 s).
constexpr double StartDelay = 0.14;
constexpr double Tolerance = 0.2;
// A song that came in under a talk has its start read under the voice, up to
// 0.2 s either way (a consonant's burst, the voice's harmonics on the song's
// partials): the point the next item is held to is that much less sure.
constexpr double StartUnderTalk = 0.2;

QString Kind(const QJsonObject& item)
{
    if (item.value("talk").toBool())
        return QStringLiteral("talk");
    const QString name = QFileInfo(item.value("path").toString()).fileName();
    for (const char* word : {"Id", "Ad", "Jingle"})
        if (name.startsWith(QLatin1String(word) + QLatin1String(" - ")))
            return QString::fromLatin1(word).toLower();
    return QStringLiteral("song");
}

// The lengths the headless station printed ("hh:mm:ss  wa1  Title  (63 s)"),
// by title.
QHash<QString, double> PrintedLengths(const QStringList& onAir)
{
    static const QRegularExpression line(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d  wa\\d  (.+)  \\((\\d+) s\\)$"));
    QHash<QString, double> lengths;
    for (const QString& l : onAir)
        if (const QRegularExpressionMatch m = line.match(l); m.hasMatch())
            lengths.insert(m.captured(1), m.captured(2).toDouble());
    return lengths;
}

// What the station's song list says of each file: its length, cue-in and
// segue point, by path.
struct Entry
{
    double length = 0, cueIn = 0, segue = -1;
};
QHash<QString, Entry> SongList(const QString& file)
{
    QHash<QString, Entry> entries;
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return entries;
    for (const QByteArray& line : f.readAll().split('\n')) {
        QHash<QString, QString> fields;
        for (const QByteArray& field : line.trimmed().split('\t'))
            fields.insert(QString::fromUtf8(field.left(2)), QString::fromUtf8(field.mid(2)));
        Entry e;
        e.length = fields.value("du").toDouble();
        e.cueIn = fields.value("ci").toDouble();
        if (!(e.cueIn > 0 && e.cueIn < e.length - 1))
            e.cueIn = 0;
        bool ok = false;
        const double segue = fields.value("sg").toDouble(&ok);
        if (ok && segue > e.cueIn && segue < e.length)
            e.segue = segue;
        entries.insert(fields.value("pa"), e);
    }
    return entries;
}

} // namespace

class TestAirTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void demoStationOnAir()
    {
        QTemporaryDir dir;
        SoundServer server;
        QString why;
        QVERIFY2(server.start(&why), qPrintable(why));
        const QString station = dir.filePath("station");
        QProcess make;
        make.start(MERROWIN, {"--make-demo", station});
        QVERIFY(make.waitForFinished(60000));
        QCOMPARE(make.exitCode(), 0);
        // The ads of the half hour also two and a half minutes in (or
        // three, clear of the hour's and the half hour's own inserts), so
        // that every run has items after an ad to judge.
        QTime adsAt = QTime::currentTime().addSecs(150);
        adsAt = QTime(adsAt.hour(), adsAt.minute()).addSecs(60);
        if (adsAt.minute() % 30 == 0)
            adsAt = adsAt.addSecs(60);
        QFile schedule(station + "/schedule.mrw");
        QVERIFY(schedule.open(QIODevice::Append));
        schedule.write(("\r\n[" + adsAt.toString("hh:mm") + "]\r\nInsertAll=Ads\r\n").toLatin1());
        schedule.close();

        // Five minutes at least, then on until a talk has aired and the
        // song after it has played a while, an item has followed the ads,
        // and three boundaries between music items the overlap check can
        // judge; fifteen minutes at most.
        const int minimum = qEnvironmentVariableIntValue("MRW_AIRTEST_SECONDS") > 0
                                ? qEnvironmentVariableIntValue("MRW_AIRTEST_SECONDS")
                                : 300;
        // The run ends well inside an item, so the last one is measured too.
        QElapsedTimer sinceLine;
        qsizetype lines = 0;
        auto enough = [&](double seconds, const QStringList& onAir) {
            if (onAir.size() != lines) {
                lines = onAir.size();
                sinceLine.start();
            }
            if (seconds < minimum || sinceLine.elapsed() < 15000)
                return false;
            // A talk with two items after it, an item after an ad, and three
            // boundaries between music items the check below can hold to the
            // overlap rules (no id on either side).
            static const QRegularExpression item(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d  (talk |wa\\d  )(.*)$"));
            QStringList kinds;
            for (const QString& line : onAir)
                if (const QRegularExpressionMatch m = item.match(line); m.hasMatch())
                    kinds << (m.captured(1) == QLatin1String("talk ")             ? QStringLiteral("talk")
                              : m.captured(2).startsWith(QLatin1String("Id - ")) ? QStringLiteral("id")
                              : m.captured(2).startsWith(QLatin1String("Ad - ")) ? QStringLiteral("ad")
                                                                                  : QStringLiteral("music"));
            int talk = -1, boundaries = 0, ad = -1;
            for (int i = 0; i < kinds.size(); ++i) {
                if (kinds[i] == QLatin1String("talk"))
                    talk = i;
                if (kinds[i] == QLatin1String("ad"))
                    ad = i;
                if (i >= 1 && kinds[i] != QLatin1String("talk") && kinds[i] != QLatin1String("id")
                    && kinds[i - 1] != QLatin1String("talk") && kinds[i - 1] != QLatin1String("id"))
                    ++boundaries;
            }
            return talk >= 0 && talk + 2 < kinds.size() && boundaries >= 3 && ad >= 0 && ad + 1 < kinds.size();
        };
        const AirRun run = RecordStation(MERROWIN, station, dir.path(), 900, enough);
        QVERIFY2(run.error.isEmpty(), qPrintable(run.error));
        QCOMPARE(run.exitCode, 0);

        QProcess check;
        check.start(MRWTOOL, {"aircheck", run.capture, "--as-run", run.asRun, "--start",
                              run.captureStart.toString("yyyy-MM-dd hh:mm:ss.zzz"), "--json"});
        QVERIFY(check.waitForFinished(300000));
        QCOMPARE(check.exitCode(), 0);
        const QJsonObject report = QJsonDocument::fromJson(check.readAllStandardOutput()).object();
        QProcess table;
        table.start(MRWTOOL, {"aircheck", run.capture, "--as-run", run.asRun, "--start",
                              run.captureStart.toString("yyyy-MM-dd hh:mm:ss.zzz")});
        QVERIFY(table.waitForFinished(300000));
        const QByteArray text = table.readAllStandardOutput();
        qInfo().noquote() << "\n" << run.onAir.join('\n') << "\n\n" << text;
        QFile keep(QDir::currentPath() + "/airtest-table.txt");
        if (keep.open(QIODevice::WriteOnly))
            keep.write(run.onAir.join('\n').toUtf8() + "\n\n" + text);

        const QJsonArray items = report.value("items").toArray();
        QVERIFY2(items.size() >= 5, qPrintable(QString::number(items.size())));
        const QHash<QString, double> lengths = PrintedLengths(run.onAir);
        const QHash<QString, Entry> songList = SongList(station + "/songlist.mrw");
        QStringList faults;
        int songBoundaries = 0, talks = 0, afterAds = 0;
        QStringList boundaries; // how far each song came from its overlap point
        double firstStart = -1, lastEnd = 0;
        auto at = [&](qsizetype i) { return items[i].toObject(); };
        auto title = [](const QJsonObject& item) { return QFileInfo(item.value("name").toString()).completeBaseName(); };
        for (qsizetype i = 0; i < items.size(); ++i) {
            const QJsonObject item = at(i);
            const QString name = item.value("name").toString();
            if (!item.value("found").toBool()) {
                faults << "not heard: " + name;
                continue;
            }
            const double start = item.value("start").toDouble();
            if (firstStart < 0)
                firstStart = start;
            lastEnd = std::max(lastEnd, item.value("end").toDouble());
            const QString kind = Kind(item);
            if (kind == QLatin1String("talk"))
                ++talks;
            // Under a talk too (read there over its first 15 dB).
            if (kind != QLatin1String("talk")
                && item.value("fadeOut").toObject().value("shape").toString() == "uneven")
                faults << "fade not falling: " + name;
            // Songs at the station's loudness, whatever level their files have.
            if (kind == QLatin1String("song") && item.contains("loudness")
                && std::abs(item.value("loudness").toDouble() - TargetLoudness) > LoudnessTolerance)
                faults << QStringLiteral("%1 at %2 LUFS").arg(name).arg(item.value("loudness").toDouble(), 0, 'f', 1);
            if (i == 0 || !at(i - 1).value("found").toBool())
                continue;
            const QJsonObject before = at(i - 1);
            const QString previous = Kind(before);
            if (previous == QLatin1String("talk")) {
                // A talk after a talk follows a pause (the silence check
                // holds it under a second).
                if (kind == QLatin1String("talk"))
                    continue;
                // After a talk has begun, coming in under its end: no gap.
                const double overlap = item.value("overlap").toDouble();
                if (overlap <= 0)
                    faults << QStringLiteral("%1 after the talk: overlap %2 s").arg(name).arg(overlap);
                // (An item coming in with the talk's first word is read at the
                // voice's onset in its bins: before means more than 50 ms.)
                if (start < before.value("start").toDouble() - 0.05)
                    faults << QStringLiteral("%1 started before the talk").arg(name);
                continue;
            }
            if (kind == QLatin1String("id") || previous == QLatin1String("id") || !lengths.contains(title(before)))
                continue;
            // From the start and length of the item before: its overlap
            // point, or the end of the item before that when it still holds
            // the other main player (a talk or an id holds none).
            if (kind == QLatin1String("talk")) {
                // Heard over the end of the music before it (none read: the
                // music had ended). A talk whose next item is due at once
                // fades the music out within its first second or two, so the
                // music is near its full level under the first words: the
                // talk is to be no more than 3 dB under it there.
                const QJsonValue over = item.value("talkOverMusic");
                if (over.isDouble() && over.toDouble() < -3)
                    faults << QStringLiteral("talk %1 not above the music: %2 dB").arg(name).arg(over.toDouble());
                continue;
            }
            // Heard from its cue-in; the next item comes OverlapTime before
            // its segue point (or its end, in whole seconds).
            const Entry e = songList.value(before.value("path").toString());
            const double length = lengths.value(title(before));
            double expected = before.value("start").toDouble() - e.cueIn + StartDelay - OverlapTime
                              + (e.segue > 0 ? e.segue : length - Rounding);
            // Or when the other main player came free: at the end of its
            // file, heard from its cue-in, or the end read when sooner (cut
            // or faded). The file's end is the surer: a fade's last quiet
            // moments read later where the next item's partials lie near.
            const QString twoBack = i >= 2 ? Kind(at(i - 2)) : QString();
            if (i >= 2 && twoBack != QLatin1String("talk") && twoBack != QLatin1String("id")
                && at(i - 2).value("found").toBool()) {
                double free = at(i - 2).value("end").toDouble();
                if (lengths.contains(title(at(i - 2)))) {
                    const Entry held = songList.value(at(i - 2).value("path").toString());
                    free = std::min(free, at(i - 2).value("start").toDouble() - held.cueIn
                                              + lengths.value(title(at(i - 2))));
                }
                expected = std::max(expected, free);
            }
            const double early = start - expected;
            ++songBoundaries;
            if (previous == QLatin1String("ad"))
                ++afterAds;
            boundaries << QStringLiteral("  %1 s  %2%3")
                              .arg(early, 6, 'f', 3)
                              .arg(name, previous == QLatin1String("ad")      ? QStringLiteral(" (after an ad)")
                                         : twoBack == QLatin1String("talk") ? QStringLiteral(" (after a song under a talk)")
                                                                            : QString());
            if (std::abs(early) > Tolerance + (twoBack == QLatin1String("talk") ? StartUnderTalk : 0.0))
                faults << QStringLiteral("%1 started %2 s from its overlap point after %3")
                              .arg(name)
                              .arg(early, 0, 'f', 3)
                              .arg(before.value("name").toString());
        }
        const QString judged = "Starts against their overlap points:\n" + boundaries.join('\n') + '\n';
        qInfo().noquote() << judged;
        keep.close();
        if (keep.open(QIODevice::Append))
            keep.write('\n' + judged.toUtf8());
        for (const QJsonValue& v : report.value("silences").toArray()) {
            const QJsonObject s = v.toObject();
            const double start = s.value("start").toDouble(), length = s.value("length").toDouble();
            if (start + length > firstStart + 0.1 && start < lastEnd && length > 1.0)
                faults << QStringLiteral("silence of %1 s at %2 s").arg(length).arg(start);
        }
        if (!faults.isEmpty()) {
            // Kept for a look: the recording, the as-run log and the table.
            QDir().mkpath("airtest-last");
            QFile::remove("airtest-last/capture.wav");
            QFile::remove("airtest-last/asrun.log");
            QFile::copy(run.capture, "airtest-last/capture.wav");
            QFile::copy(run.asRun, "airtest-last/asrun.log");
            server.stop();
            QFile pulse("airtest-last/pulse.log");
            if (pulse.open(QIODevice::WriteOnly))
                pulse.write(server.serverLog().toUtf8());
        }
        QVERIFY2(songBoundaries >= 3, qPrintable(QString::number(songBoundaries)));
        QVERIFY2(afterAds >= 1, "no item after an ad judged");
        QVERIFY2(talks >= 1, "no talk aired");
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join('\n')));
    }
};

QTEST_GUILESS_MAIN(TestAirTest)
#include "tst_airtest.moc"
