#pragma once

#include <QString>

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
