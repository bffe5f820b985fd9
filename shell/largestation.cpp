/*
 * Builds a large station on top of the demo station. It first makes the demo station, then writes
 * one tone file per song length and one per insert group into music/tones. Every song and insert
 * item is a link to one of these tone files, so a duration in the song list matches real audio
 * without a file per item. It then writes its own song list, formats, schedule and insert list.
 * All draws come from one seeded generator in a fixed order, so the same `songs` count gives the
 * same station, and moving a draw changes every later song.
 */
#include "shell/largestation.h"

#include "media/tonewav.h"
#include "shell/demostation.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include <iterator>
#include <random>

#include <unistd.h>

namespace {

// Samples a second; at one byte a sample this is also the byte rate, so a 155-second song holds
// 1,240,000 data bytes.
constexpr int Rate = 8000;

// The song lengths of the station, each one tone file.
constexpr int SongSeconds[] = {155, 190, 220, 250, 285, 330};

// A tone of `seconds` as 8 kHz 8-bit mono WAV: a real length at 8 KB a second.
QByteArray EightBitTone(int seconds, double base)
{
    // ToneWav's output is read as 16-bit little-endian samples after a 44-byte header. Only the
    // header fields that depend on sample width are rewritten; format, channel count and rate are
    // kept as they are.
    const QByteArray wide = ToneWav(seconds, base, 12000, Rate);
    const qsizetype header = 44;
    // Example: 2,480,000 data bytes give 1,240,000 samples, a RIFF size field of 1,240,036 and a
    // data size field of 1,240,000.
    const qsizetype samples = (wide.size() - header) / 2;
    QByteArray out = wide.left(header);
    char* h = out.data();
    qToLittleEndian(quint32(36 + samples), h + 4);
    qToLittleEndian(quint32(Rate), h + 28); // bytes a second
    qToLittleEndian(quint16(1), h + 32);    // bytes a sample
    qToLittleEndian(quint16(8), h + 34);    // bits a sample
    qToLittleEndian(quint32(samples), h + 40);
    out.resize(header + samples);
    for (qsizetype i = 0; i < samples; ++i) {
        const qint16 v = qFromLittleEndian<qint16>(wide.constData() + header + 2 * i);
        // Takes the signed high byte and shifts it up by 128: -32768 becomes 0, 0 becomes 128 and
        // 32767 becomes 255.
        out[header + i] = char(quint8((v >> 8) + 128)); // 8-bit WAV samples are unsigned
    }
    return out;
}

// `link` names `target` (a path relative to the link's folder): a symbolic
// link, else a hard link; false, with the reason, when neither can be made.
bool LinkTo(const QString& target, const QString& link, QString* error)
{
    // A relative symbolic link resolves from the link's own folder.
    if (QFile::link(target, link))
        return true;
    // A hard link cannot be relative, so the target is first resolved from the link's folder.
    const QString resolved = QFileInfo(link).absoluteDir().filePath(target);
    if (::link(QFile::encodeName(resolved).constData(), QFile::encodeName(link).constData()) == 0)
        return true;
    if (error)
        *error = QStringLiteral("Cannot link ") + link + QStringLiteral(" to ") + resolved
                 + QStringLiteral(" (the large station needs a file system with links)");
    return false;
}

} // namespace

