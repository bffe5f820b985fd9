#include "core/linereader.h"

#include "core/fileerror.h"

#include <QFile>
#include <QStringDecoder>

#include <algorithm>
#include <cstring>
#include <limits>
#include <optional>

namespace {

constexpr qint64 BlockSize = 1 << 20;

qsizetype Find(QStringView text, char c, qsizetype from)
{
    return text.indexOf(QChar(QLatin1Char(c)), from);
}

qsizetype Find(QByteArrayView text, char c, qsizetype from)
{
    return text.indexOf(c, from);
}

bool StartsWithLf(QStringView text)
{
    return !text.isEmpty() && text.front() == u'\n';
}

bool StartsWithLf(QByteArrayView text)
{
    return !text.isEmpty() && text.front() == '\n';
}

// Splits `text` at line ends, handing complete lines on and keeping the rest
// in `carry`. A CR at the very end may be the first half of CR LF. The same
// for decoded text (QStringView, QString carry) and raw bytes (QByteArrayView,
// QByteArray carry): line ends are ASCII in UTF-8, Latin-1 and UTF-16 alike.
template <typename View, typename Carry, typename Emit>
void SplitLines(Carry& carry, bool& skipLf, View text, const Emit& line)
{
    const qsizetype n = text.size();
    qsizetype start = 0;
    if (skipLf && StartsWithLf(text))
        start = 1;
    skipLf = false;
    auto emit = [&](qsizetype end) {
        if (carry.isEmpty()) {
            line(text.sliced(start, end - start));
        } else {
            carry.append(text.sliced(start, end - start));
            line(View(carry));
            carry.clear();
        }
    };
    // Line ends are found with a vectorised single-character search: the
    // next LF, then any CR before it (a CR LF end, or lines ended by CR only).
    while (start < n) {
        const qsizetype lf = Find(text, '\n', start);
        const qsizetype limit = lf < 0 ? n : lf;
        qsizetype cr = Find(text.first(limit), '\r', start);
        while (cr >= 0 && cr + 1 < limit) { // a lone CR ends a line
            emit(cr);
            start = cr + 1;
            cr = Find(text.first(limit), '\r', start);
        }
        if (lf < 0) {
            if (cr == n - 1) { // a CR at the end of the block: maybe half of CR LF
                emit(cr);
                skipLf = true;
                start = n;
            }
            break;
        }
        emit(cr == lf - 1 ? cr : lf);
        start = lf + 1;
    }
    carry.append(text.sliced(start));
}

enum class Encoding { EightBit, Utf16LE, Utf16BE };

// How a file is encoded, from its first bytes; `skip` is the length of its
// byte-order mark.
Encoding Detect(QByteArrayView head, qsizetype& skip)
{
    skip = 0;
    if (head.startsWith("\xEF\xBB\xBF")) {
        skip = 3;
        return Encoding::EightBit;
    }
    if (head.startsWith("\xFF\xFE")) {
        skip = 2;
        return Encoding::Utf16LE;
    }
    if (head.startsWith("\xFE\xFF")) {
        skip = 2;
        return Encoding::Utf16BE;
    }
    // Without a mark: Latin text written as UTF-16 has a NUL in nearly every
    // other byte, which 8-bit text never has.
    const qsizetype n = std::min<qsizetype>(head.size(), 4096) & ~qsizetype(1);
    if (n < 4)
        return Encoding::EightBit;
    qsizetype evenNul = 0;
    qsizetype oddNul = 0;
    for (qsizetype i = 0; i < n; i += 2) {
        evenNul += head[i] == '\0';
        oddNul += head[i + 1] == '\0';
    }
    const qsizetype half = n / 2;
    if (oddNul * 4 >= half * 3 && evenNul * 8 < half)
        return Encoding::Utf16LE;
    if (evenNul * 4 >= half * 3 && oddNul * 8 < half)
        return Encoding::Utf16BE;
    return Encoding::EightBit;
}

// Lines of 8-bit text, each decoded on its own.
class ByteLines
{
public:
    ByteLines(const LineSink& sink, TextShape& shape)
        : m_sink(sink)
        , m_shape(shape)
    {
    }

    void feed(QByteArrayView bytes)
    {
        if (!m_shape.nulBytes && !bytes.isEmpty() && std::memchr(bytes.data(), 0, size_t(bytes.size())))
            m_shape.nulBytes = true;
        SplitLines(m_carry, m_skipLf, bytes, [this](QByteArrayView l) { emitLine(l); });
    }

