// libFuzzer targets for the parsers of untrusted bytes. One source, one
// executable per target, chosen by FUZZ_TARGET at build time.

#include "core/clock.h"
#include "core/inifile.h"
#include "core/linereader.h"
#include "core/log.h"
#include "core/paths.h"
#include "library/entrytable.h"
#include "library/songlibrary.h"
#include "media/bytesource.h"
#include "media/id3.h"
#include "media/mp3time.h"
#include "media/wavtools.h"
#include "core/constants.h"
#include "programming/programming.h"
#include "shell/language.h"
#include "speech/simulatedspeech.h"
#include "speech/speech.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cstdint>
#include <unistd.h>

namespace {

QByteArray Input(const uint8_t* data, size_t size)
{
    return QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
}

// A private folder in memory-backed storage for targets that read files.
QString Folder()
{
    static const QString folder = [] {
        const QString base = QDir("/dev/shm").exists() ? QStringLiteral("/dev/shm") : QDir::tempPath();
        const QString f = base + QStringLiteral("/mrwfuzz-") + QString::number(getpid());
        QDir().mkpath(f);
        return f;
    }();
    return folder;
}

void WriteFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(bytes);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray in = Input(data, size);
#if FUZZ_TARGET == 1 // id3v1
    MemorySource src(in);
    Id3V1Parse(src);
#elif FUZZ_TARGET == 2 // id3v2
    MemorySource src(in);
    Id3V2Parse(src);
#elif FUZZ_TARGET == 3 // mpeg: frame finder, trailing tags, Xing/VBRI, frame counting
    MemorySource src(in);
    MpegDuration(src);
#elif FUZZ_TARGET == 4 // wav: measure (read-only), then check, repair, convert, level
    static SystemClock clock;
    static Log log(clock, Folder());
    log.setEnabled(false);
    WavContext ctx(log, Folder() + QStringLiteral("/temp.tmp"), QStringLiteral("v"));
    ctx.gain = size > 0 ? data[0] % 20 : 0;
    const QString file = Folder() + QStringLiteral("/seg.wav");
    WriteFile(file, in);
    WavTime(file, false, ctx);
    WavTime(file, true, ctx);
#elif FUZZ_TARGET == 5 // settings files
    const QString file = Folder() + QStringLiteral("/s.mrw");
    WriteFile(file, in);
    IniRead(file, QStringLiteral("Constants"), QStringLiteral("Ad"));
    IniSection(file, QStringLiteral("Strings"));
    IniSectionNames(file);
    static SystemClock clock;
    static Log log(clock, Folder());
    log.setEnabled(false);
    IniWrite(file, QStringLiteral("Constants"), QStringLiteral("Ad"), QStringLiteral("x"), log);
#elif FUZZ_TARGET == 6 // song list (and its backup), artists and history lines
    static SystemClock clock;
    static StationPaths paths(Folder());
    static Log log(clock, Folder());
    log.setEnabled(false);
    // Two little-endian 16-bit lengths, then songlist.mrw and songlist.bak
    // of those lengths (cut to what there is), then artists.mrw and
    // histlist.mrw sharing the rest.
    const QByteArray body = in.mid(4);
    const qsizetype listBytes = size >= 4 ? std::min<qsizetype>(data[0] | data[1] << 8, body.size()) : 0;
    const qsizetype backupBytes =
        size >= 4 ? std::min<qsizetype>(data[2] | data[3] << 8, body.size() - listBytes) : 0;
    const qsizetype rest = body.size() - listBytes - backupBytes;
    QDir(Folder() + QStringLiteral("/backups")).removeRecursively();
    const QString songlist = paths.songlistBase() + QStringLiteral(".mrw");
    const QString backup = paths.songlistBase() + QStringLiteral(".bak");
    WriteFile(songlist, body.left(listBytes));
    WriteFile(backup, body.mid(listBytes, backupBytes));
    WriteFile(paths.artistsBase() + QStringLiteral(".mrw"), body.mid(listBytes + backupBytes, rest / 2));
    WriteFile(paths.histlistBase() + QStringLiteral(".mrw"), body.mid(listBytes + backupBytes + rest / 2));
    SongLibrary lib(paths, log, clock);
    lib.SonglistRead();
    if (lib.count() > 0)
        lib.EntryGet(Field::Alpha, 1);
    // What is saved (or kept as it was) loads again: every entry with a path.
    auto withPath = [](const SongLibrary& l) {
        int n = 0;
        for (int i = 1; i <= l.count(); ++i)
            n += !l.Entries(Field::Path, i).isEmpty();
        return n;
    };
    const int kept = withPath(lib);
    lib.SonglistSave();
    // (A list that was set aside and not written again has nothing to load.)
    if (!QFileInfo::exists(songlist))
        return 0;
    QFile::remove(backup);
    SongLibrary reloaded(paths, log, clock);
    reloaded.SonglistRead();
    if (withPath(reloaded) != kept)
        __builtin_trap();
#elif FUZZ_TARGET == 7 // talk templates: the talk file picked, expanded and cut
    struct Station
    {
        VirtualClock clock{QDateTime(QDate(2026, 5, 4), QTime(15, 6))};
        StationPaths paths{Folder()};
        Log log{clock, Folder()};
        Constants constants;
        SongLibrary lib{paths, log, clock};
        Programming prog{paths, log, constants, lib, clock};
        Language language{Folder()};
        SimulatedSpeechControl control;
        Speech speech{paths, log, constants, lib, prog, clock, language, [](int) {}};
        Station()
        {
            log.setEnabled(false);
            WriteFile(paths.file(QStringLiteral("speakers.mrw")), "[en-us]\r\nFirstName=Tom\r\n[de+f2]\r\nFirstName=Anna\r\n");
            WriteFile(paths.file(QStringLiteral("LangCode.mrw")), "[English]\r\n409=English\r\n407=German\r\n");
            WriteFile(paths.file(QStringLiteral("English.mwl")),
                      "[HourParts]\r\n0=(h) (m)\r\n30=(30-m) (h+1)\r\n[DayParts]\r\n0=night\r\n[TimeRep]\r\n3=three\r\n");
            speech.setEngineFactory([this] { return std::make_unique<SimulatedSpeechEngine>(clock, control); });
            speech.SpkrLoadIni();
            speech.SpkrLoadEngines();
            EntryTable::Builder b;
            b.add(Field::Artist, u"Artist X");
            b.add(Field::Song, u"Title <a:1> X");
            b.add(Field::Path, u"/x.mp3");
            lib.entries().append(b);
            lib.histList().insert(0, {QStringLiteral("Old - Song"), 0, {}});
            lib.histList().insert(0, {QStringLiteral("Artist X - Title"), 1, {}});
            lib.cueList().insert(0, {QStringLiteral("Artist X - Title"), 1, {}});
            lib.cueList().append({QStringLiteral("talk"), 0, {QStringLiteral("talk"), QString(), QString()}});
            speech.SpeakGenerating = true; // segments only, nothing rendered
        }
    };
    static Station st;
    const QString talk = st.paths.file(QStringLiteral("talk.mrw"));
    WriteFile(talk, in);
    const QStringList sections = IniSectionNames(talk);
    for (qsizetype i = 0; i < sections.size() && i < 8; ++i) {
        try {
            const QString picked = st.speech.TalkPick(sections[i]);
            st.speech.TalkBuild(picked); // logs and drops what cannot be expanded
        } catch (const TalkError&) {
            // a section that names itself: dropped
        }
    }
    st.speech.TalkBuild(QString::fromUtf8(in.left(4096)));
#elif FUZZ_TARGET == 8 // language files
    static SystemClock clock;
    static Log log(clock, Folder());
    log.setEnabled(false);
    const QString file = Folder() + QStringLiteral("/Fuzz.mwl");
    WriteFile(file, in);
    Language language(Folder());
    language.LangText(QStringLiteral("&File"));
    language.LangText(QStringLiteral("Cue"), QString(), file);
    language.LangText(QStringLiteral("x"), QStringLiteral("RestartWarning"), file);
    language.choose(QStringLiteral("Fuzz"), Folder() + QStringLiteral("/settings.mrw"), log);
    language.LangText(QStringLiteral("Monday"));
#elif FUZZ_TARGET == 9 // MergeWav: two segment files joined
    static SystemClock clock;
    static Log log(clock, Folder());
    log.setEnabled(false);
    WavContext ctx(log, Folder() + QStringLiteral("/temp.tmp"), QStringLiteral("v"));
    const qsizetype half = in.size() / 2;
    const QString a = Folder() + QStringLiteral("/a.wav");
    const QString b = Folder() + QStringLiteral("/b.wav");
    WriteFile(a, in.left(half));
    WriteFile(b, in.mid(half));
    QList<double> times;
    MergeWav({a, b, Folder() + QStringLiteral("/missing.wav")}, times, Folder() + QStringLiteral("/m.wav"), ctx);
#elif FUZZ_TARGET == 10 // list lines in memory: decoding, fields, order by path
    TextShape shape;
    const QStringList lines = ReadTextLines(in, &shape);
    EntryTable table;
    EntryTable::Builder row;
    for (const QString& line : lines) {
        ParseEntryLine(line, row);
        table.append(row);
    }
    table.sortBy(Field::Path);
    if (!table.isSortedBy(Field::Path))
        __builtin_trap();
    // Lines as decoded, saved as UTF-8, read back the same: one 8-bit line
    // never changes how the others read.
    if (!shape.utf16 && !shape.nulBytes && !(lines.value(0).startsWith(QChar(0xFEFF)))) {
        const QByteArray saved = lines.isEmpty() ? QByteArray() : (lines.join(u'\n') + u'\n').toUtf8();
        TextShape again;
        if (ReadTextLines(saved, &again) != lines || again.latin1Lines != 0)
            __builtin_trap();
    }
#endif
    return 0;
}
