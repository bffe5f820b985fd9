#include "media/mp3time.h"

#include "media/bytesource.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr int Mpeg1[3][16] = {
    {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0},
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0},
    {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0},
};
constexpr int Mpeg2Layer1[16] = {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, 0};
constexpr int Mpeg2Layer23[16] = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0};

// Length of ID3v1 and Lyrics3 tags at the end of the file.
qint64 TrailingTags(ByteSource& f)
{
    const qint64 len = f.size();
    if (len < 128 || f.bytes(len - 128, 3) != "TAG")
        return 0;
    qint64 length = 128;
    const QByteArray mark = f.bytes(len - 137, 9);
    if (mark == "LYRICSEND") {
        // Lyrics3 version 1: search back for its start.
        static const char begin[] = "LYRICSBEGIN";
        for (qint64 q = len - 148; q >= 0; --q) {
            if (f.at(q) != 'L')
                continue;
            if (f.bytes(q, 11) == QByteArrayView(begin, 11)) {
                length = len - q;
                break;
            }
        }
    } else if (mark == "LYRICS200") {
        const QByteArray digits = f.bytes(len - 143, 6);
        bool ok = false;
        const qint64 n = digits.size() == 6 ? digits.toLongLong(&ok) : 0;
        if (ok && n >= 0)
            length = n + 128;
    }
    return std::min(length, len);
}

} // namespace

int MpegBitrate(int index, const QString& version, int layer)
{
    if (index < 0 || index > 15 || layer < 1 || layer > 3)
        return 0;
    if (version == QLatin1String("1.0"))
        return Mpeg1[layer - 1][index];
    if (version == QLatin1String("2.0") || version == QLatin1String("2.5"))
        return layer == 1 ? Mpeg2Layer1[index] : Mpeg2Layer23[index];
    return 0;
}

bool DecodeMpegHeader(quint8, quint8 b2, quint8 b3, quint8 b4, MpegHeader& h)
{
    static const char* versions[4] = {"2.5", "0.0", "2.0", "1.0"};
    h.version = QString::fromLatin1(versions[(b2 >> 3) & 3]);
    static const int layers[4] = {0, 3, 2, 1};
    h.layer = layers[(b2 >> 1) & 3];
    h.bitrate = MpegBitrate(b3 >> 4, h.version, h.layer);
    static const int rates[3][3] = {{44100, 48000, 32000}, {22050, 24000, 16000}, {11025, 12000, 8000}};
    const int rateIndex = (b3 >> 2) & 3;
    const int row = h.version == QLatin1String("1.0") ? 0 : (h.version == QLatin1String("2.0") ? 1 : 2);
    h.sampleRate = rateIndex == 3 ? 0 : rates[row][rateIndex];
    h.padding = (b3 >> 1) & 1;
    static const char* modes[4] = {"Stereo", "Joint Stereo", "Dual Channel", "Mono"};
    h.channelMode = QString::fromLatin1(modes[b4 >> 6]);
    if (h.version == QLatin1String("0.0") || h.layer == 0 || h.bitrate == 0 || h.sampleRate == 0) {
        h.frameLength = 0;
        return false;
    }
    const double perSample = h.bitrate * 1000.0 / h.sampleRate;
    if (h.layer == 1)
        h.frameLength = int(std::floor(12 * perSample + h.padding)) * 4;
    else if (h.layer == 2 || h.version == QLatin1String("1.0"))
        h.frameLength = int(std::floor(144 * perSample + h.padding));
    else
        h.frameLength = int(std::floor(72 * perSample + h.padding));
    return h.frameLength > 0;
}

FirstFrame FindFirstFrame(ByteSource& f)
{
    FirstFrame result;
    const qint64 len = f.size();
    // Scan block by block for 0xFF, then look closer.
    constexpr qint64 Block = 1 << 16;
    for (qint64 base = 0; base < len && result.position < 0; base += Block) {
        const QByteArray block = f.bytes(base, Block + 3);
        const char* data = block.constData();
        const qint64 scan = std::min<qint64>(Block, block.size());
        qint64 i = 0;
        while (i < scan) {
            const void* hit = std::memchr(data + i, 0xFF, size_t(scan - i));
            if (!hit)
                break;
            i = static_cast<const char*>(hit) - data;
            const qint64 p = base + i; // 0-based position of 0xFF
            const int b2 = f.at(p + 1);
            if (b2 < 0xE0) {
                i += 2;
                continue;
            }
            MpegHeader h;
            const int b3 = f.at(p + 2);
            const int b4 = f.at(p + 3);
            if (b3 >= 0 && b4 >= 0 && DecodeMpegHeader(0xFF, quint8(b2), quint8(b3), quint8(b4), h)
                && f.at(p + h.frameLength) == 0xFF && f.at(p + h.frameLength + 1) == b2) {
                result.position = p + 1;
                result.header = h;
                break;
            }
            i += 1;
        }
    }
    if (result.position > 0)
        result.trailingTags = TrailingTags(f);
    return result;
}

double XingTime(ByteSource& f, const FirstFrame& first)
{
    const MpegHeader& h = first.header;
    const bool mono = h.channelMode == QLatin1String("Mono");
    const int side = h.version == QLatin1String("1.0") ? (mono ? 17 : 32) : (mono ? 9 : 17);
    const QByteArray x = f.bytes(first.position - 1 + 4 + side, 16);
    if (x.size() < 16 || !x.startsWith("Xing"))
        return -1;
    if (!(Be32(x, 4) & 1))
        return -3;
    const quint32 frames = Be32(x, 8);
    const int samples = h.layer == 1 ? 384 : (h.layer == 2 || h.version == QLatin1String("1.0") ? 1152 : 576);
    return double(samples) * frames / h.sampleRate;
}

double MpegDuration(ByteSource& f)
{
    const FirstFrame first = FindFirstFrame(f);
    if (first.position < 0)
        return -1;
    const double xing = XingTime(f, first);
    if (xing >= 0)
        return xing;
    if (xing == -3)
        return -1;
    const qint64 audio = f.size() - (first.position - 1) - first.trailingTags;
    return std::max<qint64>(audio, 0) * 8.0 / (first.header.bitrate * 1000.0);
}

int CdaTrackTime(ByteSource& f)
{
    const QByteArray b = f.bytes(41, 2);
    if (b.size() < 2)
        return -1;
    return quint8(b[1]) * 60 + quint8(b[0]);
}