    void finish()
    {
        if (m_carry.isEmpty())
            return;
        m_shape.lastLineEnded = false;
        emitLine(m_carry);
        m_carry.clear();
    }

private:
    void emitLine(QByteArrayView bytes)
    {
        ++m_shape.lines;
        // UTF-8 never gives more UTF-16 units than it has bytes: one buffer
        // serves every line.
        if (m_buffer.size() < bytes.size())
            m_buffer.resize(bytes.size());
        QChar* out = m_buffer.data();
        qsizetype length = 0;
        const bool latin1 = !bytes.isValidUtf8();
        if (latin1) {
            ++m_shape.latin1Lines;
            for (qsizetype i = 0; i < bytes.size(); ++i)
                out[i] = QChar(char16_t(uchar(bytes[i])));
            length = bytes.size();
        } else {
            m_utf8.resetState();
            length = m_utf8.appendToBuffer(out, bytes) - out;
        }
        m_sink(QStringView(out, length), latin1);
    }

    const LineSink& m_sink;
    TextShape& m_shape;
    QByteArray m_carry;
    bool m_skipLf = false;
    QString m_buffer;
    // Each line is a text of its own: a byte-order mark inside one is kept.
    QStringDecoder m_utf8{QStringDecoder::Utf8,
                          QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom};
};

// Lines of UTF-16 text, decoded block by block.
class Utf16Lines
{
public:
    Utf16Lines(Encoding encoding, const LineSink& sink, TextShape& shape)
        : m_sink(sink)
        , m_shape(shape)
        , m_decoder(encoding == Encoding::Utf16LE ? QStringDecoder::Utf16LE : QStringDecoder::Utf16BE,
                    QStringDecoder::Flag::ConvertInitialBom)
    {
        m_shape.utf16 = true;
    }

    void feed(QByteArrayView bytes)
    {
        const QString text = m_decoder.decode(bytes);
        SplitLines(m_carry, m_skipLf, QStringView(text), [this](QStringView l) {
            ++m_shape.lines;
            m_sink(l, false);
        });
    }

    void finish()
    {
        if (m_carry.isEmpty())
            return;
        m_shape.lastLineEnded = false;
        ++m_shape.lines;
        m_sink(m_carry, false);
        m_carry.clear();
    }

private:
    const LineSink& m_sink;
    TextShape& m_shape;
    QStringDecoder m_decoder;
    QString m_carry;
    bool m_skipLf = false;
};

// Feeds blocks to the line splitter the first block's encoding asks for.
class LineDecoder
{
public:
    LineDecoder(const LineSink& sink, TextShape& shape)
        : m_sink(sink)
        , m_shape(shape)
    {
    }

    void feed(QByteArrayView bytes)
    {
        m_shape.bytes += bytes.size();
        if (!m_started) {
            m_started = true;
            qsizetype skip = 0;
            const Encoding e = Detect(bytes, skip);
            if (e == Encoding::EightBit)
                m_eightBit.emplace(m_sink, m_shape);
            else
                m_utf16.emplace(e, m_sink, m_shape);
            bytes = bytes.sliced(skip);
        }
        if (m_eightBit)
            m_eightBit->feed(bytes);
        else
            m_utf16->feed(bytes);
    }

    void finish()
    {
        if (m_eightBit)
            m_eightBit->finish();
        if (m_utf16)
            m_utf16->finish();
    }

private:
    const LineSink& m_sink;
    TextShape& m_shape;
    bool m_started = false;
    std::optional<ByteLines> m_eightBit;
    std::optional<Utf16Lines> m_utf16;
};

} // namespace

TextShape ForEachLine(const QString& path, const LineSink& line)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw StationError::fromFile(f);
    TextShape shape;
    LineDecoder decoder(line, shape);
    // Blocks of at most 1 MiB; a small file takes a small buffer.
    const qint64 blockSize = std::clamp<qint64>(f.size() + 1, 4096, BlockSize);
    QByteArray block(blockSize, Qt::Uninitialized);
    while (true) {
        const qint64 got = f.read(block.data(), blockSize);
        if (got < 0)
            throw StationError::fromFile(f);
        if (got == 0)
            break;
        decoder.feed(QByteArrayView(block.constData(), got));
    }
    decoder.finish();
    return shape;
}

QStringList ReadTextLines(const QByteArray& bytes, TextShape* shape)
{
    QStringList lines;
    TextShape found;
    const LineSink sink = [&](QStringView l, bool) { lines.append(l.toString()); };
    LineDecoder decoder(sink, found);
    decoder.feed(bytes);
    decoder.finish();
    if (shape)
        *shape = found;
    return lines;
}

int CountLines(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    qint64 lf = 0;
    qint64 cr = 0;
    const qint64 blockSize = std::clamp<qint64>(f.size() + 1, 4096, BlockSize);
    QByteArray block(blockSize, Qt::Uninitialized);
    qint64 got = 0;
    while ((got = f.read(block.data(), blockSize)) > 0) {
        const QByteArrayView bytes(block.constData(), got);
        lf += bytes.count('\n');
        cr += bytes.count('\r');
    }
    // Room that is reserved but never filled costs no memory: pages are only
    // taken when written.
    return int(std::min<qint64>(lf + cr + 1, std::numeric_limits<int>::max() - 1));
}
