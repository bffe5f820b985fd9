// libFuzzer targets for the parsers of untrusted bytes. One source, one
// executable per target, chosen by FUZZ_TARGET at build time.

#include "core/clock.h"
#include "core/inifile.h"
#include "core/log.h"
#include "core/paths.h"
#include "library/songlibrary.h"
#include "media/bytesource.h"
#include "media/id3.h"
#include "media/mp3time.h"
#include "speech/wavtools.h"

#include <QDir>
#include <QFile>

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
#elif FUZZ_TARGET == 3 // mpeg: frame finder, trailing tags, Xing
    MemorySource src(in);
    MpegDuration(src);
#elif FUZZ_TARGET == 4 // wav: check, repair, convert, level
    static SystemClock clock;
    static Log log(clock, Folder());
    log.setEnabled(false);
    WavContext ctx(log, Folder() + QStringLiteral("/temp.tmp"), QStringLiteral("v"));
    ctx.gain = size > 0 ? data[0] % 20 : 0;
    const QString file = Folder() + QStringLiteral("/seg.wav");
    WriteFile(file, in);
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
#elif FUZZ_TARGET == 6 // song list, artists and history lines
    static SystemClock clock;
    static StationPaths paths(Folder());
    static Log log(clock, Folder());
    log.setEnabled(false);
    const int third = int(size / 3);
    WriteFile(paths.songlistBase() + QStringLiteral(".mrw"), in.left(third));
    WriteFile(paths.artistsBase() + QStringLiteral(".mrw"), in.mid(third, third));
    WriteFile(paths.histlistBase() + QStringLiteral(".mrw"), in.mid(2 * third));
    SongLibrary lib(paths, log, clock);
    lib.SonglistRead();
    if (lib.count() > 0)
        lib.EntryGet(Field::Alpha, 1);
#endif
    return 0;
}
