#pragma once

#include <QString>
#include <QStringList>

class Language;
class Log;
class StationPaths;

// Profiles: named copies of the station's settings and lists ("*.mrw" and
// their "*.bak" backups) in "profiles/<name>" of the station folder.
class Profiles
{
public:
    // Messages to the operator come in the station's language; the log
    // keeps them in English.
    Profiles(const StationPaths& paths, Log& log, const Language& language);

    QString folder() const;
    // The profile folders, made when missing.
    QStringList list() const;
    // A name fit for a folder: \ / : * ? < > | and the double quote become "_".
    static QString CleanName(const QString& name);

    // Saves the station's files under `name` (trimmed, cleaned). False, with
    // the reason in `message`, when the name is refused or a copy fails (the
    // files copied by then are listed in the warning log too).
    bool save(const QString& name, QString* message);
    // Copies the profile's "*.mrw" files over the station's; files the
    // profile lacks stay. False as for save.
    bool load(const QString& name, QString* message);

    // Deletes the profile `name` (its folder, never anything outside it).
    // False as for save.
    bool remove(const QString& name, QString* message);

    QString current() const { return m_current; }

private:
    bool validName(const QString& name, QString* message) const;
    bool copyAll(const QString& from, const QString& to, const QStringList& patterns, QString* message);

    // The operator's message, in the language, and the log's, in English.
    void fail(QString* message, const QString& english, const QString& shown);

    const StationPaths& m_paths;
    Log& m_log;
    const Language& m_language;
    QString m_current;
};