bool MakeLargeStation(const QString& folder, int songs, QString* error)
{
    if (!MakeDemoStation(folder, error))
        return false;
    // Absolute and cleaned, so every path written into the station files is absolute even for a
    // relative `folder`.
    const QDir dir(QDir::cleanPath(QDir(folder).absolutePath()));
    std::mt19937 random(20000);
    // A draw in 0..n-1: below(6) picks one of the six song lengths.
    auto below = [&](int n) { return int(random() % unsigned(n)); };
    // Every song is a link to the tone file of its length, so the station
    // plays in a real run as in the simulator: a few files of real length,
    // not thousands.
    if (!QDir().mkpath(dir.filePath(QStringLiteral("music/tones")))) {
        if (error)
            *error = QStringLiteral("Cannot create ") + dir.filePath(QStringLiteral("music/tones"));
        return false;
    }
    auto tone = [&](const QString& name, int seconds, double base) {
        return WriteStationFile(dir.filePath(QStringLiteral("music/tones/") + name), EightBitTone(seconds, base), error);
    };
    // One tone file per length, at 220, 260, 300, 340, 380 and 420 for the six lengths.
    for (int k = 0; k < int(std::size(SongSeconds)); ++k)
        if (!tone(QStringLiteral("song-%1.wav").arg(SongSeconds[k]), SongSeconds[k], 220 + 40 * k))
            return false;
    static const char* categories[] = {"pop", "rock", "pop gold", "rock gold", "dance", "dance new",
                                       "slow", "pop slow", "new", "rock new"};
    static const char* clashes[] = {"", "", "", "", "christmas", "rain", "summer", "love"};
    static const char* syllables[] = {"ka", "lo", "mi", "ra", "te", "so", "vi", "na", "dor", "el", "um", "sha"};
    // A made-up word, the same for the same seed.
    auto word = [&](int seed) {
        // A separate generator, so making a word never moves the station's main sequence of draws.
        // Each word is 2 or 3 syllables with its first letter in capitals.
        std::mt19937 pick{unsigned(seed)};
        QString w;
        for (int i = 0, n = 2 + int(pick() % 2); i < n; ++i)
            w += QString::fromLatin1(syllables[pick() % 12]);
        w[0] = w[0].toUpper();
        return w;
    };
    // Example: 5000 songs give 500 artists, and 100 songs still give 20.
    const int artists = std::max(20, songs / 10);
    QStringList lines;
    for (int i = 0; i < songs; ++i) {
        const int a = below(artists);
        // Both words come from seeds derived from `a`, so the same `a` always gives the same
        // artist.
        const QString artist = QStringLiteral("%1 %2").arg(word(a), word(a * 31 + 7));
        // About one title in twenty is shared with another artist's song.
        const int t = below(20) == 0 ? below(50) : i + 50;
        const QString title = QStringLiteral("%1 %2").arg(word(t * 13 + 1), word(t * 17 + 3));
        // Example: song 123 goes into music/001. The folder is made only at each multiple of 100,
        // the first song it holds.
        const QString sub = QStringLiteral("music/%1").arg(i / 100, 3, 10, QLatin1Char('0'));
        if (i % 100 == 0 && !QDir().mkpath(dir.filePath(sub))) {
            if (error)
                *error = QStringLiteral("Cannot create ") + dir.filePath(sub);
            return false;
        }
        // Example: music/001/00123.wav, linked to ../tones/song-N.wav, which is music/tones seen
        // from music/001.
        const QString path = dir.filePath(QStringLiteral("%1/%2.wav").arg(sub).arg(i, 5, 10, QLatin1Char('0')));
        const int seconds = SongSeconds[below(int(std::size(SongSeconds)))];
        if (!LinkTo(QStringLiteral("../tones/song-%1.wav").arg(seconds), path, error))
            return false;
        // Each arg call fills the lowest markers still left. The duration is zero-padded (155
        // becomes 0155). Every third song (i divisible by 3) is Rock, the rest Pop. Years run from
        // 1960 to 2025, and half the clash words are empty.
        lines << QStringLiteral("ar%1\tso%2\tdu%3\tca%4\tge%5\tyr%6\tcl%7\tpa%8\tvi1\tsh1")
                     .arg(artist, title)
                     .arg(seconds, 4, 10, QLatin1Char('0'))
                     .arg(QString::fromLatin1(categories[below(10)]), i % 3 ? QStringLiteral("Pop") : QStringLiteral("Rock"))
                     .arg(1960 + below(66))
                     .arg(QString::fromLatin1(clashes[below(8)]), path);
    }
    struct Group { const char* artist; const char* name; int count; int seconds; };
    static const Group groups[] = {{"Id", "Ids", 12, 6}, {"Ad", "AdsA", 4, 30}, {"Ad", "AdsB", 4, 20},
                                   {"Ad", "AdsC", 6, 15}, {"Jingle", "Jingles", 10, 5}};
    QStringList insert;
    for (const Group& g : groups) {
        const QString name = QString::fromLatin1(g.name);
        // A group's tone frequency is 440 + 3 × its length, so Ids at 6 seconds get 458.
        if (!tone(name + QStringLiteral(".wav"), g.seconds, 440 + 3 * g.seconds))
            return false;
        insert << QStringLiteral("[%1]").arg(name);
        for (int k = 0; k < g.count; ++k) {
            const QString path = dir.filePath(QStringLiteral("music/%1-%2.wav").arg(name).arg(k));
            // These links sit in music itself, so their relative target starts at tones/.
            if (!LinkTo(QStringLiteral("tones/") + name + QStringLiteral(".wav"), path, error))
                return false;
            insert << QStringLiteral("%1=%2").arg(k).arg(path);
            // The category field reuses %1, the group's artist.
            lines << QStringLiteral("ar%1\tso%2 %3\tdu%4\tca%1\tpa%5\tvi1\tsh1")
                         .arg(QString::fromLatin1(g.artist), QString::fromLatin1(g.name))
                         .arg(k)
                         .arg(g.seconds, 4, 10, QLatin1Char('0'))
                         .arg(path);
        }
    }
    QStringList schedule;
    for (int h = 0; h < 24; ++h) {
        const QString hh = QStringLiteral("%1").arg(h, 2, 10, QLatin1Char('0'));
        schedule << QStringLiteral("[%1:00]").arg(hh);
        // Hours 10 and 15 both select Day. Every other hour sets no Format line and keeps the
        // format in force.
        if (h == 0 || h == 6 || h == 10 || h == 15 || h == 19)
            schedule << QStringLiteral("Format=") + QLatin1String(h == 0 ? "Night" : h == 6 ? "Morning" : h == 19 ? "Evening" : "Day");
        schedule << QStringLiteral("TalkBefore=talk time") << QStringLiteral("InsertOne=Ids");
        schedule << QStringLiteral("[%1:15]").arg(hh) << QStringLiteral("InsertAll=AdsA");
        schedule << QStringLiteral("[%1:30]").arg(hh) << QStringLiteral("InsertAll=AdsB") << QStringLiteral("InsertAllRandom=1");
        schedule << QStringLiteral("[%1:45]").arg(hh) << QStringLiteral("InsertOne=AdsC") << QStringLiteral("InsertOneRandom=1");
        schedule << QStringLiteral("[%1:50]").arg(hh) << QStringLiteral("InsertOne=Jingles");
    }
    // Written in this order; && stops at the first failure, so later files are not written and
    // `error` holds that failure.
    return WriteStationLines(dir.filePath(QStringLiteral("songlist.mrw")), lines, error)
           && WriteStationLines(dir.filePath(QStringLiteral("formats.mrw")),
                         {"[Morning]", "0=pop", "1=rock -slow", "2=talk thatwas", "3=new", "4=+gold", "5=Jingle",
                          "[Day]", "0=pop rock", "1=dance", "2=Jingle", "3=gold", "4=talk thatwas", "5=pop -slow",
                          "6=+dance +new", "7=rock",
                          "[Evening]", "0=rock", "1=pop gold", "2=talk thatwas", "3=dance -new", "4=slow",
                          "[Night]", "0=slow", "1=gold", "2=talk thatwas", "3=rock -dance", "4=pop slow",
                          "[DefaultFormat]", "0=all"},
                         error)
           && WriteStationLines(dir.filePath(QStringLiteral("schedule.mrw")), schedule, error)
           && WriteStationLines(dir.filePath(QStringLiteral("insert.mrw")), insert, error);
}
