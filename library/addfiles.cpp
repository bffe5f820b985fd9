// Adding files to the Main List.

#include "library/addfiles.h"

#include "core/clock.h"
#include "core/constants.h"
#include "core/dateserial.h"
#include "core/log.h"
#include "core/paths.h"
#include "core/textcompare.h"
#include "library/entrytable.h"
#include "library/fields.h"
#include "library/measuredfields.h"
#include "library/songlibrary.h"
#include "media/id3.h"
#include "media/tracktime.h"
#include "media/wavtools.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QSet>
#include <QThread>

#include <memory>

// ItemPath looks for exactly this text, four blanks on each side of ">>", to split a "by file"
// line into the name and its folder.
const QString FileFolderSeparator = QStringLiteral("    >>    ");

QStringList ListFolders(const QString& root, const std::function<bool()>& stop)
{
    QStringList folders{QDir::cleanPath(root)};
    QSet<QString> seen{QFileInfo(root).canonicalFilePath()};
    // The list grows while it is walked: folders found below folders[i] are appended and visited
    // later, which gives the breadth-first order; an index is used because the list changes size
    // during the loop.
    for (qsizetype i = 0; i < folders.size(); ++i) {
        // Asked once per folder, before it is listed, so a folder's subfolders are either all
        // added or not at all; folders already found stay in the result.
        if (stop && stop())
            break;
        const QDir dir(folders[i]);
        for (const QFileInfo& sub : dir.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
            if (sub.fileName().compare(QLatin1String("RECYCLED"), Qt::CaseInsensitive) == 0)
                continue;
            // A link back into the tree (or anywhere seen) is listed once.
            const QString real = sub.canonicalFilePath();
            // An empty canonical path (a broken link) is skipped. Example: a link /music/a/back
            // pointing to /music resolves to the root's path, already in `seen`, so it is not
            // followed.
            if (real.isEmpty() || seen.contains(real))
                continue;
            seen.insert(real);
            folders << sub.filePath();
        }
    }
    return folders;
}

QStringList ListFiles(const QString& folder, const QStringList& patterns)
{
    // Only plain files, sorted by name without regard to case.
    return QDir(folder).entryList(patterns, QDir::Files, QDir::Name | QDir::IgnoreCase);
}

QString ItemPath(const FileItem& item, const QString& folder)
{
    // Example: "song.mp3    >>    /music/rock" gives "/music/rock/song.mp3"; the folder after the
    // separator wins over `folder`.
    if (const qsizetype sep = item.text.indexOf(FileFolderSeparator); sep >= 0)
        return QDir(item.text.mid(sep + FileFolderSeparator.size())).filePath(item.text.left(sep));
    if (QDir::isAbsolutePath(item.text))
        return item.text;
    return QDir(folder).filePath(item.text);
}

AddFiles::AddFiles(const StationPaths& paths, SongLibrary& library, const Constants& constants, const Clock& clock,
                   Log& log, std::function<double()> randomUnit)
    : m_paths(paths)
    , m_library(library)
    , m_constants(constants)
    , m_clock(clock)
    , m_log(log)
    , m_random(std::move(randomUnit))
{
}

QString RejectReasonText(RejectReason reason)
{
    switch (reason) {
    case RejectReason::Unreadable:
        return QStringLiteral("unreadable");
    case RejectReason::Empty:
        return QStringLiteral("empty");
    case RejectReason::NoLength:
        // NoLength falls through to the shared return below, so any value not named above also
        // reads "no length".
        break;
    }
    return QStringLiteral("no length");
}

namespace {

// What a file tells of itself: its tags, its length and, for a file that
// becomes an entry, its loudness and cue points. Read without the station's
// log (it may run on a worker thread): the warnings come back to be logged
// by the caller.
struct FileFacts
{
    bool readable = false;
    qint64 size = 0;
    TagInfo v1;
    TagInfo v2;
    int length = -1;
    AudioAnalysis analysis;
    QStringList warnings;
};

FileFacts ReadFileFacts(const QString& path, const QString& tempFile, const std::atomic_bool* cancel)
{
    FileFacts facts;
    QFile probe(path);
    // Both checks must pass; an unreadable file returns with size 0 and length -1, and the caller
    // rejects it as Unreadable.
    facts.readable = ReadableRegularFile(path) && probe.open(QIODevice::ReadOnly);
    if (!facts.readable)
        return facts;
    facts.size = probe.size();
    probe.close();
    // An empty file returns before any tag or length reading, so the caller sees size 0 and
    // rejects it as Empty.
    if (facts.size == 0)
        return facts;
    facts.v1 = Id3V1Read(path);
    facts.v2 = Id3V2Read(path);
    SystemClock clock;
    // A private, disabled log with its own clock: nothing of the station's log is touched from the
    // worker thread, and only "warning" lines are kept in facts.warnings for the caller to log.
    Log quiet(clock, QString());
    quiet.setEnabled(false);
    quiet.setMirror([&facts](const QString& level, const QString& text) {
        if (level == QLatin1String("warning"))
            facts.warnings << text;
    });
    WavContext wav(quiet, tempFile);
    facts.length = GetTrackTime(path, wav, nullptr);
    // Only a file with a length becomes an entry: only it is measured.
    if (facts.length >= 0)
        facts.analysis = AnalyzeAudio(path, {}, cancel);
    return facts;
}

// "3" and "3/12" get a blank in front, so one-digit tracks sort first.
QString PadTrack(const QString& track)
{
    const qsizetype slash = track.indexOf(QLatin1Char('/'));
    // Examples: "3" and "3/12" gain a leading blank; "12" and "12/15" are returned unchanged.
    if ((slash < 0 && track.size() == 1) || slash == 1)
        return QLatin1Char(' ') + track;
    return track;
}

} // namespace

