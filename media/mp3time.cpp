#include "media/mp3time.h"

#include "media/bytesource.h"
#include "media/tracktime.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr int Mpeg1[3][16] = {
    {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0},
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0},
    {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0},
};
constexpr int Mpeg2Layer1[16] = {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, 0};
constexpr int Mpeg2Layer23[16] = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0};

// The bits every frame of one stream shares: sync, version, layer and
// sample rate (the protection, bitrate, padding and mode bits may change).
constexpr quint32 SameStream = 0xFFFE0C00u;
// How far apart two free-format frames may lie: the largest frame of any
// version and layer at the highest free bitrate fits.
constexpr qint64 MaxFreeSpacing = 8192;
constexpr qint64 MinFreeSpacing = 21;
// Bytes at the end a frame count may leave unexplained (tags this reader
// does not know, such as APE tags) before the count is doubted.
constexpr qint64 UnexplainedBytes = 65536;

int FrameLength(const QString& version, int layer, int bitrate, int sampleRate, int padding)
{
    if (bitrate <= 0 || sampleRate <= 0)
        return 0;
    const double perSample = bitrate * 1000.0 / sampleRate;
    if (layer == 1)
        return int(std::floor(12 * perSample + padding)) * 4;
    if (layer == 2 || version == QLatin1String("1.0"))
        return int(std::floor(144 * perSample + padding));
    return int(std::floor(72 * perSample + padding));
}

int SamplesPerFrame(const MpegHeader& h)
{
    if (h.layer == 1)
        return 384;
    return h.layer == 2 || h.version == QLatin1String("1.0") ? 1152 : 576;
}

// The padding unit: a 4-byte slot in layer 1, a byte otherwise.
int Slot(const MpegHeader& h) { return h.layer == 1 ? 4 : 1; }

quint32 WordAt(ByteSource& f, qint64 p)
{
    const int a = f.at(p), b = f.at(p + 1), c = f.at(p + 2), d = f.at(p + 3);
    if (a < 0 || b < 0 || c < 0 || d < 0)
        return 0;
    return quint32(a) << 24 | quint32(b) << 16 | quint32(c) << 8 | quint32(d);
}

// What a decoded header lacks to be a free-format one: a known version,
// layer and sample rate with bitrate index 0.
bool FreeFormat(const MpegHeader& h, quint8 b3)
{
    return (b3 >> 4) == 0 && h.layer != 0 && h.version != QLatin1String("0.0") && h.sampleRate != 0;
}

// The frames of one file: those of the first frame's stream.
struct Stream
{
    quint32 signature = 0;
    int freeLength = 0;
    MpegHeader first;
};

// The length of a frame of `s` that starts at p (its bitrate index in
// `index`); 0 when none starts there.
int FrameAt(ByteSource& f, qint64 p, const Stream& s, int* index = nullptr)
{
    const quint32 w = WordAt(f, p);
    if ((w & SameStream) != s.signature)
        return 0;
    const int bitrateIndex = int(w >> 12) & 15;
    if (index)
        *index = bitrateIndex;
    if (s.freeLength > 0)
        return bitrateIndex == 0 ? s.freeLength + int((w >> 9) & 1) * Slot(s.first) : 0;
    MpegHeader h;
    return DecodeMpegHeader(quint8(w >> 24), quint8(w >> 16), quint8(w >> 8), quint8(w), h) ? h.frameLength : 0;
}

// The next position from `from` on (below `end`) where a frame of `s`
// starts that is followed by another one (or reaches the end); -1 if none.
qint64 NextFrame(ByteSource& f, qint64 from, qint64 end, const Stream& s)
{
    for (qint64 p = f.find(from, end, 0xFF); p >= 0; p = f.find(p + 1, end, 0xFF)) {
        const int length = FrameAt(f, p, s);
        if (length > 0 && (p + length + 4 > end || FrameAt(f, p + length, s) > 0))
            return p;
    }
    return -1;
}

