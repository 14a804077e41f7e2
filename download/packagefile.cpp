/*
 * Keeps the package on disk through a native handle from the platform layer. create or
 * openExisting opens it, writeAt places bytes at an offset in bounded chunks, flush and close pass
 * on what the system reports, and remove deletes it. Each failing call stores the system's reason
 * through failWith. Each open step first closes any handle already held, so one object holds at
 * most one handle.
 */
#include "packagefile.h"

#include <algorithm>

namespace {

// The most one system call is asked to write.
constexpr qint64 kMaxChunk = 4 << 20;

std::filesystem::path nativePath(const QString &path)
{
    // The conversion goes through UTF-8 so that non-ASCII names reach the file system intact.
    return std::filesystem::u8path(path.toStdString());
}

} // namespace

PackageFile::PackageFile(const QString &path)
    : m_path(path)
{
}

PackageFile::~PackageFile()
{
    close();
}

void PackageFile::setPath(const QString &path)
{
    // Closing first keeps the old handle from being written under the new path.
    close();
    m_path = path;
}

bool PackageFile::failWith(int code)
{
    // failWith always returns false, so callers can return its result directly.
    m_errorReason = QString::fromStdString(kavro::platform::describeFileError(code));
    return false;
}

bool PackageFile::create(qint64 size)
{
    close();
    m_errorReason.clear();
    int error = 0;
    m_handle = kavro::platform::openFileForWrite(
        nativePath(m_path), kavro::platform::CreateDisposition::CreateAlways, &error);
    if (!isOpen())
        return failWith(error);
    // Example: create(1000) leaves a file of 1000 bytes before any segment arrives, so segments
    // can be written at their offsets in any order.
    if (!kavro::platform::truncateFile(m_handle, static_cast<std::uint64_t>(size), &error)) {
        failWith(error);
        // Deleting here keeps the rule that a failed create leaves nothing at the path.
        remove();
        return false;
    }
    return true;
}

bool PackageFile::openExisting(qint64 size)
{
    close();
    m_errorReason.clear();
    kavro::platform::NativeFileInfo info;
    // A missing file, a directory and a size other than the planned one all give the same reason,
    // and no handle is opened.
    if (!kavro::platform::findFile(nativePath(m_path), &info) || info.isDirectory
        || info.size != static_cast<std::uint64_t>(size)) {
        m_errorReason = QStringLiteral("the package file is not the one recorded");
        return false;
    }
    int error = 0;
    m_handle = kavro::platform::openFileForWrite(
        nativePath(m_path), kavro::platform::CreateDisposition::OpenExisting, &error);
    if (!isOpen())
        return failWith(error);
    return true;
}

bool PackageFile::flush(QString *why) const
{
    if (!isOpen()) {
        *why = QStringLiteral("the package file is not open");
        return false;
    }
    int error = 0;
    if (kavro::platform::flushFile(m_handle, &error))
        return true;
    *why = QString::fromStdString(kavro::platform::describeFileError(error));
    return false;
}

bool PackageFile::writeAt(qint64 offset, const char *data, qint64 size)
{
    if (!isOpen()) {
        m_errorReason = QStringLiteral("the package file is not open");
        return false;
    }
    int error = 0;
    // One seek is enough: the loop below writes on from offset, one chunk after another.
    if (!kavro::platform::seekFile(m_handle, offset, kavro::platform::SeekOrigin::Begin, nullptr, &error))
        return failWith(error);
    qint64 done = 0;
    while (done < size) {
        // Each call gets at most 4 MiB, which fits the 32-bit count; a 10 MiB write takes calls of
        // 4, 4 and 2 MiB.
        const auto chunk = static_cast<std::uint32_t>(std::min(size - done, kMaxChunk));
        const std::int64_t written = kavro::platform::writeFile(m_handle, data + done, chunk, &error);
        if (written < 0)
            return failWith(error);
        // Without this check a call that writes nothing would make the loop spin forever.
        if (written == 0) {
            m_errorReason = QStringLiteral("the device accepts no more data");
            return false;
        }
        done += written;
    }
    return true;
}

bool PackageFile::close()
{
    if (!isOpen())
        return true;
    const int error = kavro::platform::closeFile(m_handle);
    // The handle is dropped even when closing fails, so a second close returns true.
    m_handle = kavro::platform::kInvalidFileHandle;
    // True on success; otherwise the reason is recorded and the result is false.
    return error == 0 || failWith(error);
}

bool PackageFile::remove()
{
    close();
    // The result comes from the delete, not from the close.
    return kavro::platform::deleteFileAlways(nativePath(m_path));
}
