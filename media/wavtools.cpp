/*
 * Measures, repairs, converts, levels and merges 16-bit WAV files for the station. WavTime reads
 * the header through a read-only FileSource and collects header repairs as (offset, bytes) pairs,
 * writing them only when allowed. When asked to process 16-bit PCM, it drops silence, resamples to
 * NewRate with soxr, pads short results to a quarter second, writes the file whole and passes it
 * to WavLevel, whose output replaces the file. MergeWav uses WavTime to vet each input and appends
 * their data behind the first usable file's header. Errors travel as StationError and are logged
 * with a step label showing how far the function got.
 */
#include "media/wavtools.h"

#include "core/fileerror.h"
#include "core/log.h"
#include "core/paths.h"
#include "core/savefile.h"
#include "media/bytesource.h"

#include <soxr.h>

#include <QElapsedTimer>
#include <QFile>
#include <QSaveFile>
#include <QThread>
#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <limits>

// Only frames whose bytes are all exactly zero count as silent. Bytes after the last whole frame
// are discarded.
QByteArray DropSilentRuns(const QByteArray& pcm, int channels)
{
    if (channels < 1)
        return {};
    const qsizetype frameBytes = 2 * qsizetype(channels);
    const qsizetype frames = pcm.size() / frameBytes;
    auto silent = [&](qsizetype f) {
        const char* frame = pcm.constData() + f * frameBytes;
        return std::all_of(frame, frame + frameBytes, [](char b) { return b == 0; });
    };
    // A silent frame stays only next to sound: the edges of each run.
    QByteArray out;
    out.reserve(frames * frameBytes);
    // A silent frame is kept when a neighbour has sound. For example, S,0,0,0,S becomes S,0,0,S:
    // only the middle zero frame goes.
    for (qsizetype f = 0; f < frames; ++f)
        if (!silent(f) || (f > 0 && !silent(f - 1)) || (f + 1 < frames && !silent(f + 1)))
            out.append(pcm.constData() + f * frameBytes, frameBytes);
    return out;
}

// Returns a null array on bad arguments or a soxr error. A valid input with no frames returns an
// empty but non-null array, so WavTime's isNull test treats it as success.
QByteArray ResampleSpeech(const QByteArray& pcm, int fromRate, int toRate, int channels)
{
    if (fromRate < 1 || toRate < 1 || channels < 1 || channels > 8)
        return {};
    const qsizetype frameBytes = 2 * qsizetype(channels);
    const size_t inFrames = size_t(pcm.size() / frameBytes);
    if (inFrames == 0)
        return QByteArray("");
    if (fromRate == toRate) // nothing to convert: the samples as they are
        return pcm.left(qsizetype(inFrames) * frameBytes);
    // The output is sized generously: 1000 frames from 22050 Hz to 44100 Hz reserve 2016 frames.
    const size_t outFrames = size_t(std::ceil(double(inFrames) * toRate / fromRate)) + 16;
    QByteArray out(qsizetype(outFrames) * frameBytes, Qt::Uninitialized);
    const soxr_io_spec_t io = soxr_io_spec(SOXR_INT16_I, SOXR_INT16_I);
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
    size_t done = 0;
    const soxr_error_t error = soxr_oneshot(fromRate, toRate, unsigned(channels), pcm.constData(), inFrames,
                                            nullptr, out.data(), outFrames, &done, &io, &quality, nullptr);
    if (error)
        return {};
    // Only the frames soxr actually produced are kept.
    out.truncate(qsizetype(done) * frameBytes);
    return out;
}

namespace {

constexpr int Ceiling = 30720; // 2^15 - 2^11
constexpr int IntWindow = 1024;

qint16 ToSample(double v)
{
    // The rounding assumes the default floating-point rounding mode.
    const double r = std::nearbyint(v); // half to even
    // Out-of-range values saturate: 40000.4 becomes 32767.
    return qint16(std::clamp(r, double(std::numeric_limits<qint16>::min()),
                             double(std::numeric_limits<qint16>::max())));
}

void PutLe32(QByteArray& b, qsizetype at, quint32 v)
{
    // Writes that would fall outside the buffer are ignored, so a short header cannot overrun it.
    if (at >= 0 && at + 4 <= b.size())
        qToLittleEndian(v, b.data() + at);
}

void WriteWhole(const QString& path, const QByteArray& bytes)
{
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly) || !SaveFileWrite(out, bytes))
        throw StationError::fromFile(out);
}

