#pragma once

#include <QString>

#include <functional>

// Where the station keeps its files. Every path is the station folder, "/"
// and a name: nothing relies on the working folder.
class StationPaths
{
public:
    StationPaths() = default;
    explicit StationPaths(const QString& folder);

    QString folder() const { return m_folder; }
    QString file(const QString& name) const { return m_folder + QLatin1Char('/') + name; }

    // The main settings file, named after the program: "merrowin.mrw".
    QString settingsFile() const { return file(QStringLiteral("merrowin.mrw")); }
    // Its backup kept by the options dialog.
    QString settingsBackup() const { return file(QStringLiteral("merrowin.bak")); }
    // Base names of the list files (the library adds ".mrw" and ".bak").
    QString songlistBase() const { return file(QStringLiteral("songlist")); }
    QString artistsBase() const { return file(QStringLiteral("artists")); }
    QString histlistBase() const { return file(QStringLiteral("histlist")); }
    QString cuelistBase() const { return file(QStringLiteral("cuelist")); }
    // Base name of the rendered speech files.
    QString speechBase() const { return file(QStringLiteral("mrwj")); }
    QString logFolder() const { return file(QStringLiteral("log")); }
    QString lockFile() const { return file(QStringLiteral("merrowin.lock")); }

private:
    QString m_folder;
};

// True when something (a file, a folder, ...) is at `path`, unless the
// simulation counts it gone (SetMissingPaths). An empty path is never there.
bool PathExists(const QString& path);

// A file the station may open for reading without blocking: it exists, it is
// a regular file (after symbolic links; never a named pipe, socket, device
// or folder) and this process may read it. Opening a named pipe would hang.
bool ReadableRegularFile(const QString& path);

// For simulations only: paths for which `missing` answers true count as gone
// (the files themselves stay untouched). An empty function ends it.
void SetMissingPaths(std::function<bool(const QString&)> missing);
