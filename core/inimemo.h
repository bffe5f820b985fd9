#pragma once

#include <QHash>
#include <QString>

class Log;

// Values the station rewrites in its settings files as it runs: where a
// rotation stands, the minute an insert was last queued. When such a value
// cannot be written (a full disk, an unwritable folder) it is kept here and
// reads give it until a later write succeeds, so rotations go on and inserts
// are queued once, instead of the old value being read back again and again.
// The first write that succeeds again also writes every value kept back.
class IniMemo
{
public:
    QString read(const QString& file, const QString& section, const QString& key,
                 const QString& defaultValue = QString()) const;
    // IniWrite, remembering the value when it fails; false when it failed.
    bool write(const QString& file, const QString& section, const QString& key, const QString& value, Log& log);
    int unsavedCount() const { return int(m_unsaved.size()); }

private:
    struct Unsaved
    {
        QString file, section, key, value;
    };
    static QString id(const QString& file, const QString& section, const QString& key);
    QHash<QString, Unsaved> m_unsaved;
};
