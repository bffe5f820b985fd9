/*
 * Holds settings values whose write failed and gives them to reads until a write succeeds. read
 * checks the kept values before the file; write keeps a value when IniWrite fails, and after a
 * success drops that key and retries the rest.
 */
#include "core/inimemo.h"

#include "core/inifile.h"

#include <iterator>

QString IniMemo::id(const QString& file, const QString& section, const QString& key)
{
    // Section and key names are compared without case, as in the files.
    return file + QLatin1Char('\n') + section.toCaseFolded() + QLatin1Char('\n') + key.toCaseFolded();
}

QString IniMemo::read(const QString& file, const QString& section, const QString& key,
                      const QString& defaultValue) const
{
    const auto it = m_unsaved.constFind(id(file, section, key));
    return it != m_unsaved.cend() ? it->value : IniRead(file, section, key, defaultValue);
}

bool IniMemo::write(const QString& file, const QString& section, const QString& key, const QString& value, Log& log)
{
    if (!IniWrite(file, section, key, value, log)) {
        // A repeated failure for the same key replaces the kept value, so only the newest stays.
        m_unsaved.insert(id(file, section, key), {file, section, key, value});
        return false;
    }
    m_unsaved.remove(id(file, section, key));
    // Each kept value that still fails stays here for the next successful write.
    for (auto it = m_unsaved.begin(); it != m_unsaved.end();)
        it = IniWrite(it->file, it->section, it->key, it->value, log) ? m_unsaved.erase(it) : std::next(it);
    return true;
}
