/*
 * Writes a list file through a QSaveFile, so the old file stays in place until commit() puts the
 * new one there. The constructor opens the target first. It then keeps the previous file as the
 * .bak and, when a daily folder is given, as that day's copy, gathering backup failures as text.
 * Bytes collect in m_buffer through append, appendValue, or space then advance, and are written
 * out in blocks. commit() must come last: without it QSaveFile discards the new text.
 */
#include "core/listfilewriter.h"

#include "core/fileerror.h"
#include "core/savefile.h"

#include "core/paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace {

// Once this many bytes are pending, advance() and endLine() write the buffer out. reserve() lets
// the buffer grow to twice this, so a full block plus one more line fits.
constexpr qsizetype FlushSize = 1 << 19;
constexpr qsizetype StartSize = 1 << 14;

// errno is read before the message is built, since the string calls that follow may change it.
void ThrowErrno(const QString& what, const QString& path)
{
    const int err = errno;
    throw StationError(FileError::FromErrno(err),
                       what + QStringLiteral(" ") + path + QStringLiteral(": ")
                           + QString::fromLocal8Bit(std::strerror(err)));
}

} // namespace

void KeepAsBackup(const QString& file, const QString& backup)
{
    if (!QFileInfo::exists(file))
        return;
    const QString temp = backup + QStringLiteral(".new");
    const QByteArray tempName = QFile::encodeName(temp);
    ::unlink(tempName.constData());
    // Removing a stale temporary first keeps link() from failing because the name is taken. A hard
    // link gives the backup the same file without copying any data.
    if (::link(QFile::encodeName(file).constData(), tempName.constData()) != 0) {
        // A file system without hard links: copy instead.
        if (!QFile::copy(file, temp)) {
            ::unlink(tempName.constData());
            ThrowErrno(QStringLiteral("Cannot copy"), file);
        }
    }
    // rename() swaps the temporary in for the old backup in one step. errno is saved around
    // unlink() so the thrown text names the rename's error.
    if (std::rename(tempName.constData(), QFile::encodeName(backup).constData()) != 0) {
        const int err = errno;
        ::unlink(tempName.constData());
        errno = err;
        ThrowErrno(QStringLiteral("Cannot rename"), temp);
    }
}

namespace {

QRegularExpression DailyCopyName(const QString& name)
{
    return QRegularExpression(QStringLiteral("^") + QRegularExpression::escape(name)
                              + QStringLiteral("-\\d{4}-\\d{2}-\\d{2}\\.mrw$"));
}

// Keeps `file` as the day's copy of its list; when that starts a new day,
// the copies beyond the last `days` days go.
void KeepDailyCopy(const QString& file, const QString& name, const DailyCopies& daily)
{
    if (!QDir().mkpath(daily.folder))
        throw StationError(FileError::PathFileAccess, QStringLiteral("Cannot create ") + daily.folder);
    const QString copy = QDir(daily.folder).filePath(name + QLatin1Char('-')
                                                     + daily.day.toString(QStringLiteral("yyyy-MM-dd"))
                                                     + QStringLiteral(".mrw"));
    // This is checked before the copy is made, so only the first copy of a day prunes the folder.
    const bool newDay = !QFileInfo::exists(copy);
    KeepAsBackup(file, copy);
    if (!newDay)
        return;
    const QStringList copies = DailyCopyFiles(daily.folder, name);
    // Copies come newest first, so keeping indices below days and removing the rest leaves the
    // newest days copies, and always at least one. With days 7 and nine copies, indices 7 and 8
    // are removed.
    for (qsizetype i = std::max(1, daily.days); i < copies.size(); ++i)
        QFile::remove(copies[i]);
}

} // namespace

QStringList DailyCopyFiles(const QString& folder, const QString& name)
{
    const QRegularExpression pattern = DailyCopyName(name);
    QStringList files;
    const QDir dir(folder);
    // The date in the name sorts them: newest first.
    for (const QString& f : dir.entryList({name + QStringLiteral("-*.mrw")}, QDir::Files, QDir::Name | QDir::Reversed))
        if (pattern.match(f).hasMatch())
            files << dir.filePath(f);
    return files;
}

