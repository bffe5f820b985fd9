#include "core/listfilewriter.h"

#include "core/fileerror.h"
#include "core/savefile.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace {

constexpr qsizetype FlushSize = 1 << 19;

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
    if (::link(QFile::encodeName(file).constData(), tempName.constData()) != 0) {
        // A file system without hard links: copy instead.
        if (!QFile::copy(file, temp))
            ThrowErrno(QStringLiteral("Cannot copy"), file);
    }
    if (std::rename(tempName.constData(), QFile::encodeName(backup).constData()) != 0)
        ThrowErrno(QStringLiteral("Cannot rename"), temp);
}

ListFileWriter::ListFileWriter(const QString& base)
    : m_file(base + QStringLiteral(".mrw"))
{
    KeepAsBackup(base + QStringLiteral(".mrw"), base + QStringLiteral(".bak"));
    if (!m_file.open(QIODevice::WriteOnly))
        throw StationError::fromFile(m_file);
    m_buffer.resize(FlushSize * 2);
}

char* ListFileWriter::reserve(qsizetype bytes)
{
    if (m_used + bytes > m_buffer.size()) {
        flush();
        if (bytes > m_buffer.size())
            m_buffer.resize(bytes);
    }
    return m_buffer.data() + m_used;
}

void ListFileWriter::append(QLatin1StringView text)
{
    char* out = reserve(text.size());
    std::copy(text.begin(), text.end(), out);
    m_used += text.size();
}

void ListFileWriter::appendValue(QStringView value)
{
    // Values are nearly always ASCII: copy those characters straight into the
    // UTF-8 buffer and let Qt encode the rest from the first other one on.
    const char16_t* p = value.utf16();
    const qsizetype n = value.size();
    char* out = reserve(n);
    qsizetype i = 0;
    for (; i < n; ++i) {
        const char16_t c = p[i];
        if (c >= 0x80)
            break;
        out[i] = (c < 0x20 && (c == u'\t' || c == u'\r' || c == u'\n')) ? ' ' : char(c);
    }
    m_used += i;
    if (i == n)
        return;
    QByteArray rest = value.sliced(i).toUtf8();
    std::replace_if(rest.begin(), rest.end(),
                    [](char c) { return c == '\t' || c == '\r' || c == '\n'; }, ' ');
    out = reserve(rest.size());
    std::copy(rest.begin(), rest.end(), out);
    m_used += rest.size();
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
