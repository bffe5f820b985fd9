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
// 2, 3 or 4), cleaned: NUL characters become blanks, double quotes
// apostrophes, blanks trimmed. Empty when there is no such frame, or when it
// is compressed, encrypted or grouped. For "COMM"/"COM" the comment text
// after its language and short description.
QString Id3FrameText(QByteArrayView body, QByteArrayView id, int major);
