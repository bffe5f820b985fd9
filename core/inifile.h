#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

class Log;

// Sectioned settings files ("[Section]" headers, "key=value" lines, ";"
// comments), the form of every data file of the station. Sections and keys
// compare without regard to case. Each line is read as UTF-8, or as Latin-1
// when it is not valid UTF-8 (the 8-bit text of older stations); a UTF-16
// file is decoded as such. Files are written as UTF-8 with CR LF line ends,
// always through a temporary file that is renamed into place, so a crash
// never leaves half a file. Only regular files are opened (never a named
// pipe or a device).
//
// A file is parsed once and kept parsed while it stays the same on disk (its
// size, times and inode; a file changed just before it was read is compared
// by its bytes until its change is older), so reading many keys costs one
// parse; the station's own writes replace the kept text without a new read.
//
// Files up to LargeIniSize bytes keep their layout when written: a changed
// key is rewritten in place, a new key goes after the last line of its
// section, a new section goes at the end, and values are trimmed on read.
// Longer files follow the large-file rules: keys and values are taken as they
// stand, an empty value deletes the key, and every rewrite leaves exactly one
// empty line before each section header and no other empty line.
constexpr qint64 LargeIniSize = 65000;

struct IniPair
{
    QString key;
    QString value;
    bool operator==(const IniPair&) const = default;
};

// The value of key in section, or defaultValue when file, section or key is
// missing. Values come back whole, however long.
QString IniRead(const QString& file, const QString& section, const QString& key,
                const QString& defaultValue = QString());

// Writes key=value into section. An absent value deletes the key; an absent
// key deletes the whole section. An empty section writes nothing. A failure is
// logged as a warning and the station carries on; the result says whether the
// write took place.
bool IniWrite(const QString& file, const QString& section, const std::optional<QString>& key,
              const std::optional<QString>& value, Log& log);

// One section of a settings file written whole.
struct IniSectionData
{
    QString name;
    QList<IniPair> pairs;
};

// Replaces the file with exactly these sections, in one atomic rewrite (for
// files that the station rebuilds as a whole, like the speakers). A failure is
// logged as a warning; the old file then stays as it was.
bool IniWriteSections(const QString& file, const QList<IniSectionData>& sections, Log& log);

// The key/value lines of a section in file order, keys and values trimmed,
// comment lines and lines without a key left out.
QList<IniPair> IniSection(const QString& file, const QString& section);

// The section names in file order, each once.
QStringList IniSectionNames(const QString& file);
