/*
 * Drives the 7-Zip library for the Q7Zip object. tryLibrary loads and vets one candidate file and
 * fills a SevenZipApi table, which api() then hands to extract() and compress(). An extraction
 * opens the archive through a complete or a growing file stream and rejects it on any fault the
 * library reports in its archive properties. It then creates the target and lets
 * CArchiveExtractCallback write the items, copying the callback's created items and deferred
 * folders into the object before the result is judged. A compression gathers every file's metadata
 * first, streams the files through CArchiveUpdateCallback and deletes the output on failure; each
 * failure ends in failWith.
 */
#include "q7zip.h"

#include "archivelog.h"
#include "carchiveextractcallback.h"
#include "carchiveopencallback.h"
#include "carchiveupdatecallback.h"
#include "cgrowingfilestream.h"
#include "cinfilestream.h"
#include "compressitem.h"
#include "coutfilestream.h"
#include "sevenzipapi.h"

#include "libraryfile.h"
#include "nativefile.h"
#include "sevenziplocation.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QScopeGuard>

#include <algorithm>

using namespace kavro::sevenzip;

namespace {

// How far into a file the library looks for the start of an archive.
constexpr UInt64 kMaxCheckStartPosition = 1 << 23;
// Passed to Extract together with a null index list, which asks the library for every item rather
// than a counted selection.
constexpr UInt32 kAllItems = 0xFFFFFFFFu;

// Turns a platform error code, as the streams and directory creation report it, into the text
// shown after the colon in the user-facing messages.
QString describeSystemError(int code)
{
    return QString::fromStdString(kavro::platform::describeFileError(code));
}

// What the library found wrong when it opened the archive, one readable
// text per fault: its error and warning flags (the 7z handler warns of a
// start header it had to recover and of header fields it does not know),
// and data after the end of the archive, which it accepts without a flag.
QStringList archiveFaults(IInArchive *archive, const SevenZipApi &api, UInt64 fileSize)
{
    // Reads one archive property as a number and accepts both the 32-bit and the 64-bit form. On a
    // failed call or any other type it returns false and leaves *value untouched, so the zero
    // defaults below stand for "not reported".
    const auto numberOf = [&](PROPID id, UInt64 *value) {
        PropVariantHolder prop(api);
        if (archive->GetArchiveProperty(id, prop.get()) != S_OK)
            return false;
        if (prop.value().vt == VT_UI4)
            *value = prop.value().ulVal;
        else if (prop.value().vt == VT_UI8)
            *value = prop.value().uhVal;
        else
            return false;
        return true;
    };
    UInt64 errors = 0;
    UInt64 warnings = 0;
    numberOf(kpidErrorFlags, &errors);
    numberOf(kpidWarningFlags, &warnings);
    // Errors and warnings are judged alike: a bit in either makes the archive count as damaged.
    // The cast keeps only the low 32 bits, which is where every bit of the table lies.
    UInt32 flags = static_cast<UInt32>(errors | warnings);
    UInt64 offset = 0;
    UInt64 physicalSize = 0;
    numberOf(kpidOffset, &offset);
    // Example: offset 0, physical size 1000 and a 1024-byte file leave 24 trailing bytes, so
    // DataAfterEnd is added. A physical size of 0, or one that is not reported, never adds it,
    // because the end of the archive is then unknown.
    if (numberOf(kpidPhySize, &physicalSize) && physicalSize > 0 && offset + physicalSize < fileSize)
        flags |= kpv_ErrorFlags_DataAfterEnd;

    static const struct {
        UInt32 flag;
        const char *text;
    } kTexts[] = {
        { kpv_ErrorFlags_IsNotArc, "not an archive" },
        { kpv_ErrorFlags_HeadersError, "headers error" },
        { kpv_ErrorFlags_EncryptedHeadersError, "headers error in encrypted archive" },
        { kpv_ErrorFlags_UnavailableStart, "unavailable start of the archive" },
        { kpv_ErrorFlags_UnconfirmedStart, "unconfirmed start of the archive" },
        { kpv_ErrorFlags_UnexpectedEnd, "unexpected end of the archive" },
        { kpv_ErrorFlags_DataAfterEnd, "data after the end of the archive" },
        { kpv_ErrorFlags_UnsupportedMethod, "unsupported method" },
        { kpv_ErrorFlags_UnsupportedFeature, "unsupported feature" },
        { kpv_ErrorFlags_DataError, "data error" },
        { kpv_ErrorFlags_CrcError, "CRC error" },
    };
    QStringList faults;
    // Each known bit is cleared once it is named, so whatever remains holds only bits without a
    // text. For example, flags 0x802 give "headers error" and "error flags 0x800".
    for (const auto &entry : kTexts) {
        if (flags & entry.flag) {
            faults << QString::fromLatin1(entry.text);
            flags &= ~entry.flag;
        }
    }
    if (flags != 0)
        faults << QStringLiteral("error flags 0x%1").arg(flags, 0, 16);
    return faults;
}

// Example: path /w/dir/a.txt with working path /w gives dir/a.txt, after the separators left by
// cutting the prefix are stripped. A path equal to the working path leaves an empty name and falls
// back to the last path component.
QString nameInArchive(const QString &path, const QString &workingPath)
{
    if (!workingPath.isEmpty() && path.startsWith(workingPath)) {
        QString name = path.mid(workingPath.size());
        while (name.startsWith(QLatin1Char('/')) || name.startsWith(QLatin1Char('\\')))
            name.remove(0, 1);
        if (!name.isEmpty())
            return name;
    }
    // Outside the working folder: the file goes in under its own name.
    return QFileInfo(path).fileName();
}

} // namespace

