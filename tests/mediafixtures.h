#pragma once

// Byte-level fixtures for the media tests: MPEG frames, Xing headers, ID3
// tags and WAV files.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QtEndian>

#include <atomic>
#include <initializer_list>
#include <thread>

#include <cmath>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fixtures {

inline QByteArray le32(quint32 v) { QByteArray b(4, 0); qToLittleEndian(v, b.data()); return b; }
inline QByteArray le16(quint16 v) { QByteArray b(2, 0); qToLittleEndian(v, b.data()); return b; }
inline QByteArray be32(quint32 v) { QByteArray b(4, 0); qToBigEndian(v, b.data()); return b; }
inline QByteArray bytes(std::initializer_list<char> list)
{
    return QByteArray(list.begin(), qsizetype(list.size()));
}
inline QByteArray synchsafe(quint32 v)
{
    return bytes({char((v >> 21) & 0x7F), char((v >> 14) & 0x7F), char((v >> 7) & 0x7F),
                  char(v & 0x7F)});
}

// One MPEG frame of `length` bytes: header b1..b4, zeros after it.
inline QByteArray frame(quint8 b2, quint8 b3, quint8 b4, int length)
{
    QByteArray f(length, '\0');
    f[0] = char(0xFF);
    f[1] = char(b2);
    f[2] = char(b3);
    f[3] = char(b4);
    return f;
}

// MPEG-1 layer 3, 128 kbit/s, 44100 Hz: 417-byte frames.
constexpr quint8 V1L3 = 0xFB, Rate128 = 0x90, Stereo = 0x04, Mono = 0xC4;

// MPEG-1 layer 3 at 44100 Hz: kbit/s by bitrate index, and the frames of
// a stream with the given indexes one after the other (each of its true
// length: 144000 * kbit/s / 44100 bytes).
constexpr int V1L3Kbps[15] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
constexpr double V1L3FrameSeconds = 1152 / 44100.0;
inline int v1l3Length(int index) { return 144000 * V1L3Kbps[index] / 44100; }
inline QByteArray mpegFrames(const QList<int>& indexes, quint8 b4 = Stereo)
{
    QByteArray out;
    for (int index : indexes)
        out += frame(V1L3, quint8(index << 4), b4, v1l3Length(index));
    return out;
}
inline QList<int> repeated(int index, int count) { return QList<int>(count, index); }

// A first frame (128 kbit/s) carrying an encoder's header: "Xing" (or
// "Info") with flags and a frame count, or "VBRI" with a frame count; both
// sit 36 bytes into a stereo MPEG-1 frame.
inline QByteArray xingFrame(quint32 frames, quint32 flags = 1, const QByteArray& id = "Xing")
{
    QByteArray f = mpegFrames({9});
    f.replace(36, 12, id + be32(flags) + be32(frames));
    return f;
}
inline QByteArray vbriFrame(quint32 frames)
{
    QByteArray f = mpegFrames({9});
    f.replace(36, 18, QByteArray("VBRI") + bytes({0, 1, 0, 0, 0, 75}) + be32(0) + be32(frames));
    return f;
}

// Free-format frames (bitrate index 0) of `length` bytes, every third one
// padded by a byte.
inline QByteArray freeFormatFrames(int count, int length)
{
    QByteArray out;
    for (int i = 0; i < count; ++i)
        out += i % 3 == 2 ? frame(V1L3, 0x02, Stereo, length + 1) : frame(V1L3, 0x00, Stereo, length);
    return out;
}

// A named pipe that notices being opened: a reader that opens it blocks
// until a writer comes, so a watcher keeps trying to open the writing end
// without blocking (which succeeds only while a reader has it open), notes
// that, and lets the reader go at once.
class FifoWatch
{
public:
    explicit FifoWatch(const QString& path) : m_path(path.toLocal8Bit())
    {
        m_made = ::mkfifo(m_path.constData(), 0644) == 0;
        if (m_made)
            m_thread = std::thread([this] {
                while (!m_stop) {
                    const int fd = ::open(m_path.constData(), O_WRONLY | O_NONBLOCK);
                    if (fd >= 0) {
                        m_opened = true;
                        ::close(fd);
                    }
                    ::usleep(1000);
                }
            });
    }
    ~FifoWatch()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
    }
    bool made() const { return m_made; }
    // Whether anything opened the pipe for reading so far.
    bool opened() const { return m_opened; }

private:
    QByteArray m_path;
    bool m_made = false;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_opened{false};
    std::thread m_thread;
};

