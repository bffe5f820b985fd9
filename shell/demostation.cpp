/*
 * Builds a complete demo station in a folder: generated tone WAV files for songs, stings, ids and
 * ads, and the text files that list, schedule and describe them. MakeDemoStation writes the audio
 * first, measures every file in parallel, appends the measurements to the song lines, then writes
 * the song list, settings, formats, schedule, insert lists, talk texts, speakers and language
 * files. The first write that fails stops the build and leaves its message in *error when that is
 * given; files already written stay.
 */
#include "shell/demostation.h"

#include "media/loudness.h"
#include "media/tonewav.h"
#include "shell/demogerman.h"

#include <QDir>
#include <QFile>
#include <QtEndian>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

namespace {
constexpr int Rate = 8000; // small files: the demo is about flow, not fidelity

// A chord of `seconds` in all, of which the first `head` and the last
// `tail` seconds are digital silence, as many real files start and end.
QByteArray PaddedToneWav(double seconds, double head, double tail, double base, double amplitude)
{
    // The tone is shortened by the padding so the whole file lasts seconds. Example: head 0.2 s at
    // 8000 Hz gives 1600 samples, 3200 zero bytes inserted right after the 44-byte header.
    QByteArray wav = ToneWav(seconds - head - tail, base, amplitude, Rate);
    constexpr int DataAt = 44; // ToneWav's plain header
    wav.insert(DataAt, QByteArray(qsizetype(std::lround(head * Rate)) * 2, '\0'));
    wav.append(QByteArray(qsizetype(std::lround(tail * Rate)) * 2, '\0'));
    // Both size fields are rewritten after padding, the file size minus 8 at offset 4 and the data
    // size at offset 40; otherwise the header would still declare the unpadded length.
    qToLittleEndian(quint32(wav.size() - 8), wav.data() + 4);
    qToLittleEndian(quint32(wav.size() - DataAt), wav.data() + 40);
    return wav;
}

// The measured fields of a song line (loudness, range, true peak, cue-in,
// segue), as adding the file to the library would store them.
QString MeasuredCodes(const QString& path)
{
    const AudioAnalysis a = AnalyzeAudio(path);
    // A file that cannot be analysed gives an empty string, so its song line lacks the measured
    // fields.
    if (!a.ok())
        return QString();
    auto n = [](double v) { return QString::number(v, 'f', 2); };
    // Two decimals per value, each field led by a tab so the text can be appended to a line as it
    // stands.
    return QStringLiteral("\tlu%1\tlr%2\ttp%3\tci%4\tsg%5")
        .arg(n(a.loudness), n(a.range), n(a.truePeak), n(a.cueIn), n(a.segue));
}
} // namespace

bool WriteStationFile(const QString& path, const QByteArray& bytes, QString* error)
{
    QFile f(path);
    // A short write counts as a failure too, reported with QFile's error text.
    if (f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size())
        return true;
    if (error)
        *error = QStringLiteral("Cannot write ") + path + QStringLiteral(": ") + f.errorString();
    return false;
}

bool WriteStationLines(const QString& path, const QStringList& lines, QString* error)
{
    // CRLF between lines and after the last one.
    return WriteStationFile(path, lines.join(QStringLiteral("\r\n")).toUtf8() + "\r\n", error);
}

