#include "core/listfilewriter.h"

#include "core/fileerror.h"

#include <QFile>
#include <QFileInfo>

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
    m_buffer.reserve(FlushSize + 4096);
}

void ListFileWriter::appendValue(QStringView value)
{
    const qsizetype start = m_buffer.size();
    m_buffer.append(value);
    for (qsizetype i = start; i < m_buffer.size(); ++i) {
        const QChar c = m_buffer.at(i);
        if (c == QLatin1Char('\t') || c == QLatin1Char('\r') || c == QLatin1Char('\n'))
            m_buffer[i] = QLatin1Char(' ');
    }
}

void ListFileWriter::endLine()
{
    m_buffer.append(QLatin1String("\r\n"));
    if (m_buffer.size() >= FlushSize)
        flush();
}

void ListFileWriter::flush()
{
    const QByteArray bytes = m_buffer.toUtf8();
    m_buffer.clear();
    if (m_file.write(bytes) != bytes.size())
        throw StationError::fromFile(m_file);
}

void ListFileWriter::commit()
{
    flush();
    if (!m_file.commit())
        throw StationError::fromFile(m_file);
}