ListFileWriter::ListFileWriter(const QString& base, const DailyCopies& daily)
    : m_file(base + QStringLiteral(".mrw"))
{
    // Open first: a target that cannot be written leaves the backup alone.
    if (!m_file.open(QIODevice::WriteOnly))
        throw StationError::fromFile(m_file);
    m_buffer.resize(StartSize);
    const QString current = base + QStringLiteral(".mrw");
    // A backup of a file that cannot be read (a folder, a named pipe, a
    // broken link) would only replace a good one.
    if (!ReadableRegularFile(current)) {
        // A missing file is no problem. A path that exists but is not readable, or a dangling link
        // that exists() does not see, is reported.
        if (QFileInfo::exists(current) || QFileInfo(current).isSymLink())
            m_backupProblem = current + QStringLiteral(" is not a readable file");
        return;
    }
    QStringList problems;
    // Each backup is tried on its own, so a failed .bak still lets the daily copy be kept, and
    // both messages are kept.
    try {
        KeepAsBackup(current, base + QStringLiteral(".bak"));
    } catch (const StationError& e) {
        problems << e.description();
    }
    try {
        if (!daily.folder.isEmpty())
            KeepDailyCopy(current, QFileInfo(base).fileName(), daily);
    } catch (const StationError& e) {
        problems << e.description();
    }
    m_backupProblem = problems.join(QStringLiteral("; "));
}

char* ListFileWriter::reserve(qsizetype bytes)
{
    // Room is made by writing out what is pending, so the returned pointer is only valid until the
    // next reserve or flush. With 16000 of 16384 bytes used and 1000 asked for, the buffer is
    // flushed and grows to 32768 bytes. Growth doubles up to 1 MiB, or to bytes when that is
    // larger.
    if (m_used + bytes > m_buffer.size()) {
        flush();
        // A small list needs a small buffer; a large one is written in
        // blocks of about FlushSize.
        const qsizetype wanted = std::max(bytes, std::min(m_buffer.size() * 2, FlushSize * 2));
        if (wanted > m_buffer.size())
            m_buffer.resize(wanted);
    }
    return m_buffer.data() + m_used;
}

void ListFileWriter::append(QLatin1StringView text)
{
    char* out = reserve(text.size());
    std::copy(text.begin(), text.end(), out);
    m_used += text.size();
}

qsizetype ListFileWriter::EncodeValue(QStringView value, char* out)
{
    // Values are nearly always ASCII: copy those characters straight into the
    // UTF-8 buffer and let Qt encode the rest from the first other one on.
    const char16_t* p = value.utf16();
    const qsizetype n = value.size();
    qsizetype i = 0;
    // Each pass copies ASCII until a character needs more care. A control character takes the
    // scalar step below, and a character from 0x80 up ends the loop.
    while (i < n) {
#if defined(__SSE2__)
        // Eight printable ASCII characters at a time.
        const __m128i high = _mm_set1_epi16(short(0xFF80));
        const __m128i space = _mm_set1_epi16(0x20);
        for (; i + 8 <= n; i += 8) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
            // A lane is printable ASCII when its bits above 0x7F are clear and it is not below
            // 0x20. The byte mask is 0xFFFF only when all eight lanes are printable ASCII.
            const __m128i ascii = _mm_cmpeq_epi16(_mm_and_si128(v, high), _mm_setzero_si128());
            const __m128i control = _mm_cmplt_epi16(v, space);
            if (_mm_movemask_epi8(_mm_andnot_si128(control, ascii)) != 0xFFFF)
                break;
            _mm_storel_epi64(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(v, v));
        }
        if (i >= n)
            break;
#endif
        const char16_t c = p[i];
        if (c >= 0x80)
            break;
        // TAB, CR, LF and NUL become blanks; other control characters are copied as they are.
        out[i] = (c < 0x20 && (c == u'\t' || c == u'\r' || c == u'\n' || c == 0)) ? ' ' : char(c);
        ++i;
    }
    if (i == n)
        return n;
    // Everything from the first non-ASCII character on is encoded as UTF-8. The replaced bytes
    // cannot occur inside a multibyte sequence, whose bytes are all 0x80 or above.
    QByteArray rest = value.sliced(i).toUtf8();
    std::replace_if(rest.begin(), rest.end(),
                    [](char c) { return c == '\t' || c == '\r' || c == '\n' || c == '\0'; }, ' ');
    std::copy(rest.begin(), rest.end(), out + i);
    return i + rest.size();
}

void ListFileWriter::appendValue(QStringView value)
{
    char* out = reserve(MostBytes(value.size()));
    m_used += EncodeValue(value, out);
}

char* ListFileWriter::space(qsizetype bytes)
{
    return reserve(bytes);
}

void ListFileWriter::advance(qsizetype bytes)
{
    m_used += bytes;
    if (m_used >= FlushSize)
        flush();
}

void ListFileWriter::endLine()
{
    char* out = reserve(2);
    out[0] = '\r';
    out[1] = '\n';
    m_used += 2;
    if (m_used >= FlushSize)
        flush();
}

void ListFileWriter::flush()
{
    if (m_used == 0)
        return;
    if (m_file.write(m_buffer.constData(), m_used) != m_used)
        throw StationError::fromFile(m_file);
    m_used = 0;
}

void ListFileWriter::commit()
{
    flush();
    if (!SaveFileCommit(m_file))
        throw StationError::fromFile(m_file);
}
