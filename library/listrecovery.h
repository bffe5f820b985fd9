#pragma once

#include "core/linereader.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <functional>

class Log;
class StationPaths;

// The folder of older copies of the lists: the last file of each day of the
// last week, and damaged lists set aside at load.
QString ListBackupsFolder(const StationPaths& paths);

// How one list file X is chosen for loading. X.mrw is read unless it is
// damaged: not a readable file, UTF-16 or binary text, empty or far smaller
// than X.bak, or cut off in its last line. A damaged X.mrw is never taken
// silently: the backup X.bak, else the newest good daily copy, is read
// instead, the damaged file is set aside in the backups folder under a name
// with the date and time, and a warning is logged. With no good copy, the
// damaged file is read as it stands (a UTF-16 file decoded as such) and a
// copy of it is kept aside.
struct ListFileCheck
{
    QString base;          // the list's path without ".mrw"
    QString backupsFolder; // daily copies and set-aside files
    QDateTime now;
    // A list far smaller than its backup counts as damaged. Off when the
    // backup is not an older state of the same list (after a profile load)
    // or when the list shrinks by design (the Cue List as items play).
    bool compareWithBackup = true;
    // A settings file (the station's settings, formats, schedule, inserts,
    // talk, speakers): it may be UTF-16 and it is edited by hand, so fewer
    // lines alone are an edit. Only a file that cannot be read, is binary, is
    // empty, or is cut off in a line and far smaller than its backup counts
    // as damaged.
    bool settingsFile = false;
};

// Reads one file completely into the caller's pending result (replacing
// what an earlier call read) and returns its shape; throws StationError when
// the file cannot be read.
using ListReader = std::function<TextShape(const QString& path)>;

// Reads the list file to load through `read`. False when there is nothing
// to read (no file, or none that can be read): the caller keeps what it had.
// Only X.bak present: it is renamed to X.mrw first. Throws StationError when
// X.mrw cannot be read and nothing else can.
bool ReadListFile(const ListFileCheck& check, Log& log, const ListReader& read);

// Checks a settings file before anything reads it, as above. A damaged file
// is set aside and its good backup copied into its place (its settings are
// read from the file itself). True when the file was replaced.
bool RecoverSettingsFile(const ListFileCheck& check, Log& log);
