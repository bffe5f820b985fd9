#include "core/linereader.h"

#include "core/fileerror.h"

#include <QFile>
#include <QStringDecoder>

namespace {

constexpr qint64 BlockSize = 1 << 20;

// Splits `text` at line ends, handing complete lines on and keeping the rest
// in `carry`. A CR at the very end may be the first half of CR LF.
void SplitLines(QString& carry, bool& skipLf, QStringView text,
                const std::function<void(QStringView)>& line)
{
    const char16_t* p = text.utf16();
    const qsizetype n = text.size();
    qsizetype start = 0;
    if (skipLf && n > 0 && p[0] == u'\n')
        start = 1;
    skipLf = false;
    for (qsizetype i = start; i < n; ++i) {
        const char16_t c = p[i];
        if (c != u'\n' && c != u'\r')
            continue;
        if (carry.isEmpty()) {
            line(text.sliced(start, i - start));
        } else {
            carry.append(text.sliced(start, i - start));
            line(carry);
            carry.clear();
        }
        if (c == u'\r') {
            if (i + 1 < n && p[i + 1] == u'\n')
                ++i;
            else if (i + 1 == n)
                skipLf = true;
        }
        start = i + 1;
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
    QByteArray block;
    while (true) {
        block = f.read(BlockSize);
        if (block.isEmpty()) {
            if (f.error() != QFileDevice::NoError)
                throw StationError::fromFile(f);
            break;
        }
        QString text = latin1 ? QString::fromLatin1(block) : utf8.decode(block);
        if (!latin1 && utf8.hasError())
            return false;
        SplitLines(carry, skipLf, text, line);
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
