#include "core/inifile.h"

#include "core/fileerror.h"
#include "core/linereader.h"
#include "core/log.h"
#include "core/paths.h"
#include "core/savefile.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QSaveFile>

#include <algorithm>
#include <memory>

#include <sys/stat.h>

namespace {

const QString Crlf = QStringLiteral("\r\n");

// Keys whose values are never written to the log.
bool IsSecretKey(const QString& key)
{
    return key.compare(QLatin1String("sw"), Qt::CaseInsensitive) == 0;
}

// The stamp of a file on disk: any rewrite (a rename over it, a write in
// place) changes its size, modification or change time, or its inode.
struct FileStamp
{
    qint64 size = 0;
    qint64 modified = 0; // nanoseconds
    qint64 changed = 0;  // nanoseconds
    quint64 inode = 0;
    quint64 device = 0;
    bool operator==(const FileStamp&) const = default;
};

// The stamp of a regular file (after symbolic links); nothing for a missing
// file, a folder, a named pipe or a device, which are never opened.
std::optional<FileStamp> StampOf(const QString& path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    auto ns = [](const timespec& t) { return qint64(t.tv_sec) * 1000000000 + t.tv_nsec; };
    return FileStamp{qint64(st.st_size), ns(st.st_mtim), ns(st.st_ctim), quint64(st.st_ino),
                     quint64(st.st_dev)};
}

struct SectionRange
{
    qsizetype header = -1;
    qsizetype end = -1;
};

bool SameName(const QString& a, const QString& b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

std::optional<QString> HeaderName(const QString& line, bool large);
std::optional<QString> KeyOf(const QString& line, bool large);

// A settings file as read: its lines, and indexes of its sections and keys
// made when first asked for, so that reading many keys parses it once.
struct IniText
{
    QStringList lines;
    bool large = false;
    qint64 bytes = 0;

    // The first section named `section`: [header, end). `largeRules` takes
    // headers as they stand; otherwise blanks around them are forgiven.
    SectionRange section(const QString& name, bool largeRules) const
    {
        auto& index = m_sections[largeRules ? 1 : 0];
        if (!index) {
            index.emplace();
            qsizetype open = -1;
            QString openName;
            auto close = [&](qsizetype end) {
                if (open >= 0 && !index->contains(openName))
                    index->insert(openName, {open, end});
            };
            for (qsizetype i = 0; i < lines.size(); ++i) {
                const auto h = HeaderName(lines[i], largeRules);
                if (!h)
                    continue;
                close(i);
                open = i;
                openName = h->toCaseFolded();
            }
            close(lines.size());
        }
        return index->value(name.toCaseFolded(), SectionRange{});
    }

    // The line of `key` in a section found with this file's own rules.
    qsizetype keyLine(const SectionRange& r, const QString& key) const
    {
        if (r.header < 0)
            return -1;
        auto it = m_keys.find(r.header);
        if (it == m_keys.end()) {
            QHash<QString, qsizetype> keys;
            for (qsizetype i = r.header + 1; i < r.end; ++i)
                if (const auto k = KeyOf(lines[i], large); k && !keys.contains(k->toCaseFolded()))
                    keys.insert(k->toCaseFolded(), i);
            it = m_keys.insert(r.header, std::move(keys));
        }
        return it->value(key.toCaseFolded(), -1);
    }

private:
    mutable std::optional<QHash<QString, SectionRange>> m_sections[2];
    mutable QHash<qsizetype, QHash<QString, qsizetype>> m_keys;
};

// Settings files read before, kept while they stay as they were on disk.
// All readers and writers of settings files lock it.
struct IniCache
{
    struct Entry
    {
        FileStamp stamp;
        std::shared_ptr<const IniText> text;
        size_t hash = 0;
        // The file's last change lay well before it was read: a later change
        // shows in its stamp. A file changed just before it was read might
        // change again within the same tick of the file system's clock,
        // keeping size and times; its bytes are compared instead.
        bool settled = false;
        quint64 used = 0;
    };
    static constexpr int MaxFiles = 16;
    static constexpr qint64 MaxBytes = qint64(256) << 20;
    static constexpr qint64 SettleNs = qint64(2) * 1000000000;

    QRecursiveMutex mutex;
    QHash<QString, Entry> files;
    quint64 clock = 0;

    void keep(const QString& path, Entry entry)
    {
        entry.used = ++clock;
        files.insert(path, std::move(entry));
        // The least recently used go first; the newest always stays.
        while (files.size() > 1) {
            qint64 bytes = 0;
            auto oldest = files.end();
            for (auto it = files.begin(); it != files.end(); ++it) {
                bytes += it->text->bytes;
                if (oldest == files.end() || it->used < oldest->used)
                    oldest = it;
            }
            if (files.size() <= MaxFiles && bytes <= MaxBytes)
                break;
            files.erase(oldest);
        }
    }
};

IniCache& Cache()
{
    static IniCache cache;
    return cache;
}

bool Settled(const FileStamp& stamp)
{
    const qint64 now = QDateTime::currentMSecsSinceEpoch() * 1000000;
    return now - std::max(stamp.modified, stamp.changed) > IniCache::SettleNs;
}

std::shared_ptr<const IniText> Parse(const QByteArray& bytes)
{
    auto text = std::make_shared<IniText>();
    text->lines = ReadTextLines(bytes);
    text->large = bytes.size() > LargeIniSize;
    text->bytes = bytes.size();
    return text;
}

// The file's text, parsed once and again only when it changed on disk;
// nothing for a file that is missing, not a regular file or unreadable.
std::shared_ptr<const IniText> LoadIni(const QString& path)
{
    IniCache& cache = Cache();
    QMutexLocker lock(&cache.mutex);
    const auto stamp = StampOf(path);
    if (!stamp) {
        cache.files.remove(path);
        return nullptr;
    }
    auto it = cache.files.find(path);
    if (it != cache.files.end() && it->settled && it->stamp == *stamp) {
        it->used = ++cache.clock;
        return it->text;
    }
    // The stamp is taken before reading: a change made while reading shows
    // as a different stamp at the next read.
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        cache.files.remove(path);
        return nullptr;
    }
    const QByteArray bytes = f.readAll();
    if (f.error() != QFileDevice::NoError) {
        cache.files.remove(path);
        return nullptr;
    }
    IniCache::Entry entry;
    entry.stamp = *stamp;
    entry.hash = qHash(bytes);
    entry.settled = Settled(*stamp);
    entry.text = it != cache.files.end() && it->hash == entry.hash && it->text->bytes == bytes.size()
                     ? it->text
                     : Parse(bytes);
    cache.keep(path, entry);
    return entry.text;
}

// After the station wrote `bytes`, the text of `lines`, to the file itself:
// kept without parsing or reading it again.
void RememberWritten(const QString& path, QStringList lines, const QByteArray& bytes)
{
    IniCache& cache = Cache();
    QMutexLocker lock(&cache.mutex);
    const auto stamp = StampOf(path);
    if (!stamp || stamp->size != bytes.size()) {
        cache.files.remove(path);
        return;
    }
    // The written lines are what reading the file gives, unless a line holds
    // a line break or a character UTF-8 cannot carry (then it is read back).
    const bool asWritten = std::none_of(lines.cbegin(), lines.cend(), [](const QString& l) {
        return std::any_of(l.cbegin(), l.cend(), [](QChar c) {
            return c == u'\r' || c == u'\n' || c.isSurrogate() || c == QChar::ByteOrderMark;
        });
    });
    std::shared_ptr<const IniText> text;
    if (asWritten) {
        auto written = std::make_shared<IniText>();
        written->lines = std::move(lines);
        written->large = bytes.size() > LargeIniSize;
        written->bytes = bytes.size();
        text = std::move(written);
    } else {
        text = Parse(bytes);
    }
    IniCache::Entry entry;
    entry.stamp = *stamp;
    entry.hash = qHash(bytes);
    entry.text = std::move(text);
    // The file was just renamed into place with this text: only a program
    // rewriting it in place to the same size within the same tick of the
    // file system's clock could go unseen.
    entry.settled = true;
    cache.keep(path, std::move(entry));
}

// A section header is "[" name "]", more than two characters long. Small
// files forgive blanks around a line, as the settings readers always have.
std::optional<QString> HeaderName(const QString& line, bool large)
{
    const QString t = large ? line : line.trimmed();
    if (t.size() > 2 && t.front() == QLatin1Char('[') && t.back() == QLatin1Char(']'))
        return t.mid(1, t.size() - 2);
    return std::nullopt;
}

bool IsComment(const QString& line, bool large)
{
    const QString t = large ? line : line.trimmed();
    return t.startsWith(QLatin1Char(';'));
}

// The key of a key line, or nothing for a line without one.
std::optional<QString> KeyOf(const QString& line, bool large)
{
    if (IsComment(line, large))
        return std::nullopt;
    const qsizetype eq = line.indexOf(QLatin1Char('='));
    if (eq < 0)
        return std::nullopt;
    return large ? line.left(eq) : line.left(eq).trimmed();
}

QString ValueOf(const QString& line, bool large)
{
    const QString v = line.mid(line.indexOf(QLatin1Char('=')) + 1);
    return large ? v : v.trimmed();
}

// The first section named `section` in `lines`: [header, end).
SectionRange FindSection(const QStringList& lines, const QString& section, bool large)
{
    SectionRange r;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const auto name = HeaderName(lines[i], large);
        if (!name)
            continue;
        if (r.header >= 0) {
            r.end = i;
            return r;
        }
        if (SameName(*name, section))
            r.header = i;
    }
    if (r.header >= 0)
        r.end = lines.size();
    return r;
}

