/*
 * Locates and reads the INI configuration: filePath() returns the test override under a mutex or
 * else "config.ini" beside the executable, value() opens a fresh QSettings on that path for each
 * read, and telemetryUrl() builds on value() to vet server addresses. Because every read reopens
 * the file, a setFilePath() call counts from the next read on.
 */
#include "appconfig.h"

#include <QCoreApplication>
#include <QDir>
#include <QLoggingCategory>
#include <QMutex>
#include <QSettings>
#include <QUrl>

Q_LOGGING_CATEGORY(lcConfig, "kavro.config")

namespace {
// Guards g_pathOverride, so that a read never sees the path while setFilePath() changes it.
QMutex g_pathMutex;
QString g_pathOverride;
} // namespace

QString AppConfig::filePath()
{
    {
        QMutexLocker lock(&g_pathMutex);
        if (!g_pathOverride.isEmpty())
            return g_pathOverride;
    }
    return QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(QStringLiteral("config.ini"));
}

void AppConfig::setFilePath(const QString &path)
{
    QMutexLocker lock(&g_pathMutex);
    g_pathOverride = path;
}

QString AppConfig::value(const QString &key, const QString &defaultValue)
{
    QSettings settings(filePath(), QSettings::IniFormat);
    return settings.value(key, defaultValue).toString();
}

QString AppConfig::telemetryUrl(const QString &key, const QString &builtIn)
{
    const QString configured = value(QStringLiteral("telemetry/") + key).trimmed();
    if (configured.isEmpty())
        return builtIn;
    // StrictMode turns ill-formed text away, and a relative text such as "collect" has no host, so
    // it falls back to builtIn.
    const QUrl url(configured, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty()
        || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
        qCWarning(lcConfig).noquote()
            << "ignoring telemetry/" + key + " in" << filePath() << "- not an http(s) URL:" << configured;
        return builtIn;
    }
    qCInfo(lcConfig).noquote() << "telemetry/" + key + " from" << filePath() << ":" << configured;
    return configured;
}
