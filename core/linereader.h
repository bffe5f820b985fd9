#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

#include <functional>

// What reading a text file found out about it. Lists and settings files that
// the station writes are UTF-8 with every line ended; anything else was
// written by someone else, or damaged.
struct TextShape
{
    qint64 bytes = 0;
    qint64 lines = 0;
    // Lines that were not valid UTF-8 and were read as Latin-1 (the 8-bit
    // text of older stations).
    qint64 latin1Lines = 0;
    // The file is UTF-16 (a byte-order mark, or the NUL bytes of ASCII
    // written as UTF-16) and was decoded as such.
    bool utf16 = false;
    // NUL bytes in 8-bit text: binary bytes, not a text file.
    bool nulBytes = false;
    // The last line has a line end (or the file is empty); false for a file
    // cut off in the middle of a line.
    bool lastLineEnded = true;
};

// Called for each line with its text and whether that line was read as
// Latin-1.
using LineSink = std::function<void(QStringView line, bool latin1)>;

// Reads a text file of the station line by line in blocks, without holding
// the whole file. Each line is decoded on its own: UTF-8 when it is valid
// UTF-8, else Latin-1, so one 8-bit line never changes how the others read.
// An initial UTF-8 byte-order mark is skipped; a UTF-16 file is decoded as
// UTF-16. CR LF, LF and a lone CR end a line; a last line without an end
// counts. Throws StationError when the file cannot be read.
TextShape ForEachLine(const QString& path, const LineSink& line);

// The lines of a text held in memory, decoded and split as above.
QStringList ReadTextLines(const QByteArray& bytes, TextShape* shape = nullptr);

// An upper bound of the number of lines of a file (for reserving room before
// reading it); 0 when it cannot be read.
int CountLines(const QString& path);
