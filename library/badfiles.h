#pragma once

#include <QHash>
#include <QString>

class Log;

// Audio files the players refused (not audio, empty, cut short): the
// selection passes them over and the Main List marks them, until the file
// changes on disk (its size or modification time), when it is given another
// chance. Kept in "badfiles.mrw" so a restart does not try them again.
class BadFiles
{
public:
    explicit BadFiles(const QString& file = QString());

    // Reads the list file (again).
    void load();
    void mark(const QString& path, const QString& why, Log& log);
    // True while the file is marked and unchanged since.
    bool isBad(const QString& path) const;
    // Why it was marked (empty when it is not).
    QString reason(const QString& path) const;
    bool isEmpty() const { return m_marks.isEmpty(); }

private:
    struct Mark
    {
        QString path;
        qint64 size = -1;
        qint64 modifiedMs = 0;
        QString why;
    };
    static QString key(const QString& path);
    void forget(const QString& path) const;

    QString m_file;
    mutable QHash<QString, Mark> m_marks; // by case-folded path
};
