#pragma once

#include "core/inifile.h"
#include "shell/languagefile.h"

#include <QString>
#include <QStringList>

class Log;

// The user-interface language: a ".mwl" settings file in the station folder
// whose "Strings" section maps English texts (without "&" markers) to their
// translations. English needs no file: a missing file or key shows the
// English text. Language files are found without regard to the case of their
// names and are read once, again only when they change on disk.
class Language
{
public:
    explicit Language(const QString& stationFolder);

    // The translation of text (looked up by key when one is given) from the
    // given file or the current language file. Empty while translation is
    // switched off. A text without "&" never shows one. The lookup key is
    // trimmed, as the file's keys are; blanks around a text stay around its
    // translation.
    QString LangText(const QString& text, const QString& key = QString(),
                     const QString& file = QString()) const;

    // Makes `language` current: its file becomes the current language file;
    // when there is no such file the language becomes "English" (lookups then
    // give the English texts). Stores the choice as UserLanguage in the
    // Constants section of the settings file and returns it (named as its
    // file is).
    QString choose(const QString& language, const QString& settingsFile, Log& log);

    QString language() const { return m_language; }
    QString currentFile() const { return m_file; }

    // Off while tool tips are switched off and the window assigns them.
    bool translating() const { return m_translate; }
    void setTranslating(bool on) { m_translate = on; }

    // The file of a language: "<language>.mwl" in the station folder, the
    // name in any case (the exact name first); that path when none exists.
    QString fileFor(const QString& language) const;
    // A section of a language file (the lines of "HourParts" ...), empty
    // when the file or the section is missing.
    QList<IniPair> section(const QString& file, const QString& name) const;

private:
    QString m_folder;
    QString m_file;
    QString m_language = QStringLiteral("English");
    bool m_translate = true;
    LanguageFiles m_files;
    // The station folder's language file names, kept while the folder is
    // unchanged.
    mutable QStringList m_names;
    mutable qint64 m_namesStamp = -1;
};
