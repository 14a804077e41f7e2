/*
 * Computes the SHA-256 of a package file in offset order on a worker thread while the download is
 * still writing it. run() waits on the shared CompletedRanges until the byte at the hashed offset
 * is complete, then hashes the stretch that completeFrom reports. Each piece comes from a body
 * passed to offer() when one starts exactly there and fits, and is read from the file otherwise.
 * Held bodies sit in a map keyed by start offset, guarded by m_heldLock and capped at m_heldLimit
 * bytes; hashing advances m_hashedUpTo and discards bodies behind it. cancel(), which the
 * destructor also calls, stops the thread and suppresses the Finished callback.
 */
#include "packagehasher.h"

#include "completedranges.h"
#include "downloadlogging.h"

#include "nativefile.h"

#include <QCryptographicHash>
#include <QThread>

#include <limits>

namespace {

// Largest single file read, so the buffer never grows past 1 MiB and the length readAt passes to
// readFile stays within 32 bits.
constexpr qint64 kReadChunk = 1024 * 1024;
// How long each wait on the ranges blocks before m_cancelled is checked again, which bounds how
// long cancel() waits for the thread.
constexpr int kCancelCheckMs = 100;

std::filesystem::path nativePath(const QString &path)
{
    // toStdString yields UTF-8, which is what u8path expects, so non-ASCII paths reach the
    // platform layer intact.
    return std::filesystem::u8path(path.toStdString());
}

// Reads [offset, offset + size) of an open file; false with the reason.
bool readAt(kavro::platform::NativeFileHandle file, qint64 offset, char *data, qint64 size, QString *why)
{
    int error = 0;
    if (!kavro::platform::seekFile(file, offset, kavro::platform::SeekOrigin::Begin, nullptr, &error)) {
        *why = QString::fromStdString(kavro::platform::describeFileError(error));
        return false;
    }
    // The seek is done once; the loop then keeps reading because a read may return fewer bytes
    // than asked, and each pass continues at data + done.
    qint64 done = 0;
    while (done < size) {
        const std::int64_t n
            = kavro::platform::readFile(file, data + done, std::uint32_t(size - done), &error);
        if (n < 0) {
            *why = QString::fromStdString(kavro::platform::describeFileError(error));
            return false;
        }
        // A zero-byte read means the file ended before size bytes were read.
        if (n == 0) {
            *why = QStringLiteral("the package file is shorter than expected");
            return false;
        }
        done += n;
    }
    return true;
}

} // namespace

PackageHasher::PackageHasher(
    const QString &path, std::shared_ptr<CompletedRanges> ranges, Finished finished, qint64 heldBytesLimit)
    : m_path(path)
    , m_ranges(std::move(ranges))
    , m_finished(std::move(finished))
    , m_heldLimit(heldBytesLimit)
{
}

PackageHasher::~PackageHasher()
{
    // Joins the thread before members are destroyed, because run() uses them through this.
    cancel();
}

void PackageHasher::start()
{
    // A second call keeps the running thread.
    if (m_thread)
        return;
    m_thread = QThread::create([this] { run(); });
    m_thread->start();
}

void PackageHasher::offer(qint64 start, const QByteArray &body)
{
    QMutexLocker lock(&m_heldLock);
    // A body is refused when it starts before the hashed prefix, when it would push the held total
    // past the limit, or when a body with that start is already held; its bytes are then read from
    // the file later.
    if (start < m_hashedUpTo || m_heldBytes + body.size() > m_heldLimit || m_held.contains(start))
        return;
    m_held.insert(start, body);
    m_heldBytes += body.size();
}

void PackageHasher::cancel()
{
    // Set before the wait so run() sees it on its next check; before start() there is no thread
    // and only the held bodies are cleared.
    m_cancelled = true;
    if (m_thread) {
        m_thread->wait();
        delete m_thread;
        m_thread = nullptr;
    }
    QMutexLocker lock(&m_heldLock);
    m_held.clear();
    m_heldBytes = 0;
}

