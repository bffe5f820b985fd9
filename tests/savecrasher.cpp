// A helper for the crash-safety test: saves the station's files over and
// over, switching between two versions, until it is killed.
//
//   savecrasher DIR songlist N   the song list of N entries
//   savecrasher DIR settings     settings, formats "LastItem", schedule,
//                                insert "LastCue", speakers

#include "core/clock.h"
#include "core/inifile.h"
#include "core/log.h"
#include "core/paths.h"
#include "library/entrytable.h"
#include "library/songlibrary.h"

#include <QCoreApplication>

#include <cstdio>

// Exits with 2 when arguments are missing or the mode is unknown. Either known mode loops until
// the process is killed.
int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    if (argc < 3)
        return 2;
    SystemClock clock;
    StationPaths paths(QString::fromLocal8Bit(argv[1]));
    Log log(clock, paths.folder());
    const QByteArray mode = argv[2];
    if (mode == "songlist") {
        // N defaults to 100000 entries when it is not given.
        const int n = argc > 3 ? atoi(argv[3]) : 100000;
        SongLibrary lib(paths, log, clock);
        for (int i = 0; i < n; ++i) {
            // Paths are zero-padded to seven digits; for example, entry 42 gets
            // /music/0000042.mp3.
            const QString path = QStringLiteral("/music/%1.mp3").arg(i, 7, 10, QLatin1Char('0'));
            EntryTable::Builder b;
            b.add(Field::Path, path);
            b.add(Field::Artist, u"Artist");
            b.add(Field::Song, u"Song");
            b.add(Field::Comment, u"A");
            lib.entries().append(b);
        }
        for (int round = 0;; ++round) {
            // Even rounds write A and odd rounds write B into every entry's comment, so each save
            // differs from the file it replaces.
            const QString version = round % 2 ? QStringLiteral("B") : QStringLiteral("A");
            for (int i = 1; i <= n; ++i)
                lib.setEntries(Field::Comment, i, version);
            lib.SonglistSave();
            // "ready" is printed only after the first complete save. It is flushed so a reader
            // sees it at once rather than when the output buffer fills.
            if (round == 0) {
                std::puts("ready");
                std::fflush(stdout);
            }
        }
    }
    if (mode == "settings") {
        const QStringList files{paths.settingsFile(), paths.file(QStringLiteral("formats.mrw")),
                                paths.file(QStringLiteral("schedule.mrw")), paths.file(QStringLiteral("insert.mrw")),
                                paths.file(QStringLiteral("speakers.mrw"))};
        for (int round = 0;; ++round) {
            // The round number goes into each of the five files in every round; in the speakers
            // file it goes under both sections.
            const QString v = QString::number(round);
            IniWrite(files[0], QStringLiteral("Constants"), QStringLiteral("HistSongs"), v, log);
            IniWrite(files[1], QStringLiteral("LastItem"), QStringLiteral("Day"), v, log);
            IniWrite(files[2], QStringLiteral("06:00"), QStringLiteral("Format"), QStringLiteral("Day") + v, log);
            IniWrite(files[3], QStringLiteral("LastCue"), QStringLiteral("Ads"), v, log);
            IniWriteSections(files[4], {{QStringLiteral("en-us"), {{QStringLiteral("Speed"), v}}},
                                        {QStringLiteral("de"), {{QStringLiteral("Speed"), v}}}},
                             log);
            // As in the song list mode, "ready" means each of the five files has been written at
            // least once.
            if (round == 0) {
                std::puts("ready");
                std::fflush(stdout);
            }
        }
    }
    return 2;
}
