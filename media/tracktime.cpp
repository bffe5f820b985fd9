/*
 * Works out an audio file's length in whole seconds by trying, in order, a parser chosen by the
 * extension, libavformat, and finally a player. It also finds which player is using the same
 * optical drive as a given file. Each source's answer must pass Believable before it is used, so
 * -1 or an over-long value falls through to the next source. The unknown lambda gives GetTrackTime
 * its single warning on failure. CdDriveBusyBy depends on OpticalMountOf reading the mount table
 * for both files.
 */
#include "media/tracktime.h"

#include "core/fileerror.h"
#include "core/linereader.h"
#include "core/log.h"
#include "core/paths.h"
#include "media/avduration.h"
#include "media/bytesource.h"
#include "media/mp3time.h"
#include "media/wavtools.h"

#include <QFileInfo>
#include <QRegularExpression>

#include <cmath>

namespace {

// A length the station believes: a header or a player claiming more than
// MaxTrackSeconds is wrong.
bool Believable(double seconds)
{
    // Both bounds are inclusive, so the -1 that a failed source returns is rejected, and so is any
    // length above a day.
    return seconds >= 0 && seconds <= MaxTrackSeconds;
}

} // namespace

int GetTrackTime(const QString& path, WavContext& wav, PlayerQuery* players)
{
    // A missing path returns -1 without a warning. Only an existing file that cannot be measured
    // is logged.
    if (!PathExists(path))
        return -1;
    auto unknown = [&] {
        wav.log.LogWarning(QStringLiteral("Warning: Couldn't get tracktime of ") + path);
        return -1;
    };
    // A named pipe or a device would block whoever opens it, the player
    // included: it has no length.
    if (!ReadableRegularFile(path))
        return unknown();
    // The extension of the file name (a dot in a folder name is no extension).
    const QString ext = QFileInfo(path).suffix().toLower();
    double seconds = -1;
    if (ext == QLatin1String("mp1") || ext == QLatin1String("mp2") || ext == QLatin1String("mp3")) {
        FileSource f(path);
        // A file that fails to open yields -1, which hands the file on to libavformat.
        seconds = f.ok() ? MpegDuration(f) : -1;
    } else if (ext == QLatin1String("wav")) {
        // Measuring never changes the operator's file.
        WavContext measure = wav;
        measure.repair = false;
        seconds = WavTime(path, false, measure);
    } else if (ext == QLatin1String("cda")) {
        seconds = GetCDATrackTime(path, wav.log);
    }
    if (!Believable(seconds))
        seconds = LibavDuration(path);
    if (Believable(seconds))
        return int(std::floor(seconds));
    if (players) {
        const int measured = players->measureLength(path);
        if (Believable(measured))
            return measured;
    }
    return unknown();
}

int GetCDATrackTime(const QString& path, Log& log)
{
    try {
        FileSource f(path);
        if (!f.ok())
            throw StationError::fromFile(f.file());
        // A negative result becomes a PastEnd error, so it goes through the same reporting path as
        // a failed open.
        const int t = CdaTrackTime(f);
        if (t < 0)
            throw StationError(FileError::PastEnd, FileError::Description(FileError::PastEnd));
        return t;
    } catch (const StationError& e) {
        // Errors that ReportError does not handle are rethrown to the caller.
        if (!ReportError(log, e, QStringLiteral("GetCDATrackTime")))
            throw;
        return -1;
    }
}

// Picks the longest mount point containing the path, and reports it only if that mount is optical.
// The path is made absolute without resolving links.
QString OpticalMountOf(const QString& path, const QString& mounts)
{
    QFile f(mounts);
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    const QString canonical = QFileInfo(path).absoluteFilePath();
    QString best;
    bool bestOptical = false;
    // /proc/mounts: device mountpoint type options ...; blanks in names are \040.
    for (const QString& line : ReadTextLines(f.readAll())) {
        const QStringList parts = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (parts.size() < 3)
            continue;
        QString point = parts[1];
        point.replace(QStringLiteral("\\040"), QStringLiteral(" "));
        // Adding the slash stops /mnt/cd from matching /mnt/cdrom/x. A point that already ends in
        // a slash, such as /, is used as it is.
        const bool under = canonical == point
                           || canonical.startsWith(point.endsWith(QLatin1Char('/')) ? point
                                                                                    : point + QLatin1Char('/'));
        // A point of equal length replaces the earlier one, so a later line for the same mount
        // point wins.
        if (!under || point.size() < best.size())
            continue;
        static const QRegularExpression opticalDevice(QStringLiteral("^/dev/(sr|scd|cdrom|dvd)"));
        best = point;
        // A mount counts as optical by its device name or by an iso9660 or udf filesystem type.
        bestOptical = opticalDevice.match(parts[0]).hasMatch()
                      || parts[2] == QLatin1String("iso9660") || parts[2] == QLatin1String("udf");
    }
    // When the deepest mount is not optical, the result is empty even if a shallower mount is
    // optical.
    return bestOptical ? best : QString();
}

int CdDriveBusyBy(const QString& path, PlayerQuery& players, const QString& mounts)
{
    if (!PathExists(path))
        return 0;
    const QString drive = OpticalMountOf(path, mounts);
    if (drive.isEmpty())
        return 0;
    auto isTrack = [](const QString& p) { return p.endsWith(QLatin1String(".cda"), Qt::CaseInsensitive); };
    for (int n = 1; n <= 4; ++n) {
        const int status = players.isPlaying(n);
        // Only players that are playing (1) or paused (3) can hold the drive.
        if (status != 1 && status != 3)
            continue;
        const QString other = players.nowPlayingFile(n);
        // The drive is non-empty here, so a player file on no optical mount never matches. The
        // busy case also requires one of the two files to be a CD track.
        if (OpticalMountOf(other, mounts).compare(drive, Qt::CaseInsensitive) == 0
            && (isTrack(other) || isTrack(path)))
            return n;
    }
    return 0;
}
