/*
 * Assembles a complete playout stack for tests. It has a temporary station folder, a virtual
 * clock, simulated players whose track lengths come from a table, and the library, programming,
 * speech and playout objects, built on each other in member order. The constructor connects
 * programming and speech back to the playout through hooks, and the rig itself answers the
 * playout's player queries. Tests add songs with song(), start one with play(), advance station
 * time with run(), then read feeds and warnings from the folder.
 */
#pragma once

// A station's playout on simulated players and a virtual clock, for the
// playout tests.

#include "core/clock.h"
#include "core/constants.h"
#include "core/inifile.h"
#include "core/log.h"
#include "core/paths.h"
#include "library/songlibrary.h"
#include "media/tracktime.h"
#include "player/simulatedplayers.h"
#include "playout/playout.h"
#include "programming/programming.h"
#include "shell/language.h"
#include "speech/simulatedspeech.h"
#include "speech/speech.h"
#include "testutil.h"

#include <QTemporaryDir>

struct PlayoutRig : PlayerQuery
{
    QTemporaryDir dir;
    VirtualClock clock{QDateTime(QDate(2026, 5, 4), QTime(14, 0))};
    StationPaths paths{dir.path()};
    Log log{clock, dir.path()};
    Constants constants;
    SongLibrary lib{paths, log, clock};
    // Play length in seconds for each file on the simulated players; files not listed play for
    // defaultLength.
    QHash<QString, double> lengths;
    double defaultLength = 60;
    SimulatedPlayers players{clock, [this](const QString& f) { return lengths.value(f, defaultLength); }};
    PlayerTable table;
    Language language{dir.path()};
    Programming prog{paths, log, constants, lib, clock};
    int measured = -1; // what the second player measures
    // Speech and playout get a lambda that advances the virtual clock by the milliseconds passed
    // to it, so their waiting costs no real time.
    Speech speech{paths, log, constants, lib, prog, clock, language, [this](int ms) { clock.advanceMs(ms); }};
    SimulatedSpeechControl speechControl;
    Playout playout{paths, log, constants, lib, prog, speech, players, table, this, clock, language,
                    [this](int ms) { clock.advanceMs(ms); }};

    PlayoutRig()
    {
        ProgrammingHooks h;
        h.autoMode = [this] { return playout.AutoMode; };
        h.toggleAuto = [this](bool forced) { playout.btnAuto_Click(forced); };
        h.cueTalk = [this](const QString& section) { speech.CueTalk(section); };
        prog.setHooks(h);
        prog.seed(3);
        speech.setEngineFactory([this] { return std::make_unique<SimulatedSpeechEngine>(clock, speechControl); });
        // The check answers false for every file.
        speech.setFileOpenCheck([](const QString&) { return false; });
        SpeechHooks s;
        s.playFile = [this](const QString& file) { playout.PlayDiskFile(file); };
        speech.setHooks(s);
    }
    int measureLength(const QString&) override { return measured; }
    int isPlaying(int p) override { return players.WaIsPlaying(table.cls(p)); }
    QString nowPlayingFile(int p) override { return table.NowPlayingFile[p]; }

    // A song with a real (one-byte) file; its entry number until the next is added.
    int song(const QString& artist, const QString& title, const QString& duration, double hoursAgo = 48,
             const QString& fadeout = QString())
    {
        const QString path = dir.filePath(artist + " - " + title + ".mp3");
        testutil::writeFile(path, "x");
        EntryTable::Builder b;
        // LastTime is the clock's current time minus hoursAgo hours; the default of 48 puts it two
        // days back.
        const QString last = DateTimeText(clock.now().addSecs(qint64(-hoursAgo * 3600)));
        b.add(Field::Artist, artist);
        b.add(Field::Song, title);
        b.add(Field::Duration, duration);
        b.add(Field::Fadeout, fadeout);
        b.add(Field::Category, u"pop");
        b.add(Field::LastTime, last);
        b.add(Field::Path, path);
        b.add(Field::Visible, u"1");
        // The entry goes in at the index EntrySearch returns for its path among the current
        // entries.
        lib.entries().insert(lib.EntrySearch(path, Field::Path, lib.count()).index, b);
        // The song is found again by title, so if two songs share a title the lower index is
        // returned.
        return entry(title);
    }
    int entry(const QString& title) const
    {
        // Entries are numbered from 1; a return of 0 means no entry has that title.
        for (int i = 1; i <= lib.count(); ++i)
            if (lib.Entries(Field::Song, i) == title)
                return i;
        return 0;
    }
    void play(int index)
    {
        QString none;
        playout.PlayFile(index, none);
    }
    // Ticks for `seconds` of station time at the interval the playout asks for.
    void run(double seconds)
    {
        const QDateTime end = clock.now().addMSecs(qint64(seconds * 1000));
        // Each tick is followed by advancing the clock by the interval the playout last set. With
        // 250 ms, run(1) ticks four times, and the last step may pass end.
        while (clock.now() < end) {
            playout.TimerPos_Timer();
            clock.advanceMs(playout.tickIntervalMs);
        }
    }
    QString feed(const QString& name) { return QString::fromUtf8(testutil::readFile(dir.filePath(name))).trimmed(); }
    QStringList warnings() { return testutil::logTexts(log.fileFor(QStringLiteral("warning"))); }
};
