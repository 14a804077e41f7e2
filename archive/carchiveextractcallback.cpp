/*
 * Receives the 7-Zip library's extraction callbacks and writes each archive item below a target
 * directory, refusing anything that would land outside it. For each item the library calls
 * GetStream, PrepareOperation and SetOperationResult in turn. GetStream reads the item's
 * properties, checks its path and parent folder through ExtractionPathGuard, creates folders, and
 * hands back a file stream or, for a symbolic link, a memory buffer. SetOperationResult closes the
 * file, or creates the link once its target has been checked. Created items, unlocked read-only
 * folders, links and folder properties are remembered, so that finish() can recheck the links,
 * restore folder attributes and apply folder modes after the last item; the first failure reason
 * is kept.
 */
#include "carchiveextractcallback.h"

#include "archivelog.h"
#include "cinfilestream.h"
#include "q7zip.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace kavro::sevenzip {

namespace {

// Name used for an item whose entry has no path property.
const QString kNoPathName = QStringLiteral("[Content]");

// Turns the library's operation results into messages; an unlisted value, 0 included, gives an
// empty string, and logOperationResult then prints the number instead.
QString operationResultMessage(Int32 opRes)
{
    switch (opRes) {
    case 1:
        return QStringLiteral("Unsupported Method");
    case 2:
        return QStringLiteral("Data Error");
    case 3:
        return QStringLiteral("CRC Failed");
    case 4:
        return QStringLiteral("Unavailable data");
    case 5:
        return QStringLiteral("Unexpected end of data");
    case 6:
        return QStringLiteral("There are some data after the end of the payload data");
    case 7:
        return QStringLiteral("Is not archive");
    case 8:
        return QStringLiteral("Headers Error");
    default:
        return QString();
    }
}

QString describeSystemError(int code)
{
    return QString::fromStdString(platform::describeFileError(code));
}

// The POSIX file-type mask and the symbolic-link type, in octal, as they appear in the upper 16
// bits of the attributes.
constexpr UInt32 kPosixTypeMask = 0170000;
constexpr UInt32 kPosixSymbolicLink = 0120000;

} // namespace

CArchiveExtractCallback::CArchiveExtractCallback(const SevenZipApi &api, Q7Zip *reporter)
    : m_api(api)
    , m_reporter(reporter)
    , m_guard(QString())
{
}

CArchiveExtractCallback::~CArchiveExtractCallback() = default;

void CArchiveExtractCallback::initialize(IInArchive *archive, const QString &targetDir)
{
    m_archive = ComPtr<IInArchive>(archive);
    m_targetDir = targetDir;
    // A trailing separator lets item paths be appended directly; for example "C:/out" becomes
    // "C:/out/".
    if (!m_targetDir.isEmpty() && !m_targetDir.endsWith(QLatin1Char('/'))
        && !m_targetDir.endsWith(QLatin1Char('\\')))
        m_targetDir += QLatin1Char('/');
    // An empty target means the current directory to the guard, while m_targetDir stays empty so
    // item paths stay relative.
    m_guard = ExtractionPathGuard(m_targetDir.isEmpty() ? QStringLiteral(".") : m_targetDir);
}

HRESULT CArchiveExtractCallback::QueryInterface(const GUID &iid, void **out)
{
    *out = nullptr;
    // IProgress is answered with the same pointer because the extract callback interface derives
    // from it.
    if (iid == IID_IUnknown || iid == IID_IArchiveExtractCallback || iid == IID_IProgress)
        return answer(static_cast<IArchiveExtractCallback *>(this), out);
    // Without this one the library drops errors found at the end of a solid
    // block, and a damaged package would pass as sound.
    if (iid == IID_IArchiveExtractCallbackMessage2)
        return answer(static_cast<IArchiveExtractCallbackMessage2 *>(this), out);
    // Asked for only by encrypted packages; CryptoGetTextPassword records a failure when no
    // password is set.
    if (iid == IID_ICryptoGetTextPassword)
        return answer(static_cast<ICryptoGetTextPassword *>(this), out);
    return E_NOINTERFACE;
}