// A free-format frame at p: the spacing to the next frame of the same
// kind, confirmed by a third frame at the same spacing. The frame length
// without padding, or 0.
int FreeFormatLength(ByteSource& f, qint64 p, const MpegHeader& h, quint8 b2, quint8 b3)
{
    auto sameKind = [&](qint64 q) {
        const int c = f.at(q + 2);
        return f.at(q) == 0xFF && f.at(q + 1) == b2 && c >= 0 && (c & 0xFC) == (b3 & 0xFC);
    };
    const int slot = Slot(h);
    const qint64 last = p + MaxFreeSpacing;
    for (qint64 q = f.find(p + MinFreeSpacing, last, 0xFF); q >= 0; q = f.find(q + 1, last, 0xFF)) {
        if (!sameKind(q))
            continue;
        const int length = int(q - p) - h.padding * slot;
        const int secondPadding = (f.at(q + 2) >> 1) & 1;
        if (length > 0 && sameKind(q + length + secondPadding * slot))
            return length;
    }
    return 0;
}

// Scans [from, to) for the first confirmed frame.
FirstFrame ScanForFrame(ByteSource& f, qint64 from, qint64 to)
{
    FirstFrame result;
    // Each free-format candidate looks up to MaxFreeSpacing ahead: a stream
    // that is free format shows it at its first frames, so junk full of
    // such candidates is not searched for ever.
    int freeTries = 8;
    qint64 p = f.find(from, to, 0xFF); // 0-based position of 0xFF
    while (p >= 0) {
        const int b2 = f.at(p + 1);
        if (b2 < 0xE0) {
            p = f.find(p + 2, to, 0xFF);
            continue;
        }
        MpegHeader h;
        const int b3 = f.at(p + 2);
        const int b4 = f.at(p + 3);
        if (b3 < 0 || b4 < 0)
            break;
        if (DecodeMpegHeader(0xFF, quint8(b2), quint8(b3), quint8(b4), h)) {
            if (f.at(p + h.frameLength) == 0xFF && f.at(p + h.frameLength + 1) == b2) {
                result.position = p + 1;
                result.header = h;
                return result;
            }
        } else if (freeTries > 0 && FreeFormat(h, quint8(b3))) {
            --freeTries;
            if (const int length = FreeFormatLength(f, p, h, quint8(b2), quint8(b3)); length > 0) {
                result.position = p + 1;
                result.header = h;
                result.freeLength = length;
                return result;
            }
        }
        p = f.find(p + 1, to, 0xFF);
    }
    return result;
}

// The end of the ID3v2 tags at the start of the file (0 without one, or
// when a tag claims more bytes than the file has).
qint64 LeadingTagsEnd(ByteSource& f)
{
    qint64 end = 0;
    for (int n = 0; n < 8; ++n) {
        const QByteArray h = f.bytes(end, 10);
        if (h.size() < 10 || !h.startsWith("ID3") || quint8(h[3]) == 0xFF)
            break;
        qint64 size = 0;
        for (int i = 6; i < 10; ++i) {
            if (quint8(h[i]) & 0x80)
                return end;
            size = size * 128 + quint8(h[i]);
        }
        const qint64 next = end + 10 + size + (quint8(h[3]) >= 4 && (quint8(h[5]) & 0x10) ? 10 : 0);
        if (next > f.size())
            break;
        end = next;
    }
    return end;
}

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

// An encoder's header in the first frame: whether there is one, and the
// frame count it gives.
struct InfoHeader
{
    bool present = false;
    bool hasFrames = false;
    quint32 frames = 0;
};

InfoHeader ReadXing(ByteSource& f, const FirstFrame& first)
{
    const MpegHeader& h = first.header;
    const bool mono = h.channelMode == QLatin1String("Mono");
    const int side = h.version == QLatin1String("1.0") ? (mono ? 17 : 32) : (mono ? 9 : 17);
    const QByteArray x = f.bytes(first.position - 1 + 4 + side, 16);
    InfoHeader info;
    // LAME writes "Info" in constant-bitrate files, "Xing" otherwise.
    if (x.size() < 16 || !(x.startsWith("Xing") || x.startsWith("Info")))
        return info;
    info.present = true;
    info.hasFrames = (Be32(x, 4) & 1) != 0;
    info.frames = info.hasFrames ? Be32(x, 8) : 0;
    return info;
}

