/*
 * Holds a package unpacked into a hidden folder inside the installation directory and moves its
 * items into place. The constructor picks an unused random name, records which folders on the way
 * to the installation directory do not exist yet, and notes the time of the nearest one that does.
 * place() moves each staged item across, sets aside any file it replaces under "replaced",
 * journals every rename in m_moves and checks every placed link once all items are in. On any
 * failure rollBack() undoes the renames in reverse. commit() deletes the staging folder together
 * with what was set aside. discard() removes it along with the folders made for it and restores
 * the anchor's time, and the destructor runs discard() when neither was called.
 */
#include "stagingarea.h"

#include "extractionpathguard.h"
#include "installerlog.h"
#include "nativefile.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QRandomGenerator>

#include <filesystem>
#include <system_error>

using kavro::sevenzip::ExtractionPathGuard;
namespace platform = kavro::platform;

namespace {
// The leading dot hides the folder on Unix-like systems, and removeLeftovers() finds earlier ones
// by this prefix.
const QString kStagingPrefix = QStringLiteral(".kavro-staging-");
const QString kPackageFolder = QStringLiteral("package");
const QString kReplacedFolder = QStringLiteral("replaced");

std::filesystem::path nativePath(const QString &path)
{
    return std::filesystem::u8path(path.toStdString());
}

QString joined(const QString &folder, const QString &relative)
{
    // An empty relative path means the folder itself; the top level of placeFolderContents()
    // relies on this.
    return relative.isEmpty() ? folder : folder + QLatin1Char('/') + relative;
}

QString describe(int code)
{
    return QString::fromStdString(platform::describeFileError(code));
}

// Renames one entry, a link as itself; 0 or the system's error code.
int renameEntry(const QString &from, const QString &to)
{
    std::error_code error;
    std::filesystem::rename(nativePath(from), nativePath(to), error);
    return error ? (error.value() != 0 ? error.value() : -1) : 0;
}

bool removeFolderTree(const QString &path)
{
    platform::NativeFileInfo info;
    // A path that is not there counts as removed, so removing twice is harmless.
    if (!platform::findFile(nativePath(path), &info))
        return true;
    return QDir(path).removeRecursively();
}
} // namespace

StagingArea::StagingArea(const QString &installDir)
    : m_installDir(QDir::cleanPath(installDir))
{
    QString name;
    do {
        // A random 64-bit number in base 36; the loop draws again on the rare clash with an
        // existing entry.
        name = kStagingPrefix + QString::number(QRandomGenerator::global()->generate64(), 36);
    } while (QFileInfo::exists(joined(m_installDir, name)));
    m_path = joined(m_installDir, name);

    // What exists on the way now is what discard() must leave.
    QString folder = m_installDir;
    // For the installation directory /opt/a/b with only /opt present, m_madeFolders becomes
    // [/opt/a/b, /opt/a] (innermost first) and m_anchor becomes /opt.
    while (!QFileInfo::exists(folder)) {
        m_madeFolders << folder;
        const QString parent = QFileInfo(folder).absolutePath();
        if (parent == folder)
            break;
        folder = parent;
    }
    m_anchor = folder;
    platform::NativeFileInfo info;
    if (platform::findFile(nativePath(m_anchor), &info)) {
        m_anchorHasTime = true;
        m_anchorTime = info.modificationTime;
    }
}

StagingArea::~StagingArea()
{
    if (!m_finished)
        discard();
}

QString StagingArea::unpackDir() const
{
    return joined(m_path, kPackageFolder);
}

void StagingArea::removeLeftovers(const QString &installDir)
{
    const QDir dir(installDir);
    // Hidden is needed for the dot-named folders, and NoSymLinks keeps a link with such a name
    // from being followed into and removed.
    const QStringList leftovers = dir.entryList(
        { kStagingPrefix + QLatin1Char('*') }, QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot | QDir::NoSymLinks);
    for (const QString &name : leftovers) {
        qCInfo(lcInstaller).noquote() << "Removing the staging folder of an earlier installation that did not end:"
                                      << QDir::toNativeSeparators(dir.filePath(name));
        if (!removeFolderTree(dir.filePath(name)))
            qCWarning(lcInstaller).noquote() << "Cannot remove" << QDir::toNativeSeparators(dir.filePath(name));
    }
}

QString StagingArea::physicalRelative(const QString &path) const
{
    // canonicalFilePath() resolves links and is empty for a path that does not exist.
    const QString canonical = QFileInfo(path).canonicalFilePath();
    if (canonical.isEmpty() || m_canonicalInstallDir.isEmpty())
        return QString();
    // The directory itself yields an empty but non-null string and anything outside a null one;
    // callers tell the two apart with isNull().
    if (canonical == m_canonicalInstallDir)
        return QStringLiteral("");
    const QString prefix = m_canonicalInstallDir.endsWith(QLatin1Char('/'))
        ? m_canonicalInstallDir
        : m_canonicalInstallDir + QLatin1Char('/');
    // The trailing slash keeps /opt/kavro2 from counting as inside /opt/kavro.
    return canonical.startsWith(prefix) ? canonical.mid(prefix.size()) : QString();
}

