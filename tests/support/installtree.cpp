/*
 * Builds a fake installation on disk for tests and lists a folder's contents so two states can be
 * compared. create() first sets the root, outside and sibling paths, then makes the folders and
 * writes each file with its own relative name as content. It adds two symbolic links from inside
 * root to outside last. listTree() walks a folder recursively, including hidden and system
 * entries, and returns sorted relative paths.
 */
#include "installtree.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>

namespace kavro::test {

namespace {
// True only when the file opened and every byte was written, so a short write counts as a failure.
bool writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return file.write(content) == content.size();
}
} // namespace

bool InstallTree::create(const QString &base, const QString &installName)
{
    const QDir dir(base);
    root = dir.filePath(installName);
    outside = dir.filePath(QStringLiteral("outside"));
    // With root "base/Kavro Photo Editor" this gives "base/Kavro Photo Editor keep", a path that
    // begins with the whole of root.
    sibling = root + QStringLiteral(" keep");
    const QStringList folders { root + QStringLiteral("/plugins/sub dir"),
        root + QStringLiteral("/Resources"), root + QStringLiteral("/it's a 'folder'"), outside, sibling };
    for (const QString &folder : folders) {
        if (!QDir().mkpath(folder))
            return false;
    }
    const QStringList files { QStringLiteral("Kavro.exe"), QStringLiteral("uninstall.exe"),
        QStringLiteral("a.dll"), QStringLiteral("b.dll"), QStringLiteral("c d.dll"),
        QStringLiteral(".hidden"), QStringLiteral("it's here.txt"),
        QStringLiteral("$HOME `id` & 100% \"q\".dat"), QStringLiteral("plugins/c.dll"),
        QStringLiteral("plugins/sub dir/x\"y.so"), QStringLiteral("plugins/sub dir/.cache"),
        QStringLiteral("Resources/Config.ini"), QStringLiteral("it's a 'folder'/%TEMP%.txt") };
    for (const QString &file : files) {
        // Each file holds its own relative name in UTF-8, so its bytes tell which entry it is.
        if (!writeFile(root + QLatin1Char('/') + file, file.toUtf8()))
            return false;
    }
    if (!writeFile(outside + QStringLiteral("/keep.txt"), "keep")
        || !writeFile(sibling + QStringLiteral("/keep.txt"), "keep"))
        return false;
    // The links are made last, once their targets exist; if the platform cannot make links,
    // create() fails.
    return QFile::link(outside, root + QStringLiteral("/link to outside"))
        && QFile::link(outside + QStringLiteral("/keep.txt"), root + QStringLiteral("/plugins/file link"));
}

QStringList listTree(const QString &dir)
{
    QStringList entries;
    QDirIterator it(dir, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
        QDirIterator::Subdirectories);
    const QDir base(dir);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        QString relative = base.relativeFilePath(info.filePath());
        // Only real folders get a trailing "/"; a link to a folder is listed as a plain entry and,
        // since the iterator does not follow links, its target is not walked.
        if (info.isDir() && !info.isSymLink())
            relative += QLatin1Char('/');
        entries << relative;
    }
    // Sorting makes the order independent of the file system.
    entries.sort();
    return entries;
}

} // namespace kavro::test
