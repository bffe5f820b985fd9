/*
 * Builds the station folder as a cleaned absolute path and answers whether paths exist, where an
 * optional test predicate, g_missing, can make chosen paths count as absent.
 */
#include "core/paths.h"

#include <QDir>
#include <QFileInfo>

StationPaths::StationPaths(const QString& folder)
    : m_folder(QDir::cleanPath(QDir(folder).absolutePath()))
{
}

namespace {
std::function<bool(const QString&)> g_missing;
}

bool PathExists(const QString& path)
{
    if (g_missing && g_missing(path))
        return false;
    return !path.isEmpty() && QFileInfo::exists(path);
}

bool ReadableRegularFile(const QString& path)
{
    if (!PathExists(path))
        return false;
    const QFileInfo info(path);
    return info.isFile() && info.isReadable();
}

void SetMissingPaths(std::function<bool(const QString&)> missing)
{
    g_missing = std::move(missing);
}