HRESULT CArchiveExtractCallback::SetTotal(UInt64 total)
{
    m_total = total;
    // The total is stored and also passed on to the reporter's listeners.
    emit m_reporter->extract_filesize_signal(total);
    return S_OK;
}

HRESULT CArchiveExtractCallback::SetCompleted(const UInt64 *completeValue)
{
    // Returning E_ABORT here is how a stop request ends the whole extraction between progress
    // steps.
    if (stopRequested())
        return E_ABORT;
    if (completeValue)
        emit m_reporter->extract_completeValue_signal(*completeValue);
    return S_OK;
}

HRESULT CArchiveExtractCallback::readItemProperties(UInt32 index)
{
    {
        // Each property is read into its own scoped holder, which is released before the next
        // read; any type other than the expected one or VT_EMPTY fails the item with E_FAIL.
        PropVariantHolder prop(m_api);
        if (HRESULT res = m_archive->GetProperty(index, kpidAttrib, prop.get()); res != S_OK)
            return res;
        // Without an attribute property, no attributes are set on the file and the item is never
        // taken for a link.
        if (prop.value().vt == VT_EMPTY) {
            m_attributes = 0;
            m_hasAttributes = false;
        } else if (prop.value().vt == VT_UI4) {
            m_attributes = prop.value().ulVal;
            m_hasAttributes = true;
        } else {
            return E_FAIL;
        }
    }
    {
        PropVariantHolder prop(m_api);
        if (HRESULT res = m_archive->GetProperty(index, kpidIsDir, prop.get()); res != S_OK)
            return res;
        // A missing directory flag means the item is a file.
        if (prop.value().vt == VT_EMPTY)
            m_isDirectory = false;
        else if (prop.value().vt == VT_BOOL)
            m_isDirectory = prop.value().boolVal != VARIANT_FALSE;
        else
            return E_FAIL;
    }
    {
        PropVariantHolder prop(m_api);
        if (HRESULT res = m_archive->GetProperty(index, kpidMTime, prop.get()); res != S_OK)
            return res;
        // Cleared first, so a time left from the previous item is never applied to this one.
        m_hasModifiedTime = false;
        if (prop.value().vt == VT_FILETIME) {
            m_modifiedTime = prop.value().filetime;
            m_hasModifiedTime = true;
        } else if (prop.value().vt != VT_EMPTY) {
            return E_FAIL;
        }
    }
    PropVariantHolder size(m_api);
    // The size is read only for its status: a failed read still fails the item, but the value
    // itself is discarded.
    return m_archive->GetProperty(index, kpidSize, size.get());
}