Q7Zip *Q7Zip::instance()
{
    // A function-local static is initialised only once, even when several threads call instance()
    // at the same time, so every caller gets the same object.
    static Q7Zip *const object = [] {
        auto *zip = new Q7Zip(defaultLibraryCandidates());
        // The first use may come from a worker (the installation runs on
        // one) that ends long before the process: the object belongs to the
        // main thread, so that its queued slots run whoever made it.
        if (const QCoreApplication *application = QCoreApplication::instance())
            zip->moveToThread(application->thread());
        // Without a QCoreApplication the object is not moved and stays on the thread that first
        // called instance().
        return zip;
    }();
    return object;
}

QStringList Q7Zip::defaultLibraryCandidates()
{
    // A variable that is set but empty counts as unset. A non-empty one becomes the only
    // candidate, so nothing beside the executable or in the system folders is tried.
    const QString overridePath = qEnvironmentVariable("KAVRO_7Z_LIBRARY");
    if (!overridePath.isEmpty())
        return { overridePath };
    const kavro::platform::SevenZipLocation location = kavro::platform::sevenZipLocation();
    const QString fileName = QString::fromStdString(location.fileName);
    QStringList candidates;
    // The order is the precedence: the copy beside the executable is tried before any system
    // directory, and loadLibrary stops at the first one that passes.
    candidates << QDir(QCoreApplication::applicationDirPath()).filePath(fileName);
    for (const std::string &dir : location.systemDirectories)
        candidates << QDir(QString::fromStdString(dir)).filePath(fileName);
    return candidates;
}

Q7Zip::Q7Zip(const QStringList &libraryCandidates, QObject *parent)
    : QObject(parent)
    , m_libraryCandidates(libraryCandidates)
{
    // The enum travels in operation_result_signal, and registering it lets receivers connect that
    // signal with a queued connection.
    qRegisterMetaType<Q7Zip::Operation>("Q7Zip::Operation");
    // Queued, so emitting either operation signal from any thread returns at once and the slot
    // runs later on the thread this object lives in.
    connect(this, &Q7Zip::operation_signal_compress, this, &Q7Zip::operation_slot_compress, Qt::QueuedConnection);
    connect(this, &Q7Zip::operation_signal_extract, this, &Q7Zip::operation_slot_extract, Qt::QueuedConnection);
}

// The library stays loaded: objects of it may still be referenced.
Q7Zip::~Q7Zip() = default;

bool Q7Zip::loadLibrary()
{
    // The vetted table is kept, so a library is checked only once per object. A failed search is
    // repeated on every call, because m_api stays null.
    if (m_api)
        return true;
    QStringList problems;
    bool anyFound = false;
    for (const QString &candidate : std::as_const(m_libraryCandidates)) {
        if (!QFileInfo::exists(candidate)) {
            problems << candidate + QStringLiteral(": not found");
            continue;
        }
        anyFound = true;
        QString why;
        if (tryLibrary(candidate, &why))
            return true;
        problems << candidate + QStringLiteral(": ") + why;
    }
    // The debug note appears only when no candidate file exists at all. The reasons for each
    // candidate still go into m_loadFailure, which init(), extract() and compress() pass to
    // failWith.
    if (!anyFound)
        qCDebug(lcArchive).noquote() << "Q7Zip: no library at"
                                     << m_libraryCandidates.join(QStringLiteral(", "));
    m_loadFailure
        = QStringLiteral("the 7-Zip library cannot be loaded (%1)").arg(problems.join(QStringLiteral("; ")));
    return false;
}

