#include "extractionpathguard.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

namespace kavro::sevenzip {

namespace {

QStringList pathComponents(const QString &path)
{
    static const QRegularExpression separators(QStringLiteral("[/\\\\]"));
    return path.split(separators, Qt::SkipEmptyParts);
}

bool hasDriveLetter(const QString &path)
{
    return path.size() >= 2 && path.at(1) == QLatin1Char(':') && path.at(0).isLetter();
}

} // namespace

ExtractionPathGuard::ExtractionPathGuard(const QString &targetDir)
    : m_targetDir(targetDir)
{
}

bool ExtractionPathGuard::isSafeItemPath(const QString &itemPath)
{
    if (itemPath.startsWith(QLatin1Char('/')) || itemPath.startsWith(QLatin1Char('\\'))
        || hasDriveLetter(itemPath))
        return false;
    return !pathComponents(itemPath).contains(QStringLiteral(".."));
}

QString ExtractionPathGuard::canonicalTarget()
{
    if (m_canonicalTarget.isEmpty())
        m_canonicalTarget = QFileInfo(m_targetDir).canonicalFilePath();
    return m_canonicalTarget;
}

bool ExtractionPathGuard::isInsideCanonicalTarget(const QString &canonicalPath)
{
    const QString target = canonicalTarget();
    if (target.isEmpty() || canonicalPath.isEmpty())
        return false;
    if (canonicalPath == target)
        return true;
    const QString prefix = target.endsWith(QLatin1Char('/')) ? target : target + QLatin1Char('/');
    return canonicalPath.startsWith(prefix);
}

bool ExtractionPathGuard::isDirectoryInside(const QString &directory)
{
    // Folders repeat from item to item: each is resolved once, until a link
    // made by the extraction could change where a path leads.
    if (m_insideDirectories.contains(directory))
        return true;
    QString probe = directory;
    // A folder still to be made is judged by its nearest existing ancestor.
    while (!QFileInfo::exists(probe)) {
        const QString parent = QFileInfo(probe).absolutePath();
        if (parent == probe)
            return false;
        probe = parent;
    }
    if (!isInsideCanonicalTarget(QFileInfo(probe).canonicalFilePath()))
        return false;
    if (probe == directory)
        m_insideDirectories.insert(directory);
    return true;
}

bool ExtractionPathGuard::linkStaysInside(const QString &linkPath, const QString &target)
{
    if (target.isEmpty() || target.startsWith(QLatin1Char('/')) || target.startsWith(QLatin1Char('\\'))
        || hasDriveLetter(target))
        return false;
    QString current = QFileInfo(QFileInfo(linkPath).absolutePath()).canonicalFilePath();
    if (!isInsideCanonicalTarget(current))
        return false;
    // Walk the target one component at a time, resolving the links already
    // on disk, so that "a -> ." followed by "b -> a/.." is seen for what it is.
    for (const QString &component : pathComponents(target)) {
        if (component == QLatin1String("."))
            continue;
        if (component == QLatin1String("..")) {
            current = QFileInfo(current).absolutePath();
        } else {
            current = current + QLatin1Char('/') + component;
            const QFileInfo info(current);
            if (info.isSymLink()) {
                current = info.canonicalFilePath();
                if (current.isEmpty())
                    return false; // a dangling link: where it leads is unknown
            }
        }
        if (!isInsideCanonicalTarget(current))
            return false;
    }
    return true;
}

void ExtractionPathGuard::forgetCheckedDirectories()
{
    m_insideDirectories.clear();
}

} // namespace kavro::sevenzip
