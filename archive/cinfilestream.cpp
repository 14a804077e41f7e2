/*
 * Exposes a file on disk to the library as a seekable input stream that can also report its size
 * and file properties. The file also holds helpers for paths, times and seeking. Paths go through
 * UTF-8 into a filesystem path, and 64-bit native times are split into and joined from FILETIME's
 * two 32-bit halves. Each query on the open handle asks the platform layer afresh. A failure's
 * system error code is turned into an HRESULT.
 */
#include "cinfilestream.h"

#include <algorithm>

namespace kavro::sevenzip {

std::filesystem::path toNativePath(const QString &path)
{
    return std::filesystem::u8path(path.toStdString());
}

FILETIME toFileTime(platform::NativeFileTime time)
{
    // Low 32 bits go to the first field and high bits to the second: 0x0000000100000002 gives low
    // 2, high 1, and fromFileTime joins them back.
    return FILETIME { static_cast<std::uint32_t>(time), static_cast<std::uint32_t>(time >> 32) };
}

platform::NativeFileTime fromFileTime(const FILETIME &time)
{
    return (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

HRESULT seekNativeFile(platform::NativeFileHandle file, Int64 offset, UInt32 seekOrigin, UInt64 *newPosition)
{
    // Checked before the cast, so only 0, 1 and 2 ever become a SeekOrigin.
    if (seekOrigin > 2)
        return STG_E_INVALIDFUNCTION;
    int error = 0;
    UInt64 position = 0;
    if (!platform::seekFile(file, offset, static_cast<platform::SeekOrigin>(seekOrigin), &position, &error))
        return hresultFromSystemError(error);
    if (newPosition)
        *newPosition = position;
    return S_OK;
}

CInFileStream::~CInFileStream()
{
    if (m_file != platform::kInvalidFileHandle)
        platform::closeFile(m_file);
}

bool CInFileStream::open(const QString &path)
{
    // Opening again closes the handle already held first, so the earlier file is not left open.
    if (m_file != platform::kInvalidFileHandle)
        platform::closeFile(m_file);
    m_lastError = 0;
    m_file = platform::openFileForRead(toNativePath(path), &m_lastError);
    return m_file != platform::kInvalidFileHandle;
}

HRESULT CInFileStream::QueryInterface(const GUID &iid, void **out)
{
    *out = nullptr;
    if (iid == IID_IUnknown || iid == IID_IInStream || iid == IID_ISequentialInStream)
        return answer(static_cast<IInStream *>(this), out);
    if (iid == IID_IStreamGetSize)
        return answer(static_cast<IStreamGetSize *>(this), out);
    if (iid == IID_IStreamGetProps)
        return answer(static_cast<IStreamGetProps *>(this), out);
    if (iid == IID_IStreamGetProps2)
        return answer(static_cast<IStreamGetProps2 *>(this), out);
    return E_NOINTERFACE;
}

HRESULT CInFileStream::Read(void *data, UInt32 size, UInt32 *processedSize)
{
    if (processedSize)
        *processedSize = 0;
    // A short read is allowed by the interface, so one capped call is enough.
    int error = 0;
    // A 10 MiB request returns at most 4 MiB; the library asks again for the rest.
    const std::int64_t n = platform::readFile(m_file, data, std::min(size, kMaxChunk), &error);
    if (n < 0)
        return hresultFromSystemError(error);
    if (processedSize)
        *processedSize = static_cast<UInt32>(n);
    return S_OK;
}

HRESULT CInFileStream::Seek(Int64 offset, UInt32 seekOrigin, UInt64 *newPosition)
{
    return seekNativeFile(m_file, offset, seekOrigin, newPosition);
}

HRESULT CInFileStream::GetSize(UInt64 *size)
{
    platform::NativeFileInfo info;
    int error = 0;
    // Read from the handle on each call, so the size is that of the file now.
    if (!platform::fileInfoOfHandle(m_file, &info, &error))
        return hresultFromSystemError(error);
    *size = info.size;
    return S_OK;
}

HRESULT CInFileStream::GetProps(
    UInt64 *size, FILETIME *cTime, FILETIME *aTime, FILETIME *mTime, UInt32 *attrib)
{
    platform::NativeFileInfo info;
    int error = 0;
    if (!platform::fileInfoOfHandle(m_file, &info, &error))
        return hresultFromSystemError(error);
    // Each output is optional and a null pointer is skipped.
    if (size)
        *size = info.size;
    if (cTime)
        *cTime = toFileTime(info.creationTime);
    if (aTime)
        *aTime = toFileTime(info.accessTime);
    if (mTime)
        *mTime = toFileTime(info.modificationTime);
    if (attrib)
        *attrib = info.attributes;
    return S_OK;
}

HRESULT CInFileStream::GetProps2(StreamFileInfo *props)
{
    platform::NativeFileInfo info;
    int error = 0;
    if (!platform::fileInfoOfHandle(m_file, &info, &error))
        return hresultFromSystemError(error);
    props->size = info.size;
    props->volumeId = info.volumeId;
    props->fileIdLow = info.fileId;
    // The platform gives a single file id; it goes in the low field with the high one zeroed.
    props->fileIdHigh = 0;
    props->numLinks = info.linkCount;
    props->attrib = info.attributes;
    props->cTime = toFileTime(info.creationTime);
    props->aTime = toFileTime(info.accessTime);
    props->mTime = toFileTime(info.modificationTime);
    return S_OK;
}

} // namespace kavro::sevenzip
