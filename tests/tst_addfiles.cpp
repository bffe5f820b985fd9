// Adding files to the Main List, and the folder listing of the chooser.

#include "playoutrig.h"

#include "library/addfiles.h"
#include "library/measuredfields.h"
#include "media/loudness.h"
#include "media/tonewav.h"
#include "mediafixtures.h"

#include <QDir>
#include <QTest>

using namespace testutil;
using namespace fixtures;

namespace {

// A short MP3 (40 frames, about a second) with optional tags.
QByteArray Mp3(const QByteArray& v2 = {}, const QByteArray& v1 = {})
{
    // Builds about a second of audio from 40 identical frames, so an added file measures as
    // Duration "0001".
    QByteArray audio;
    for (int i = 0; i < 40; ++i)
        audio += frame(V1L3, Rate128, Stereo, 417);
    // An ID3v2 tag goes before the audio and an ID3v1 tag after it, as the ID3 standard places
    // them; either may be empty.
    return v2 + audio + v1;
}

QByteArray Text(int major, const char* id, const QByteArray& text)
{
    // The leading zero byte is the ID3v2 text-encoding byte (ISO-8859-1), so the text follows as
    // plain bytes.
    return id3Frame(major, id, QByteArray(1, '\0') + text);
}

// PlayoutRig with an AddFiles wired to its own paths, library, constants, clock and log, and a
// music folder inside the rig's temporary directory.
struct Rig : PlayoutRig
{
    // Declared before `music`, so members are initialised in this order; the lambda draws random
    // numbers from the rig's program each time the adder asks.
    AddFiles adder{paths, lib, constants, clock, log, [this] { return prog.randomUnit(); }};
    QString music = dir.filePath("music");

    // The folder must exist before any file is written into it or listed.
    Rig() { QDir().mkpath(music); }
    QString file(const QString& name, const QByteArray& bytes)
    {
        // Names may hold subfolders ("a/b/two.mp3"); the parent path is created first, and an
        // existing file is overwritten.
        const QString path = QDir(music).filePath(name);
        QDir().mkpath(QFileInfo(path).path());
        writeFile(path, bytes);
        return path;
    }
    // Lists matching files under `folder` and adds them in one run; returns the paths the adder
    // actually made into entries.
    QStringList addFolder(const QString& folder, const QStringList& patterns = {"*.mp3"})
    {
        QList<FileItem> items;
        for (const QString& f : ListFiles(folder, patterns))
            items.append({f, 2, true});
        return adder.AddToEntries(items, folder);
    }
    // The search is over all entries by the Path field; `index` is the row used by EntryGet and
    // Entries.
    int entryOf(const QString& path) { return lib.EntrySearch(path, Field::Path, lib.count()).index; }
    QString field(const QString& path, int f) { return lib.EntryGet(f, entryOf(path)); }
};

} // namespace