// A library that is refused here is not unloaded again: unloading runs its
// exit code, which a broken or foreign library may not survive.
bool Q7Zip::tryLibrary(const QString &path, QString *why)
{
    const auto refuse = [&](const QString &reason) {
        qCDebug(lcArchive).noquote() << "Q7Zip:" << path << reason;
        *why = reason;
        return false;
    };
    std::string reason;
    // The file is checked before QLibrary loads it, so a truncated or partly written library is
    // refused without running any of its code.
    if (!kavro::platform::isCompleteSharedLibrary(toNativePath(path), &reason))
        return refuse(QString::fromStdString(reason));
    auto library = std::make_unique<QLibrary>(path);
    if (!library->isLoaded() && !library->load()) {
        qCDebug(lcArchive).noquote() << "Q7Zip:" << library->errorString();
        *why = library->errorString();
        return false;
    }
    auto api = std::make_unique<SevenZipApi>();
    api->createObject = reinterpret_cast<CreateObjectFunc>(library->resolve("CreateObject"));
    api->sysAllocString = reinterpret_cast<SysAllocStringFunc>(library->resolve("SysAllocString"));
    api->sysFreeString = reinterpret_cast<SysFreeStringFunc>(library->resolve("SysFreeString"));
    api->variantClear = reinterpret_cast<VariantClearFunc>(library->resolve("VariantClear"));
    // A library missing these exports is refused here, before any object of it is created.
    if (!api->isComplete())
        return refuse(QStringLiteral("is not a 7-Zip archive library"));
    // Our interface declarations have no virtual destructor; a build that
    // lays its interfaces out with one would call the wrong methods.
    const auto getModuleProp = reinterpret_cast<GetModulePropFunc>(library->resolve("GetModuleProp"));
    if (getModuleProp) {
        PROPVARIANT prop;
        std::memset(&prop, 0, sizeof(prop));
        // Property 0 is asked for the interface layout. Only a 32-bit 0 counts as plain, and a
        // VT_EMPTY answer is treated as no answer at all.
        const bool answered = getModuleProp(0, &prop) == S_OK && prop.vt != VT_EMPTY;
        const bool plainInterfaces = answered && prop.vt == VT_UI4 && prop.ulVal == 0;
        // Cleared through the library's own VariantClear after its fields have been read into the
        // two flags, so a value the library allocated is released by the library.
        api->clear(&prop);
        // The cases: an answer of VT_UI4 0 passes, and any other answer is refused. No answer is
        // refused only when the platform requires one, and a missing export is handled the same
        // way below.
        if ((answered && !plainInterfaces)
            || (!answered && kavro::platform::sevenZipLocation().requireInterfaceTypeAnswer))
            return refuse(QStringLiteral("uses an incompatible interface layout"));
    } else if (kavro::platform::sevenZipLocation().requireInterfaceTypeAnswer) {
        return refuse(QStringLiteral("is too old (no GetModuleProp)"));
    }
    // Only a fully vetted library is stored; from here on api() hands out this table and later
    // calls reuse it.
    m_library = std::move(library);
    m_api = std::move(api);
    return true;
}

const SevenZipApi *Q7Zip::api()
{
    return loadLibrary() ? m_api.get() : nullptr;
}

int Q7Zip::failWith(const QString &reason)
{
    // Callers write return failWith(...), so every failure stores its text and yields the 1 that
    // the public methods document.
    m_lastError = reason;
    return 1;
}

int Q7Zip::init()
{
    // Cleared first, so lastError() is empty after a success even when an earlier call failed.
    m_lastError.clear();
    if (!loadLibrary()) {
        qCDebug(lcArchive) << "Q7Zip"
                           << "7z.dll"
                           << "load failure!!!";
        return failWith(m_loadFailure);
    }
    return 0;
}

int Q7Zip::extract(const QString &archivePath, const QString &outputDir)
{
    return extract(archivePath, outputDir, ExtractOptions());
}

