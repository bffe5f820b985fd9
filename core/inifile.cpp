#include "core/inifile.h"

#include "core/fileerror.h"
#include "core/linereader.h"
#include "core/log.h"
#include "core/savefile.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace {

const QString Crlf = QStringLiteral("\r\n");

// Keys whose values are never written to the log.
bool IsSecretKey(const QString& key)
{
    return key.compare(QLatin1String("sw"), Qt::CaseInsensitive) == 0;
}

struct IniText
{
    QStringList lines;
    bool large = false;
};

std::optional<IniText> LoadIni(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray bytes = f.readAll();
    return IniText{ReadTextLines(bytes), bytes.size() > LargeIniSize};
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

bool SameName(const QString& a, const QString& b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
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

// The lines of the first section named `section`: [header, end).
struct SectionRange
{
    qsizetype header = -1;
    qsizetype end = -1;
};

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
}

} // namespace

namespace {
std::function<bool(const QString&)> g_missing;
}

bool PathExists(const QString& path)
{
    if (g_missing && g_missing(path))
        return false;
    return !path.isEmpty() && QFileInfo::exists(path);
}

bool ReadableRegularFile(const QString& path)
{
    if (!PathExists(path))
        return false;
    const QFileInfo info(path);
    return info.isFile() && info.isReadable();
}

void SetMissingPaths(std::function<bool(const QString&)> missing)
{
    g_missing = std::move(missing);
}

QString IniRead(const QString& file, const QString& section, const QString& key,
                const QString& defaultValue)
{
    if (!PathExists(file) || key.isEmpty())
        return defaultValue;
    const auto ini = LoadIni(file);
    if (!ini)
        return defaultValue;
    const SectionRange r = FindSection(ini->lines, section, ini->large);
    for (qsizetype i = r.header + 1; r.header >= 0 && i < r.end; ++i) {
        const auto k = KeyOf(ini->lines[i], ini->large);
        if (k && SameName(*k, key))
            return ValueOf(ini->lines[i], ini->large);
    }
    return defaultValue;
}

bool IniWrite(const QString& file, const QString& section, const std::optional<QString>& key,
              const std::optional<QString>& value, Log& log)
{
    if (section.isEmpty())
        return false;
    try {
        const bool exists = PathExists(file);
        const bool large = exists && QFileInfo(file).size() > LargeIniSize;
        QStringList lines;
        if (exists) {
            QFile f(file);
            if (!f.open(QIODevice::ReadOnly))
                throw StationError::fromFile(f);
            lines = ReadTextLines(f.readAll());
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
    try {
        SaveLines(file, lines);
        return true;
    } catch (const StationError& e) {
        log.setLastFileError(e.number());
        log.LogWarning(QStringLiteral("Error in writing to file ") + file + QStringLiteral(": ")
                       + e.description());
        return false;
    }
}

QList<IniPair> IniSection(const QString& file, const QString& section)
{
    QList<IniPair> result;
    const auto ini = LoadIni(file);
    if (!ini)
        return result;
    const SectionRange r = FindSection(ini->lines, section, false);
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