InfoHeader ReadVbri(ByteSource& f, const FirstFrame& first)
{
    // Always 32 bytes behind the frame header: version, delay, quality,
    // stream bytes, then the frame count.
    const QByteArray v = f.bytes(first.position - 1 + 4 + 32, 18);
    InfoHeader info;
    if (v.size() < 18 || !v.startsWith("VBRI"))
        return info;
    info.present = true;
    info.hasFrames = true;
    info.frames = Be32(v, 14);
    return info;
}

// Whether `audio` bytes can hold `frames` frames of the first frame's
// stream, and hold not much more.
bool BytesHold(quint32 frames, const FirstFrame& first, qint64 audio)
{
    if (frames == 0)
        return false;
    const MpegHeader& h = first.header;
    int least = first.freeLength;
    int most = first.freeLength + Slot(h);
    if (first.freeLength == 0) {
        least = FrameLength(h.version, h.layer, MpegBitrate(1, h.version, h.layer), h.sampleRate, 0);
        most = FrameLength(h.version, h.layer, MpegBitrate(14, h.version, h.layer), h.sampleRate, 1);
    }
    if (least <= 0 || most <= 0)
        return false;
    // The count may or may not include the header's own frame.
    return double(frames) * least <= double(audio) + most
           && double(audio) <= (double(frames) + 1) * most + UnexplainedBytes;
}

// Whether every frame has the first frame's bitrate: the frames from
// `from` on, then a few spread over the file. False also when frames are
// missing where they should follow each other.
bool ConstantBitrate(ByteSource& f, const Stream& s, qint64 from, qint64 end, int bitrateIndex)
{
    bool reachedEnd = false;
    auto run = [&](qint64 pos, int count) {
        for (int n = 0; n < count; ++n) {
            if (pos + 4 > end) {
                reachedEnd = true;
                break;
            }
            int index = -1;
            const int length = FrameAt(f, pos, s, &index);
            if (length <= 0 || index != bitrateIndex)
                return false;
            pos += length;
        }
        return true;
    };
    if (!run(from, 32))
        return false;
    if (reachedEnd)
        return true; // every frame seen
    for (int k = 1; k < 8; ++k) {
        const qint64 probe = from + (end - from) * k / 8;
        const qint64 at = NextFrame(f, probe, end, s);
        if (at < 0 || at - probe > MaxFreeSpacing || !run(at, 3))
            return false;
    }
    return true;
}

// Counts the frames of the stream between `from` and `end`, finding the
// stream again behind anything that is not a frame.
qint64 CountFrames(ByteSource& f, const Stream& s, qint64 from, qint64 end)
{
    qint64 frames = 0;
    qint64 pos = from;
    while (pos >= 0 && pos + 4 <= end) {
        const int length = FrameAt(f, pos, s);
        if (length > 0) {
            if (pos + length > end)
                break; // a frame cut off at the end
            ++frames;
            pos += length;
            continue;
        }
        pos = NextFrame(f, pos + 1, end, s);
    }
    return frames;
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
    // Shared texts: decoding a header allocates nothing.
    static const QString versions[4] = {QStringLiteral("2.5"), QStringLiteral("0.0"), QStringLiteral("2.0"),
                                        QStringLiteral("1.0")};
    h.version = versions[(b2 >> 3) & 3];
    static const int layers[4] = {0, 3, 2, 1};
    h.layer = layers[(b2 >> 1) & 3];
    h.bitrate = MpegBitrate(b3 >> 4, h.version, h.layer);
    static const int rates[3][3] = {{44100, 48000, 32000}, {22050, 24000, 16000}, {11025, 12000, 8000}};
    const int rateIndex = (b3 >> 2) & 3;
    const int row = h.version == QLatin1String("1.0") ? 0 : (h.version == QLatin1String("2.0") ? 1 : 2);
    h.sampleRate = rateIndex == 3 ? 0 : rates[row][rateIndex];
    h.padding = (b3 >> 1) & 1;
    static const QString modes[4] = {QStringLiteral("Stereo"), QStringLiteral("Joint Stereo"),
                                     QStringLiteral("Dual Channel"), QStringLiteral("Mono")};
    h.channelMode = modes[b4 >> 6];
    if (h.version == QLatin1String("0.0") || h.layer == 0 || h.bitrate == 0 || h.sampleRate == 0) {
        h.frameLength = 0;
        return false;
    }
    h.frameLength = FrameLength(h.version, h.layer, h.bitrate, h.sampleRate, h.padding);
    return h.frameLength > 0;
}