QStringList AddFiles::AddToEntries(QList<FileItem>& items, const QString& folder)
{
    // Guards against a second run started from events that m_yield lets run; such a call gets an
    // empty list and leaves the running one alone.
    if (m_running)
        return {};
    m_running = true;
    m_interrupted = false;
    m_cancelMeasure = false;
    const QDateTime now = m_clock.now();
    const double spread = m_constants.MaxRand - m_constants.MinRand;
    const QString tempFile = m_paths.file(QStringLiteral("temp.tmp"));
    m_rejected.clear();

    // New entries are kept apart while the run goes on (the station keeps
    // searching its table by path) and join it, in path order, at the end.
    EntryTable fresh;
    QSet<QString> freshPaths;
    struct ArtistValue
    {
        QString artist;
        int field;
        QString value;
    };
    QList<ArtistValue> artistValues;
    QStringList added;
    QElapsedTimer watch;
    watch.start();
    const int total = int(items.size());
    for (int i = 0; i < total; ++i) {
        if (m_yield)
            m_yield();
        if (m_interrupted)
            break;
        if (m_progress) {
            const qint64 ms = watch.elapsed();
            // Seconds left from the average time per item so far: 10 items in 5000 ms with 30 in
            // all gives 5000*20/10/1000 = 10. Unselected items count as done.
            m_progress(i, total, i > 0 ? int(ms * (total - i) / i / 1000) : -1);
        }
        FileItem& item = items[i];
        if (!item.selected)
            continue;
        const QString path = ItemPath(item, folder);
        if (item.mark == 2)
            item.mark = m_library.InMainList(path) || freshPaths.contains(path) ? 1 : 0;
        // Marked, duplicate and vanished files are skipped silently; they are not listed in
        // rejected().
        if (item.mark != 0 || freshPaths.contains(path) || !QFileInfo::exists(path))
            continue;

        FileFacts facts;
        if (m_yield) {
            // The lambda fills `facts` by reference; it is read only after wait() returns true, so
            // the worker has finished. Between 20 ms waits m_yield runs, and interrupt() reaches
            // the measurement through m_cancelMeasure.
            std::unique_ptr<QThread> reader(QThread::create([&] { facts = ReadFileFacts(path, tempFile, &m_cancelMeasure); }));
            reader->start();
            while (!reader->wait(QDeadlineTimer(20)))
                m_yield();
        } else {
            facts = ReadFileFacts(path, tempFile, &m_cancelMeasure);
        }
        for (const QString& w : std::as_const(facts.warnings))
            m_log.LogWarning(w);
        if (!facts.readable || facts.size == 0 || facts.length < 0) {
            // The first failing check names the reason: unreadable before empty before no length.
            m_rejected.append({path, !facts.readable ? RejectReason::Unreadable
                                     : facts.size == 0 ? RejectReason::Empty
                                                       : RejectReason::NoLength});
            continue;
        }
        const TagInfo& v1 = facts.v1;
        const TagInfo& v2 = facts.v2;
        // A version 2 value wins; the version 1 value fills in only where version 2 has none.
        auto pick = [](const QString& a, const QString& b) { return a.isEmpty() ? b : a; };
        QString artist = pick(v2.Artist, v1.Artist);
        QString title = pick(v2.Title, v1.Title);
        QString album = pick(v2.Album, v1.Album);
        const QString genre = pick(v2.Genre, v1.Genre);
        const QString year = pick(v2.Year, v1.Year);
        QString comment = pick(v2.Comment, v1.Comment);
        QString track = PadTrack(pick(v2.Track, v1.Track));
        // A version 1 value of the full 30 characters may have been cut off.
        if (v2.Artist.isEmpty() && v1.Artist.size() == 30)
            artist.clear();
        if (v2.Title.isEmpty() && v1.Title.size() == 30)
            title.clear();
        // The file name, without its last extension, is split at the first " - ": "Band - Song -
        // Live.mp3" gives artist "Band" and title "Song - Live".
        if (artist.isEmpty() || title.isEmpty()) {
            QString name = QFileInfo(path).fileName();
            if (const qsizetype dot = name.lastIndexOf(QLatin1Char('.')); dot >= 0)
                name.truncate(dot);
            if (const qsizetype dash = name.indexOf(QLatin1String(" - ")); dash >= 0) {
                if (artist.isEmpty())
                    artist = name.left(dash);
                if (title.isEmpty())
                    title = name.mid(dash + 3);
            } else {
                if (artist.isEmpty())
                    artist = m_constants.Unknown;
                if (title.isEmpty())
                    title = name;
            }
        }
        // A 30-character version 1 value returns unless the file name gave one of 30 characters or
        // more, which is taken as the uncut text.
        if (v1.Artist.size() == 30 && (artist == m_constants.Unknown || artist.size() < 30))
            artist = v1.Artist;
        if (v1.Title.size() == 30 && title.size() < 30)
            title = v1.Title;

        // Comment ">>" parts: two-letter field codes with their values.
        for (QChar& c : comment)
            if (c.unicode() < 32)
                c = QLatin1Char(' ');
        const QStringList parts = comment.split(QLatin1String(">>"));
        // One slot per field number, 1 to Field::Count, so field numbers index it directly; slot 0
        // is never used.
        QString fields[Field::Count + 1];
        fields[Field::Comment] = parts.value(0);
        for (qsizetype p = 1; p < parts.size(); ++p) {
            // A part of two characters or fewer is a code without a value and is ignored.
            if (parts[p].size() <= 2)
                continue;
            const int f = FieldFromCode(parts[p].left(2));
            // Measured figures come from the analysis, never from a tag.
            if (f < 1 || f > Field::Shown || f == Field::Duration || f == Field::Path || f == Field::Artist
                || f == Field::LastTime || f == Field::ArtistLastTime)
                continue;
            const QString value = parts[p].mid(2).trimmed();
            // Artist-column values wait in artistValues and are written once the new entries have
            // joined the table.
            if (ArtistColumnOfField(f) > 0)
                artistValues << ArtistValue{artist, f, value};
            else
                fields[f] = value;
        }
        if (album.isEmpty())
            track.clear();
        fields[Field::Path] = path;
        fields[Field::Artist] = artist;
        fields[Field::Song] = title;
        // With the padded track, album "Hits" and track "3" become "Hits (# 3)".
        fields[Field::Album] = track.isEmpty() ? album : album + QStringLiteral(" (#") + track + QLatin1Char(')');
        fields[Field::Genre] = genre;
        fields[Field::Year] = year;
        // A random unit of 0 gives MaxRand days ago and 1 gives MinRand; with MinRand 1, MaxRand 5
        // and 0.25: 5 - 0.25*4 = 4 days, so 345600000 ms before now.
        const double daysAgo = m_constants.MaxRand - m_random() * spread;
        fields[Field::LastTime] = DateTimeText(now.addMSecs(qint64(-daysAgo * 86400000)));
        // At least four digits, zero-padded: a length of 185 is stored as "0185".
        fields[Field::Duration] = QStringLiteral("%1").arg(facts.length, 4, 10, QLatin1Char('0'));
        for (const QString& kind : {m_constants.Id, m_constants.Ad, m_constants.Jingle})
            if (SameText(artist, kind))
                fields[Field::Category] = kind;
        fields[Field::Show] = QStringLiteral("1");
        fields[Field::Visible] = QStringLiteral("1");
        EntryTable::Builder b;
        // Empty fields are not added to the entry.
        for (int f = 1; f <= Field::Count; ++f)
            if (!fields[f].isEmpty())
                b.add(f, fields[f]);
        fresh.append(b);
        // A file without figures is added all the same: measured later.
        StoreAnalysis(fresh, fresh.count(), facts.analysis);
        if (!facts.analysis.ok())
            m_log.LogWarning(QStringLiteral("Loudness not measured: ") + path + QStringLiteral(" (")
                             + facts.analysis.error + QLatin1Char(')'));
        freshPaths.insert(path);
        added << path;
        item.mark = 1;
    }
    if (m_progress)
        m_progress(total, total, 0);

    if (!added.isEmpty()) {
        // The lines of the Cue and History Lists stay on their files.
        const SongLibrary::ListRefs refs = m_library.NoteListRefs();
        m_library.entries().appendTable(std::move(fresh));
        m_library.entries().sortBy(Field::Path);
        m_library.RestoreListRefs(refs);
        for (const ArtistValue& a : artistValues) {
            const int row = m_library.ArtistRow(a.artist);
            // Values are written in the order found, so a later file's value for the same artist
            // and column overwrites an earlier one.
            m_library.setArtists(ArtistColumnOfField(a.field), row, a.value);
        }
    }
    // Reached after an interrupted run too; the paths come back in the order the files were added.
    m_running = false;
    return added;
}
