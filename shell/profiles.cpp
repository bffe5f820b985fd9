/*
 * Keeps named copies of the station's settings files as folders under "profiles". Saving copies
 * the station's .mrw and .bak files into profiles/<name>. Loading copies only the .mrw files back,
 * after checking that the profile's song list holds an entry, and keeps this machine's player
 * path. Failures are logged in English and shown to the user translated through fail. m_current
 * names the profile loaded last and is cleared when that profile is removed.
 */
#include "shell/profiles.h"

#include "core/inifile.h"

#include "core/log.h"
#include "core/paths.h"
#include "core/savefile.h"
#include "shell/language.h"

#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QSaveFile>

namespace {

// Whether a song list file holds at least one entry: a line with a file
// path field ("pa" and a path).
bool HoldsEntries(const QString& file)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    while (!f.atEnd()) {
        // A line longer than 64 KiB is read in pieces, and each piece is checked on its own.
        const QByteArray line = f.readLine(64 * 1024);
        // A bare "pa", or "pa" followed only by blanks, does not count. Trimming also drops the
        // line break from the last field.
        for (const QByteArray& field : line.split('\t'))
            if (field.startsWith("pa") && field.trimmed().size() > 2)
                return true;
    }
    return false;
}

} // namespace

Profiles::Profiles(const StationPaths& paths, Log& log, const Language& language)
    : m_paths(paths)
    , m_log(log)
    , m_language(language)
{
}

void Profiles::fail(QString* message, const QString& english, const QString& shown)
{
    // An empty English text logs nothing; the missing-profile case in load uses this.
    if (!english.isEmpty())
        m_log.LogWarning(english);
    if (message)
        *message = shown;
}

QString Profiles::folder() const
{
    return m_paths.file(QStringLiteral("profiles"));
}

QStringList Profiles::list() const
{
    // Creates the profiles folder on the first call and lists only its subfolders, sorted by name.
    QDir().mkpath(folder());
    return QDir(folder()).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
}

QString Profiles::CleanName(const QString& name)
{
    QString clean = name;
    // Example: "my:set" becomes "my_set". After this only "." and ".." can still fail validName.
    for (QChar& c : clean)
        if (QStringLiteral("\\/:*?<>|\"").contains(c))
            c = QLatin1Char('_');
    return clean;
}

bool Profiles::validName(const QString& name, QString* message) const
{
    // A profile is a folder inside the profiles folder, never "." or "..".
    if (name == QLatin1String(".") || name == QLatin1String("..") || name.contains(QLatin1Char('/'))
        || name.contains(QLatin1Char('\\'))) {
        if (message)
            *message = QStringLiteral("\"") + name + QStringLiteral("\" ")
                       + m_language.LangText(QStringLiteral("cannot be the name of a profile."));
        return false;
    }
    return true;
}

bool Profiles::copyAll(const QString& from, const QString& to, const QStringList& patterns, QString* message)
{
    const QDir source(from);
    QStringList copied;
    for (const QString& pattern : patterns) {
        // Patterns are copied in the order given. A file matching two patterns is copied twice.
        for (const QString& name : source.entryList({pattern}, QDir::Files, QDir::Name)) {
            QFile in(source.filePath(name));
            QSaveFile out(QDir(to).filePath(name));
            bool ok = in.open(QIODevice::ReadOnly) && out.open(QIODevice::WriteOnly);
            if (ok) {
                const QByteArray bytes = in.readAll();
                ok = in.error() == QFileDevice::NoError && SaveFileWrite(out, bytes);
            }
            // Files copied before the failure stay copied in the target, so the log names them.
            if (!ok) {
                // Takes the read error when reading failed, otherwise the write error.
                const QString why = (in.error() != QFileDevice::NoError ? in.errorString() : out.errorString());
                fail(message,
                     QStringLiteral("Could not copy ") + source.filePath(name) + QStringLiteral(" to ") + to
                         + QStringLiteral(": ") + why + QStringLiteral(". Copied before it: ")
                         + (copied.isEmpty() ? QStringLiteral("none") : copied.join(QStringLiteral(", "))),
                     m_language.LangText(QStringLiteral("A file could not be copied:")) + QLatin1Char(' ')
                         + source.filePath(name) + QStringLiteral(" (") + why + QLatin1Char(')'));
                return false;
            }
            copied << name;
        }
    }
    return true;
}

