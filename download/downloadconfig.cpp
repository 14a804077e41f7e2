#include "downloadconfig.h"

#include "downloadlogging.h"

#include <QSettings>

DownloadConfig DownloadConfig::read(const QString &iniPath)
{
    const QSettings settings(iniPath, QSettings::IniFormat);
    DownloadConfig config;
    config.url = settings.value(QStringLiteral("app/url")).toString();
    config.subChannel = settings.value(QStringLiteral("app/sub_channel")).toString();
    config.pubChannel = settings.value(QStringLiteral("app/pub_channel")).toString();
    config.version = settings.value(QStringLiteral("app/version")).toString();
    config.hasAppSection = settings.childGroups().contains(QStringLiteral("app"));

    const QString stall = settings.value(QStringLiteral("download/stall_seconds")).toString().trimmed();
    if (!stall.isEmpty()) {
        bool ok = false;
        const int seconds = stall.toInt(&ok);
        if (ok && seconds > 0)
            config.stallSeconds = seconds;
        else
            qCWarning(lcDownload).noquote()
                << "config.ini: download/stall_seconds" << stall
                << "is not a positive number of seconds; using" << kDefaultStallSeconds;
    }
    return config;
}

QString DownloadConfig::developmentUrl()
{
    // A development package server on the developer's own machine, for
    // example scripts/serve-nginx.sh serving a folder that holds file/app.7z.
    return QStringLiteral("http://127.0.0.1:18080/file/app.7z");
}