int Q7Zip::extract(const QString &archivePath, const QString &outputDir, const ExtractOptions &options)
{
    // Every per-run result is reset before the library is even loaded. So createdItems(),
    // deferredFolders() and inputEnded() never show a previous run's values after an early
    // failure.
    m_lastError.clear();
    m_createdItems.clear();
    m_deferredFolders.clear();
    m_inputEnded = false;
    const SevenZipApi *loaded = api();
    if (!loaded) {
        logError(QStringLiteral("Can not get CreateObject"));
        return failWith(m_loadFailure);
    }
    return doExtract(*loaded, archivePath, outputDir, options);
}

int Q7Zip::doExtract(
    const SevenZipApi &api, const QString &archivePath, const QString &outputDir, const ExtractOptions &options)
{
    const QString shownArchive = QDir::toNativeSeparators(archivePath);
    ComPtr<IInArchive> archive;
    // The object arrives in the ComPtr through receiveVoid. A call that reports success but leaves
    // it null is treated as a failure too.
    if (api.createObject(&CLSID_Format7z, &IID_IInArchive, archive.receiveVoid()) != S_OK || !archive) {
        logError(QStringLiteral("Can not get class object"));
        return failWith(QStringLiteral("the 7-Zip library cannot read 7z archives"));
    }
    // The archive as a complete file, or as one still being written.
    ComPtr<IInStream> file;
    ComPtr<CInFileStream> complete;
    ComPtr<CGrowingFileStream> growing;
    int openError = 0;
    // With waitForBytes, the growing stream waits on its reads until the bytes arrive. A negative
    // archiveSize is clamped to 0 before it reaches the stream.
    if (options.waitForBytes) {
        growing = ComPtr<CGrowingFileStream>(new CGrowingFileStream(
            options.waitForBytes, static_cast<UInt64>(std::max<qint64>(0, options.archiveSize))));
        // file is the interface the library reads through. growing or complete keeps the concrete
        // type for GetSize, the statistics and the stop check.
        if (growing->open(archivePath))
            file = ComPtr<IInStream>(growing.get());
        // The stream's error is read whether or not open succeeded; it only matters when file
        // stayed null.
        openError = growing->lastError();
    } else {
        complete = ComPtr<CInFileStream>(new CInFileStream);
        if (complete->open(archivePath))
            file = ComPtr<IInStream>(complete.get());
        openError = complete->lastError();
    }
    if (!file) {
        logError(QStringLiteral("Can not open archive file"), archivePath);
        return failWith(QStringLiteral("cannot open the package %1: %2")
                            .arg(shownArchive, describeSystemError(openError)));
    }
    // Whatever happens from here on: how the library read a package that
    // was still arriving, and whether it stopped arriving.
    const auto noteArrival = qScopeGuard([this, &growing] {
        if (!growing)
            return;
        const CGrowingFileStream::Statistics read = growing->statistics();
        qCInfo(lcArchive).noquote()
            << QStringLiteral("Read the package while it arrived: %1 reads, %2 MiB, %3 waits for %4 ms "
                              "in all, %5 jumps (%6 back)")
                   .arg(read.reads)
                   .arg(double(read.bytes) / (1024 * 1024), 0, 'f', 1)
                   .arg(read.waits)
                   .arg(read.waitedMs)
                   .arg(read.jumps)
                   .arg(read.backwardJumps);
    });
    // Used after Open and again after Extract. Once the growing stream has ended, the run is
    // marked in m_inputEnded and reported as a lost input rather than a bad archive.
    const auto stoppedArriving = [this, &growing] {
        if (!growing || !growing->ended())
            return false;
        m_inputEnded = true;
        return true;
    };
    const QString notArrived
        = QStringLiteral("the package %1 stopped arriving before it was unpacked").arg(shownArchive);

    ComPtr<CArchiveOpenCallback> openCallback(new CArchiveOpenCallback(api));
    const UInt64 maxCheckStartPosition = kMaxCheckStartPosition;
    // S_FALSE means "not an archive of this format": only S_OK is success.
    if (archive->Open(file.get(), &maxCheckStartPosition, openCallback.get()) != S_OK) {
        // Ended input is checked first, because input that stops short also makes Open fail and
        // would otherwise be reported as a damaged package.
        if (stoppedArriving()) {
            logError(QStringLiteral("The archive stopped arriving while it was opened"), archivePath);
            return failWith(notArrived);
        }
        logError(QStringLiteral("Can not open file as archive"), archivePath);
        // The open callback records whether the library asked for a password, and that separates
        // an encrypted package from a corrupt one.
        return failWith(openCallback->passwordAsked()
                ? QStringLiteral("the package %1 is encrypted").arg(shownArchive)
                : QStringLiteral("the package %1 is not a 7z archive or is damaged").arg(shownArchive));
    }
    // The library opens some damaged archives all the same and says so only
    // in these properties; unpacked, they lose or rename items unnoticed.
    UInt64 fileSize = 0;
    // The size comes from whichever stream is in use. If it stays 0, the data-after-end test in
    // archiveFaults can never trigger.
    if (growing)
        growing->GetSize(&fileSize);
    else
        complete->GetSize(&fileSize);
    if (const QStringList faults = archiveFaults(archive.get(), api, fileSize); !faults.isEmpty()) {
        logError(QStringLiteral("The archive is damaged"), archivePath);
        for (const QString &fault : faults)
            logLine(fault);
        archive->Close();
        return failWith(QStringLiteral("the package %1 is damaged: %2")
                            .arg(shownArchive, faults.join(QStringLiteral(", "))));
    }
    // Items at the top level need the target itself; one that cannot be made
    // is said once, here, before anything is unpacked.
    if (!outputDir.isEmpty()) {
        int error = 0;
        if (!kavro::platform::createComplexDirectory(toNativePath(outputDir), &error)) {
            const QString why = describeSystemError(error);
            logError(QStringLiteral("Can not create the target directory"), outputDir);
            logLine(why);
            archive->Close();
            return failWith(QStringLiteral("cannot create the folder %1: %2")
                                .arg(QDir::toNativeSeparators(outputDir), why));
        }
    }

    ComPtr<CArchiveExtractCallback> callback(new CArchiveExtractCallback(api, this));
    // initialize has to come before Extract. The defer flag is set next, and for a growing archive
    // a stop check lets the callback end the run as soon as the input has ended.
    callback->initialize(archive.get(), outputDir);
    callback->setDeferFolderProperties(options.deferFolderProperties);
    if (growing)
        callback->setStopCheck([stream = growing.get()] { return stream->ended(); });
    // Extract drives the callback item by item. Its result is judged only after the callback's
    // lists have been copied and the archive closed.
    const HRESULT result = archive->Extract(nullptr, kAllItems, 0, callback.get());
    callback->finish();
    m_createdItems = callback->createdItems();
    m_deferredFolders = callback->deferredFolders();
    archive->Close();
    // Items cut short by the end of the input count as damaged too; the
    // input is what failed.
    if (stoppedArriving()) {
        logError(QStringLiteral("The archive stopped arriving while it was unpacked"), archivePath);
        return failWith(notArrived);
    }
    if (result != S_OK) {
        logError(QStringLiteral("Extract Error"));
        // The callback's own reason is preferred, because it names the item and the cause;
        // decoding the HRESULT below is only a fallback.
        if (!callback->failureReason().isEmpty())
            return failWith(callback->failureReason());
        // A stream's system error comes back through the library unchanged.
        if ((static_cast<std::uint32_t>(result) & 0xFFFF0000u) == 0x80070000u)
            return failWith(QStringLiteral("cannot unpack the package into %1: %2")
                                .arg(QDir::toNativeSeparators(outputDir),
                                    describeSystemError(static_cast<int>(result & 0xFFFF))));
        // Example of the branch above: a stream that failed with system error 28 returns
        // 0x8007001C, and result & 0xFFFF turns it back into 28 for the message. Any other code is
        // shown as eight hex digits, so E_FAIL appears as 80004005.
        return failWith(QStringLiteral("unpacking the package failed (error 0x%1)")
                            .arg(static_cast<std::uint32_t>(result), 8, 16, QLatin1Char('0')));
    }
    // Extract can return S_OK while single items failed or were refused. The callback records
    // those, and they fail the whole run.
    if (callback->hasItemFailures()) {
        logError(QStringLiteral("Some items are damaged or were refused"), archivePath);
        return failWith(callback->failureReason());
    }
    return 0;
}