HRESULT CArchiveExtractCallback::GetStream(
    UInt32 index, ISequentialOutStream **outStream, Int32 askExtractMode)
{
    *outStream = nullptr;
    // The previous item's streams and refusal are cleared first, so later callbacks see only this
    // item's state.
    m_output.reset();
    m_linkOutput.reset();
    m_refused = false;
    if (stopRequested())
        return E_ABORT;

    {
        PropVariantHolder prop(m_api);
        if (HRESULT res = m_archive->GetProperty(index, kpidPath, prop.get()); res != S_OK)
            return res;
        if (prop.value().vt == VT_EMPTY)
            m_itemPath = kNoPathName;
        else if (prop.value().vt == VT_BSTR)
            m_itemPath = fromLibraryString(prop.value().bstrVal);
        else
            return E_FAIL;
    }
    // Test and skip requests get no stream; only the path is kept, for PrepareOperation's log
    // line.
    if (askExtractMode != kExtract)
        return S_OK;
    if (HRESULT res = readItemProperties(index); res != S_OK)
        return res;

    // Item paths are used with "/" only: "\" is the separator of archives
    // made on Windows.
    m_itemPath.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // A refused item still returns S_OK with no stream, so the library skips its data and the
    // extraction goes on.
    if (!ExtractionPathGuard::isSafeItemPath(m_itemPath)) {
        refuseItem(QStringLiteral("Refused item outside the target directory"),
            QStringLiteral("it would land outside the target folder"));
        return S_OK;
    }
    m_outputPath = m_targetDir + m_itemPath;
    const int lastSeparator = m_itemPath.lastIndexOf(QLatin1Char('/'));
    // For example, item "bin/tool.exe" under "C:/out/" has parent "C:/out/bin"; a top-level item's
    // parent is the target itself.
    const QString parentDir = lastSeparator >= 0 ? m_targetDir + m_itemPath.left(lastSeparator) : m_targetDir;
    // The parent is also checked on disk, because a link made by an earlier item can lead it
    // elsewhere.
    if (!m_guard.isDirectoryInside(parentDir)) {
        refuseItem(QStringLiteral("Refused item reached through a link outside the target directory"),
            QStringLiteral("a link would lead it outside the target folder"));
        return S_OK;
    }
    // Each parent is created once between links; the set is cleared when a link is made, because
    // the link can change where the path leads.
    if (lastSeparator >= 0 && !m_createdDirectories.contains(parentDir)) {
        // A failure here shows when the item's file is opened.
        int ignored = 0;
        if (makeDirectories(m_itemPath.left(lastSeparator), &ignored))
            m_createdDirectories.insert(parentDir);
    }

    if (m_isDirectory) {
        int error = 0;
        if (!makeDirectories(m_itemPath, &error))
            return failItem(QStringLiteral("Can not create directory"), m_outputPath, error,
                QStringLiteral("cannot create the folder %1"));
        // A null result means the folder does not resolve inside the canonical target, and the
        // item is refused.
        const QString relativePath = physicalRelativeDir(m_outputPath);
        if (!m_guard.isDirectoryInside(m_outputPath) || relativePath.isNull()) {
            refuseItem(QStringLiteral("Refused item reached through a link outside the target directory"),
                QStringLiteral("a link would lead it outside the target folder"));
            return S_OK;
        }
        // Folder properties are collected here and applied in finish(), after every file has been
        // written.
        m_directories.append(
            { relativePath, m_hasAttributes, m_attributes, m_hasModifiedTime, fromFileTime(m_modifiedTime) });
        return S_OK;
    }
    return openItemOutput(outStream);
}

// Resolves directory through the file system, with links followed, to a path relative to the
// canonical target: "" for the target itself, "bin" for C:/out/bin, and null for anything
// elsewhere; results are cached until a link is created.
QString CArchiveExtractCallback::physicalRelativeDir(const QString &directory)
{
    const auto known = m_physicalDirectories.constFind(directory);
    if (known != m_physicalDirectories.constEnd())
        return *known;
    // Computed on the first call that finds the target present, then reused.
    if (m_canonicalTarget.isEmpty())
        m_canonicalTarget = QFileInfo(m_targetDir).canonicalFilePath();
    const QString canonical = QFileInfo(directory).canonicalFilePath();
    if (m_canonicalTarget.isEmpty() || canonical.isEmpty())
        return QString(); // not there (yet): not remembered
    const QString prefix = m_canonicalTarget.endsWith(QLatin1Char('/'))
        ? m_canonicalTarget
        : m_canonicalTarget + QLatin1Char('/');
    QString relative;
    if (canonical == m_canonicalTarget)
        relative = QStringLiteral("");
    else if (canonical.startsWith(prefix))
        relative = canonical.mid(prefix.size());
    // A folder outside the target leaves relative null, and that result is cached too.
    m_physicalDirectories.insert(directory, relative);
    return relative;
}

