/*
 * Keeps the uninstall entry as a per-user INI file under the generic config location; every method
 * derives the same path through iniPath.
 */
#include "registrystore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace {
QString iniPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
        + QStringLiteral("/Kavro Photo Editor/uninstall.ini");
}
} // namespace

std::unique_ptr<QSettings> RegistryStore::openProductKey()
{
    return std::make_unique<QSettings>(iniPath(), QSettings::IniFormat);
}

void RegistryStore::removeProductKey()
{
    const QString path = iniPath();
    {
        // The scope ends this settings object before the file is removed, so its closing write
        // cannot bring the file back.
        QSettings settings(path, QSettings::IniFormat);
        settings.clear();
        settings.sync();
    }
    QFile::remove(path);
    // The folder goes too when nothing else of ours is in it.
    QDir().rmdir(QFileInfo(path).absolutePath());
}

QString RegistryStore::location()
{
    return iniPath();
}
