#include "shell/language.h"

#include "core/inifile.h"
#include "core/paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>
#include <time.h>

namespace {

QString Leading(const QString& text)
{
    qsizetype n = 0;
    while (n < text.size() && text.at(n).isSpace())
        ++n;
    return text.left(n);
}

QString Trailing(const QString& text)
{
    qsizetype n = 0;
    while (n < text.size() && text.at(text.size() - 1 - n).isSpace())
        ++n;
    return n == text.size() ? QString() : text.right(n);
}

// When the folder last changed (ns); -1 when it cannot be asked, or when it
// changed so lately that a further change could keep the same time.
qint64 FolderStamp(const QString& folder)
{
    struct stat st {};
    if (::stat(QFile::encodeName(folder).constData(), &st) != 0)
        return -1;
    const qint64 changed = qint64(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
    timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    if (changed + 2'000'000'000 > qint64(now.tv_sec) * 1'000'000'000 + now.tv_nsec)
        return -1;
    return changed;
}

} // namespace

Language::Language(const QString& stationFolder)
    : m_folder(stationFolder)
{
    m_file = fileFor(QStringLiteral("English")); // once the file lists exist
}

QString Language::fileFor(const QString& language) const
{
    const QString wanted = language + QStringLiteral(".mwl");
    const QString exact = m_folder + QLatin1Char('/') + wanted;
    if (language.isEmpty() || PathExists(exact))
        return exact;
    // A folder's time changes with every name made or removed in it; the
    // list is read again only then (and always within the clock's
    // resolution of a change).
    const qint64 stamp = FolderStamp(m_folder);
    if (stamp < 0 || stamp != m_namesStamp) {
        m_names = QDir(m_folder).entryList({QStringLiteral("*.mwl")}, QDir::Files | QDir::Hidden, QDir::Name);
        m_namesStamp = stamp;
    }
    for (const QString& name : std::as_const(m_names))
        if (name.compare(wanted, Qt::CaseInsensitive) == 0)
            return m_folder + QLatin1Char('/') + name;
    return exact;
}

QList<IniPair> Language::section(const QString& file, const QString& name) const
{
    const auto parsed = m_files.get(file);
    return parsed ? parsed->section(name) : QList<IniPair>();
}

QString Language::LangText(const QString& text, const QString& key, const QString& file) const
{
    if (!m_translate)
        return QString();
    if (text.isEmpty() && key.isEmpty())
        return QString();
    const auto parsed = m_files.get(file.isEmpty() ? m_file : file);
    if (!parsed)
        return text;
    QString lookup = key.isEmpty() ? text : key;
    lookup.remove(QLatin1Char('&'));
    const auto found = parsed->value(QStringLiteral("Strings"), lookup);
    if (!found)
        return text;
    QString result = *found;
    if (!text.contains(QLatin1Char('&')))
        result.remove(QLatin1Char('&'));
    // "Replace info on " keeps its blank before the name that follows it.
    if (key.isEmpty())
        result = Leading(text) + result + Trailing(text);
    return result;
}

QString Language::choose(const QString& language, const QString& settingsFile, Log& log)
{
    // A language is a file name in the station folder, never a path.
    const bool plainName = !language.isEmpty() && !language.contains(QLatin1Char('/'))
                           && !language.contains(QLatin1Char('\\'));
    m_file = fileFor(plainName ? language : QStringLiteral("English"));
    if (plainName && PathExists(m_file)) {
        const QString name = QFileInfo(m_file).fileName();
        m_language = name.left(name.size() - 4); // without ".mwl"
    } else {
        m_language = QStringLiteral("English");
    }
    IniWrite(settingsFile, QStringLiteral("Constants"), QStringLiteral("UserLanguage"),
             m_language, log);
    return m_language;
}