void ReplaceFile(const QString& file, const QString& by)
{
    // QFile::rename does not overwrite an existing file, so the target is removed first.
    QFile::remove(file);
    if (!QFile::rename(by, file))
        throw StationError(FileError::PathFileAccess, QStringLiteral("Cannot rename ") + by);
}

// The header fields WavTime reads.
struct WavHeader
{
    quint32 fmtSize = 0;
    int formatTag = 0;
    int channels = 0;
    quint32 sampleRate = 0;
    quint32 byteRate = 0;
    int bitsPerSample = 0;
    qint64 chunkPos = -1; // 0-based position of the "data" chunk id
    quint32 dataSize = 0;
};

// Whether four bytes at p can be a chunk id: printable ASCII.
bool ChunkIdAt(ByteSource& f, qint64 p)
{
    const QByteArray id = f.bytes(p, 4);
    if (id.size() < 4)
        return false;
    for (char c : id)
        if (c < 0x20 || c > 0x7E)
            return false;
    return true;
}

// The position of the chunk behind one that ends at `end` with `size`
// bytes: RIFF pads an odd size with one byte, which some writers leave
// out, so the unpadded position is taken when only it holds a chunk id.
qint64 NextChunk(ByteSource& f, qint64 end, quint32 size)
{
    if ((size & 1) == 0)
        return end;
    // For example, a chunk of size 5 ends at `end`. If the padded position end+1 holds no chunk id
    // but `end` does, the writer left out the pad byte.
    return !ChunkIdAt(f, end + 1) && ChunkIdAt(f, end) ? end : end + 1;
}

// Walks the chunks behind the fmt chunk to "data": (position, size) or -1.
std::pair<qint64, quint32> FindData(ByteSource& f, quint32 fmtSize)
{
    const qint64 len = f.size();
    // The fmt chunk starts at 12 and its 8-byte header ends at 20, so the next chunk follows at 20
    // + fmtSize.
    for (qint64 p = NextChunk(f, qint64(fmtSize) + 20, fmtSize); p <= len - 8;) {
        const QByteArray chunk = f.bytes(p, 8);
        const quint32 size = Le32(chunk, 4);
        if (chunk.startsWith("data"))
            return {p, size};
        p = NextChunk(f, p + 8 + qint64(size), size);
    }
    return {-1, 0};
}

// Header bytes to write over a damaged file: (position, bytes).
using Repairs = QList<std::pair<qint64, QByteArray>>;

QByteArray Le32Bytes(quint32 v)
{
    QByteArray b(4, Qt::Uninitialized);
    qToLittleEndian(v, b.data());
    return b;
}

// Patches only the listed bytes, in place. A failure throws after the earlier patches may already
// have been written.
void WriteRepairs(const QString& file, const Repairs& repairs)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadWrite))
        throw StationError::fromFile(f);
    for (const auto& [at, bytes] : repairs)
        if (!f.seek(at) || f.write(bytes) != bytes.size())
            throw StationError::fromFile(f);
    if (!f.flush())
        throw StationError::fromFile(f);
}

} // namespace