bool MakeDemoStation(const QString& folder, QString* error)
{
    // The files name each other by absolute paths: the station plays them
    // whatever folder it is started from.
    const QDir dir(QDir::cleanPath(QDir(folder).absolutePath()));
    // Creating the music subfolder creates the station folder with it.
    if (!QDir().mkpath(dir.filePath(QStringLiteral("music")))) {
        if (error)
            *error = QStringLiteral("Cannot create ") + dir.path();
        return false;
    }
    static const char* artists[] = {"The Larks", "Mira Holt", "Copper Sky", "Jonas Veld", "Saltwater",
                                    "Edith Rowe", "Northbound", "The Quays", "Lena Marsh", "Velvet Arc"};
    static const char* words[] = {"Morning", "River", "Golden", "Lights", "Harbour", "Summer", "Echo",
                                  "Paper", "Moon", "Road", "Ember", "Tide", "Garden", "Signal"};
    static const char* categories[] = {"pop", "rock", "pop gold", "rock gold", "pop slow"};
    QStringList songs;
    QStringList measured; // the file of each song line, in order
    // Example for i = 3: artist 3, title words 9 and 2, 45 + 51 % 46 = 50 s, gain 9 % 11 - 6 = 3
    // dB, head 0.2 + 8 / 10 = 1.0 s, tail 1 + 1 / 2 = 1.5 s.
    for (int i = 0; i < 40; ++i) {
        const QString artist = QString::fromLatin1(artists[i % 10]);
        const QString title = QStringLiteral("%1 %2").arg(QString::fromLatin1(words[(i * 3) % 14]),
                                                          QString::fromLatin1(words[(i * 5 + 1) % 14]));
        const int seconds = 45 + (i * 17) % 46;
        const QString path = dir.filePath(QStringLiteral("music/%1 - %2.wav").arg(artist, title));
        // Songs from different sources: levels 10 dB apart, up to 1.4 s of
        // silence before the music and 4 s after it. Measured, they all
        // play at the station's loudness and follow each other at the end
        // of their music.
        const double gainDb = (i * 3) % 11 - 6;
        const double head = 0.2 + (i * 7) % 13 / 10.0;
        const double tail = 1 + (i * 5) % 7 / 2.0;
        // The amplitude of 7000 is scaled by 10^(gainDb / 20); bases 196 + 41 i run from 196 to
        // 1795 Hz, below the first sting at 1850 Hz.
        if (!WriteStationFile(path, PaddedToneWav(seconds, head, tail, 196 + 41 * i, 7000 * std::pow(10, gainDb / 20)),
                              error))
            return false;
        // The length is zero-padded to four digits (50 becomes 0050); years run from 1970 to 2024.
        songs << QStringLiteral("ar%1\tso%2\tdu%3\tca%4\tge%5\tyr%6\talEnglish\tslEnglish\tpa%7\tvi1\tsh1")
                         .arg(artist, title)
                         .arg(seconds, 4, 10, QLatin1Char('0'))
                         .arg(QString::fromLatin1(categories[i % 5]),
                              i % 2 ? QStringLiteral("Rock") : QStringLiteral("Pop"))
                         .arg(1970 + (i * 7) % 55)
                         .arg(path);
        measured << path;
    }
    // Every item has its own chord: bases 41 Hz apart or more (songs from
    // 196 Hz, the stings, ids and ads above them), so a recording of the
    // station's output tells what played when, also while two items overlap.
    struct Special { const char* artist; const char* title; double seconds; double base; };
    static const Special specials[] = {
        {"Jingle", "Bright Sting", 5, 1850}, {"Jingle", "Rising Sting", 6, 1900}, {"Jingle", "Short Sting", 4, 1950},
        {"Id", "Station Call", 4, 2000}, {"Id", "Station Sign", 3, 2050},
        {"Ad", "Corner Bakery", 15, 2100}, {"Ad", "City Garage", 15, 2150}};
    QStringList ids, ads;
    for (const Special& s : specials) {
        const QString artist = QString::fromLatin1(s.artist);
        const QString path = dir.filePath(QStringLiteral("music/%1 - %2.wav").arg(artist, QString::fromLatin1(s.title)));
        if (!WriteStationFile(path, ToneWav(s.seconds, s.base, 9000, Rate), error))
            return false;
        songs << QStringLiteral("ar%1\tso%2\tdu%3\tca%4\tpa%5\tvi1\tsh1")
                         .arg(artist, QString::fromLatin1(s.title))
                         .arg(int(s.seconds), 4, 10, QLatin1Char('0'))
                         .arg(artist, path);
        measured << path;
        // Ids and ads are also gathered for the insert lists written below.
        if (artist == QLatin1String("Id"))
            ids << path;
        if (artist == QLatin1String("Ad"))
            ads << path;
    }
    // Measured as adding them to the library would, on every core.
    std::vector<QString> codes(size_t(measured.size()));
    {
        std::vector<std::thread> workers;
        std::atomic_int next{0};
        // Between one and four workers, at least one even when hardware_concurrency reports 0.
        // Each takes the next index from the shared atomic counter, so every file is measured
        // exactly once and each result lands at its own index; the joins finish before codes is
        // read.
        const int count = std::max(1, std::min(4, int(std::thread::hardware_concurrency())));
        for (int w = 0; w < count; ++w)
            workers.emplace_back([&] {
                for (int k; (k = next++) < measured.size();)
                    codes[size_t(k)] = MeasuredCodes(measured[k]);
            });
        for (std::thread& t : workers)
            t.join();
    }
    // songs and measured were appended in step, so codes[k] belongs to song line k.
    for (int k = 0; k < songs.size(); ++k)
        songs[k] += codes[size_t(k)];
    // Midnight starts Evening; every hour gets a talk before it and one id insert, and every half
    // hour all ads. 06:00 switches to Daytime and 19:00 back to Evening; the 00:00 header is
    // already in the list, so it is not added again.
    QStringList schedule{QStringLiteral("[00:00]"), QStringLiteral("Format=Evening")};
    for (int h = 0; h < 24; ++h) {
        const QString hh = QStringLiteral("%1").arg(h, 2, 10, QLatin1Char('0'));
        if (h != 0)
            schedule << QStringLiteral("[%1:00]").arg(hh);
        if (h == 6)
            schedule << QStringLiteral("Format=Daytime");
        if (h == 19)
            schedule << QStringLiteral("Format=Evening");
        schedule << QStringLiteral("TalkBefore=talk time") << QStringLiteral("InsertOne=Ids");
        schedule << QStringLiteral("[%1:30]").arg(hh) << QStringLiteral("InsertAll=Ads");
    }
    // Each insert list numbers its files from 0.
    QStringList insert{QStringLiteral("[Ids]")};
    for (int i = 0; i < ids.size(); ++i)
        insert << QStringLiteral("%1=%2").arg(i).arg(ids[i]);
    insert << QStringLiteral("[Ads]");
    for (int i = 0; i < ads.size(); ++i)
        insert << QStringLiteral("%1=%2").arg(i).arg(ads[i]);

    // The && chain stops at the first failing write, whose message is already in *error.
    return WriteStationLines(dir.filePath(QStringLiteral("songlist.mrw")), songs, error)
           && WriteStationLines(dir.filePath(QStringLiteral("merrowin.mrw")),
                        {"[Constants]", "ProdLog=1", "UserLanguage=English", "DefTxtSpkr=English",
                         "DefSongSpkr=English"},
                        error)
           && WriteStationLines(dir.filePath(QStringLiteral("formats.mrw")),
                        {"[Daytime]", "0=pop", "1=Jingle", "2=rock", "3=talk thatwas", "4=+gold",
                         "[Evening]", "0=rock", "1=pop -rock", "2=talk thatwas", "[DefaultFormat]", "0=all"},
                        error)
           && WriteStationLines(dir.filePath(QStringLiteral("schedule.mrw")), schedule, error)
           && WriteStationLines(dir.filePath(QStringLiteral("insert.mrw")), insert, error)
           && WriteStationLines(dir.filePath(QStringLiteral("talk.mrw")),
                        {"[talk time]", "0=[s:]It is <timeEnglish>. {station}", "1=[s:]The time is <timeEnglish>, this <partEnglish>.",
                         "[talk thatwas]", "0=[s:](*That was <a:-1> with <s:-1>.*) Next: <a:1>.",
                         "1=[s:](*You heard <s:-1> by <a:-1>.*) Here is <a:1> with <s:1>.",
                         "2=[s:]It is <weekdayEnglish>, <timeEnglish>. (*Coming up: <s:1> by <a:1>.*)",
                         "[station]", "0=You are listening to Radio Merrowin.", "1=This is Radio Merrowin."},
                        error)
           && WriteStationLines(dir.filePath(QStringLiteral("speakers.mrw")),
                        {"[en-us+f2]", "Speed=165", "Pitch=50", "Gain=10", "FirstName=Anna", "LastName=Veld",
                         "[en-gb]", "Speed=160", "Pitch=40", "Gain=10", "FirstName=Tom", "LastName=Holt"},
                        error)
           && WriteStationLines(dir.filePath(QStringLiteral("English.mwl")),
                        {"[Strings]", "[HourParts]", "0=(h) o'clock", "1=(m) past (h)", "15=quarter past (h)",
                         "16=(m) past (h)", "30=half past (h)", "31=(60-m) to (h+1)", "45=quarter to (h+1)",
                         "46=(60-m) to (h+1)",
                         "[DayParts]", "0=night", "600=morning", "1200=afternoon", "1800=evening",
                         "[TimeRep]"},
                        error)
           && WriteStationLines(dir.filePath(QStringLiteral("Deutsch.mwl")), DemoGermanLines(), error)
           && WriteStationLines(dir.filePath(QStringLiteral("LangCode.mrw")),
                        {"[English]", "409=English", "809=English", "407=German", "413=Dutch",
                         "40C=French", "C0A=Spanish", "410=Italian", "816=Portuguese", "41D=Swedish",
                         "406=Danish", "414=Norwegian", "40B=Finnish", "415=Polish"},
                        error);
}
