#include "shell/language.h"

#include "core/inifile.h"

Language::Language(const QString& stationFolder)
    : m_folder(stationFolder)
    , m_file(fileFor(QStringLiteral("English")))
{
}

QString Language::fileFor(const QString& language) const
{
    return m_folder + QLatin1Char('/') + language + QStringLiteral(".mwl");
}

QString Language::LangText(const QString& text, const QString& key, const QString& file) const
{
    if (!m_translate)
        return QString();
    if (text.isEmpty() && key.isEmpty())
        return QString();
    const QString path = file.isEmpty() ? m_file : file;
    if (!PathExists(path))
        return text;
    QString lookup = key.isEmpty() ? text : key;
    lookup.remove(QLatin1Char('&'));
    QString result = IniRead(path, QStringLiteral("Strings"), lookup, text);
    if (!text.contains(QLatin1Char('&')))
        result.remove(QLatin1Char('&'));
    return result;
}

QString Language::choose(const QString& language, const QString& settingsFile, Log& log)
{
    // A language is a file name in the station folder, never a path.
    const bool plainName = !language.isEmpty() && !language.contains(QLatin1Char('/'));
    m_file = fileFor(plainName ? language : QStringLiteral("English"));
    m_language = plainName && PathExists(m_file) ? language : QStringLiteral("English");
    IniWrite(settingsFile, QStringLiteral("Constants"), QStringLiteral("UserLanguage"),
             m_language, log);
    return m_language;
}