// Resolves the item's folder as physicalRelativeDir does and appends the item's name; "bin/a.dll"
// in a folder resolving to "bin" gives "bin/a.dll", and an unresolved folder gives null.
QString CArchiveExtractCallback::physicalRelativePath(const QString &itemPath)
{
    const int lastSeparator = itemPath.lastIndexOf(QLatin1Char('/'));
    const QString folder
        = physicalRelativeDir(lastSeparator >= 0 ? m_targetDir + itemPath.left(lastSeparator) : m_targetDir);
    if (folder.isNull())
        return QString();
    const QString name = itemPath.mid(lastSeparator + 1);
    return folder.isEmpty() ? name : folder + QLatin1Char('/') + name;
}

bool CArchiveExtractCallback::makeDirectories(const QString &itemDir, int *error)
{
    // The components that do not exist yet, outermost first: the first one
    // found missing and everything below it.
    QStringList missing;
    // cleanPath folds "a/./b" into "a/b"; "." alone means the target itself and yields no parts.
    const QString clean = QDir::cleanPath(itemDir);
    const QStringList parts
        = clean == QLatin1String(".") ? QStringList() : clean.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QString prefix;
    for (const QString &part : parts) {
        prefix = prefix.isEmpty() ? part : prefix + QLatin1Char('/') + part;
        platform::NativeFileInfo info;
        // Once one component is missing, every deeper one counts as missing without a lookup.
        if (!missing.isEmpty() || !platform::findFile(toNativePath(m_targetDir + prefix), &info))
            missing << prefix;
    }
    QString physical;
    if (!missing.isEmpty()) {
        const QString first = missing.first();
        const int lastSeparator = first.lastIndexOf(QLatin1Char('/'));
        // The real folder that will hold the first new component is resolved before anything is
        // created, so new folders can be recorded by their actual location.
        physical
            = physicalRelativeDir(lastSeparator >= 0 ? m_targetDir + first.left(lastSeparator) : m_targetDir);
    }
    // All missing levels are created in one call.
    bool made = platform::createComplexDirectory(toNativePath(m_targetDir + clean), error);
    // A read-only folder of an earlier installation in the way: the deepest
    // one that exists is made writable, once, and the folders made again.
    if (!made && !missing.isEmpty()) {
        const QString first = missing.first();
        const int lastSeparator = first.lastIndexOf(QLatin1Char('/'));
        const QString existing = lastSeparator >= 0 ? m_targetDir + first.left(lastSeparator) : m_targetDir;
        if (unlockFolder(existing))
            made = platform::createComplexDirectory(toNativePath(m_targetDir + clean), error);
    }
    // Also after a failure: the parents made before it were made all the same.
    if (physical.isNull())
        return made;
    // Each missing component that now exists as a directory is recorded under its physical path;
    // with missing "a/b" and "a/b/c" and "a" resolving to "x", this records "x/b" and then
    // "x/b/c". The walk stops at the first one that is absent.
    for (const QString &component : missing) {
        physical = physical.isEmpty() ? component.section(QLatin1Char('/'), -1)
                                      : physical + QLatin1Char('/') + component.section(QLatin1Char('/'), -1);
        platform::NativeFileInfo info;
        if (!platform::findFile(toNativePath(m_targetDir + component), &info) || !info.isDirectory)
            break;
        noteCreated(physical);
    }
    return made;
}

void CArchiveExtractCallback::noteCreated(const QString &relativePath)
{
    // Empty paths, meaning the target itself, and repeats are ignored; the list keeps creation
    // order and the set gives fast lookup.
    if (relativePath.isEmpty() || m_createdItemSet.contains(relativePath))
        return;
    m_createdItemSet.insert(relativePath);
    m_createdItems.append(relativePath);
}

bool CArchiveExtractCallback::unlockFolder(const QString &directory)
{
    // The target itself, a folder outside it and a folder already unlocked all give false, so each
    // folder is unlocked at most once and its earlier attributes are kept.
    const QString relative = physicalRelativeDir(directory);
    if (relative.isEmpty() || m_unlockedFolders.contains(relative))
        return false;
    std::uint32_t before = 0;
    if (!FolderProperties::makeWritableForTheWhile(m_targetDir, relative, &before))
        return false;
    m_unlockedFolders.insert(relative, before);
    logLine(QStringLiteral("Made writable ") + relative);
    return true;
}

