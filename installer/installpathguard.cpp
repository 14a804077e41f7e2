#include "installpathguard.h"

#include <QDir>
#include <QFileInfo>

bool InstallPathGuard::isSafeFileTarget(const QString &installDir, const QString &path, QString *reason)
{
    const auto refuse = [reason](const QString &why) {
        if (reason)
            *reason = why;
        return false;
    };
    const QString root = QDir::cleanPath(QDir(installDir).absolutePath());
    const QString target = QDir::cleanPath(QDir(root).absoluteFilePath(path));
    if (!target.startsWith(root + QLatin1Char('/')))
        return refuse(QDir::toNativeSeparators(target) + QStringLiteral(" lies outside the installation"));
    const QStringList parts = target.mid(root.size() + 1).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QString current = root;
    for (const QString &part : parts) {
        current += QLatin1Char('/') + part;
        if (QFileInfo(current).isSymLink())
            return refuse(QDir::toNativeSeparators(current) + QStringLiteral(" is a link"));
    }
    return true;
}
