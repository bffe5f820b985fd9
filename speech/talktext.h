#pragma once

#include <QString>

// Text taken from songs (an artist, a title, a history line) is spoken as it
// stands, never read as part of the talk template: while a talk is expanded
// and cut into segments, the characters that mean something there ("<" ">"
// of references, "[" "]" of speaker markers, "*" of optional parts) are held
// as private-use stand-ins, and each segment gets them back before it is
// spoken.
QString InertText(QString text);
QString SpokenText(QString text);

// A talk text for a log line: control characters as blanks, at most
// `length` characters, "..." where it was cut.
QString TalkExcerpt(const QString& text, qsizetype length = 200);
