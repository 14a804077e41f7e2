/*
 * Lets the library read a file that is still being filled, blocking each read until bytes at the
 * current position are present. Read takes the position under the mutex and calls the wait
 * callback with the lock released. It then locks again, checks that the position was not moved,
 * seeks the shared handle and reads no more than the callback reported as contiguous. Seek only
 * moves the stored position. The mutex also guards the counters that statistics() copies out for
 * the log.
 */
#include "cgrowingfilestream.h"

#include "archivelog.h"
#include "cinfilestream.h"

#include <QDebug>
#include <QElapsedTimer>

#include <algorithm>

namespace kavro::sevenzip {

CGrowingFileStream::CGrowingFileStream(WaitForBytes waitForBytes, UInt64 size)
    : m_waitForBytes(std::move(waitForBytes))
    , m_size(size)
{
}

CGrowingFileStream::~CGrowingFileStream()
{
    if (m_file != platform::kInvalidFileHandle)
        platform::closeFile(m_file);
}

bool CGrowingFileStream::open(const QString &path)
{
    m_lastError = 0;
    // The downloader writes the file through a handle of its own meanwhile.
    m_file = platform::openFileForReadWhileWritten(toNativePath(path), &m_lastError);
    return m_file != platform::kInvalidFileHandle;
}

CGrowingFileStream::Statistics CGrowingFileStream::statistics() const
{
    QMutexLocker lock(&m_mutex);
    return m_statistics;
}

HRESULT CGrowingFileStream::QueryInterface(const GUID &iid, void **out)
{
    *out = nullptr;
    if (iid == IID_IUnknown || iid == IID_IInStream || iid == IID_ISequentialInStream)
        return answer(static_cast<IInStream *>(this), out);
    if (iid == IID_IStreamGetSize)
        return answer(static_cast<IStreamGetSize *>(this), out);
    return E_NOINTERFACE;
}

HRESULT CGrowingFileStream::Read(void *data, UInt32 size, UInt32 *processedSize)
{
    if (processedSize)
        *processedSize = 0;
    UInt64 position = 0;
    {
        QMutexLocker lock(&m_mutex);
        position = m_position;
    }
    // A read at or past the declared size is end of data: S_OK with nothing read, and no wait.
    if (size == 0 || position >= m_size)
        return S_OK;

    // Not under the lock: this may wait for the download.
    QElapsedTimer waited;
    waited.start();
    const qint64 available = m_waitForBytes(static_cast<qint64>(position));
    const qint64 waitedMs = waited.elapsed();
    if (available <= 0) {
        // exchange flips the flag once, so only the first read that finds the download stopped
        // logs it.
        if (!m_ended.exchange(true))
            qCDebug(lcArchive) << "The package stopped arriving: no byte at offset" << position << "will come";
        return E_ABORT;
    }

    QMutexLocker lock(&m_mutex);
    // The position is compared with the snapshot taken before the wait, because Seek could run
    // while the lock was free.
    if (m_position != position)
        return E_FAIL; // moved by another caller meanwhile; the library never does that
    // With 10 MiB asked and 1000 bytes available, 1000 are read, so a read never crosses a missing
    // byte; 4 MiB is the ceiling.
    const UInt32 wanted = static_cast<UInt32>(std::min<qint64>({ qint64(size), qint64(kMaxChunk), available }));
    int error = 0;
    UInt64 ignored = 0;
    // The handle is positioned on every read because Seek only changes m_position, not the
    // handle's own offset.
    if (!platform::seekFile(m_file, static_cast<std::int64_t>(position), platform::SeekOrigin::Begin, &ignored,
            &error))
        return hresultFromSystemError(error);
    const std::int64_t n = platform::readFile(m_file, data, wanted, &error);
    if (n < 0)
        return hresultFromSystemError(error);
    m_position = position + static_cast<UInt64>(n);

    ++m_statistics.reads;
    m_statistics.bytes += n;
    // A wait of a millisecond or more is one the download made.
    if (waitedMs > 0) {
        ++m_statistics.waits;
        m_statistics.waitedMs += waitedMs;
    }
    // reads was already incremented above, so the very first read is never counted as a jump.
    if (position != m_lastReadEnd && m_statistics.reads > 1) {
        ++m_statistics.jumps;
        if (position < m_lastReadEnd)
            ++m_statistics.backwardJumps;
        qCDebug(lcArchive) << "The library reads at" << position << "after reading up to" << m_lastReadEnd;
    }
    if (waitedMs > 0)
        qCDebug(lcArchive) << "Waited" << waitedMs << "ms for the package at" << position << "(" << n
                           << "bytes read)";
    m_lastReadEnd = m_position;
    if (processedSize)
        *processedSize = static_cast<UInt32>(n);
    return S_OK;
}

HRESULT CGrowingFileStream::Seek(Int64 offset, UInt32 seekOrigin, UInt64 *newPosition)
{
    QMutexLocker lock(&m_mutex);
    Int64 base = 0;
    switch (seekOrigin) {
    case 0:
        base = 0;
        break;
    case 1:
        base = static_cast<Int64>(m_position);
        break;
    case 2:
        base = static_cast<Int64>(m_size);
        break;
    default:
        return STG_E_INVALIDFUNCTION;
    }
    // A position beyond m_size is accepted here; Read then returns nothing.
    if (base + offset < 0)
        return E_INVALIDARG;
    m_position = static_cast<UInt64>(base + offset);
    if (newPosition)
        *newPosition = m_position;
    return S_OK;
}

// The size given at construction, not how much of the file exists yet.
HRESULT CGrowingFileStream::GetSize(UInt64 *size)
{
    *size = m_size;
    return S_OK;
}

} // namespace kavro::sevenzip
