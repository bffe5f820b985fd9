#include "core/linereader.h"

#include "core/fileerror.h"

#include <QFile>
#include <QStringDecoder>

#include <algorithm>
#include <limits>

namespace {

constexpr qint64 BlockSize = 1 << 20;

// Splits `text` at line ends, handing complete lines on and keeping the rest
// in `carry`. A CR at the very end may be the first half of CR LF.
void SplitLines(QString& carry, bool& skipLf, QStringView text,
                const std::function<void(QStringView)>& line)
{
    const qsizetype n = text.size();
    qsizetype start = 0;
    if (skipLf && n > 0 && text[0] == u'\n')
        start = 1;
    skipLf = false;
    auto emit = [&](qsizetype end) {
        if (carry.isEmpty()) {
            line(text.sliced(start, end - start));
        } else {
            carry.append(text.sliced(start, end - start));
            line(carry);
            carry.clear();
        }
    };
    // Line ends are found with Qt's vectorised single-character search: the
    // next LF, then any CR before it (a CR LF end, or lines ended by CR only).
    while (start < n) {
        const qsizetype lf = text.indexOf(QChar(u'\n'), start);
        const qsizetype limit = lf < 0 ? n : lf;
        qsizetype cr = text.sliced(0, limit).indexOf(QChar(u'\r'), start);
        while (cr >= 0 && cr + 1 < limit) { // a lone CR ends a line
            emit(cr);
            start = cr + 1;
            cr = text.sliced(0, limit).indexOf(QChar(u'\r'), start);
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

// One pass over the file; false when the text turned out not to be UTF-8.
bool Pass(QFile& f, bool latin1, const std::function<void(QStringView)>& line)
{
    if (!f.seek(0))
        throw StationError::fromFile(f);
    // The default flags drop an initial byte-order mark.
    QStringDecoder utf8(QStringDecoder::Utf8);
    QString carry;
    bool skipLf = false;
    QByteArray block(BlockSize, Qt::Uninitialized);
    // UTF-8 never gives more UTF-16 units than it has bytes: one buffer,
    // decoded into block after block.
    QString text(BlockSize, Qt::Uninitialized);
    while (true) {
        const qint64 got = f.read(block.data(), BlockSize);
        if (got < 0)
            throw StationError::fromFile(f);
        if (got == 0)
            break;
        const QByteArrayView bytes(block.constData(), got);
        qsizetype length = 0;
        if (latin1) {
            text = QString::fromLatin1(bytes);
            length = text.size();
        } else {
            length = utf8.appendToBuffer(text.data(), bytes) - text.constData();
            if (utf8.hasError())
                return false;
        }
        SplitLines(carry, skipLf, QStringView(text).first(length), line);
    }
    if (!carry.isEmpty())
        line(carry);
    return true;
}

} // namespace

void ForEachLine(const QString& path, const std::function<void(QStringView)>& line,
                 const std::function<void()>& restart)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw StationError::fromFile(f);
    if (!Pass(f, false, line)) {
        restart();
        Pass(f, true, line);
    }
}

QStringList ReadTextLines(const QByteArray& bytes)
{
    QByteArrayView data(bytes);
    if (data.startsWith("\xEF\xBB\xBF"))
        data = data.sliced(3);
    // Stateless: the whole text is here, so half a character at its end is
    // an error too, and the text is taken as Latin-1.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(data);
    if (utf8.hasError())
        text = QString::fromLatin1(data);
    QStringList lines;
    QString carry;
    bool skipLf = false;
    SplitLines(carry, skipLf, text, [&](QStringView l) { lines.append(l.toString()); });
    if (!carry.isEmpty())
        lines.append(carry);
    return lines;
}

int CountLines(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    qint64 lf = 0;
    qint64 cr = 0;
    QByteArray block;
    while (!(block = f.read(BlockSize)).isEmpty()) {
        lf += block.count('\n');
        cr += block.count('\r');
    }
    // Room that is reserved but never filled costs no memory: pages are only
    // taken when written.
    return int(std::min<qint64>(lf + cr + 1, std::numeric_limits<int>::max() - 1));
}
