/*
 * Applies stored folder attributes and modification times after extraction, and makes one folder
 * writable for a while. applyAll checks each folder with a path guard rooted at the target, opens
 * it beneath the target and sets what it carries. When a folder fails the check or cannot be
 * opened, this is logged and the folder skipped. makeWritableForTheWhile hands back the previous
 * attributes so the caller can restore them.
 */
#include "folderproperties.h"

#include "archivelog.h"
#include "cinfilestream.h"
#include "extractionpathguard.h"
#include "nativefile.h"

#include <QDir>

#include <algorithm>

using namespace kavro::sevenzip;
namespace platform = kavro::platform;

void FolderProperties::applyAll(const QString &targetDir, QList<FolderProperties> folders)
{
    // An empty target is the current folder, as for the extraction.
    QString root = targetDir;
    // A trailing separator lets relative paths be appended directly: "out" becomes "out/".
    if (!root.isEmpty() && !root.endsWith(QLatin1Char('/')) && !root.endsWith(QLatin1Char('\\')))
        root += QLatin1Char('/');
    ExtractionPathGuard guard(root.isEmpty() ? QStringLiteral(".") : root);
    // Depth counts components: "a/b" is 2, "a" is 1, the empty path 0.
    const auto depth
        = [](const QString &path) { return path.count(QLatin1Char('/')) + (path.isEmpty() ? 0 : 1); };
    // Deepest first, with equal depths kept in their given order, so each folder is handled before
    // the folders above it.
    std::stable_sort(folders.begin(), folders.end(), [&](const FolderProperties &a, const FolderProperties &b) {
        return depth(a.relativePath) > depth(b.relativePath);
    });
    for (const FolderProperties &folder : std::as_const(folders)) {
        // The empty path is the target itself and is left untouched.
        if (folder.relativePath.isEmpty())
            continue;
        const QString path = root + folder.relativePath;
        // Never through a link: the folder is checked anew and then reached
        // from the target one real folder at a time.
        if (!guard.isDirectoryInside(path)) {
            logError(QStringLiteral("Folder no longer inside the target directory, left as it is"), path);
            continue;
        }
        int error = 0;
        const kavro::platform::NativeFileHandle handle = kavro::platform::openDirectoryBeneath(
            toNativePath(root), toNativePath(folder.relativePath), &error);
        if (handle == kavro::platform::kInvalidFileHandle) {
            logError(QStringLiteral("Can not open folder to set its time and mode"), path);
            logLine(QString::fromStdString(kavro::platform::describeFileError(error)));
            continue;
        }
        // Errors from these two calls are not checked, and the handle is closed either way.
        if (folder.hasAttributes)
            kavro::platform::setFileAttributesOfHandle(handle, folder.attributes, &error);
        if (folder.hasModifiedTime)
            kavro::platform::setFileModificationTime(handle, folder.modifiedTime, &error);
        kavro::platform::closeFile(handle);
    }
}

bool FolderProperties::makeWritableForTheWhile(
    const QString &targetDir, const QString &relative, std::uint32_t *attributesBefore)
{
    if (relative.isEmpty())
        return false;
    platform::NativeFileInfo info;
    if (!platform::findFile(toNativePath(QDir(targetDir).filePath(relative)), &info) || !info.isDirectory
        || info.isSymbolicLink)
        return false;
    // With a POSIX mode in the upper bits, owner write is added, so 0555 becomes 0755; otherwise
    // the read-only flag is cleared.
    constexpr std::uint32_t kOwnerWriteMode = 0200u << 16;
    const std::uint32_t writable = (info.attributes & platform::kAttributePosixMode)
        ? info.attributes | kOwnerWriteMode
        : info.attributes & ~platform::kAttributeReadOnly;
    // Already writable: false, and attributesBefore is left unset.
    if (writable == info.attributes)
        return false;
    int error = 0;
    const platform::NativeFileHandle folder
        = platform::openDirectoryBeneath(toNativePath(targetDir), toNativePath(relative), &error);
    if (folder == platform::kInvalidFileHandle)
        return false;
    const bool changed = platform::setFileAttributesOfHandle(folder, writable, &error);
    platform::closeFile(folder);
    // The old attributes are handed back only when the change succeeded.
    if (changed)
        *attributesBefore = info.attributes;
    return changed;
}
