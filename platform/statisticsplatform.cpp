/*
 * Feeds Qt's temporary and cache directories to the native staging-path rule, which uses one of
 * them, and passes the native OS name through as Latin-1.
 */
#include "statisticsplatform.h"

#include "nativestring_p.h"

#include <QDir>
#include <QStandardPaths>

QString StatisticsPlatform::stagingFilePath()
{
    const QString cacheDirectory = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    return native::toQString(native::telemetryStagingPath(native::fromQString(QDir::tempPath()),
                                                          native::fromQString(cacheDirectory)));
}

QString StatisticsPlatform::osName()
{
    return QString::fromLatin1(native::telemetryOsName());
}