// Small files: edit the lines in place, keeping comments, blanks and order.
QStringList EditSmall(QStringList lines, const QString& section,
                      const std::optional<QString>& key, const std::optional<QString>& value)
{
    const SectionRange r = FindSection(lines, section, false);
    if (!key) {
        if (r.header >= 0)
            lines.remove(r.header, r.end - r.header);
        return lines;
    }
    const QString keyLine = *key + QLatin1Char('=') + value.value_or(QString());
    if (r.header < 0) {
        if (!value)
            return lines;
        if (!lines.isEmpty() && !lines.back().trimmed().isEmpty())
            lines.append(QString());
        lines.append(QLatin1Char('[') + section + QLatin1Char(']'));
        lines.append(keyLine);
        return lines;
    }
    qsizetype lastContent = r.header;
    for (qsizetype i = r.header + 1; i < r.end; ++i) {
        const auto k = KeyOf(lines[i], false);
        if (k && SameName(*k, *key)) {
            if (value)
                lines[i] = keyLine;
            else
                lines.removeAt(i);
            return lines;
        }
        if (!lines[i].trimmed().isEmpty())
            lastContent = i;
    }
    if (value)
        lines.insert(lastContent + 1, keyLine);
    return lines;
}

// Large files: the line-by-line rewrite. An empty text counts as absent; one
// empty line goes before each header and every other empty line is dropped.
QStringList EditLarge(const QStringList& lines, const QString& section, const QString& key,
                      const QString& value)
{
    QStringList out;
    const QString keyLine = key + QLatin1Char('=') + [&] {
        QString v = value;
        while (!v.isEmpty() && v.back().isSpace())
            v.chop(1);
        return v;
    }();
    bool seen = false;
    bool written = false;
    QString current;
    bool haveCurrent = false;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString& line = lines[i];
        const auto header = HeaderName(line, true);
        if (header) {
            current = *header;
            haveCurrent = true;
        }
        const bool inWanted = haveCurrent && SameName(current, section);
        if (!inWanted) {
            if (seen && !written && !value.isEmpty() && !key.isEmpty()) {
                out.append(keyLine);
                written = true;
            }
            if (header) {
                out.append(QString());
                out.append(line);
            } else if (!line.isEmpty()) {
                out.append(line);
            }
            continue;
        }
        seen = true;
        if (key.isEmpty())
            continue;
        if (header) {
            out.append(QString());
            out.append(line);
        } else if (IsComment(line, true)) {
            out.append(line);
        } else if (const auto k = KeyOf(line, true)) {
            if (!SameName(*k, key)) {
                out.append(line);
            } else {
                written = true;
                if (!value.isEmpty())
                    out.append(keyLine);
            }
        }
        if (i == lines.size() - 1 && !written && !value.isEmpty()) {
            out.append(keyLine);
            written = true;
        }
    }
    if (!seen && !key.isEmpty() && !value.isEmpty()) {
        out.append(QString());
        out.append(QLatin1Char('[') + section + QLatin1Char(']'));
        out.append(keyLine);
    }
    return out;
}

