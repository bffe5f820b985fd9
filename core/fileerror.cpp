/*
 * Maps Linux errno values and QFileDevice errors onto the station's file-error numbers and gives
 * each number its text. fromFile turns a failed QFile or QSaveFile into a StationError with a
 * number from the same table. ReportError logs such an error and tells the caller whether it may
 * carry on.
 */
#include "core/fileerror.h"

#include "core/log.h"

#include <QDir>
#include <QFileInfo>

#include <cerrno>

namespace FileError {

int FromErrno(int err)
{
    // Any errno not listed here falls to 75, Path/File access error.
    switch (err) {
    case ENAMETOOLONG:
    case EINVAL:
        return BadFileName;
    case ENOENT:
        return FileNotFound;
    case EBUSY:
    case ETXTBSY:
        return FileAlreadyOpen;
    case EIO:
        return DeviceIo;
    case EEXIST:
        return FileExists;
    case ENOSPC:
    case EDQUOT:
        return DiskFull;
    case EMFILE:
    case ENFILE:
        return TooManyFiles;
    case ENODEV:
    case ENXIO:
        return DeviceUnavailable;
    case EACCES:
    case EPERM:
    case EROFS:
        return PermissionDenied;
    case EXDEV:
        return CrossDevice;
    case ENOTDIR:
        return PathNotFound;
    default:
        return PathFileAccess;
    }
}

int FromQFileError(QFileDevice::FileError err)
{
    // NoError gives 0, which is outside 52..76. OpenError, the rename, remove and copy failures
    // and every other value fall to 75.
    switch (err) {
    case QFileDevice::NoError:
        return 0;
    case QFileDevice::ReadError:
    case QFileDevice::WriteError:
    case QFileDevice::FatalError:
        return DeviceIo;
    case QFileDevice::ResourceError:
        return DiskFull;
    case QFileDevice::PermissionsError:
        return PermissionDenied;
    case QFileDevice::PositionError:
        return PastEnd;
    default:
        return PathFileAccess;
    }
}

QString Description(int number)
{
    // A number without its own text, including any outside 52..76, gets the generic
    // application-defined text.
    switch (number) {
    case BadFileName: return QStringLiteral("Bad file name or number");
    case FileNotFound: return QStringLiteral("File not found");
    case FileAlreadyOpen: return QStringLiteral("File already open");
    case DeviceIo: return QStringLiteral("Device I/O error");
    case FileExists: return QStringLiteral("File already exists");
    case DiskFull: return QStringLiteral("Disk full");
    case PastEnd: return QStringLiteral("Input past end of file");
    case TooManyFiles: return QStringLiteral("Too many files");
    case DeviceUnavailable: return QStringLiteral("Device unavailable");
    case PermissionDenied: return QStringLiteral("Permission denied");
    case CrossDevice: return QStringLiteral("Can't rename with different drive");
    case PathFileAccess: return QStringLiteral("Path/File access error");
    case PathNotFound: return QStringLiteral("Path not found");
    default: return QStringLiteral("Application-defined or object-defined error");
    }
}

} // namespace FileError

// what() returns the same description, converted to a std::string.
StationError::StationError(int number, const QString& description)
    : std::runtime_error(description.toStdString())
    , m_number(number)
    , m_description(description)
{
}

StationError StationError::fromFile(const QFileDevice& file)
{
    int number = FileError::FromQFileError(file.error());
    // A file that reports no error still gets 75. Together with the 76 case below, the number here
    // is always a file error.
    if (number == 0)
        number = FileError::PathFileAccess;
    // Qt hands out no errno; a missing folder is at least told apart.
    if (file.error() == QFileDevice::OpenError && !QFileInfo(file.fileName()).absoluteDir().exists())
        number = FileError::PathNotFound;
    // The description is Qt's error text followed by the file name in parentheses.
    return StationError(number, file.errorString() + QStringLiteral(" (") + file.fileName()
                                    + QStringLiteral(")"));
}

bool ReportError(Log& log, const StationError& error, const QString& routine)
{
    // Any number from 52 to 76 counts as recovered, including numbers with no named constant such
    // as 54. For example, 75 logs "75, Recovered Error: …" and returns true, while 1000 logs
    // "1000, Fatal Error: …" and returns false.
    const bool recovered = FileError::IsFileError(error.number());
    log.LogWarning(QString::number(error.number())
                   + (recovered ? QStringLiteral(", Recovered Error: ")
                                : QStringLiteral(", Fatal Error: "))
                   + error.description() + QStringLiteral(" in ") + routine);
    // The last file error is recorded for fatal errors too, not only for recovered ones.
    log.setLastFileError(error.number());
    return recovered;
}
