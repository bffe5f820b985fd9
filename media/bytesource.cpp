/*
 * Bounds-checked reading of a byte source: each subclass's read() copies bytes, and bytes() clamps
 * a request to what exists. at() and find() work from a cached window that is refilled around a
 * position whenever a read falls outside it. MemorySource copies from its held array; FileSource
 * seeks and reads a regular file opened once. Le32, Le16 and Be32 build integers from a byte
 * array, giving 0 when a byte lies outside it.
 */
#include "media/bytesource.h"

#include "core/paths.h"

#include <algorithm>
#include <cstring>

namespace {
// A refill reads 65536 bytes, and 8192 of them stay on the side opposite the scan.
constexpr qint64 WindowSize = 1 << 16;
constexpr qint64 Margin = 1 << 13;
}

QByteArray ByteSource::bytes(qint64 pos, qint64 n)
{
    if (pos < 0 || n <= 0 || pos >= size())
        return QByteArray();
    // Example: with size 100, pos 90 and n 50, n becomes 10.
    n = std::min(n, size() - pos);
    QByteArray out(n, Qt::Uninitialized);
    // Shrinks to what read() actually delivered, e.g. when the file came up short.
    out.resize(read(pos, out.data(), n));
    return out;
}

int ByteSource::at(qint64 pos)
{
    if (pos < 0 || pos >= size())
        return -1;
    // A negative m_windowPos means nothing is cached yet.
    if (m_windowPos < 0 || pos < m_windowPos || pos >= m_windowPos + m_window.size()) {
        // Lead forward scans, trail backward ones; either way a little room
        // on the other side, so a look a frame ahead and back again stays
        // inside the window.
        const qint64 start = pos < m_windowPos ? std::max<qint64>(0, pos - WindowSize + Margin)
                                               : std::max<qint64>(0, pos - Margin);
        m_window = bytes(start, WindowSize);
        m_windowPos = start;
        // The refill got fewer bytes than needed, so pos is not covered.
        if (pos >= m_windowPos + m_window.size())
            return -1;
    }
    return quint8(m_window[pos - m_windowPos]);
}

qint64 ByteSource::find(qint64 from, qint64 to, quint8 value)
{
    to = std::min(to, size());
    for (qint64 p = std::max<qint64>(0, from); p < to;) {
        if (at(p) < 0)
            return -1;
        // memchr stops at the end of the window or at `to`; after a miss the next at(p) refills
        // forward.
        const qint64 windowEnd = std::min(to, m_windowPos + m_window.size());
        const char* start = m_window.constData() + (p - m_windowPos);
        if (const void* hit = std::memchr(start, value, size_t(windowEnd - p)))
            return p + (static_cast<const char*>(hit) - start);
        p = windowEnd;
    }
    return -1;
}

qint64 MemorySource::read(qint64 pos, char* out, qint64 n)
{
    if (pos < 0 || pos >= m_data.size() || n <= 0)
        return 0;
    n = std::min<qint64>(n, m_data.size() - pos);
    std::memcpy(out, m_data.constData() + pos, size_t(n));
    return n;
}

FileSource::FileSource(const QString& path)
    : m_file(path)
{
    // A named pipe or a device would block the open (or never end): only
    // regular files are read.
    m_ok = ReadableRegularFile(path) && m_file.open(QIODevice::ReadOnly);
    // The size is taken once at open; every later read is clamped to it.
    m_size = m_ok ? m_file.size() : 0;
}

qint64 FileSource::read(qint64 pos, char* out, qint64 n)
{
    if (!m_ok || pos < 0 || pos >= m_size || n <= 0 || !m_file.seek(pos))
        return 0;
    const qint64 got = m_file.read(out, std::min(n, m_size - pos));
    return got < 0 ? 0 : got;
}

quint32 Le32(QByteArrayView b, qsizetype at)
{
    if (at < 0 || at + 4 > b.size())
        return 0;
    // Example: bytes 01 02 03 04 give 0x04030201.
    return quint32(quint8(b[at])) | quint32(quint8(b[at + 1])) << 8
           | quint32(quint8(b[at + 2])) << 16 | quint32(quint8(b[at + 3])) << 24;
}

quint16 Le16(QByteArrayView b, qsizetype at)
{
    if (at < 0 || at + 2 > b.size())
        return 0;
    return quint16(quint8(b[at]) | quint8(b[at + 1]) << 8);
}

quint32 Be32(QByteArrayView b, qsizetype at)
{
    if (at < 0 || at + 4 > b.size())
        return 0;
    return quint32(quint8(b[at])) << 24 | quint32(quint8(b[at + 1])) << 16
           | quint32(quint8(b[at + 2])) << 8 | quint32(quint8(b[at + 3]));
}