bool StagingArea::place(const QList<FolderProperties> &folders, QString *why)
{
    // Cleared, so the journals describe only this call.
    m_moves.clear();
    m_unlocked.clear();
    m_placed.clear();
    m_links.clear();
    // Computed once here; physicalRelative() depends on it.
    m_canonicalInstallDir = QFileInfo(m_installDir).canonicalFilePath();
    if (m_canonicalInstallDir.isEmpty() || !QDir().mkpath(joined(m_path, kReplacedFolder))) {
        *why = QStringLiteral("cannot prepare the installation in %1").arg(QDir::toNativeSeparators(m_installDir));
        return false;
    }
    // Links are judged only once every item is in place, and a failure in either step puts back
    // everything moved so far.
    if (!placeFolderContents(QString(), why) || !linksStayInside(why)) {
        qCWarning(lcInstaller).noquote() << "Placing the package failed, putting back what was moved:" << *why;
        rollBack();
        return false;
    }
    // The folders of an earlier installation get their modes back before
    // the package's own folder modes, which win for its folders.
    relockFolders();
    QList<FolderProperties> placedFolders;
    for (FolderProperties folder : folders) {
        // Package folder properties are mapped to physical paths, and any that lead outside (null)
        // are dropped.
        folder.relativePath = physicalRelative(joined(m_installDir, folder.relativePath));
        if (!folder.relativePath.isNull())
            placedFolders << folder;
    }
    FolderProperties::applyAll(m_installDir, placedFolders);
    qCInfo(lcInstaller).noquote() << QStringLiteral("Placed the package in %1: %2 items, %3 of them replacing one")
                                         .arg(QDir::toNativeSeparators(m_installDir))
                                         .arg(m_placed.size())
                                         .arg(m_replacedCount);
    return true;
}

bool StagingArea::placeFolderContents(const QString &relative, QString *why)
{
    const QString stagedFolder = joined(unpackDir(), relative);
    const QString targetFolder = joined(m_installDir, relative);
    // Where the target folder really is (it may be reached through a link
    // of an earlier installation that leads inside).
    const QString physicalFolder = physicalRelative(targetFolder);
    if (physicalFolder.isNull()) {
        *why = QStringLiteral("the package item %1 was refused: a link would lead it outside the target folder")
                   .arg(relative);
        return false;
    }
    ExtractionPathGuard guard(m_installDir + QLatin1Char('/'));
    const QStringList names = QDir(stagedFolder).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString &name : names) {
        const QString itemRelative = joined(relative, name);
        const QString staged = stagedFolder + QLatin1Char('/') + name;
        const QString target = targetFolder + QLatin1Char('/') + name;
        const QString physical = physicalFolder.isEmpty() ? name : physicalFolder + QLatin1Char('/') + name;
        platform::NativeFileInfo stagedInfo;
        // An entry that cannot be found when looked up is skipped.
        if (!platform::findFile(nativePath(staged), &stagedInfo))
            continue;
        platform::NativeFileInfo existing;
        const bool exists = platform::findFile(nativePath(target), &existing);
        // A link to a folder is moved as a single item and never descended into.
        const bool isFolder = stagedInfo.isDirectory && !stagedInfo.isSymbolicLink;

        if (isFolder) {
            if (!exists) {
                // A folder not yet in the target moves whole, and noteMovedTree() records
                // everything inside it.
                if (!moveEntry(staged, target, physicalFolder, why))
                    return false;
                noteMovedTree(physical, target);
                continue;
            }
            // A folder there (or a link to one) takes the package's folder
            // as the extraction would: its items go in beside what is there.
            if (!QFileInfo(target).isDir()) {
                *why = QStringLiteral("cannot create the folder %1: something else of that name is in the way")
                           .arg(QDir::toNativeSeparators(target));
                return false;
            }
            if (!guard.isDirectoryInside(target)) {
                *why = QStringLiteral(
                    "the package item %1 was refused: a link would lead it outside the target folder")
                           .arg(itemRelative);
                return false;
            }
            // Recursion merges the package's folder into the existing one item by item.
            if (!placeFolderContents(itemRelative, why))
                return false;
            continue;
        }

        // A file or link never replaces a real folder.
        if (exists && existing.isDirectory && !existing.isSymbolicLink) {
            *why = QStringLiteral("cannot replace %1: it is a folder").arg(QDir::toNativeSeparators(target));
            return false;
        }
        if (exists) {
            // Kept until the installation is complete, so that it can be put back.
            const QString aside
                = joined(m_path, kReplacedFolder) + QLatin1Char('/') + QString::number(++m_replacedCount);
            if (!moveEntry(target, aside, physicalFolder, why))
                return false;
        }
        if (!moveEntry(staged, target, physicalFolder, why))
            return false;
        // Recorded by physical path, which is how linksStayInside() and the log count find it.
        m_placed << physical;
        if (stagedInfo.isSymbolicLink)
            m_links << physical;
    }
    return true;
}

