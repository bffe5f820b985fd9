#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

// Untrusted bytes of a media file, read with bounds checks. Every parser of
// tags, MPEG frames and WAV headers works through this, so a truncated or
// hostile file can only give "no more bytes", never a read past the end.
class ByteSource
{
public:
    virtual ~ByteSource() = default;
    virtual qint64 size() const = 0;
    // Copies up to n bytes from pos; the count copied (0 past the end).
    virtual qint64 read(qint64 pos, char* out, qint64 n) = 0;

    // The bytes [pos, pos + n) that exist.
    QByteArray bytes(qint64 pos, qint64 n);
    // The byte at pos, or -1 outside the source.
    int at(qint64 pos);
    // The position of the first byte `value` in [from, to), or -1. Scans a
    // window at a time: no copy per call.
    qint64 find(qint64 from, qint64 to, quint8 value);

private:
    // A window kept for at() and find(): scans go forward or backward a
    // byte at a time.
    QByteArray m_window;
    qint64 m_windowPos = -1;
};

class MemorySource final : public ByteSource
{
public:
    // Keeps (a shared copy of) the bytes; QByteArray::fromRawData avoids the copy.
    explicit MemorySource(QByteArray data) : m_data(std::move(data)) {}
    qint64 size() const override { return m_data.size(); }
    qint64 read(qint64 pos, char* out, qint64 n) override;

private:
    QByteArray m_data;
};

// A file opened for reading, never for writing; ok() is false when it could
// not be opened (the error is kept for the caller's log line) or is not a
// readable regular file (a named pipe, a device or a folder is never opened).
class FileSource final : public ByteSource
{
public:
    explicit FileSource(const QString& path);
    bool ok() const { return m_ok; }
    const QFile& file() const { return m_file; }
    qint64 size() const override { return m_size; }
    qint64 read(qint64 pos, char* out, qint64 n) override;

private:
    QFile m_file;
    qint64 m_size = 0;
    bool m_ok = false;
};

// Little- and big-endian numbers out of a byte array, 0 where bytes are missing.
quint32 Le32(QByteArrayView b, qsizetype at);
quint16 Le16(QByteArrayView b, qsizetype at);
quint32 Be32(QByteArrayView b, qsizetype at);
