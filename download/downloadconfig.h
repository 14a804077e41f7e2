#pragma once

#include <QString>

// The package source and channel, read from the config.ini shipped beside
// the installer. Missing file or keys leave the values empty.
class DownloadConfig {
public:
    // Reads the keys app/url, app/sub_channel, app/pub_channel and app/version.
    static DownloadConfig read(const QString &iniPath);

    // The package of the development server, used with --env=develop.
    static QString developmentUrl();

    QString url;
    QString subChannel;
    QString pubChannel;
    QString version;
};
