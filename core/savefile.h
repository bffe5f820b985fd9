#pragma once

#include <QByteArray>
#include <QSaveFile>

// Puts a QSaveFile's new content in place, only when all of it reached the
// disk. Qt keeps small writes in its own buffer and writes them out during
// commit(); when that late write fails (a full disk) commit() still renames
// the shorter file over the old one. Flushing first and checking it keeps
// the old file whole instead.
inline bool SaveFileCommit(QSaveFile& file)
{
    return file.flush() && file.commit();
}

// Writes `bytes` as the whole content of an open QSaveFile and commits it.
inline bool SaveFileWrite(QSaveFile& file, const QByteArray& bytes)
{
    return file.write(bytes) == bytes.size() && SaveFileCommit(file);
}
