#include "shell/languagefile.h"

#include "core/linereader.h"
#include "core/paths.h"

#include <QFile>

#include <sys/stat.h>
#include <time.h>

namespace {

// File times come from a coarse clock (a few milliseconds; whole seconds,
// even two, on file systems that keep no finer times): a file read within
// that long of its last change may change again without a new stamp.
constexpr qint64 FineStampNs = 50'000'000;
constexpr qint64 CoarseStampNs = 2'000'000'000;

// Files kept at most; more are read afresh (a station has a handful).
constexpr qsizetype MostFiles = 64;

std::optional<QByteArray> ReadBytes(const QString& path, qint64 size)
{
    if (size > LanguageFiles::LargestLanguageFile || !ReadableRegularFile(path))
        return std::nullopt;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    // Room for what the file holds now, never for the largest file allowed.
    const qint64 now = f.size();
    if (now > LanguageFiles::LargestLanguageFile)
        return std::nullopt;
    QByteArray bytes = f.read(now);
    if (f.error() != QFileDevice::NoError)
        return std::nullopt;
    return bytes;
}

} // namespace

LanguageFile::LanguageFile(const QByteArray& bytes)
{
    QList<IniPair>* lines = nullptr;
    QHash<QString, QString>* keys = nullptr;
    for (const QString& raw : ReadTextLines(bytes)) {
        const QString line = raw.trimmed();
        if (line.size() > 2 && line.front() == QLatin1Char('[') && line.back() == QLatin1Char(']')) {
            const QString name = line.mid(1, line.size() - 2).toCaseFolded();
            // A repeated section name: its lines belong to no section, as
            // the settings readers only ever see the first.
            const bool first = !m_sections.contains(name);
            lines = first ? &m_sections[name] : nullptr;
            keys = first ? &m_keys[name] : nullptr;
            continue;
        }
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (!lines || line.startsWith(QLatin1Char(';')) || eq < 1)
            continue;
        IniPair pair{line.left(eq).trimmed(), line.mid(eq + 1).trimmed()};
        if (pair.key.isEmpty())
            continue;
        // Where a key appears twice the first line counts, as for a reader
        // that scans from the top.
        const QString folded = pair.key.toCaseFolded();
        if (!keys->contains(folded))
            keys->insert(folded, pair.value);
        lines->append(std::move(pair));
    }
}

QList<IniPair> LanguageFile::section(const QString& name) const
{
    return m_sections.value(name.toCaseFolded());
}

std::optional<QString> LanguageFile::value(const QString& section, const QString& key) const
{
    const auto s = m_keys.constFind(section.toCaseFolded());
    if (s == m_keys.constEnd())
        return std::nullopt;
    const auto v = s->constFind(key.trimmed().toCaseFolded());
    if (v == s->constEnd())
        return std::nullopt;
    return *v;
}

std::optional<LanguageFiles::Stamp> LanguageFiles::stampOf(const QString& path)
{
    struct stat st {};
    if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    Stamp s;
    s.device = qint64(st.st_dev);
    s.inode = qint64(st.st_ino);
    s.size = qint64(st.st_size);
    s.modified = qint64(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
    s.changed = qint64(st.st_ctim.tv_sec) * 1'000'000'000 + st.st_ctim.tv_nsec;
    return s;
}

bool LanguageFiles::tooNew(const Stamp& stamp)
{
    timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    const qint64 nowNs = qint64(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
    const bool coarse = stamp.modified % 1'000'000'000 == 0 && stamp.changed % 1'000'000'000 == 0;
    return std::max(stamp.modified, stamp.changed) + (coarse ? CoarseStampNs : FineStampNs) > nowNs;
}

std::shared_ptr<const LanguageFile> LanguageFiles::get(const QString& path) const
{
    // A file counted as gone (a simulation) or not readable is no language.
    const auto stamp = ReadableRegularFile(path) ? stampOf(path) : std::nullopt;
    if (!stamp) {
        m_entries.remove(path);
        return nullptr;
    }
    auto it = m_entries.find(path);
    if (it != m_entries.end() && it->stamp == *stamp) {
        if (it->bytes.isNull())
            return it->file;
        // Too new to trust the stamp: the same bytes keep the parsed file.
        const auto bytes = ReadBytes(path, stamp->size);
        if (!bytes) {
            m_entries.erase(it);
            return nullptr;
        }
        if (*bytes == it->bytes) {
            if (!tooNew(*stamp))
                it->bytes = QByteArray();
            return it->file;
        }
    }
    const auto bytes = ReadBytes(path, stamp->size);
    if (!bytes) {
        m_entries.remove(path);
        return nullptr;
    }
    if (m_entries.size() >= MostFiles && !m_entries.contains(path))
        m_entries.clear();
    Entry e;
    e.stamp = *stamp;
    e.file = std::make_shared<const LanguageFile>(*bytes);
    // A file read while it may still change within one tick of its clock
    // keeps its bytes for comparison (never a null array, even when empty).
    if (tooNew(*stamp))
        e.bytes = bytes->isNull() ? QByteArray("") : *bytes;
    auto file = e.file;
    m_entries.insert(path, std::move(e));
    return file;
}
