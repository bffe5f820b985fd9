/*
 * Parses a RIFF WAVE file from a ByteSource into float samples. It walks the chunks, records the
 * fmt fields, checks them when the data chunk is reached, and then converts the data one block at
 * a time. SampleAt scales each integer width by 2^(bits-1) and turns non-finite floats into 0.
 * Because out is reset first and only filled after every check passes, a false return leaves an
 * empty capture.
 */
#include "media/wavcapture.h"

#include "media/bytesource.h"

#include <QtEndian>

#include <cmath>
#include <cstring>

namespace {

constexpr int FormatPcm = 1;
constexpr int FormatFloat = 3;
constexpr int FormatExtensible = 0xFFFE;

// Samples are converted a block at a time, so a capture of hours is never
// held twice as bytes.
constexpr qint64 BlockBytes = 1 << 20;

float SampleAt(const char* p, int bits, bool isFloat)
{
    switch (bits) {
    case 16:
        // The range -32768..32767 maps to -1.0 up to about 0.99997.
        return float(qFromLittleEndian<qint16>(p) / 32768.0);
    case 24: {
        // The three little-endian bytes are assembled into the low 24 bits.
        const qint32 v = qint32(quint32(quint8(p[0])) | quint32(quint8(p[1])) << 8 | quint32(quint8(p[2])) << 16);
        // For example, 0xFFFFFF becomes 0x7FFFFF after the xor and -1 after the subtraction, which
        // gives about -1.2e-7.
        return float(((v ^ 0x800000) - 0x800000) / 8388608.0); // sign-extended
    }
    default:
        if (isFloat) {
            const quint32 bitsLe = qFromLittleEndian<quint32>(p);
            float f;
            std::memcpy(&f, &bitsLe, 4);
            // NaN and infinity would spread through later sums, so they are read as silence.
            return std::isfinite(f) ? f : 0.0f;
        }
        return float(qFromLittleEndian<qint32>(p) / 2147483648.0);
    }
}

} // namespace

bool ReadWavCapture(ByteSource& source, PcmCapture& out, QString& error)
{
    out = PcmCapture();
    const qint64 length = source.size();
    const QByteArray riff = source.bytes(0, 12);
    if (riff.size() < 12 || !riff.startsWith("RIFF") || riff.mid(8, 4) != "WAVE") {
        error = QStringLiteral("not a RIFF WAVE file");
        return false;
    }
    int format = 0, channels = 0, bits = 0;
    quint32 rate = 0;
    bool haveFormat = false;
    // The chunks, each padded to an even size; "data" is taken as the last
    // chunk when its size is 0 or runs past the end of the file.
    for (qint64 p = 12; p + 8 <= length;) {
        const QByteArray head = source.bytes(p, 8);
        const quint32 size = Le32(head, 4);
        if (head.startsWith("fmt ")) {
            // At most 40 bytes are read, which is enough to reach the extensible subformat tag at
            // offset 24.
            const QByteArray fmt = source.bytes(p + 8, qMin<qint64>(size, 40));
            if (size < 16 || fmt.size() < 16) {
                error = QStringLiteral("short fmt chunk");
                return false;
            }
            format = Le16(fmt, 0);
            channels = Le16(fmt, 2);
            rate = Le32(fmt, 4);
            bits = Le16(fmt, 14);
            if (format == FormatExtensible) // the subformat GUID starts with the tag
                format = fmt.size() >= 26 ? Le16(fmt, 24) : 0;
            haveFormat = true;
        } else if (head.startsWith("data")) {
            if (!haveFormat) {
                error = QStringLiteral("data before the fmt chunk");
                return false;
            }
            const bool isFloat = format == FormatFloat && bits == 32;
            if (!(format == FormatPcm && (bits == 16 || bits == 24 || bits == 32)) && !isFloat) {
                error = QStringLiteral("unsupported sample format %1, %2 bits").arg(format).arg(bits);
                return false;
            }
            // The limits are checked only at the data chunk, so a later fmt chunk overrides an
            // earlier one.
            if (channels < 1 || channels > 32 || rate < 1000 || rate > 768000) {
                error = QStringLiteral("unusable channel count %1 or rate %2").arg(channels).arg(rate);
                return false;
            }
            const qint64 start = p + 8;
            qint64 bytes = length - start;
            // The declared size is used only when it is plausible. Otherwise the data runs to the
            // end of the file.
            if (size != 0 && size != 0xFFFFFFFFu && qint64(size) <= bytes)
                bytes = size;
            const int frameBytes = channels * (bits / 8);
            // A partial last frame is dropped. For example, stereo 16-bit has 4-byte frames, so
            // 1003 bytes give 250 frames.
            const qint64 frames = bytes / frameBytes;
            out.rate = int(rate);
            out.channels = channels;
            out.samples.resize(size_t(frames * channels));
            // About 1 MiB per read. Stereo 24-bit has 6-byte frames, giving 174762 frames per
            // block.
            const qint64 blockFrames = qMax<qint64>(1, BlockBytes / frameBytes);
            qint64 done = 0;
            while (done < frames) {
                const qint64 n = qMin(blockFrames, frames - done);
                const QByteArray block = source.bytes(start + done * frameBytes, n * frameBytes);
                if (block.size() < n * frameBytes) { // the file shrank while read
                    // The samples are cut to the whole blocks read so far, and the capture still
                    // succeeds.
                    out.samples.resize(size_t(done * channels));
                    break;
                }
                float* to = out.samples.data() + done * channels;
                for (qint64 i = 0; i < n * channels; ++i)
                    to[i] = SampleAt(block.constData() + i * (bits / 8), bits, isFloat);
                done += n;
            }
            return true;
        }
        // A chunk with an odd size is followed by one pad byte.
        p += 8 + qint64(size) + (size & 1);
    }
    error = haveFormat ? QStringLiteral("no data chunk") : QStringLiteral("no fmt chunk");
    return false;
}