void SaveLines(const QString& path, const QStringList& lines)
{
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        throw StationError::fromFile(f);
    QByteArray bytes;
    for (const QString& l : lines) {
        bytes += l.toUtf8();
        bytes += "\r\n";
    }
    if (!SaveFileWrite(f, bytes))
        throw StationError::fromFile(f);
    RememberWritten(path, lines, bytes);
}

} // namespace

QString IniRead(const QString& file, const QString& section, const QString& key,
                const QString& defaultValue)
{
    if (!PathExists(file) || key.isEmpty())
        return defaultValue;
    QMutexLocker lock(&Cache().mutex);
    const auto ini = LoadIni(file);
    if (!ini)
        return defaultValue;
    const qsizetype line = ini->keyLine(ini->section(section, ini->large), key);
    return line >= 0 ? ValueOf(ini->lines[line], ini->large) : defaultValue;
}

bool IniWrite(const QString& file, const QString& section, const std::optional<QString>& key,
              const std::optional<QString>& value, Log& log)
{
    if (section.isEmpty())
        return false;
    QMutexLocker lock(&Cache().mutex);
    try {
        const bool exists = PathExists(file);
        QStringList lines;
        bool large = false;
        if (exists) {
            // Never a folder, a named pipe or a device: the write is refused.
            const auto ini = LoadIni(file);
            if (!ini)
                throw StationError(FileError::PathFileAccess,
                                   QStringLiteral("Not a readable regular file: ") + file);
            lines = ini->lines;
            large = ini->large;
        }
        QStringList edited;
        if (large) {
            edited = EditLarge(lines, section, key.value_or(QString()), value.value_or(QString()));
        } else {
            if (!exists && (!key || !value))
                return true; // nothing to delete in a file that is not there
            edited = EditSmall(lines, section, key, value);
        }
        if (exists && edited == lines)
            return true;
        SaveLines(file, edited);
        return true;
    } catch (const StationError& e) {
        log.setLastFileError(e.number());
        log.LogWarning(QStringLiteral("Error in writing to file ") + file
                       + QStringLiteral(";  Section: ") + section + QStringLiteral(";  Key: ")
                       + key.value_or(QString()) + QStringLiteral(";  Value: ")
                       + (key && IsSecretKey(*key) ? QStringLiteral("***")
                                                   : value.value_or(QString())));
        log.fileNotSaved(file, e.description());
        return false;
    }
}

