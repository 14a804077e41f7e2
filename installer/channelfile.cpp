#include "channelfile.h"

#include "downloader.h"
#include "installerlog.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>

QString channelFilePath(const QString &appExePath)
{
    // The folder that holds the executable, whether or not it exists yet.
    return QFileInfo(QDir::fromNativeSeparators(appExePath)).absolutePath()
        + QStringLiteral("/Resources/Config.ini");
}

bool writeChannelFile(const QString &appExePath, const QString &pubChannel, const QString &subChannel)
{
    // Without the executable's path the folder would be taken relative to the
    // working directory and the file would land somewhere unrelated.
    if (appExePath.isEmpty()) {
        qCWarning(lcInstaller) << "channel file not written: the installed executable is unknown.";
        return false;
    }
    QSettings settings(channelFilePath(appExePath), QSettings::IniFormat);
    settings.setValue(QStringLiteral("pub_channel/name"), pubChannel);
    settings.setValue(QStringLiteral("sub_channel/name"), subChannel);
    settings.sync();
    if (settings.status() != QSettings::NoError) {
        qCWarning(lcInstaller) << "channel file not written:" << settings.fileName();
        return false;
    }
    return true;
}

bool writeChannelFile(const QString &appExePath)
{
    DownLoader *downloader = DownLoader::instance();
    return writeChannelFile(appExePath, downloader->pubChannel(), downloader->subChannel());
}
