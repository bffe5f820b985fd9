/*
 * Keeps a list of audio files marked bad, keyed by case-folded path. The list is read from the
 * "BadFiles" INI section when the object is built, and each mark is written back to that file.
 * Each mark records the file's size and modification time at marking. isBad drops a mark as soon
 * as either of them differs, so a changed file is tried again.
 */
#include "library/badfiles.h"

#include "core/inifile.h"
#include "core/log.h"
#include "core/paths.h"

#include <QDateTime>
#include <QFileInfo>

namespace {

const QString Section = QStringLiteral("BadFiles");

// A size of -1 means the file was missing; a real file never has that size.
struct Stamp
{
    qint64 size = -1;
    qint64 modifiedMs = 0;
};

Stamp StampOf(const QString& path)
{
    const QFileInfo info(path);
    if (!info.exists())
        return {};
    // The time is kept in whole milliseconds, so load, mark and isBad all compare the same
    // numbers.
    return {info.size(), info.lastModified().toMSecsSinceEpoch()};
}

} // namespace

BadFiles::BadFiles(const QString& file)
    : m_file(file)
{
    load();
}

QString BadFiles::key(const QString& path)
{
    return path.toCaseFolded();
}

void BadFiles::load()
{
    m_marks.clear();
    if (m_file.isEmpty() || !PathExists(m_file))
        return;
    // Each line: path=size|modified ms|why
    for (const IniPair& p : IniSection(m_file, Section)) {
        const QStringList parts = p.value.split(QLatin1Char('|'));
        if (parts.size() < 2)
            continue;
        // The reason is everything after the second '|', joined again, so a reason that itself
        // contains '|' comes back whole.
        m_marks.insert(key(p.key), {p.key, parts[0].toLongLong(), parts[1].toLongLong(), parts.mid(2).join(QLatin1Char('|'))});
    }
}

void BadFiles::mark(const QString& path, const QString& why, Log& log)
{
    const Stamp s = StampOf(path);
    // Only the first 200 units are kept, to keep the list file lines short.
    const QString reason = why.left(200);
    m_marks.insert(key(path), {path, s.size, s.modifiedMs, reason});
    if (!m_file.isEmpty())
        IniWrite(m_file, Section, path, QStringLiteral("%1|%2|%3").arg(s.size).arg(s.modifiedMs).arg(reason), log);
}

void BadFiles::forget(const QString& path) const
{
    m_marks.remove(key(path));
    // The file keeps the line until the next mark; a changed file is
    // compared again at every start and so forgotten again.
}

bool BadFiles::isBad(const QString& path) const
{
    if (m_marks.isEmpty())
        return false;
    const auto it = m_marks.constFind(key(path));
    if (it == m_marks.cend())
        return false;
    const Stamp s = StampOf(path);
    // A file deleted since marking gives size -1 and so loses its mark too.
    if (s.size != it->size || s.modifiedMs != it->modifiedMs) {
        forget(path);
        return false;
    }
    return true;
}

QString BadFiles::reason(const QString& path) const
{
    // isBad may forget a stale mark first, so the reason is returned only for a mark that still
    // holds.
    return isBad(path) ? m_marks.value(key(path)).why : QString();
}