bool Profiles::save(const QString& name, QString* message)
{
    // Example: "  my:set " is saved as profiles/my_set.
    const QString clean = CleanName(name.trimmed());
    if (clean.isEmpty() || !validName(clean, message))
        return false;
    const QString target = QDir(folder()).filePath(clean);
    if (!QDir().mkpath(target)) {
        fail(message, QStringLiteral("Could not create ") + target,
             m_language.LangText(QStringLiteral("Could not create")) + QLatin1Char(' ') + target);
        return false;
    }
    return copyAll(m_paths.folder(), target, {QStringLiteral("*.mrw"), QStringLiteral("*.bak")}, message);
}

bool Profiles::load(const QString& name, QString* message)
{
    const QString trimmed = name.trimmed();
    // Only trimmed, not cleaned, so a name with a slash is turned away here.
    if (trimmed.isEmpty() || !validName(trimmed, message))
        return false;
    const QString source = QDir(folder()).filePath(trimmed);
    if (!QDir(source).exists()) {
        fail(message, QString(),
             m_language.LangText(QStringLiteral("There is no profile")) + QStringLiteral(" \"") + trimmed
                 + QStringLiteral("\"."));
        return false;
    }
    // A profile whose song list is missing, empty or holds no entry would
    // leave the station nothing to play, and drop every Cue and History
    // line with it: it is not loaded, and the station's files stay.
    if (!HoldsEntries(QDir(source).filePath(QFileInfo(m_paths.songlistBase()).fileName() + QStringLiteral(".mrw")))) {
        fail(message, QStringLiteral("Profile not loaded (its song list is missing or holds no entry): ") + trimmed,
             m_language.LangText(QStringLiteral("Profile not loaded: its song list is missing or empty:"))
                 + QLatin1Char(' ') + trimmed);
        return false;
    }
    // Which player program runs is this machine's, never a profile's: a
    // profile brought from elsewhere cannot name a program to run.
    const QString settings = m_paths.settingsFile();
    // Read before the copy so it can be put back after it. The copy may bring a settings file with
    // another path.
    const QString player = IniRead(settings, QStringLiteral("Winamp"), QStringLiteral("WinampPath"));
    const bool copied = copyAll(source, m_paths.folder(), {QStringLiteral("*.mrw")}, message);
    // Put back even when the copy failed partway; an empty path is written as no value.
    if (IniRead(settings, QStringLiteral("Winamp"), QStringLiteral("WinampPath")) != player)
        IniWrite(settings, QStringLiteral("Winamp"), QStringLiteral("WinampPath"),
                 player.isEmpty() ? std::nullopt : std::optional<QString>(player), m_log);
    if (!copied)
        return false;
    m_current = trimmed;
    return true;
}

bool Profiles::remove(const QString& name, QString* message)
{
    const QString clean = CleanName(name.trimmed());
    if (clean.isEmpty() || !validName(clean, message))
        return false;
    const QString path = QDir(folder()).filePath(clean);
    const QFileInfo info(path);
    // A link is taken away itself; what it points to stays.
    const bool removed = info.isSymLink() ? QFile::remove(path) : info.isDir() && QDir(path).removeRecursively();
    if (!removed) {
        fail(message, QStringLiteral("Profile not deleted: ") + path,
             m_language.LangText(QStringLiteral("Profile not deleted:")) + QLatin1Char(' ') + clean);
        return false;
    }
    m_log.LogWarning(QStringLiteral("Profile deleted: ") + clean);
    if (m_current == clean)
        m_current.clear();
    return true;
}