int Q7Zip::compress(const QString &archiveName, const QStringList &fileList, const QString &workingPath)
{
    m_lastError.clear();
    const SevenZipApi *loaded = api();
    if (!loaded) {
        logError(QStringLiteral("Can not get CreateObject"));
        return failWith(m_loadFailure);
    }
    QList<CompressItem> items;
    items.reserve(fileList.size());
    // Every path is looked up before the archive file is created, so a missing one fails without
    // leaving an output file behind.
    for (const QString &path : fileList) {
        kavro::platform::NativeFileInfo info;
        if (!kavro::platform::findFile(toNativePath(path), &info)) {
            logError(QStringLiteral("Can't find file"), path);
            return failWith(QStringLiteral("cannot find %1").arg(QDir::toNativeSeparators(path)));
        }
        CompressItem item;
        item.fullPath = path;
        item.nameInArchive = nameInArchive(path, workingPath);
        item.size = info.size;
        item.creationTime = toFileTime(info.creationTime);
        item.accessTime = toFileTime(info.accessTime);
        item.modificationTime = toFileTime(info.modificationTime);
        item.attributes = info.attributes;
        // A link is stored as a link and not followed: its size becomes the length of its target
        // text.
        if (info.isSymbolicLink) {
            std::string target;
            if (!kavro::platform::readSymbolicLink(toNativePath(path), &target)) {
                logError(QStringLiteral("Can't find file"), path);
                return failWith(
                    QStringLiteral("cannot read the link %1").arg(QDir::toNativeSeparators(path)));
            }
            item.isSymbolicLink = true;
            item.linkTarget = QByteArray::fromStdString(target);
            item.size = static_cast<UInt64>(item.linkTarget.size());
        }
        items.append(item);
    }

    ComPtr<COutFileStream> out(new COutFileStream);
    if (!out->create(archiveName, true)) {
        logError(QStringLiteral("can't create archive file"));
        return failWith(
            QStringLiteral("cannot create %1: %2")
                .arg(QDir::toNativeSeparators(archiveName), describeSystemError(out->lastError())));
    }
    // A failed run leaves no archive behind that could pass for a good one.
    const auto discardArchive = [&] {
        // Closed before it is deleted, so the open handle is released first.
        out->close();
        kavro::platform::deleteFileAlways(toNativePath(archiveName));
    };
    ComPtr<IOutArchive> archive;
    if (loaded->createObject(&CLSID_Format7z, &IID_IOutArchive, archive.receiveVoid()) != S_OK || !archive) {
        logError(QStringLiteral("Can not get class object"));
        discardArchive();
        return failWith(QStringLiteral("the 7-Zip library cannot write 7z archives"));
    }
    ComPtr<CArchiveUpdateCallback> callback(new CArchiveUpdateCallback(*loaded, this));
    callback->initialize(&items);
    // UpdateItems is given the same count as the list passed to initialize, and finalize runs
    // whatever the result is.
    const HRESULT result = archive->UpdateItems(out.get(), static_cast<UInt32>(items.size()), callback.get());
    callback->finalize();
    if (result != S_OK) {
        logError(QStringLiteral("Update Error"));
        discardArchive();
        return failWith(QStringLiteral("writing %1 failed").arg(QDir::toNativeSeparators(archiveName)));
    }
    // The library can finish with S_OK even though some files could not be opened for reading. The
    // callback lists them, each one is logged, and the first one names the failure.
    const QStringList unopened = callback->unopenedFiles();
    for (const QString &path : unopened) {
        logLine(QString());
        logError(QStringLiteral("Error for file"), path);
    }
    if (!unopened.isEmpty()) {
        discardArchive();
        return failWith(QStringLiteral("cannot read %1").arg(QDir::toNativeSeparators(unopened.first())));
    }
    // A failed close means the archive may not be complete on disk. The file is deleted directly,
    // because discardArchive would close it a second time.
    if (out->close() != S_OK) {
        logError(QStringLiteral("can't create archive file"), archiveName);
        kavro::platform::deleteFileAlways(toNativePath(archiveName));
        return failWith(QStringLiteral("writing %1 failed").arg(QDir::toNativeSeparators(archiveName)));
    }
    return 0;
}

void Q7Zip::threadStarted()
{
    // Emits init()'s 0 or 1, so a receiver learns whether the library is ready without calling
    // init() itself.
    emit threadStarted_signal(init());
}

void Q7Zip::operation_slot_compress(QString archive_name, QStringList compress_filelist, QString working_path)
{
    // Runs on this object's thread through the queued connection made in the constructor. The
    // operation code and the archive name let a single receiver tell the replies apart.
    emit operation_result_signal(
        Q7ZIP_COMPRESS, archive_name, compress(archive_name, compress_filelist, working_path));
}

void Q7Zip::operation_slot_extract(QString archive_name, QString output_path)
{
    emit operation_result_signal(Q7ZIP_EXTRACT, archive_name, extract(archive_name, output_path));
}