QByteArray PackageHasher::takeHeld(qint64 start)
{
    QMutexLocker lock(&m_heldLock);
    // Removes the body, so each held body is used at most once; with no body at start the result
    // is empty and the count stays the same.
    const QByteArray body = m_held.take(start);
    m_heldBytes -= body.size();
    return body;
}

qint64 PackageHasher::nextHeldStart(qint64 offset)
{
    QMutexLocker lock(&m_heldLock);
    // upperBound finds the first start strictly after offset; the body at offset itself was
    // already taken by takeHeld.
    const auto it = m_held.upperBound(offset);
    return it == m_held.end() ? std::numeric_limits<qint64>::max() : it.key();
}

void PackageHasher::dropHeldBefore(qint64 offset)
{
    QMutexLocker lock(&m_heldLock);
    // Recording the hashed end here makes offer() refuse bodies the hash has already passed.
    m_hashedUpTo = offset;
    // Bodies that start inside the hashed prefix can no longer be used, so they are freed.
    while (!m_held.isEmpty() && m_held.firstKey() < offset) {
        m_heldBytes -= m_held.first().size();
        m_held.erase(m_held.begin());
    }
}

void PackageHasher::run()
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    const qint64 total = m_ranges->total();
    kavro::platform::NativeFileHandle file = kavro::platform::kInvalidFileHandle;
    QByteArray buffer;
    QString error;
    qint64 offset = 0;
    // A total of 0 skips the loop, never opens the file, and reports the digest of no data.
    while (offset < total && error.isEmpty()) {
        // In short waits, so that cancel() is seen without touching the
        // ranges other readers share.
        if (!m_ranges->waitFor(offset, 1, QDeadlineTimer(kCancelCheckMs))) {
            // A timeout only ends the work when cancelled or when the ranges are closed; otherwise
            // it waits again.
            if (m_cancelled || m_ranges->isClosed())
                break;
            continue;
        }
        if (m_cancelled)
            break;
        // end is offset plus the length completeFrom reports; the inner loop hashes no further
        // than that.
        const qint64 end = offset + m_ranges->completeFrom(offset);
        while (offset < end && !m_cancelled) {
            const QByteArray held = takeHeld(offset);
            // A body that reaches past end was still taken out of the map; it is dropped and those
            // bytes are read from the file instead.
            if (!held.isEmpty() && offset + held.size() <= end) {
                hash.addData(held);
                offset += held.size();
                m_fromMemory += held.size();
                dropHeldBefore(offset);
                continue;
            }
            if (file == kavro::platform::kInvalidFileHandle) {
                int code = 0;
                // The file is opened only when the first piece has to come from disk, so a package
                // hashed entirely from memory is never opened.
                file = kavro::platform::openFileForReadWhileWritten(nativePath(m_path), &code);
                if (file == kavro::platform::kInvalidFileHandle) {
                    error = QString::fromStdString(kavro::platform::describeFileError(code));
                    break;
                }
            }
            // Up to the next body at hand, which then needs no read.
            const qint64 chunk = qMin(qMin(kReadChunk, end - offset), nextHeldStart(offset) - offset);
            buffer.resize(chunk);
            if (!readAt(file, offset, buffer.data(), chunk, &error))
                break;
            hash.addData(buffer);
            offset += chunk;
            m_fromFile += chunk;
            dropHeldBefore(offset);
        }
    }
    if (file != kavro::platform::kInvalidFileHandle)
        kavro::platform::closeFile(file);
    // Once cancelled, the callback is never called, even when the hash is complete.
    if (m_cancelled)
        return;
    if (!error.isEmpty()) {
        qCWarning(lcDownload).noquote() << "Cannot read the package to check it:" << error;
        m_finished(QByteArray(), error);
        return;
    }
    // When the ranges close before the total is reached and there is no error, neither result is
    // reported.
    if (offset >= total)
        m_finished(hash.result(), QString());
}