class TestAddFiles : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // "Artist - Song" splits at the dash; a name without one keeps all of it as the song, with the
    // artist Unknown.
    void namesWithoutTags()
    {
        Rig r;
        const QString a = r.file("The Band - Great Song.mp3", Mp3());
        const QString b = r.file("loose track.mp3", Mp3());
        QCOMPARE(r.addFolder(r.music).size(), 2);
        QCOMPARE(r.field(a, Field::Artist), QString("The Band"));
        QCOMPARE(r.field(a, Field::Song), QString("Great Song"));
        QCOMPARE(r.field(b, Field::Artist), r.constants.Unknown);
        QCOMPARE(r.field(b, Field::Song), QString("loose track"));
        QCOMPARE(r.field(a, Field::Duration), QString("0001"));
        QCOMPARE(r.field(a, Field::Show), QString("1"));
        QCOMPARE(r.field(a, Field::Visible), QString("1"));
        QVERIFY(r.lib.entries().isSortedBy(Field::Path));
    }

    // An ID3v1 artist field is exactly 30 bytes with no terminator; the full 30 characters must
    // survive.
    void thirtyCharacterVersion1Artist()
    {
        Rig r;
        const QByteArray thirty = "Orchestra Of The Very Long Nam";
        QCOMPARE(thirty.size(), 30);
        const QString path = r.file("Orchestra - Overture.mp3", Mp3({}, id3v1("Overture", thirty, "", 0)));
        r.addFolder(r.music);
        QCOMPARE(r.field(path, Field::Artist), QString::fromLatin1(thirty));
        QCOMPARE(r.field(path, Field::Song), QString("Overture"));
    }

    void commentCodesAndTrack()
    {
        Rig r;
        // The comment frame is an encoding byte, a language "eng" and an empty description, then
        // text whose ">>" codes fill other fields: ca gives Category, al gives ArtistLanguage, and
        // pa is ignored.
        const QByteArray comm = id3Frame(3, "COMM", QByteArray("\0eng\0", 5) + "word>>ca rock pop>>pa /x>>al Dutch");
        const QString tagged =
            r.file("x.mp3", Mp3(id3v2(3, Text(3, "TIT2", "Title") + Text(3, "TPE1", "Singer") + Text(3, "TALB", "Best Of")
                                             + Text(3, "TRCK", "3") + comm)));
        const QString noAlbum = r.file("y.mp3", Mp3(id3v2(3, Text(3, "TIT2", "T2") + Text(3, "TPE1", "S2") + Text(3, "TRCK", "7"))));
        r.addFolder(r.music);
        QCOMPARE(r.field(tagged, Field::Comment), QString("word"));
        QCOMPARE(r.field(tagged, Field::Category), QString("rock pop"));
        QCOMPARE(r.field(tagged, Field::Path), tagged); // "pa" never changes the path
        QCOMPARE(r.field(tagged, Field::ArtistLanguage), QString("Dutch")); // an artist field
        // The track number is appended to the album; a track without an album leaves Album empty.
        QCOMPARE(r.field(tagged, Field::Album), QString("Best Of (# 3)"));
        QCOMPARE(r.field(noAlbum, Field::Album), QString());
    }

    // Each new entry gets a LastTime between 1 and 10 days before now; the 1e-4-day slack is about
    // 8.6 seconds.
    void lastTimeWithinTheRandomRange()
    {
        Rig r;
        for (int i = 0; i < 20; ++i)
            r.file(QString("A - Song %1.mp3").arg(i), Mp3());
        r.addFolder(r.music);
        for (int i = 1; i <= r.lib.count(); ++i) {
            const double ago = QDateTime::fromString(r.lib.Entries(Field::LastTime, i), "yyyy-MM-dd hh:mm:ss")
                                   .secsTo(r.clock.now()) / 86400.0;
            QVERIFY2(ago >= 1 - 1e-4 && ago <= 10 + 1e-4, qPrintable(QString::number(ago)));
        }
    }

    // Already-listed paths are skipped, both across runs and within a single list.
    void addingTwiceAddsNothing()
    {
        Rig r;
        r.file("A - One.mp3", Mp3());
        r.file("B - Two.mp3", Mp3());
        QCOMPARE(r.addFolder(r.music).size(), 2);
        QCOMPARE(r.addFolder(r.music).size(), 0);
        QCOMPARE(r.lib.count(), 2);
        // The same file listed twice in one run is added once.
        QList<FileItem> twice{{"C - Three.mp3", 2, true}, {"C - Three.mp3", 2, true}};
        // The item name is relative; AddToEntries resolves it against r.music, so the file must
        // exist there before the call.
        r.file("C - Three.mp3", Mp3());
        QCOMPARE(r.adder.AddToEntries(twice, r.music).size(), 1);
    }

    // Cue and history refer to entries by row. "A - First" sorts ahead of "Zed" and shifts its
    // row, so both lists must follow the entry to its new row.
    void cueAndHistoryKeepTheirFiles()
    {
        Rig r;
        const int z = r.song("Zed", "Last", "0100");
        const QString zPath = r.lib.Entries(Field::Path, z);
        r.lib.cueList().append({"Zed - Last", z, {}});
        r.lib.histList().append({"Zed - Last", z, {}});
        r.file("A - First.mp3", Mp3()); // sorts before "Zed"
        r.addFolder(r.music);
        QCOMPARE(r.lib.Entries(Field::Path, r.lib.cueList().number(0)), zPath);
        QCOMPARE(r.lib.Entries(Field::Path, r.lib.histList().number(0)), zPath);
    }

    void folderListing()
    {
        Rig r;
        r.file("a/one.mp3", Mp3());
        r.file("a/b/two.mp3", Mp3());
        r.file("ReCyClEd/gone.mp3", Mp3());
        r.file(".hidden/secret.mp3", Mp3());
        // A link back to the top folder would make the listing recurse for ever unless links are
        // skipped.
        QFile::link(r.music, QDir(r.music).filePath("a/b/loop"));
        const QStringList folders = ListFolders(r.music);
        QCOMPARE(folders.size(), 3); // music, a, a/b: no RECYCLED, no hidden, no loop
        QVERIFY(folders.first().endsWith("music"));
        // A folder item carries its file name and folder joined by FileFolderSeparator; ItemPath
        // turns it into the full path.
        const QString path = ItemPath({"two.mp3" + FileFolderSeparator + QDir(r.music).filePath("a/b"), 2, true}, r.music);
        QCOMPARE(path, QDir(r.music).filePath("a/b/two.mp3"));
        int stops = 0;
        // The stop callback answers true on its second call, so the listing ends after two
        // folders.
        QCOMPARE(ListFolders(r.music, [&] { return ++stops > 1; }).size(), 2);
    }

    // Files without a length (unreadable, empty, nothing measures them) are
    // not added as 00:00 entries: the run names them and why. What is added
    // airs.
    void badMediaIsRejectedOrAiredWithoutHarm()
    {
        // Deterministic bytes, the same on every run, that should not parse as any format.
        Rig r;
        QByteArray randomBytes(5000, '\0');
        for (int i = 0; i < randomBytes.size(); ++i)
            randomBytes[i] = char((i * 7919) % 251);
        const QByteArray mp3 = Mp3();
        const QString truncated = r.file("A - Truncated.mp3", mp3.left(300));
        const QString empty = r.file("A - Empty.mp3", QByteArray());
        const QString noise = r.file("A - Noise.mp3", randomBytes);
        // An ID3v2.4 header whose synchsafe size bytes all read 0x7f, claiming a tag far longer
        // than the file.
        r.file("A - Huge Tag.mp3", QByteArray("ID3\x04\x00\x00\x7f\x7f\x7f\x7f", 10) + mp3);
        // A text frame with only one byte after its encoding byte.
        r.file("A - Bad Frame.mp3", id3v2(3, id3Frame(3, "TIT2", QByteArray("\x01\xff", 2))) + mp3);
        QByteArray wavBad = wav(22050, 1, sine(44100, 8000, 40));
        wavBad.replace(40, 4, le32(0x7fffffff)); // a data size far beyond the file
        const QString wrongSize = r.file("A - Wrong Size.wav", wavBad);
        // Half a second of sound has a length, if less than a whole second.
        const QString sting = r.file("A - Sting.mp3", mp3.left(20 * 417));
        // Four files are added (huge tag, bad frame, wrong size, sting); the three without a
        // length are listed as rejects, ordered by path.
        QCOMPARE(r.addFolder(r.music, {"*.mp3", "*.wav"}).size(), 4);
        QCOMPARE(r.adder.rejected(), (QList<RejectedFile>{{empty, RejectReason::Empty},
                                                          {noise, RejectReason::NoLength},
                                                          {truncated, RejectReason::NoLength}}));
        QCOMPARE(r.lib.count(), 4);
        // The data size is far past the end of the file, yet the length comes from the samples
        // actually present.
        QCOMPARE(r.field(wrongSize, Field::Duration), QString("0002"));
        // Half a second shows as "0000" but still counts as having a length.
        QCOMPARE(r.field(sting, Field::Duration), QString("0000"));
        // On air, one after the other: each played or skipped, never stuck.
        r.constants.AutoCueSongs = 0;
        for (int i = 1; i <= r.lib.count(); ++i)
            r.lib.cueList().insert(0, {r.lib.CueText(i), i, {}});
        r.playout.firstTickPending = false;
        r.playout.AutoMode = true;
        // A 3-second default length keeps all entries airing within the 60 seconds run below.
        r.defaultLength = 3;
        r.run(60);
        QCOMPARE(r.lib.cueList().count(), 0);
        QVERIFY(r.lib.histList().count() >= 3);
    }

    // OGG, FLAC ... are measured by libavformat, without a player.
    void otherFormatsGetTheirLength()
    {
        Rig r;
        // Durations must come from the FLAC data, not from this player figure of 99.
        r.measured = 99; // a player would say this
        const QString a = r.file("Band - Lossless.flac", flac(44100, 2, 44100 * 187));
        const QString b = r.file("Band - Short.flac", flac(48000, 1, 48000 * 4 + 100));
        QCOMPARE(r.addFolder(r.music, {"*.flac"}).size(), 2);
        QCOMPARE(r.field(a, Field::Duration), QString("0187"));
        // 48000 * 4 + 100 samples is about 4.002 s, which shows as "0004".
        QCOMPARE(r.field(b, Field::Duration), QString("0004"));
        QVERIFY(r.adder.rejected().isEmpty());
    }

    // A named pipe chosen by path is rejected as unreadable, without being
    // opened (an open would block the add for ever).
    void namedPipeIsRejected()
    {
        Rig r;
        const QString pipe = QDir(r.music).filePath("Pipe - Dream.mp3");
        // FifoWatch records whether anything opened the pipe, so the check below proves it was
        // never opened.
        FifoWatch fifo(pipe);
        QVERIFY(fifo.made());
        QList<FileItem> items{{pipe, 2, true}};
        QVERIFY(r.adder.AddToEntries(items, r.music).isEmpty());
        QCOMPARE(r.adder.rejected(), (QList<RejectedFile>{{pipe, RejectReason::Unreadable}}));
        QVERIFY(!fifo.opened());
        QCOMPARE(r.lib.count(), 0);
    }

    // Each file that becomes an entry is measured in the same read (on the
    // reader thread, as the file chooser runs it): its figures are stored
    // with the entry. One that has a length but no sound to measure is added
    // all the same, without figures, and the warning log says why.
    void addedFilesAreMeasured_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("measured");
        QTest::newRow("tone") << "Band - Tone.wav" << ToneWav(4, 220, 6000, 8000) << true;
        QTest::newRow("MP3 of silent frames") << "Band - Hush.mp3" << Mp3() << false;
        // A WAV header followed by a single sample has a length but no sound to measure.
        QTest::newRow("WAV cut after one sample") << "Band - Cut.wav" << ToneWav(10, 220, 6000, 8000).left(46) << false;
        QTest::newRow("FLAC without frames") << "Band - Lost.flac" << flac(44100, 2, 44100 * 187) << false;
    }
    void addedFilesAreMeasured()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        QFETCH(bool, measured);
        Rig r;
        const QString path = r.file(name, bytes);
        const QString other = r.file("Other - Tone.wav", ToneWav(3, 330, 2000, 8000));
        int yields = 0;
        // Yield and progress are called during the add; the checks below require both, with done
        // reaching the total.
        r.adder.setYield([&] { ++yields; });
        int lastDone = -1;
        r.adder.setProgress([&](int done, int total, int) {
            QCOMPARE(total, 2);
            lastDone = done;
        });
        QCOMPARE(r.addFolder(r.music, {"*.wav", "*.mp3", "*.flac"}), (QStringList{path, other}));
        QVERIFY(yields >= 2);
        QCOMPARE(lastDone, 2);
        // The five fields from Loudness through Segue stored for an added entry.
        auto figures = [&](const QString& file) {
            QStringList f;
            for (int i = Field::Loudness; i <= Field::Segue; ++i)
                f << r.field(file, i);
            return f;
        };
        // The same figures computed outside the adder: the file is analysed directly into a
        // one-row table.
        auto ownFigures = [](const QString& file) {
            EntryTable t;
            t.append(EntryTable::Builder());
            StoreAnalysis(t, 1, AnalyzeAudio(file));
            QStringList f;
            for (int i = Field::Loudness; i <= Field::Segue; ++i)
                f << t.value(i, 1);
            return f;
        };
        QVERIFY(!ownFigures(other).first().isEmpty());
        QCOMPARE(figures(other), ownFigures(other));
        const AudioAnalysis a = AnalyzeAudio(path);
        QCOMPARE(a.ok(), measured);
        // An unmeasured entry keeps all five figure fields empty.
        QCOMPARE(figures(path), measured ? ownFigures(path) : QStringList(5));
        const QStringList warnings = r.warnings();
        // The warning names the path and the analyser's own error text.
        const QString warning = "Loudness not measured: " + path + " (" + a.error + ")";
        QVERIFY2(warnings.contains(warning) == !measured, qPrintable(warnings.join('\n')));
        QVERIFY(!warnings.join('\n').contains(other));
        // Saved and read back, the figures stay with their entries.
        r.lib.SonglistSave();
        SongLibrary again(r.paths, r.log, r.clock);
        again.SonglistRead();
        const int row = again.EntrySearch(other, Field::Path, again.count()).index;
        QCOMPARE(again.Entries(Field::Loudness, row), figures(other).first());
    }

    void interruptAndProgress()
    {
        Rig r;
        for (int i = 0; i < 10; ++i)
            r.file(QString("A - %1.mp3").arg(i), Mp3());
        QList<int> done;
        r.adder.setProgress([&](int d, int total, int) {
            done << d;
            QCOMPARE(total, 10);
        });
        // After the fourth progress report the add is stopped from inside a yield; only the four
        // files already done remain.
        r.adder.setYield([&] {
            if (r.adder.running() && done.size() == 4)
                r.adder.interrupt();
        });
        QCOMPARE(r.addFolder(r.music).size(), 4);
        QCOMPARE(r.lib.count(), 4);
    }
};

// Runs the test slots with a non-GUI application object.
QTEST_GUILESS_MAIN(TestAddFiles)
#include "tst_addfiles.moc"