FirstFrame FindFirstFrame(ByteSource& f)
{
    const qint64 len = f.size();
    // A sync pattern inside a leading tag (cover art is full of them) is no
    // frame: start behind the tag, and inside it only when nothing follows.
    const qint64 tagEnd = LeadingTagsEnd(f);
    FirstFrame result = ScanForFrame(f, tagEnd, len);
    if (result.position < 0 && tagEnd > 0)
        result = ScanForFrame(f, 0, tagEnd);
    if (result.position > 0)
        result.trailingTags = TrailingTags(f);
    return result;
}

double XingTime(ByteSource& f, const FirstFrame& first)
{
    const InfoHeader x = ReadXing(f, first);
    if (!x.present)
        return -1;
    if (!x.hasFrames)
        return -3;
    return double(SamplesPerFrame(first.header)) * x.frames / first.header.sampleRate;
}

double VbriTime(ByteSource& f, const FirstFrame& first)
{
    const InfoHeader v = ReadVbri(f, first);
    if (!v.present)
        return -1;
    return double(SamplesPerFrame(first.header)) * v.frames / first.header.sampleRate;
}

double MpegDuration(ByteSource& f, MpegMethod* method)
{
    if (method)
        *method = MpegMethod::None;
    const FirstFrame first = FindFirstFrame(f);
    if (first.position < 0)
        return -1;
    const MpegHeader& h = first.header;
    const double frameSeconds = double(SamplesPerFrame(h)) / h.sampleRate;
    const qint64 start = first.position - 1;
    const qint64 end = std::max(start, f.size() - first.trailingTags);
    const qint64 audio = end - start;
    auto result = [&](double seconds, MpegMethod how) {
        if (method)
            *method = how;
        return std::min(seconds, double(MaxTrackSeconds));
    };

    // An encoder's frame count, when the bytes can hold it.
    const InfoHeader xing = ReadXing(f, first);
    const InfoHeader vbri = xing.present ? InfoHeader() : ReadVbri(f, first);
    const InfoHeader& info = xing.present ? xing : vbri;
    if (info.hasFrames && BytesHold(info.frames, first, audio))
        return result(info.frames * frameSeconds, MpegMethod::Header);

    Stream s;
    s.signature = WordAt(f, start) & SameStream;
    s.freeLength = first.freeLength;
    s.first = h;
    // The frame holding an encoder's header carries no audio.
    const qint64 from = info.present ? start + std::max(1, FrameAt(f, start, s)) : start;

    // One bitrate throughout: the length from the size, as players show it.
    if (first.freeLength == 0 && ConstantBitrate(f, s, from, end, int(WordAt(f, start) >> 12) & 15)) {
        const double seconds = audio * 8.0 / (h.bitrate * 1000.0);
        if (seconds <= MaxTrackSeconds)
            return result(seconds, MpegMethod::ConstantBitrate);
    }
    return result(CountFrames(f, s, from, end) * frameSeconds, MpegMethod::Counted);
}

int CdaTrackTime(ByteSource& f)
{
    const QByteArray b = f.bytes(41, 2);
    if (b.size() < 2)
        return -1;
    return quint8(b[1]) * 60 + quint8(b[0]);
}