// Notices a file being opened for writing (or written): inotify reports a
// close after writing access even when nothing changed, and even for root,
// who may write a read-only file.
class WriteWatch
{
public:
    explicit WriteWatch(const QString& path)
    {
        m_fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (m_fd >= 0)
            ::inotify_add_watch(m_fd, path.toLocal8Bit().constData(), IN_CLOSE_WRITE | IN_MODIFY);
    }
    ~WriteWatch()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool ok() const { return m_fd >= 0; }
    bool written()
    {
        char buffer[4096];
        if (m_fd >= 0 && ::read(m_fd, buffer, sizeof buffer) > 0)
            m_written = true;
        return m_written;
    }

private:
    int m_fd = -1;
    bool m_written = false;
};

inline QByteArray id3v1(const QByteArray& title, const QByteArray& artist, const QByteArray& comment,
                        quint8 genre)
{
    QByteArray b("TAG");
    auto field = [&](const QByteArray& v, int n) { b += v.left(n) + QByteArray(n - qMin(n, int(v.size())), '\0'); };
    field(title, 30);
    field(artist, 30);
    field("Album", 30);
    field("1999", 4);
    field(comment, 30);
    b += char(genre);
    return b;
}

// A version 2.3/2.4 frame (or 2.2 when major is 2) with the given data.
inline QByteArray id3Frame(int major, const QByteArray& id, const QByteArray& data, quint8 flags2 = 0)
{
    if (major == 2) {
        const quint32 n = quint32(data.size());
        return id + bytes({char(n >> 16), char(n >> 8), char(n)}) + data;
    }
    return id + (major == 4 ? synchsafe(quint32(data.size())) : be32(quint32(data.size())))
           + bytes({'\0', char(flags2)}) + data;
}

inline QByteArray id3v2(int major, const QByteArray& frames, int padding = 16)
{
    const QByteArray body = frames + QByteArray(padding, '\0');
    return QByteArray("ID3") + char(major) + '\0' + '\0' + synchsafe(quint32(body.size())) + body;
}

// A FLAC file that is only its stream header (the total samples give the
// length).
inline QByteArray flac(quint32 rate, int channels, quint64 samples)
{
    const quint64 packed = quint64(rate) << 44 | quint64(channels - 1) << 41 | quint64(15) << 36 | samples;
    QByteArray info = bytes({0x10, 0x00, 0x10, 0x00, 0, 0, 0, 0, 0, 0});
    for (int i = 7; i >= 0; --i)
        info += char(packed >> (8 * i));
    info += QByteArray(16, '\0');
    return QByteArray("fLaC") + bytes({char(0x80), 0, 0, 34}) + info;
}

// A RIFF chunk: id, size, data and, after an odd size, the pad byte
// (which some writers leave out: `pad` false).
inline QByteArray chunk(const QByteArray& id, const QByteArray& data, bool pad = true)
{
    return id + le32(quint32(data.size())) + data + (pad && data.size() % 2 ? QByteArray(1, '\0') : QByteArray());
}

// A PCM WAV file: header, the `extra` chunks, data.
inline QByteArray wavWith(int rate, int channels, const QList<qint16>& samples, const QByteArray& extra)
{
    QByteArray data;
    for (qint16 s : samples)
        data += le16(quint16(s));
    QByteArray fmt = le16(1) + le16(quint16(channels)) + le32(quint32(rate))
                     + le32(quint32(rate * channels * 2)) + le16(quint16(channels * 2)) + le16(16);
    const QByteArray body = QByteArray("WAVE") + "fmt " + le32(16) + fmt + extra + chunk("data", data);
    return QByteArray("RIFF") + le32(quint32(body.size())) + body;
}

// A PCM WAV file: header, optional LIST chunk, data.
inline QByteArray wav(int rate, int channels, const QList<qint16>& samples, bool listChunk = false)
{
    return wavWith(rate, channels, samples, listChunk ? chunk("LIST", "INFO") : QByteArray());
}

inline QList<qint16> sine(int count, double amplitude, double period)
{
    QList<qint16> s;
    for (int i = 0; i < count; ++i)
        s << qint16(std::lround(amplitude * std::sin(2 * M_PI * i / period)));
    return s;
}

inline QList<qint16> samplesOf(const QByteArray& wavBytes, int dataAt = 44)
{
    QList<qint16> s;
    for (qsizetype i = dataAt; i + 1 < wavBytes.size(); i += 2)
        s << qFromLittleEndian<qint16>(wavBytes.constData() + i);
    return s;
}

} // namespace fixtures
