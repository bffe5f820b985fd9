// Choosing the list file to load: a damaged list is set aside and an older
// good copy is read instead.

#include "library/listrecovery.h"

#include "core/fileerror.h"
#include "core/listfilewriter.h"
#include "core/log.h"
#include "core/paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <optional>

namespace {

// The older state a list is compared with: its backup, or when that is
// missing or empty, the newest daily copy that holds something.
QString ReferenceCopy(const ListFileCheck& check, const QString& backup)
{
    if (ReadableRegularFile(backup) && QFileInfo(backup).size() > 0)
        return backup;
    for (const QString& copy : DailyCopyFiles(check.backupsFolder, QFileInfo(check.base).fileName()))
        if (ReadableRegularFile(copy) && QFileInfo(copy).size() > 0)
            return copy;
    return QString();
}

// Why a list read as `shape` is not to be taken, or empty when it is fine.
QString Damage(const TextShape& shape, const ListFileCheck& check, const QString& backup)
{
    if (shape.utf16 && !check.settingsFile)
        return QStringLiteral("it is UTF-16 text");
    if (shape.nulBytes)
        return QStringLiteral("it holds NUL bytes, it is no text file");
    const QString reference = check.compareWithBackup ? ReferenceCopy(check, backup) : QString();
    if (reference.isEmpty())
        return QString();
    const qint64 backupBytes = QFileInfo(reference).size();
    if (check.settingsFile) {
        // Settings are edited by hand: fewer lines alone are an edit. Only an
        // empty file, or one cut off in a line and far smaller, is damaged.
        if (shape.bytes == 0)
            return QStringLiteral("it is empty, its backup is not");
        if (shape.lastLineEnded || shape.bytes * 2 >= backupBytes)
            return QString();
    }
    // Lines are counted only when the bytes already say "far smaller": the
    // usual load reads nothing twice.
    if (shape.bytes * 2 < backupBytes) {
        qint64 backupLines = -1;
        try {
            backupLines = ForEachLine(reference, [](QStringView, bool) {}).lines;
        } catch (const StationError&) {
        }
        if (shape.lines * 2 < backupLines) {
            const QString lines = QString::number(backupLines) + (backupLines == 1 ? QStringLiteral(" line")
                                                                                   : QStringLiteral(" lines"));
            if (shape.lines == 0)
                return QStringLiteral("it is empty, its backup holds ") + lines;
            return QStringLiteral("it holds %1 lines, its backup %2").arg(shape.lines).arg(lines);
        }
    }
    // The station ends every line it writes: a last line without an end, in
    // a file shorter than its backup, is a file cut off.
    if (!shape.lastLineEnded && shape.bytes < backupBytes)
        return QStringLiteral("its last line is cut off");
    return QString();
}

// A free name in `folder` for a damaged `file`, with the date and time.
QString AsideName(const QString& file, const QString& folder, const QDateTime& now)
{
    const QFileInfo info(file);
    const QString stem = QDir(folder).filePath(info.completeBaseName() + QStringLiteral("-damaged-")
                                               + now.toString(QStringLiteral("yyyy-MM-dd-hhmmss")));
    const QString suffix = QLatin1Char('.') + info.suffix();
    QString name = stem + suffix;
    for (int n = 2; QFileInfo(name).exists() || QFileInfo(name).isSymLink(); ++n)
        name = stem + QLatin1Char('-') + QString::number(n) + suffix;
    return name;
}

// Moves a damaged file out of the way, into the backups folder or, failing
// that, beside itself; its new name, or empty. Left in place, the next save
// would make it the backup.
QString SetAside(const QString& file, const ListFileCheck& check)
{
    for (const QString& folder : {check.backupsFolder, QFileInfo(file).absolutePath()}) {
        if (!QDir().mkpath(folder))
            continue;
        const QString aside = AsideName(file, folder, check.now);
        if (std::rename(QFile::encodeName(file).constData(), QFile::encodeName(aside).constData()) == 0)
            return aside;
    }
    return QString();
}

// Keeps a copy of a damaged file that is read as it stands; its name, or
// empty.
QString CopyAside(const QString& file, const ListFileCheck& check)
{
    if (!QDir().mkpath(check.backupsFolder))
        return QString();
    const QString aside = AsideName(file, check.backupsFolder, check.now);
    return QFile::copy(file, aside) ? aside : QString();
}

QString KeptAs(const QString& aside)
{
    return aside.isEmpty() ? QStringLiteral("it could not be kept aside") : QStringLiteral("it is kept as ") + aside;
}

} // namespace