// Returns seconds, or -1 when the file is unusable. With process set, a 16-bit PCM file is also
// rewritten at NewRate and levelled by ctx.gain.
double WavTime(const QString& file, bool process, WavContext& ctx)
{
    // A named pipe or a device is no WAV file (and would block the open).
    if (!PathExists(file) || !ReadableRegularFile(file))
        return -1;
    const QString voice = QLatin1Char(' ') + ctx.voice;
    WavHeader h;
    QString step = QStringLiteral("WT1");
    QElapsedTimer timer;
    timer.start();
    // Logs only calls that have taken more than 10 seconds since the start.
    auto timing = [&](const char* label) {
        const double s = timer.elapsed() / 1000.0;
        if (s > 10)
            ctx.log.LogTiming(QLatin1String(label) + QString::number(s));
    };
    try {
        // Read-only: a file is opened for writing only when a repair is due
        // and allowed.
        FileSource src(file);
        if (!src.ok())
            throw StationError::fromFile(src.file());
        const qint64 len = src.size();
        if (len < 100) {
            ctx.log.LogWarning(QStringLiteral("File too small, size:") + QString::number(len)
                               + QLatin1Char(' ') + file + voice);
            return -1;
        }
        const QByteArray head = src.bytes(0, 36);
        Repairs repairs;
        step = QStringLiteral("WT2");
        if (!head.startsWith("RIFF")) {
            ctx.log.LogWarning(QStringLiteral("No RIFF header in ") + file + voice);
            return -1;
        }
        // The RIFF size should equal the file length minus 8. The repaired value is capped at 32
        // bits.
        if (qint64(Le32(head, 4)) != len - 8) {
            ctx.log.LogWarning(QStringLiteral("Trying to correct bad RIFF size in ") + file + voice);
            repairs.append({4, Le32Bytes(quint32(std::min<qint64>(len - 8, 0xFFFFFFFF)))});
        }
        step = QStringLiteral("WT3");
        if (head.mid(8, 4) != "WAVE") {
            ctx.log.LogWarning(QStringLiteral("No WAVE header in ") + file + voice);
            return -1;
        }
        if (head.mid(12, 4) != "fmt ") {
            ctx.log.LogWarning(QStringLiteral("No fmt  header in ") + file + voice);
            return -1;
        }
        h.fmtSize = Le32(head, 16);
        h.formatTag = Le16(head, 20);
        h.channels = Le16(head, 22);
        h.sampleRate = Le32(head, 24);
        h.byteRate = Le32(head, 28);
        h.bitsPerSample = Le16(head, 34);
        // Uncompressed samples (PCM, floating point): the byte rate is the
        // sample rate times the block size, whatever the header claims
        // (a claim of 1 byte a second would make a song last for days).
        const quint64 blockRate = quint64(h.sampleRate) * Le16(head, 32);
        if ((h.formatTag == 1 || h.formatTag == 3) && blockRate > 0 && blockRate <= 0xFFFFFFFFu)
            h.byteRate = quint32(blockRate);
        // A fmt chunk reaching past the end, or a byte rate of 0, leaves
        // nothing to measure or repair.
        if (h.fmtSize < 16 || qint64(h.fmtSize) + 28 > len || h.byteRate == 0) {
            ctx.log.LogWarning(QStringLiteral("Bad fmt  header in ") + file + voice);
            return -1;
        }
        if (h.channels != 1 && h.channels != 2) {
            ctx.log.LogWarning(QString::number(h.channels)
                               + QStringLiteral(" rather than 1 or 2 channels in ") + file + voice);
            return -1;
        }
        step = QStringLiteral("WT6");
        std::tie(h.chunkPos, h.dataSize) = FindData(src, h.fmtSize);
        if (h.chunkPos < 0) {
            // No data chunk anywhere: the rest of the file behind the fmt
            // chunk is taken as the data.
            ctx.log.LogWarning(QStringLiteral("Trying to correct data header in ") + file + voice);
            // The data chunk is assumed to follow the fmt chunk directly and to fill the rest of
            // the file.
            h.chunkPos = qint64(h.fmtSize) + 20;
            h.dataSize = quint32(std::min<qint64>(len - h.fmtSize - 28, 0xFFFFFFFF));
            repairs.append({h.chunkPos, QByteArray("data", 4) + Le32Bytes(h.dataSize)});
        }
        step = QStringLiteral("WT7");
        const qint64 room = std::max<qint64>(0, len - (h.chunkPos + 8));
        if (h.dataSize == 0) {
            ctx.log.LogWarning(QStringLiteral("Trying to correct bad data size in ") + file
                               + QStringLiteral(". SampleRate:") + QString::number(h.sampleRate)
                               + voice);
            h.dataSize = quint32(std::min<qint64>(room, 0xFFFFFFFF));
            repairs.append({h.chunkPos + 4, Le32Bytes(h.dataSize)});
        } else if (qint64(h.dataSize) > room) {
            // A size past the end (a streamed file says 0xFFFFFFFF, a cut
            // one more than it holds): the data the file has.
            h.dataSize = quint32(room);
            repairs.append({h.chunkPos + 4, Le32Bytes(h.dataSize)});
        }
        // For example, 1,764,000 bytes at 176,400 bytes a second is 10 seconds.
        double duration = double(h.dataSize) / h.byteRate;
        timing("WavTime 010 = ");
        // The file is rewritten whole when it is converted below; otherwise
        // repairs go into the station's own speech files and into files the
        // operator asked to have repaired, never into anyone else's.
        const bool convert = process && h.formatTag == 1 && h.bitsPerSample == 16;
        // Conversion rewrites the whole file anyway, so repairs are written separately only when
        // there is no conversion.
        if (!repairs.isEmpty() && !convert && (process || ctx.repair))
            WriteRepairs(file, repairs);
        if (!convert)
            return duration;

        // Conversion to 44100 Hz. Rates outside what speech engines write
        // would make the output absurdly large: such a file is not usable.
        step = QStringLiteral("WT10");
        if (h.sampleRate < 4000 || h.sampleRate > 192000) {
            ctx.log.LogWarning(QStringLiteral("Bad fmt  header in ") + file + voice);
            return -1;
        }
        const QByteArray data = src.bytes(h.chunkPos + 8, h.dataSize);
        // The fmt chunk is copied, and the data size is left at zero until fixSizes fills it in.
        QByteArray out = src.bytes(0, qint64(h.fmtSize) + 20);
        out.append("data", 4);
        out.append(4, '\0');
        // A null result means the resampling failed. An empty result is still written.
        const QByteArray converted = ResampleSpeech(DropSilentRuns(data, h.channels), h.sampleRate, NewRate,
                                                    h.channels);
        if (converted.isNull()) {
            ctx.log.LogWarning(QStringLiteral("Could not convert ") + file + QStringLiteral(" to 44100 Hz") + voice);
            return -1;
        }
        out.append(converted);
        step = QStringLiteral("WT11");
        const qsizetype dataAt = qsizetype(h.fmtSize) + 20;
        // The byte rate of 16-bit PCM at 44100 Hz: what byte rate / step gives
        // for any consistent header. A header claiming another rate would
        // otherwise size the quarter-second padding below from its claim.
        const quint32 newByteRate = quint32(NewRate * h.channels * 2);
        // Run again after every append, so the RIFF and data sizes always match the buffer.
        auto fixSizes = [&] {
            PutLe32(out, 4, quint32(out.size() - 8));
            PutLe32(out, dataAt + 4, quint32(out.size() - dataAt - 8));
        };
        fixSizes();
        PutLe32(out, 24, NewRate);
        PutLe32(out, 28, newByteRate);
        h.dataSize = quint32(out.size() - dataAt - 8);
        duration = newByteRate ? double(h.dataSize) / newByteRate : 0;
        step = QStringLiteral("WT12");
        if (duration > 0 && duration < 0.25) {
            // For example, mono at 88200 bytes a second with 11025 bytes: n = 11025, and 11028
            // bytes are appended, giving 22053 bytes, about 0.25003 seconds. Appending a multiple
            // of 4 keeps stereo frames whole.
            const qint64 n = qint64(std::nearbyint(newByteRate * 0.25 - h.dataSize));
            out.append(qsizetype((n / 4 + 1) * 4), '\0');
            fixSizes();
            h.dataSize = quint32(out.size() - dataAt - 8);
            duration = double(h.dataSize) / newByteRate;
        }
        step = QStringLiteral("WT13");
        WriteWhole(file, out);
        timing("WavTime 020 = ");

        step = QStringLiteral("WT14");
        // The old temp file is removed first, so the exists test below only passes for fresh
        // WavLevel output.
        QFile::remove(ctx.tempFile);
        // dataAt + 9 is passed because WavLevel subtracts 1, which lands on the first sample, just
        // past the 8-byte data header.
        if (WavLevel(ctx.gain, file, ctx.tempFile, h.channels, h.dataSize, dataAt + 9, ctx)
            && QFile::exists(ctx.tempFile)) {
            ReplaceFile(file, ctx.tempFile);
        } else {
            ctx.log.LogWarning(QStringLiteral("Couldn't amplify ") + file + ctx.voice
                               + QStringLiteral(". Duration: ") + QString::number(duration));
        }
        timing("WavTime 030 = ");
        return duration;
    } catch (const StationError& e) {
        // A file error is logged and gives -1. Any other error is logged and then rethrown.
        const bool recovered = FileError::IsFileError(e.number());
        ctx.log.setLastFileError(e.number());
        ctx.log.LogWarning((recovered ? QStringLiteral("Recovered Error: ")
                                      : QStringLiteral("Fatal Error: "))
                           + QString::number(e.number()) + QStringLiteral(", ") + e.description()
                           + step + QStringLiteral(", in WavTime, ") + file
                           + QStringLiteral(". SampleRate:") + QString::number(h.sampleRate)
                           + QStringLiteral(" . NewRate:") + QString::number(NewRate) + voice);
        if (!recovered)
            throw;
        return -1;
    }
}

