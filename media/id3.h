#pragma once

#include <QString>
#include <QStringList>

class ByteSource;

// What a tag says of a file; empty fields where it says nothing.
struct TagInfo
{
    QString Title;
    QString Artist;
    QString Album;
    QString Year;
    QString Comment;
    QString Genre;
    QString Track;
    bool operator==(const TagInfo&) const = default;
    bool isEmpty() const { return *this == TagInfo(); }
};

// The 148 genres of version 1 tags, numbered from 0.
const QStringList& Id3Genres();

// Version 1: the 128-byte block at the end of the file.
TagInfo Id3V1Read(const QString& path);
TagInfo Id3V1Parse(ByteSource& file);

// Version 2 (2.2, 2.3, 2.4): the tag at the start of the file.
TagInfo Id3V2Read(const QString& path);
TagInfo Id3V2Parse(ByteSource& file);

// The text of the first frame `id` of a version 2 tag body (major version
// 2, 3 or 4), cleaned: the values of a multi-value frame joined by blanks,
// double quotes made apostrophes, blanks trimmed. Empty when there is no
// such frame, or when it cannot be read (compressed or encrypted; in 2.3
// also grouped). Version 2.4 frames that are unsynchronised, grouped or
// carry a data length indicator are read. For "COMM"/"COM" the comment text
// after its language and short description, of the first comment frame
// without a description, else of the first that is no iTunes data block
// (a description starting with "iTun").
QString Id3FrameText(QByteArrayView body, QByteArrayView id, int major);
