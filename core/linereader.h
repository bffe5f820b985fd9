#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

#include <functional>

// Reads a text file of the station line by line in blocks, without holding
// the whole file: UTF-8 (an initial BOM skipped), or Latin-1 when the file is
// not valid UTF-8, the 8-bit text of older stations; then `restart` is called
// and every line is delivered again. CR LF, LF and a lone CR end a line; a
// last line without an end counts. Throws StationError when the file cannot
// be read.
void ForEachLine(const QString& path, const std::function<void(QStringView)>& line,
                 const std::function<void()>& restart);

// The lines of a text held in memory, decoded and split as above.
QStringList ReadTextLines(const QByteArray& bytes);

// An upper bound of the number of lines of a file (for reserving room before
// reading it); 0 when it cannot be read.
int CountLines(const QString& path);
