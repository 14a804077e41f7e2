/*
 * Writes library output to a file on disk through a native handle. Helpers set the file's
 * modification time and attributes, and close it while reporting errors. open and create close any
 * handle already held. Write loops until all bytes are out and adds them to a running count.
 * SetSize truncates the file and keeps the current offset.
 */
#include "coutfilestream.h"

#include "cinfilestream.h"

#include <algorithm>

namespace kavro::sevenzip {

COutFileStream::~COutFileStream()
{
    close();
}

bool COutFileStream::open(const QString &path, platform::CreateDisposition disposition)
{
    close();
    m_lastError = 0;
    // The byte count restarts for each opened file.
    m_processedSize = 0;
    m_file = platform::openFileForWrite(toNativePath(path), disposition, &m_lastError);
    return m_file != platform::kInvalidFileHandle;
}

bool COutFileStream::create(const QString &path, bool replaceExisting)
{
    // replaceExisting picks CreateAlways; otherwise CreateNew is passed.
    return open(path,
        replaceExisting ? platform::CreateDisposition::CreateAlways : platform::CreateDisposition::CreateNew);
}

bool COutFileStream::setModificationTime(const FILETIME &time)
{
    int error = 0;
    if (platform::setFileModificationTime(m_file, fromFileTime(time), &error))
        return true;
    m_lastError = error;
    return false;
}

bool COutFileStream::setAttributes(UInt32 attributes)
{
    int error = 0;
    if (platform::setFileAttributesOfHandle(m_file, attributes, &error))
        return true;
    m_lastError = error;
    return false;
}

HRESULT COutFileStream::close()
{
    if (m_file == platform::kInvalidFileHandle)
        return S_OK;
    // The handle is marked invalid before closing, so a second close or the destructor does
    // nothing.
    const int error = platform::closeFile(std::exchange(m_file, platform::kInvalidFileHandle));
    return error == 0 ? S_OK : hresultFromSystemError(error);
}

HRESULT COutFileStream::QueryInterface(const GUID &iid, void **out)
{
    *out = nullptr;
    if (iid == IID_IUnknown || iid == IID_IOutStream || iid == IID_ISequentialOutStream)
        return answer(static_cast<IOutStream *>(this), out);
    return E_NOINTERFACE;
}

HRESULT COutFileStream::Write(const void *data, UInt32 size, UInt32 *processedSize)
{
    const char *bytes = static_cast<const char *>(data);
    UInt32 written = 0;
    HRESULT result = S_OK;
    // A 10 MiB write goes out as calls of 4, 4 and 2 MiB.
    while (written < size) {
        int error = 0;
        const std::int64_t n
            = platform::writeFile(m_file, bytes + written, std::min(size - written, kMaxChunk), &error);
        if (n < 0) {
            result = hresultFromSystemError(error);
            break;
        }
        // A call that writes nothing ends the loop with S_OK and a short count, instead of looping
        // on.
        if (n == 0)
            break;
        written += static_cast<UInt32>(n);
    }
    // Bytes written before an error still count, both here and in the reported size.
    m_processedSize += written;
    if (processedSize)
        *processedSize = written;
    return result;
}

HRESULT COutFileStream::Seek(Int64 offset, UInt32 seekOrigin, UInt64 *newPosition)
{
    return seekNativeFile(m_file, offset, seekOrigin, newPosition);
}

HRESULT COutFileStream::SetSize(UInt64 newSize)
{
    UInt64 position = 0;
    // The offset is saved and restored around the truncation, and any failing step gives E_FAIL.
    if (seekNativeFile(m_file, 0, 1, &position) != S_OK)
        return E_FAIL;
    int error = 0;
    if (!platform::truncateFile(m_file, newSize, &error))
        return E_FAIL;
    if (seekNativeFile(m_file, static_cast<Int64>(position), 0, nullptr) != S_OK)
        return E_FAIL;
    return S_OK;
}

} // namespace kavro::sevenzip
