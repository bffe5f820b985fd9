#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

// One item the station started, as its daily log records it.
struct AsRunEntry
{
    QDateTime time; // whole seconds: the log keeps no more
    QString path;   // the file's absolute path
    bool talk = false; // the announcement file (mrwjm.wav)
    QString name() const; // the file name without its folder
};

// The items of a station log ("log" level daily file): UTF-8, CRLF or LF
// line ends, header lines starting with a space, then lines
// "yyyy-MM-dd hh:mm:ss \t<text>". Every text that is an absolute path
// ('/' first) is an item; other lines (warnings, "Next: ...", mode changes)
// and lines that do not parse are passed over.
QList<AsRunEntry> ParseAsRunLog(const QByteArray& bytes);
