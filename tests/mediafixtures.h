#pragma once

// Byte-level fixtures for the media tests: MPEG frames, Xing headers, ID3
// tags and WAV files.

#include <QByteArray>
#include <QList>
#include <QtEndian>

#include <initializer_list>

#include <cmath>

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

// A PCM WAV file: header, optional extra chunk, data.
inline QByteArray wav(int rate, int channels, const QList<qint16>& samples, bool listChunk = false)
{
    QByteArray data;
    for (qint16 s : samples)
        data += le16(quint16(s));
    QByteArray fmt = le16(1) + le16(quint16(channels)) + le32(quint32(rate))
                     + le32(quint32(rate * channels * 2)) + le16(quint16(channels * 2)) + le16(16);
    QByteArray body = QByteArray("WAVE") + "fmt " + le32(16) + fmt;
    if (listChunk)
        body += QByteArray("LIST") + le32(4) + "INFO";
    body += QByteArray("data") + le32(quint32(data.size())) + data;
    return QByteArray("RIFF") + le32(quint32(body.size())) + body;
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
