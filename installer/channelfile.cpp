/*
 * Writes the two channel names into an INI file under Resources beside the installed executable,
 * once InstallPathGuard accepts the place. The four-argument form does the work; the
 * three-argument one takes the channels from the DownLoader singleton. refuse fills the optional
 * reason and yields false, so each failing branch returns in one line.
 */
#include "channelfile.h"

#include "downloader.h"
#include "installerlog.h"
#include "installpathguard.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>

namespace {

bool refuse(QString *reason, const QString &why)
{
    if (reason)
        *reason = why;
    return false;
}

} // namespace

QString channelFilePath(const QString &appExePath)
{
    // The folder that holds the executable, whether or not it exists yet.
    return QFileInfo(QDir::fromNativeSeparators(appExePath)).absolutePath()
        + QStringLiteral("/Resources/Config.ini");
}

bool writeChannelFile(const QString &installDir, const QString &appExePath, const QString &pubChannel,
    const QString &subChannel, QString *reason)
{
    // Without the executable's path the folder would be taken relative to the
    // working directory and the file would land somewhere unrelated.
    if (appExePath.isEmpty()) {
        qCWarning(lcInstaller) << "channel file not written: the installed executable is unknown.";
        return refuse(reason, QStringLiteral("the installed executable is unknown"));
    }
    const QString path = channelFilePath(appExePath);
    QString why;
    // The guard is asked before QSettings touches the path, so a refused place is never written.
    if (!InstallPathGuard::isSafeFileTarget(installDir, path, &why)) {
        qCWarning(lcInstaller).noquote() << "channel file not written:" << why;
        return refuse(reason, why);
    }
    // QSettings keeps the file's other keys; the values reach disk at sync, so status is read only
    // after it.
    QSettings settings(path, QSettings::IniFormat);
    settings.setValue(QStringLiteral("pub_channel/name"), pubChannel);
    settings.setValue(QStringLiteral("sub_channel/name"), subChannel);
    settings.sync();
    if (settings.status() != QSettings::NoError) {
        qCWarning(lcInstaller) << "channel file not written:" << settings.fileName();
        return refuse(reason, QStringLiteral("cannot write %1").arg(QDir::toNativeSeparators(path)));
    }
    return true;
}

bool writeChannelFile(const QString &installDir, const QString &appExePath, QString *reason)
{
    DownLoader *downloader = DownLoader::instance();
    return writeChannelFile(
        installDir, appExePath, downloader->pubChannel(), downloader->subChannel(), reason);
}
