/*
 * Gives both the temporary and the cache folder to the system form, which picks one, then cleans
 * the result into Qt's "/" form.
 */
#include "logfolder.h"

#include "nativestring_p.h"

#include <QDir>
#include <QStandardPaths>

QString LogFolder::path()
{
    const QString cacheDirectory = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    return QDir::cleanPath(native::toQString(
        native::logFolderPath(native::fromQString(QDir::tempPath()), native::fromQString(cacheDirectory))));
}