void CArchiveExtractCallback::relockFolders()
{
    // Each folder is reopened beneath the target and gets its saved attributes back; one that can
    // no longer be opened is skipped, and the list is emptied either way.
    for (auto it = m_unlockedFolders.cbegin(); it != m_unlockedFolders.cend(); ++it) {
        int error = 0;
        const platform::NativeFileHandle folder
            = platform::openDirectoryBeneath(toNativePath(m_targetDir), toNativePath(it.key()), &error);
        if (folder == platform::kInvalidFileHandle)
            continue;
        platform::setFileAttributesOfHandle(folder, it.value(), &error);
        platform::closeFile(folder);
    }
    m_unlockedFolders.clear();
}

HRESULT CArchiveExtractCallback::openItemOutput(ISequentialOutStream **outStream)
{
    const QString folder = QFileInfo(m_outputPath).absolutePath();
    // Nothing there counts as deleted.
    if (int error = 0; !platform::deleteFileAlways(toNativePath(m_outputPath), &error)
        && !(unlockFolder(folder) && platform::deleteFileAlways(toNativePath(m_outputPath), &error)))
        return failItem(QStringLiteral("Can not delete output file"), m_outputPath, error,
            QStringLiteral("cannot replace %1"));
    if (isSymbolicLinkItem()) {
        // The data of a link item is its target; the link is made once the
        // target is known and checked.
        m_linkOutput = ComPtr<CBufferOutStream>(new CBufferOutStream);
        *outStream = m_linkOutput.detachCopy();
        return S_OK;
    }
    // A file that cannot be opened gets one more try after its folder has been unlocked.
    ComPtr<COutFileStream> stream(new COutFileStream);
    bool opened = stream->open(m_outputPath, platform::CreateDisposition::CreateAlways);
    if (!opened && unlockFolder(folder)) {
        stream = ComPtr<COutFileStream>(new COutFileStream);
        opened = stream->open(m_outputPath, platform::CreateDisposition::CreateAlways);
    }
    if (!opened)
        return failItem(QStringLiteral("Can not open output file"), m_outputPath, stream->lastError(),
            QStringLiteral("cannot write %1"));
    // Recorded by its physical location; a null path is not recorded.
    noteCreated(physicalRelativePath(m_itemPath));
    m_output = stream;
    *outStream = m_output.detachCopy();
    return S_OK;
}

bool CArchiveExtractCallback::isSymbolicLinkItem() const
{
    // True only when the attributes carry POSIX mode bits and the file type in their upper 16 bits
    // is a symbolic link.
    return m_hasAttributes && (m_attributes & platform::kAttributePosixMode)
        && ((m_attributes >> 16) & kPosixTypeMask) == kPosixSymbolicLink;
}

void CArchiveExtractCallback::refuseItem(const QString &reason, const QString &why)
{
    // The item is skipped (the library gets no stream for it) and the whole
    // extraction reports failure at the end.
    logError(reason, m_itemPath);
    noteFailure(QStringLiteral("the package item %1 was refused: %2").arg(m_itemPath, why));
    m_refused = true;
    // A refused item also counts as an item failure.
    ++m_itemFailures;
}

void CArchiveExtractCallback::noteFailure(const QString &reason)
{
    // Only the first reason is kept; later ones are dropped.
    if (m_failureReason.isEmpty())
        m_failureReason = reason;
}

// An item that cannot be written ends the extraction; the system's reason
// (a name too long, no permission, no space) goes to the log on a line of
// its own and into the failure reason.
HRESULT CArchiveExtractCallback::failItem(
    const QString &message, const QString &path, int systemError, const QString &reason)
{
    const QString why = describeSystemError(systemError);
    logError(message, path);
    logLine(why);
    // For example, reason "cannot write %1" with path C:/out/a.dll gives "cannot write
    // C:\out\a.dll: " followed by the system's text, on Windows.
    noteFailure(reason.arg(QDir::toNativeSeparators(path)) + QStringLiteral(": ") + why);
    // E_ABORT makes the library stop the whole extraction.
    return E_ABORT;
}

