#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>

namespace testutil {

inline void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        qFatal("cannot write %s", qPrintable(path));
    f.write(bytes);
}

inline QByteArray readFile(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray();
    return f.readAll();
}

// Lines joined with CR LF, each line ended.
inline QByteArray crlf(const QStringList& lines)
{
    QByteArray out;
    for (const QString& l : lines)
        out += l.toUtf8() + "\r\n";
    return out;
}

inline QStringList logLines(const QString& path)
{
    return QString::fromUtf8(readFile(path)).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
}

// The texts of a log file's timed lines (what follows "yyyy-mm-dd hh:nn:ss " TAB).
inline QStringList logTexts(const QString& path)
{
    QStringList texts;
    for (const QString& l : logLines(path))
        if (l.size() > 20 && l.at(20) == QLatin1Char('\t'))
            texts << l.mid(21);
    return texts;
}

} // namespace testutil
