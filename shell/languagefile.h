#pragma once

#include "core/inifile.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

#include <memory>
#include <optional>

// One language file, parsed: its sections by name (the first of each name),
// keys and values trimmed, comment lines and lines without a key left out,
// as the settings readers take a small file. Names and keys compare without
// regard to case.
class LanguageFile
{
public:
    explicit LanguageFile(const QByteArray& bytes);

    // The lines of a section in file order; empty when there is none.
    QList<IniPair> section(const QString& name) const;
    // The value of the first `key` in `section`.
    std::optional<QString> value(const QString& section, const QString& key) const;

private:
    QHash<QString, QList<IniPair>> m_sections;      // by case-folded name
    QHash<QString, QHash<QString, QString>> m_keys; // section, then key, case-folded
};

// Language files read once and kept parsed, so a translation or a talk
// reference does not read a large file again: a file is read again only when
// it changed on disk (its size, times or inode), or while it is so new that a
// change within the file system's time resolution could go unseen, when its
// bytes are compared. A missing or unreadable file, anything but a regular
// file, and a file above LargestLanguageFile bytes give none. For one thread.
class LanguageFiles
{
public:
    static constexpr qint64 LargestLanguageFile = 32 * 1024 * 1024;

    std::shared_ptr<const LanguageFile> get(const QString& path) const;

private:
    struct Stamp
    {
        qint64 device = 0, inode = 0, size = 0, modified = 0, changed = 0; // times in ns
        bool operator==(const Stamp&) const = default;
    };
    struct Entry
    {
        Stamp stamp;
        std::shared_ptr<const LanguageFile> file;
        QByteArray bytes; // kept while the file is too new to trust its stamp
    };
    static std::optional<Stamp> stampOf(const QString& path);
    static bool tooNew(const Stamp& stamp);

    mutable QHash<QString, Entry> m_entries;
};