HRESULT CArchiveExtractCallback::PrepareOperation(Int32 askExtractMode)
{
    // Attributes go onto the file only when it is really extracted, not when it is tested or
    // refused.
    m_extracting = askExtractMode == kExtract && !m_refused;
    // Test and skip items never went through GetStream's separator replacement, so the name is
    // normalised again for the log.
    const QString name = QString(m_itemPath).replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (m_refused) {
        logLine(QStringLiteral("Skipping    ") + name);
        return S_OK;
    }
    switch (askExtractMode) {
    case kExtract:
        logLine(QStringLiteral("Extracting  ") + name);
        emit m_reporter->extracting_filename_signal(name);
        break;
    case kTest:
        logLine(QStringLiteral("Testing     ") + name);
        break;
    case kSkip:
        logLine(QStringLiteral("Skipping    ") + name);
        break;
    default:
        break;
    }
    return S_OK;
}

void CArchiveExtractCallback::logOperationResult(Int32 opRes)
{
    logLine(QStringLiteral("  :  "));
    const QString message = operationResultMessage(opRes);
    noteFailure(QStringLiteral("the package is damaged: %1 (%2)")
                    .arg(m_itemPath, message.isEmpty() ? QStringLiteral("error %1").arg(opRes) : message));
    if (!message.isEmpty()) {
        logLine(QStringLiteral("Error : "));
        logLine(message);
    } else {
        logLine(QStringLiteral("Error #"));
        logLine(QString::number(opRes));
    }
}

HRESULT CArchiveExtractCallback::SetOperationResult(Int32 opRes)
{
    // A nonzero result counts as a failure, but an open file is still closed below.
    if (opRes != 0) {
        logOperationResult(opRes);
        ++m_itemFailures;
    }
    HRESULT result = S_OK;
    if (m_output)
        result = finishFile();
    else if (m_linkOutput && opRes == 0)
        finishSymbolicLink();
    // Both streams are released before the next item's GetStream.
    m_output.reset();
    m_linkOutput.reset();
    if (result != S_OK)
        return result;
    // An empty line ends the item's log block.
    logLine(QString());
    return S_OK;
}

HRESULT CArchiveExtractCallback::finishFile()
{
    if (m_hasModifiedTime)
        m_output->setModificationTime(m_modifiedTime);
    // Through the open file rather than its path: one lookup less per item,
    // and a read-only mode does not matter to a file already open.
    if (m_extracting && m_hasAttributes)
        m_output->setAttributes(m_attributes);
    if (HRESULT res = m_output->close(); res != S_OK) {
        logError(QStringLiteral("Can not close output file"), m_outputPath);
        noteFailure(QStringLiteral("cannot write %1: %2")
                        .arg(QDir::toNativeSeparators(m_outputPath), describeSystemError(res & 0xFFFF)));
        return res;
    }
    return S_OK;
}

void CArchiveExtractCallback::finishSymbolicLink()
{
    const QByteArray target = m_linkOutput->data();
    // The target is judged from the link's own location.
    if (!m_guard.linkStaysInside(m_outputPath, QString::fromUtf8(target))) {
        refuseItem(QStringLiteral("Refused link pointing outside the target directory"),
            QStringLiteral("it points outside the target folder"));
        return;
    }
    // Made where its folder really is, which was found inside: the same
    // place at the final check, whatever links change meanwhile.
    const QString relativePath = physicalRelativePath(m_itemPath);
    if (relativePath.isNull()) {
        refuseItem(QStringLiteral("Refused item reached through a link outside the target directory"),
            QStringLiteral("a link would lead it outside the target folder"));
        return;
    }
    const QString linkPath = m_targetDir + relativePath;
    // One retry follows after unlocking the folder, as for files.
    if (!platform::createSymbolicLink(target.toStdString(), toNativePath(linkPath))
        && !(unlockFolder(QFileInfo(linkPath).absolutePath())
            && platform::createSymbolicLink(target.toStdString(), toNativePath(linkPath)))) {
        logError(QStringLiteral("Can not create link"), m_outputPath);
        noteFailure(QStringLiteral("cannot create the link %1").arg(QDir::toNativeSeparators(m_outputPath)));
        ++m_itemFailures;
        return;
    }
    noteCreated(relativePath);
    // Kept for recheckLinks(), which judges every link again once all items are in place.
    m_links.append({ m_itemPath, relativePath });
    if (m_hasModifiedTime)
        platform::setPathModificationTime(toNativePath(linkPath), fromFileTime(m_modifiedTime));
    // A new link can change where folders already checked lead, so every cache of checked or
    // resolved folders is dropped.
    m_guard.forgetCheckedDirectories();
    m_createdDirectories.clear();
    m_physicalDirectories.clear();
}

