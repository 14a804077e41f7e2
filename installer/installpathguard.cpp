/*
 * Approves a path for writing in two steps: first a text comparison of the cleaned absolute paths,
 * then a walk down each existing step below the installation directory, refusing at the first
 * symbolic link or junction.
 */
#include "installpathguard.h"

#include <QDir>
#include <QFileInfo>

namespace {

bool refuse(QString *reason, const QString &why)
{
    if (reason)
        *reason = why;
    return false;
}

bool isLink(const QFileInfo &info)
{
    return info.isSymbolicLink() || info.isJunction();
}

} // namespace

bool InstallPathGuard::isSafeFileTarget(const QString &installDir, const QString &path, QString *reason)
{
    const QString shownPath = QDir::toNativeSeparators(path);
    if (installDir.isEmpty() || path.isEmpty())
        return refuse(reason, QStringLiteral("no installation folder or no file given"));
    // Lexically first: ".." and "." are resolved as written, links are not.
    const QString dir = QDir::cleanPath(QFileInfo(installDir).absoluteFilePath());
    const QString file = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    const QString relative = QDir(dir).relativeFilePath(file);
    // Refuses ".." steps, an absolute result for another drive, and an empty or "." result, which
    // means the directory itself. For example, C:/App with C:/App/../Docs/x gives "../Docs/x".
    if (relative.isEmpty() || relative == QLatin1String(".") || relative == QLatin1String("..")
        || relative.startsWith(QLatin1String("../")) || QDir::isAbsolutePath(relative))
        return refuse(reason,
            QStringLiteral("%1 is not inside the installation folder %2")
                .arg(shownPath, QDir::toNativeSeparators(installDir)));
    // Then every existing step from the installation folder down to the file.
    QString step = dir;
    for (const QString &component : relative.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        step += QLatin1Char('/') + component;
        const QFileInfo info(step);
        if (isLink(info))
            return refuse(reason, QStringLiteral("%1 is a link").arg(QDir::toNativeSeparators(step)));
        // Nothing below a missing step exists, so none of it can be a link.
        if (!info.exists())
            break; // made anew, as a plain folder or file
    }
    return true;
}
