/*
 * Reads the download settings from an INI file. From [app] it takes the package URL, the mirrors,
 * the channels and the version, plus an optional checksum and size that are checked; [download]
 * can set the stall timeout. A bad checksum or size becomes the config's problem text and is
 * logged. A bad stall value is only logged and leaves the default.
 */
#include "downloadconfig.h"

#include "downloadlogging.h"

#include <QRegularExpression>
#include <QSettings>

DownloadConfig DownloadConfig::read(const QString &iniPath)
{
    const QSettings settings(iniPath, QSettings::IniFormat);
    DownloadConfig config;
    config.url = settings.value(QStringLiteral("app/url")).toString();
    config.mirrors = parseMirrors(settings.value(QStringLiteral("app/mirrors")));
    config.subChannel = settings.value(QStringLiteral("app/sub_channel")).toString();
    config.pubChannel = settings.value(QStringLiteral("app/pub_channel")).toString();
    config.version = settings.value(QStringLiteral("app/version")).toString();
    // This tells a file without an [app] section from one whose [app] values are empty.
    config.hasAppSection = settings.childGroups().contains(QStringLiteral("app"));

    const QString sha256 = settings.value(QStringLiteral("app/sha256")).toString().trimmed();
    if (!sha256.isEmpty()) {
        config.sha256 = parseSha256(sha256);
        // Only the first problem is kept: a bad sha256 wins over a bad size.
        if (config.sha256.isEmpty())
            config.problem
                = QStringLiteral("config.ini: [app] sha256 \"%1\" is not 64 hexadecimal digits").arg(sha256);
    }
    const QString size = settings.value(QStringLiteral("app/size")).toString().trimmed();
    if (!size.isEmpty()) {
        bool ok = false;
        const qint64 bytes = size.toLongLong(&ok);
        // Zero, a negative number or a non-number leave size unset.
        if (ok && bytes > 0)
            config.size = bytes;
        else if (config.problem.isEmpty())
            config.problem
                = QStringLiteral("config.ini: [app] size \"%1\" is not a positive number of bytes").arg(size);
    }
    if (!config.problem.isEmpty())
        qCWarning(lcDownload).noquote() << config.problem;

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

QByteArray DownloadConfig::parseSha256(const QString &text)
{
    static const QRegularExpression hex(QStringLiteral("^[0-9A-Fa-f]{64}$"));
    const QString trimmed = text.trimmed();
    // Lowercased so it compares equal to QByteArray::toHex output; any other text gives an empty
    // array.
    return hex.match(trimmed).hasMatch() ? trimmed.toLower().toLatin1() : QByteArray();
}

QStringList DownloadConfig::parseMirrors(const QVariant &value)
{
    // QSettings reads an unquoted value with commas as a list.
    const QString text = value.toStringList().join(QLatin1Char(' '));
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    // Mirrors may be separated by commas, blanks or both: "a, b c" reads as a list, is joined with
    // spaces, then split into a, b and c.
    return text.split(blanks, Qt::SkipEmptyParts);
}