bool IniWriteSections(const QString& file, const QList<IniSectionData>& sections, Log& log)
{
    QStringList lines;
    for (const IniSectionData& s : sections) {
        lines << QLatin1Char('[') + s.name + QLatin1Char(']');
        for (const IniPair& p : s.pairs)
            lines << p.key + QLatin1Char('=') + p.value;
    }
    QMutexLocker lock(&Cache().mutex);
    try {
        SaveLines(file, lines);
        return true;
    } catch (const StationError& e) {
        log.setLastFileError(e.number());
        log.LogWarning(QStringLiteral("Error in writing to file ") + file + QStringLiteral(": ")
                       + e.description());
        log.fileNotSaved(file, e.description());
        return false;
    }
}

QList<IniPair> IniSection(const QString& file, const QString& section)
{
    QList<IniPair> result;
    QMutexLocker lock(&Cache().mutex);
    const auto ini = LoadIni(file);
    if (!ini)
        return result;
    const SectionRange r = ini->section(section, false);
    for (qsizetype i = r.header + 1; r.header >= 0 && i < r.end; ++i) {
        const QString line = ini->lines[i].trimmed();
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (line.startsWith(QLatin1Char(';')) || eq < 1)
            continue;
        result.append({line.left(eq).trimmed(), line.mid(eq + 1).trimmed()});
    }
    return result;
}

QStringList IniSectionNames(const QString& file)
{
    QStringList names;
    QMutexLocker lock(&Cache().mutex);
    const auto ini = LoadIni(file);
    if (!ini)
        return names;
    for (const QString& line : ini->lines) {
        const auto name = HeaderName(line, false);
        if (name && !names.contains(*name, Qt::CaseInsensitive))
            names.append(*name);
    }
    return names;
}
