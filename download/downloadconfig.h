#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariant>

// The package source and channel, read from the config.ini shipped beside
// the installer. Missing file or keys leave the values empty.
//
//   [app]
//   url = http://packages.example/file/app.7z
//   mirrors = http://cdn1.example/app.7z http://cdn2.example/app.7z   ; the same package elsewhere
//   sha256 = 64 hexadecimal digits     ; the package must have this SHA-256
//   size = 123456789                   ; and this many bytes
//   sub_channel, pub_channel, version
//
//   [download]
//   stall_seconds = 60   ; the download fails after this long without a new byte
class DownloadConfig {
public:
    static constexpr int kDefaultStallSeconds = 60;

    // Reads the keys app/url, app/mirrors, app/sha256, app/size,
    // app/sub_channel, app/pub_channel, app/version and
    // download/stall_seconds. A stall_seconds that is not a positive whole
    // number is logged and the default kept. An unusable sha256 or size is
    // not ignored (that would quietly drop a check the release asked for):
    // it is kept in problem, and a download does not begin.
    static DownloadConfig read(const QString &iniPath);

    // The package of the development server, used with --env=develop.
    static QString developmentUrl();

    // The lower-case hex digest of text, or empty when it is not 64
    // hexadecimal digits.
    static QByteArray parseSha256(const QString &text);
    // Blank-separated URLs (a comma-separated value read as a list counts too).
    static QStringList parseMirrors(const QVariant &value);

    QString url;
    QStringList mirrors;
    QByteArray sha256; // lower-case hex; empty when not given
    qint64 size = -1; // -1 when not given
    QString problem; // why sha256 or size cannot be used; empty when they can
    QString subChannel;
    QString pubChannel;
    QString version;
    bool hasAppSection = false; // the file has an [app] section at all
    int stallSeconds = kDefaultStallSeconds;
};
