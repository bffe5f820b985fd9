#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>

class Clock;
class Log;
class SongLibrary;
class StationPaths;
struct Constants;

// One line of the file chooser: its text (a file name, a full path, or
// "name    >>    folder/") and whether the file is in the Main List: 2 not
// known yet, 0 not ("O"), 1 yes ("X").
struct FileItem
{
    QString text;
    int mark = 2;
    bool selected = false;
};

// The separator of a line listed "by file": name, separator, folder.
extern const QString FileFolderSeparator;

// The folders below `root`, the root first, then breadth-first; "RECYCLED"
// (any case), hidden folders and links that lead back into the tree are
// skipped. `stop` is asked between folders.
QStringList ListFolders(const QString& root, const std::function<bool()>& stop = {});
// The files of a folder matching the patterns ("*.mp3"), by name.
QStringList ListFiles(const QString& folder, const QStringList& patterns);

// The full path of a chooser line listed in `folder`.
QString ItemPath(const FileItem& item, const QString& folder);

// Why a chosen file did not become an entry.
enum class RejectReason { Unreadable, Empty, NoLength };
// "unreadable", "empty", "no length": the English text, for LangText.
QString RejectReasonText(RejectReason reason);

struct RejectedFile
{
    QString path;
    RejectReason reason;
    bool operator==(const RejectedFile&) const = default;
};

// Progress of a long run: items done, items in all, seconds left (-1 not
// known yet).
using AddProgress = std::function<void(int done, int total, int secondsLeft)>;

// Adding files to the Main List: each selected file not yet in it becomes an
// entry from its tags, its name, its measured duration and the defaults,
// with its loudness and cue points measured (AnalyzeAudio) in the same read;
// a file that cannot be measured is added without them and the warning log
// says why. A
// file that cannot be read (a pipe, a device, no permission), is empty, or
// has no length the station can measure (by its headers or libavformat; no
// player is asked, so the operator's second player is never touched) is not
// added: rejected() lists it for the operator.
class AddFiles
{
public:
    AddFiles(const StationPaths& paths, SongLibrary& library, const Constants& constants, const Clock& clock,
             Log& log, std::function<double()> randomUnit);

    // Lets pending events run (the playout tick, "Interrupt"): once per
    // item, and while a file is read. With it, each file is read on a
    // worker thread, so a slow disk or a long file never holds the caller.
    void setYield(std::function<void()> yield) { m_yield = std::move(yield); }
    void setProgress(AddProgress progress) { m_progress = std::move(progress); }
    // Stops the run before the next file; a file being measured stops at
    // once (it is added without figures).
    void interrupt()
    {
        m_interrupted = true;
        m_cancelMeasure = true;
    }
    bool running() const { return m_running; }

    // The entries added (their paths); none when already running. The
    // entries join the table at the end, in Path order, the Cue and History
    // List lines kept on their files.
    QStringList AddToEntries(QList<FileItem>& items, const QString& folder);
    // The chosen files of the last run that were not added, in list order.
    const QList<RejectedFile>& rejected() const { return m_rejected; }

private:
    const StationPaths& m_paths;
    SongLibrary& m_library;
    const Constants& m_constants;
    const Clock& m_clock;
    Log& m_log;
    std::function<double()> m_random;
    std::function<void()> m_yield;
    QList<RejectedFile> m_rejected;
    AddProgress m_progress;
    bool m_interrupted = false;
    std::atomic_bool m_cancelMeasure{false};
    bool m_running = false;
};