bool StagingArea::moveEntry(const QString &from, const QString &to, const QString &unlockable, QString *why)
{
    int error = renameEntry(from, to);
    // A read-only folder of an earlier installation in the way: made
    // writable once, as the extraction does.
    if (error != 0 && unlockFolder(unlockable))
        error = renameEntry(from, to);
    if (error != 0) {
        qCWarning(lcInstaller).noquote() << "Cannot move" << QDir::toNativeSeparators(from) << "to"
                                         << QDir::toNativeSeparators(to) << ":" << describe(error);
        *why = QStringLiteral("cannot place %1: %2").arg(QDir::toNativeSeparators(to), describe(error));
        return false;
    }
    // Journaled only after it succeeds, so rollBack() reverses exactly the renames that happened.
    m_moves.append({ from, to });
    return true;
}

void StagingArea::noteMovedTree(const QString &physical, const QString &targetPath)
{
    m_placed << physical;
    // Without FollowSymlinks the iterator lists links as entries but does not descend through
    // them.
    QDirIterator it(targetPath, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
        QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString item = physical + QLatin1Char('/') + QDir(targetPath).relativeFilePath(path);
        m_placed << item;
        if (it.fileInfo().isSymLink())
            m_links << item;
    }
}

bool StagingArea::linksStayInside(QString *why)
{
    // Judged now that every item is in place: a link that stayed inside the
    // staging folder may lead elsewhere through what the installation
    // directory already held.
    ExtractionPathGuard guard(m_installDir + QLatin1Char('/'));
    for (const QString &link : std::as_const(m_links)) {
        const QString path = joined(m_installDir, link);
        std::string target;
        // A link whose target cannot be read is refused as well.
        if (!platform::readSymbolicLink(nativePath(path), &target)
            || !guard.linkStaysInside(path, QString::fromStdString(target))) {
            qCWarning(lcInstaller).noquote() << "Refused link pointing outside the installation directory:" << path;
            *why = QStringLiteral(
                "the package item %1 was refused: once every item was in place it points outside the target folder")
                       .arg(link);
            return false;
        }
    }
    return true;
}

bool StagingArea::unlockFolder(const QString &physical)
{
    if (physical.isEmpty())
        return false; // the installation directory itself is the user's
    for (const auto &unlocked : std::as_const(m_unlocked)) {
        if (unlocked.first == physical)
            return false;
    }
    std::uint32_t before = 0;
    // before receives the folder's earlier attributes, which relockFolders() puts back.
    if (!FolderProperties::makeWritableForTheWhile(m_installDir, physical, &before))
        return false;
    m_unlocked.append({ physical, before });
    qCDebug(lcInstaller).noquote() << "Made writable for the while:" << physical;
    return true;
}

void StagingArea::relockFolders()
{
    for (const auto &unlocked : std::as_const(m_unlocked)) {
        int error = 0;
        const platform::NativeFileHandle folder
            = platform::openDirectoryBeneath(nativePath(m_installDir), nativePath(unlocked.first), &error);
        // A folder that can no longer be opened beneath the installation directory is skipped.
        if (folder == platform::kInvalidFileHandle)
            continue;
        platform::setFileAttributesOfHandle(folder, unlocked.second, &error);
        platform::closeFile(folder);
    }
    m_unlocked.clear();
}

void StagingArea::rollBack()
{
    // Reverse order matters: a replaced file returns from replaced/N only after the new item that
    // took its name has gone back to staging.
    for (auto it = m_moves.crbegin(); it != m_moves.crend(); ++it) {
        if (const int error = renameEntry(it->second, it->first); error != 0)
            qCWarning(lcInstaller).noquote() << "Cannot put back" << QDir::toNativeSeparators(it->first) << ":"
                                             << describe(error);
    }
    m_moves.clear();
    relockFolders();
    m_placed.clear();
    m_links.clear();
}

void StagingArea::commit()
{
    m_finished = true;
    // The replaced files inside the staging folder go with it; from this point nothing can be put
    // back.
    if (!removeFolderTree(m_path))
        qCWarning(lcInstaller).noquote() << "Cannot remove the staging folder" << QDir::toNativeSeparators(m_path);
}

void StagingArea::discard()
{
    m_finished = true;
    platform::NativeFileInfo info;
    // When nothing was made, the anchor's time is left alone as well.
    if (!platform::findFile(nativePath(m_path), &info))
        return; // nothing was made
    if (!removeFolderTree(m_path))
        qCWarning(lcInstaller).noquote() << "Cannot remove the staging folder" << QDir::toNativeSeparators(m_path);
    // Only the folders made for this installation, and only when empty.
    for (const QString &folder : std::as_const(m_madeFolders)) {
        // Innermost first; the first folder that cannot be removed stops the loop, since its
        // parents cannot be empty either.
        if (!QDir().rmdir(folder))
            break;
    }
    restoreAnchorTime();
}

void StagingArea::restoreAnchorTime()
{
    // Making and removing the staging folder (or the folders on the way)
    // touched the folder it was made in; it gets its time back.
    if (m_anchorHasTime)
        platform::setPathModificationTime(nativePath(m_anchor), m_anchorTime);
}
