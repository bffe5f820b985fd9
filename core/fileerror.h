#pragma once

#include <QFileDevice>
#include <QString>
#include <stdexcept>

class Log;

// File errors keep the station's traditional numbering, 52 to 76, so that log
// lines read the same on every platform. Linux failures map onto them:
//   52 Bad file name            ENAMETOOLONG, EINVAL, a name with NUL
//   53 File not found           ENOENT for the file itself
//   55 File already open        EBUSY, ETXTBSY
//   57 Device I/O error         EIO, read and write failures
//   58 File already exists      EEXIST
//   61 Disk full                ENOSPC, EDQUOT, QFileDevice::ResourceError
//   62 Input past end of file   a read beyond the end
//   67 Too many files           EMFILE, ENFILE
//   68 Device unavailable       ENODEV, ENXIO
//   70 Permission denied        EACCES, EPERM, EROFS
//   74 Can't rename with different drive   EXDEV
//   75 Path/File access error   any other open, rename, remove or copy failure
//   76 Path not found           ENOTDIR, a missing folder
// Everything else is not a file error and is passed up to the caller.
namespace FileError {
constexpr int BadFileName = 52;
constexpr int FileNotFound = 53;
constexpr int FileAlreadyOpen = 55;
constexpr int DeviceIo = 57;
constexpr int FileExists = 58;
constexpr int DiskFull = 61;
constexpr int PastEnd = 62;
constexpr int TooManyFiles = 67;
constexpr int DeviceUnavailable = 68;
constexpr int PermissionDenied = 70;
constexpr int CrossDevice = 74;
constexpr int PathFileAccess = 75;
constexpr int PathNotFound = 76;

inline bool IsFileError(int number) { return number >= 52 && number <= 76; }
int FromErrno(int err);
int FromQFileError(QFileDevice::FileError err);
QString Description(int number);
}

// An error raised by station routines: a number in the numbering above (or
// outside it for faults that are not file errors) and a description.
class StationError : public std::runtime_error
{
public:
    StationError(int number, const QString& description);
    int number() const { return m_number; }
    QString description() const { return m_description; }

    // An error for a failed file operation on a QFile or QSaveFile.
    static StationError fromFile(const QFileDevice& file);

private:
    int m_number;
    QString m_description;
};

// Logs an error the station's way and says whether the caller may carry on:
// file errors give "N, Recovered Error: description in Routine" and true;
// any other gives "N, Fatal Error: description in Routine" and false, and the
// caller passes the error up.
bool ReportError(Log& log, const StationError& error, const QString& routine);
