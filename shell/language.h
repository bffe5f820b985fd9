#pragma once

#include <QString>

class Log;

// The user-interface language: a ".mwl" settings file in the station folder
// whose "Strings" section maps English texts (without "&" markers) to their
// translations. English needs no file: a missing file or key shows the
// English text.
class Language
{
public:
    explicit Language(const QString& stationFolder);

    // The translation of text (looked up by key when one is given) from the
    // given file or the current language file. Empty while translation is
    // switched off. A text without "&" never shows one.
    QString LangText(const QString& text, const QString& key = QString(),
                     const QString& file = QString()) const;

    // Makes `language` current: its file becomes the current language file;
    // when there is no such file the language becomes "English" (lookups then
    // give the English texts). Stores the choice as UserLanguage in the
    // Constants section of the settings file and returns it.
    QString choose(const QString& language, const QString& settingsFile, Log& log);

    QString language() const { return m_language; }
    QString currentFile() const { return m_file; }

    // Off while tool tips are switched off and the window assigns them.
    bool translating() const { return m_translate; }
    void setTranslating(bool on) { m_translate = on; }

    QString fileFor(const QString& language) const;

private:
    QString m_folder;
    QString m_file;
    QString m_language = QStringLiteral("English");
    bool m_translate = true;
};
