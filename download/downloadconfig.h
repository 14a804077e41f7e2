#pragma once

#include <QString>

// The package source and channel, read from the config.ini shipped beside
// the installer. Missing file or keys leave the values empty.
//
//   [app]
//   url = http://packages.example/file/app.7z
//   sub_channel, pub_channel, version
//
//   [download]
//   stall_seconds = 60   ; the download fails after this long without a new byte
class DownloadConfig {
public:
    static constexpr int kDefaultStallSeconds = 60;

    // Reads the keys app/url, app/sub_channel, app/pub_channel, app/version
    // and download/stall_seconds. A stall_seconds that is not a positive
    // whole number is logged and the default kept.
    static DownloadConfig read(const QString &iniPath);

    // The package of the development server, used with --env=develop.
    static QString developmentUrl();

    QString url;
    QString subChannel;
    QString pubChannel;
    QString version;
    bool hasAppSection = false;   // the file has an [app] section at all
    int stallSeconds = kDefaultStallSeconds;
};