QString ListBackupsFolder(const StationPaths& paths)
{
    return paths.file(QStringLiteral("backups"));
}

bool ReadListFile(const ListFileCheck& check, Log& log, const ListReader& read)
{
    const QString current = check.base + QStringLiteral(".mrw");
    const QString backup = check.base + QStringLiteral(".bak");
    const QString name = QFileInfo(current).fileName();

    if (!QFileInfo::exists(current)) {
        if (!QFileInfo::exists(backup))
            return false;
        if (std::rename(QFile::encodeName(backup).constData(), QFile::encodeName(current).constData()) != 0)
            throw StationError(FileError::FromErrno(errno), QStringLiteral("Cannot rename ") + backup);
        read(current);
        return true;
    }

    QString damage;
    TextShape shape;
    std::optional<StationError> error;
    if (!ReadableRegularFile(current)) {
        damage = QStringLiteral("it is not a readable file");
    } else {
        try {
            shape = read(current);
            damage = Damage(shape, check, backup);
        } catch (const StationError& e) {
            damage = QStringLiteral("it cannot be read: ") + e.description();
            error = e;
        }
    }
    if (damage.isEmpty())
        return true;

    // An older good copy: the backup, then the daily copies, newest first.
    // One far smaller than what the damaged file holds is no better.
    QStringList copies{backup};
    copies += DailyCopyFiles(check.backupsFolder, QFileInfo(check.base).fileName());
    bool readOthers = false;
    for (const QString& copy : copies) {
        if (!ReadableRegularFile(copy))
            continue;
        readOthers = true;
        try {
            const TextShape s = read(copy);
            if ((s.utf16 && !check.settingsFile) || s.nulBytes || s.lines == 0 || s.lines * 2 < shape.lines)
                continue;
        } catch (const StationError&) {
            continue;
        }
        const QString aside = SetAside(current, check);
        log.LogWarning(name + QStringLiteral(" is damaged (") + damage + QStringLiteral("): ") + copy
                       + QStringLiteral(" was loaded instead; ") + KeptAs(aside));
        return true;
    }

    if (error || !ReadableRegularFile(current)) {
        const QString aside = SetAside(current, check);
        log.LogWarning(name + QStringLiteral(" is damaged (") + damage
                       + QStringLiteral(") and has no good backup; ") + KeptAs(aside));
        if (error)
            throw *error;
        return false;
    }
    const QString aside = CopyAside(current, check);
    log.LogWarning(name + QStringLiteral(" is damaged (") + damage
                   + QStringLiteral(") and has no good backup: it was loaded as it stands; ")
                   + (aside.isEmpty() ? QStringLiteral("no copy of it could be kept")
                                      : QStringLiteral("a copy is kept as ") + aside));
    if (readOthers)
        read(current);
    return true;
}

bool RecoverSettingsFile(const ListFileCheck& check, Log& log)
{
    const QString current = check.base + QStringLiteral(".mrw");
    if (!QFileInfo::exists(current) && !QFileInfo(current).isSymLink())
        return false; // a missing file holds the defaults; nothing to mend
    QString chosen;
    try {
        const bool read = ReadListFile(check, log, [&](const QString& path) {
            chosen = path;
            return ForEachLine(path, [](QStringView, bool) {});
        });
        if (!read || chosen == current || QFileInfo::exists(current))
            return false;
    } catch (const StationError& e) {
        // Unreadable and no good copy: it was set aside; the defaults hold.
        log.LogWarning(QFileInfo(current).fileName() + QStringLiteral(" cannot be read: ") + e.description());
        return false;
    }
    if (!QFile::copy(chosen, current)) {
        log.LogWarning(QStringLiteral("Cannot copy ") + chosen + QStringLiteral(" to ") + current);
        return false;
    }
    QFile::setPermissions(current, QFile::permissions(current) | QFileDevice::WriteOwner);
    return true;
}