// gain is in dB, so factor = 10^(gain/20): 6 dB gives about 1.995. A gain of 0 only copies the
// file.
bool WavLevel(double gain, const QString& input, const QString& output, int channels,
              qint64 dataSize, qint64 dataStart, WavContext& ctx)
{
    try {
        if (gain == 0 && QFile::exists(input)) {
            QFile::remove(output);
            if (!QFile::copy(input, output))
                throw StationError(FileError::PathFileAccess, QStringLiteral("Cannot copy ") + input);
            return true;
        }
        const double factor = std::pow(10.0, gain / 20);
        // The data size in bytes, halved, gives the number of 16-bit samples. Fewer than 2 *
        // IntWindow, that is 2048 samples, is refused.
        const qint64 dataSizeInt = qint64(std::nearbyint(dataSize / 2.0));
        if (dataSizeInt < 2 * IntWindow) {
            ctx.log.LogWarning(QString::number(dataSizeInt)
                               + QStringLiteral(" DataSizeInt < 2 * IntWindow in WavLevel"));
            return false;
        }
        FileSource src(input);
        if (!src.ok())
            throw StationError::fromFile(src.file());
        const qint64 start = std::clamp<qint64>(dataStart - 1, 0, src.size());
        // The whole file is read so the header bytes are written out unchanged. Only [start, end)
        // is altered.
        QByteArray bytes = src.bytes(0, src.size());
        const qint64 end = std::min<qint64>(src.size(), start + dataSizeInt * 2);
        const qint64 count = (end - start) / 2;
        char* data = bytes.data() + start;
        auto sample = [&](qint64 i) { return qFromLittleEndian<qint16>(data + 2 * i); };
        auto put = [&](qint64 i, double v) { qToLittleEndian(ToSample(v), data + 2 * i); };
        const int ch = std::max(1, channels);
        if (factor <= 1) {
            // With a factor of 1 or less no sample can grow, so each one is scaled directly.
            for (qint64 i = 0; i < count; ++i)
                put(i, sample(i) * factor);
        } else {
            // Each channel's half-waves: runs of samples of one sign.
            for (int c = 0; c < ch; ++c) {
                // Interleaved samples are visited in steps of ch, starting at channel c.
                qint64 i = c;
                while (i < count) {
                    const int sign = (sample(i) > 0) - (sample(i) < 0);
                    // Zero samples stay zero and separate one half-wave from the next.
                    if (sign == 0) {
                        i += ch;
                        continue;
                    }
                    qint64 j = i;
                    int peak = 0;
                    while (j < count && ((sample(j) > 0) - (sample(j) < 0)) == sign) {
                        peak = std::max(peak, std::abs(int(sample(j))));
                        j += ch;
                    }
                    // Each half-wave is limited so its peak stays within Ceiling. For example, a
                    // peak of 20000 at factor 2 would reach 40000, so that half-wave gets f =
                    // 1.536 instead.
                    const double f = peak * factor <= Ceiling ? factor : double(Ceiling) / peak;
                    for (qint64 k = i; k < j; k += ch)
                        put(k, sample(k) * f);
                    i = j;
                }
            }
        }
        WriteWhole(output, bytes);
        return true;
    } catch (const StationError& e) {
        ctx.log.LogWarning((FileError::IsFileError(e.number()) ? QStringLiteral("Recovered Error: ")
                                                               : QStringLiteral("Fatal Error: "))
                           + QString::number(e.number()) + QStringLiteral(", ") + e.description()
                           + QStringLiteral(" in WavLevel, ") + input);
        // Any StationError is logged and turned into false. Nothing is rethrown.
        return false;
    }
}

