/*
 * Feeds the library a new archive's items from a list that initialize() lends by pointer,
 * announcing every item as new. Each item's properties come from its CompressItem. Its data comes
 * from the file at m_directoryPrefix plus its path, or from the link target held in memory, or is
 * absent for a directory. A file that cannot be opened is recorded with its system error under the
 * mutex and skipped, and unopenedFiles() returns these files afterwards. Progress and the current
 * item's name are emitted as signals of the reporter, and finalize() closes the log line the last
 * item left open.
 */
#include "carchiveupdatecallback.h"

#include "archivelog.h"
#include "cbufferinstream.h"
#include "cinfilestream.h"
#include "coutfilestream.h"
#include "q7zip.h"

namespace kavro::sevenzip {

CArchiveUpdateCallback::CArchiveUpdateCallback(const SevenZipApi &api, Q7Zip *reporter)
    : m_api(api)
    , m_reporter(reporter)
{
}

void CArchiveUpdateCallback::initialize(const QList<CompressItem> *items)
{
    // The list is kept by pointer, not copied, so it must outlive the library's run; the failure
    // lists and the line flag start empty for each run.
    std::lock_guard lock(m_mutex);
    m_items = items;
    m_lineOpen = false;
    m_unopenedFiles.clear();
    m_unopenedErrors.clear();
}

void CArchiveUpdateCallback::finalize()
{
    std::lock_guard lock(m_mutex);
    endOpenLine();
}

QStringList CArchiveUpdateCallback::unopenedFiles() const
{
    std::lock_guard lock(m_mutex);
    return m_unopenedFiles;
}

// Callers hold m_mutex. SetOperationResult sets the flag after each item, and the next GetStream
// or finalize closes that line with an empty log line.
void CArchiveUpdateCallback::endOpenLine()
{
    if (m_lineOpen) {
        logLine(QString());
        m_lineOpen = false;
    }
}

HRESULT CArchiveUpdateCallback::QueryInterface(const GUID &iid, void **out)
{
    *out = nullptr;
    // One pointer serves all four, since in the library's interfaces each is a base of
    // IArchiveUpdateCallback2.
    if (iid == IID_IUnknown || iid == IID_IArchiveUpdateCallback2 || iid == IID_IArchiveUpdateCallback
        || iid == IID_IProgress)
        return answer(static_cast<IArchiveUpdateCallback2 *>(this), out);
    if (iid == IID_ICryptoGetTextPassword2)
        return answer(static_cast<ICryptoGetTextPassword2 *>(this), out);
    return E_NOINTERFACE;
}

HRESULT CArchiveUpdateCallback::SetTotal(UInt64 total)
{
    m_total = total;
    emit m_reporter->compress_filesize_signal(total);
    return S_OK;
}

HRESULT CArchiveUpdateCallback::SetCompleted(const UInt64 *completeValue)
{
    if (completeValue)
        emit m_reporter->compress_completeValue_signal(*completeValue);
    return S_OK;
}

HRESULT CArchiveUpdateCallback::GetUpdateItemInfo(
    UInt32, Int32 *newData, Int32 *newProps, UInt32 *indexInArchive)
{
    // Every item is new; the library accepts no other answer for a new archive.
    if (newData)
        *newData = 1;
    if (newProps)
        *newProps = 1;
    if (indexInArchive)
        *indexInArchive = 0xFFFFFFFFu;
    return S_OK;
}

HRESULT CArchiveUpdateCallback::GetProperty(UInt32 index, PROPID propID, PROPVARIANT *value)
{
    // Zeroing leaves vt as VT_EMPTY, so any property not handled below is answered S_OK with no
    // value.
    std::memset(value, 0, sizeof(*value));
    // Answered before the index check, so it holds for any index.
    if (propID == kpidIsAnti) {
        value->vt = VT_BOOL;
        value->boolVal = VARIANT_FALSE;
        return S_OK;
    }
    if (!m_items || index >= static_cast<UInt32>(m_items->size()))
        return E_INVALIDARG;
    const CompressItem &item = m_items->at(index);
    switch (propID) {
    case kpidPath:
        value->vt = VT_BSTR;
        value->bstrVal = m_api.allocString(item.nameInArchive);
        if (!value->bstrVal) {
            value->vt = VT_EMPTY;
            return E_OUTOFMEMORY;
        }
        break;
    case kpidIsDir:
        value->vt = VT_BOOL;
        value->boolVal = item.isDirectory() ? VARIANT_TRUE : VARIANT_FALSE;
        break;
    case kpidSize:
        value->vt = VT_UI8;
        value->uhVal = item.size;
        break;
    case kpidAttrib:
        value->vt = VT_UI4;
        value->ulVal = item.attributes;
        break;
    case kpidCTime:
        value->vt = VT_FILETIME;
        value->filetime = item.creationTime;
        break;
    case kpidATime:
        value->vt = VT_FILETIME;
        value->filetime = item.accessTime;
        break;
    case kpidMTime:
        value->vt = VT_FILETIME;
        value->filetime = item.modificationTime;
        break;
    default:
        break;
    }
    return S_OK;
}

HRESULT CArchiveUpdateCallback::GetStream(UInt32 index, ISequentialInStream **inStream)
{
    *inStream = nullptr;
    if (!m_items || index >= static_cast<UInt32>(m_items->size()))
        return E_INVALIDARG;
    const CompressItem &item = m_items->at(index);
    {
        // The lock is released before the signal, so its receivers never run with the mutex held.
        std::lock_guard lock(m_mutex);
        endOpenLine();
    }
    // An item without a name is shown as [Content].
    emit m_reporter->compressing_filename_signal(
        item.nameInArchive.isEmpty() ? QStringLiteral("[Content]") : item.nameInArchive);
    if (item.isDirectory())
        return S_OK;
    if (item.isSymbolicLink) {
        ComPtr<CBufferInStream> stream(new CBufferInStream(item.linkTarget));
        *inStream = stream.detachCopy();
        return S_OK;
    }
    ComPtr<CInFileStream> stream(new CInFileStream);
    if (!stream->open(m_directoryPrefix + item.fullPath)) {
        std::lock_guard lock(m_mutex);
        m_unopenedErrors.append(stream->lastError());
        // Both lists grow together, so the same position pairs a file with its system error.
        m_unopenedFiles.append(item.fullPath);
        logLine(QString());
        logError(QStringLiteral("WARNING: can't open file"));
        return S_FALSE; // the library skips the file and goes on
    }
    *inStream = stream.detachCopy();
    return S_OK;
}

HRESULT CArchiveUpdateCallback::SetOperationResult(Int32)
{
    std::lock_guard lock(m_mutex);
    m_lineOpen = true;
    return S_OK;
}

HRESULT CArchiveUpdateCallback::GetVolumeSize(UInt32 index, UInt64 *size)
{
    // With no sizes set the answer is S_FALSE; otherwise an index past the list reuses the last
    // size, e.g. sizes {100, 50} give 100 for volume 0 and 50 for volumes 1, 2 and on.
    if (m_volumeSizes.isEmpty())
        return S_FALSE;
    *size = m_volumeSizes.at(std::min<qsizetype>(index, m_volumeSizes.size() - 1));
    return S_OK;
}

HRESULT CArchiveUpdateCallback::GetVolumeStream(UInt32 index, ISequentialOutStream **volumeStream)
{
    *volumeStream = nullptr;
    // Volume numbers start at 1 and are padded to at least two digits: name pkg, extension .part
    // and index 0 give pkg.01.part, index 99 gives pkg.100.part.
    const QString name = m_volumeName + QLatin1Char('.')
        + QStringLiteral("%1").arg(index + 1, 2, 10, QLatin1Char('0')) + m_volumeExtension;
    ComPtr<COutFileStream> stream(new COutFileStream);
    if (!stream->create(name, false))
        return hresultFromSystemError(stream->lastError());
    *volumeStream = stream.detachCopy();
    return S_OK;
}

HRESULT CArchiveUpdateCallback::CryptoGetTextPassword2(Int32 *passwordIsDefined, BSTR *password)
{
    *password = nullptr;
    // A required password that was never set aborts the whole update.
    if (!m_hasPassword && m_requirePassword) {
        logError(QStringLiteral("Password is not defined"));
        return E_ABORT;
    }
    if (passwordIsDefined)
        *passwordIsDefined = m_hasPassword ? 1 : 0;
    *password = m_api.allocString(m_password);
    // A failed allocation leaves *password null and is reported as E_OUTOFMEMORY.
    return *password ? S_OK : E_OUTOFMEMORY;
}

} // namespace kavro::sevenzip