HRESULT CArchiveExtractCallback::ReportExtractResult(UInt32 /*indexType*/, UInt32 /*index*/, Int32 opRes)
{
    // Errors reported apart from an item's own result, such as those at the end of a solid block,
    // count the same as a failed operation result.
    if (opRes != 0) {
        logOperationResult(opRes);
        ++m_itemFailures;
    }
    return S_OK;
}

void CArchiveExtractCallback::finish()
{
    // Called once after the library's extraction ends; the links are rechecked before the unlocked
    // folders are locked again.
    recheckLinks();
    // Before the package's own folder modes, which win for its folders.
    relockFolders();
    // When deferral is set, the folder properties are kept in m_deferredFolders instead of being
    // applied now.
    if (m_deferFolderProperties)
        m_deferredFolders = m_directories;
    else
        FolderProperties::applyAll(m_targetDir, m_directories);
    m_directories.clear();
}

void CArchiveExtractCallback::recheckLinks()
{
    m_guard.forgetCheckedDirectories();
    // Judged all before any is removed: removing one changes where others
    // lead. The last link made at a place is the one there.
    QList<CreatedLink> outside;
    QSet<QString> seen;
    // Walks from the newest link, so for a path made more than once only the last link is judged.
    for (auto it = m_links.crbegin(); it != m_links.crend(); ++it) {
        if (seen.contains(it->relativePath))
            continue;
        seen.insert(it->relativePath);
        const QString linkPath = m_targetDir + it->relativePath;
        platform::NativeFileInfo info;
        if (!platform::findFile(toNativePath(linkPath), &info) || !info.isSymbolicLink)
            continue; // a later item took its place
        std::string target;
        // A link that can no longer be read counts as pointing outside.
        if (!platform::readSymbolicLink(toNativePath(linkPath), &target)
            || !m_guard.linkStaysInside(linkPath, QString::fromStdString(target)))
            outside << *it;
    }
    for (const CreatedLink &link : std::as_const(outside)) {
        // Set so that refuseItem logs and reports this link's name.
        m_itemPath = link.itemPath;
        refuseItem(QStringLiteral("Refused link pointing outside the target directory"),
            QStringLiteral("once every item was in place it points outside the target folder"));
        if (int error = 0;
            !platform::deleteFileAlways(toNativePath(m_targetDir + link.relativePath), &error)) {
            logError(QStringLiteral("Can not delete link"), m_targetDir + link.relativePath);
            logLine(describeSystemError(error));
            // A link that cannot be deleted stays listed as created.
            continue;
        }
        m_createdItems.removeAll(link.relativePath);
        m_createdItemSet.remove(link.relativePath);
    }
    m_links.clear();
}

HRESULT CArchiveExtractCallback::CryptoGetTextPassword(BSTR *password)
{
    // Without a password the package cannot be read; the reason is recorded before the library is
    // answered.
    if (!m_hasPassword)
        noteFailure(QStringLiteral("the package is encrypted"));
    return answerPassword(m_api, m_hasPassword, m_password, password);
}

} // namespace kavro::sevenzip