// Returns mergeFile, or "notawav" on cancel, on a busy or unwritable merge file, or on a non-file
// error. talkTime gets each input's seconds.
QString MergeWav(const QStringList& files, QList<double>& talkTime, const QString& mergeFile,
                 WavContext& ctx)
{
    QString step = QStringLiteral("MW1");
    auto report = [&](const StationError& e) {
        const bool recovered = FileError::IsFileError(e.number());
        ctx.log.LogWarning(QString::number(e.number())
                           + (recovered ? QStringLiteral(", Recovered Error: ")
                                        : QStringLiteral(", Fatal Error: "))
                           + e.description() + QStringLiteral(", ") + step
                           + QStringLiteral(" in MergeWav"));
        return recovered;
    };
    step = QStringLiteral("MW2");
    // One look through the processes answers for the merged file and every
    // file to merge; it is taken again only while the merged file is held.
    QList<bool> held = FilesHeldOpen(QStringList{mergeFile} + files);
    auto isOpen = [&](qsizetype i) {
        // Records 70 as the last file error while the file is held, and 0 otherwise.
        ctx.log.setLastFileError(held[i] ? 70 : 0);
        return held[i];
    };
    auto stop = [&] { return ctx.cancelled && ctx.cancelled(); };
    // Waits in 100 ms steps, giving up after 5000 ms, about 50 rechecks.
    for (int waited = 0; isOpen(0); waited += 100) {
        if (stop())
            return QStringLiteral("notawav");
        if (waited >= 5000) {
            ctx.log.LogWarning(QStringLiteral("MergeFile is open. Leaving procedure MergeWav."));
            return QStringLiteral("notawav");
        }
        if (ctx.sleepMs)
            ctx.sleepMs(100);
        else
            QThread::msleep(100);
        held = FilesHeldOpen(QStringList{mergeFile} + files);
    }
    QFile::remove(mergeFile);
    QByteArray merged;
    qint64 firstFmt = -1;
    // Each input starts at 0, so a skipped file reports no talk time.
    talkTime = QList<double>(files.size(), 0.0);
    for (int i = 0; i < files.size(); ++i) {
        const QString& file = files[i];
        step = QStringLiteral("MW3, i=") + QString::number(i);
        if (stop())
            return QStringLiteral("notawav");
        try {
            if (!QFile::exists(file)) {
                ctx.log.LogWarning(file + QStringLiteral(" exists not. (MergeWav)"));
                continue;
            }
            if (isOpen(i + 1)) {
                ctx.log.LogWarning(file + QStringLiteral(" is open. (MergeWav)"));
                continue;
            }
            // Called with process off, so only header repairs allowed by ctx.repair can touch the
            // file.
            const double t = WavTime(file, false, ctx);
            talkTime[i] = t > 0 ? t : 0;
            if (t <= 0)
                continue;
            FileSource src(file);
            const qint64 len = src.size();
            const QByteArray head = src.bytes(0, 20);
            if (len < 44) {
                ctx.log.LogWarning(file + QStringLiteral(" is bad. (MergeWav)"));
                continue;
            }
            const quint32 fmt = Le32(head, 16);
            if (len < qint64(fmt) + 28) {
                ctx.log.LogWarning(file + QStringLiteral(" is empty. (MergeWav)"));
                continue;
            }
            // The first usable file provides the header. Its fmtSize places the merged data size
            // at firstFmt + 24.
            if (firstFmt < 0) {
                firstFmt = fmt;
                merged = src.bytes(0, qint64(fmt) + 20);
                merged.append("data", 4);
                merged.append(4, '\0');
            }
            auto [chunk, size] = FindData(src, fmt);
            qint64 dataAt = chunk + 8;
            qint64 dataSize = size;
            // When there is no data chunk, the chunk runs past the end, or it holds under 2 bytes,
            // the data is taken to be everything after fmtSize + 28.
            if (chunk < 0 || qint64(fmt) + 28 + dataSize > len || dataSize < 2) {
                if (chunk >= 0 && qint64(fmt) + 28 + dataSize > len)
                    ctx.log.LogWarning(file + QStringLiteral(" is truncated. (MergeWav)"));
                dataAt = qint64(fmt) + 28;
                dataSize = len - dataAt;
            }
            if (dataSize < 1)
                ctx.log.LogWarning(file + QStringLiteral(" contains no data. (MergeWav)"));
            else
                merged.append(src.bytes(dataAt, dataSize));
            if (stop())
                return QStringLiteral("notawav");
            // An input is deleted once its data is in memory, including an input with no data.
            QFile::remove(file);
        } catch (const StationError& e) {
            // A file error skips this input. Any other error ends the merge.
            if (!report(e))
                return QStringLiteral("notawav");
        }
    }
    step = QStringLiteral("MW30");
    if (stop())
        return QStringLiteral("notawav");
    try {
        if (firstFmt >= 0) {
            // Fills in the RIFF size and the data size. The data header sits at firstFmt + 20.
            PutLe32(merged, 4, quint32(merged.size() - 8));
            PutLe32(merged, firstFmt + 24, quint32(merged.size() - firstFmt - 28));
            WriteWhole(mergeFile, merged);
        }
    } catch (const StationError& e) {
        report(e);
        return QStringLiteral("notawav");
    }
    // The merged file counts as a result only if WavTime measures a positive length for it.
    return firstFmt >= 0 && WavTime(mergeFile, false, ctx) > 0 ? mergeFile
                                                               : QStringLiteral("notawav");
}
