#include "core/paths.h"

#include <QDir>

StationPaths::StationPaths(const QString& folder)
    : m_folder(QDir::cleanPath(QDir(folder).absolutePath()))
{
}
