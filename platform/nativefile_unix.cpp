/*
 * Implements the file calls of nativefile.h with POSIX system calls. Handles are plain
 * descriptors, cast back by fd, and each failing call stores errno into *error instead of
 * throwing. Status from fstat or lstat passes through fillInfo, which turns stat times into 100 ns
 * ticks counted from 1601 and the mode into 7-Zip's attribute word. modeFor goes the other way
 * when an attribute word is applied. Calls that a signal can interrupt go through
 * retryOnInterrupt.
 */
#include "nativefile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace kavro::platform {

namespace {

// Seconds from 1601-01-01 to 1970-01-01, the gap between the two time origins.
constexpr std::uint64_t kUnixEpochInFileTimeSeconds = 11644473600ULL;

NativeFileTime toFileTime(const timespec &t)
{
    // Example: tv_sec 0 and tv_nsec 150 give 11644473600 * 10^7 + 1 ticks, since nanoseconds below
    // 100 are dropped.
    return (static_cast<std::uint64_t>(t.tv_sec) + kUnixEpochInFileTimeSeconds) * 10000000ULL
        + static_cast<std::uint64_t>(t.tv_nsec) / 100;
}

timespec toTimespec(NativeFileTime time)
{
    timespec t {};
    // Reverses toFileTime: the tick count 116444736000000001 yields tv_sec 0 and tv_nsec 100.
    // Times before 1970 give a negative tv_sec.
    const std::uint64_t seconds = time / 10000000ULL;
    t.tv_sec = static_cast<time_t>(seconds) - static_cast<time_t>(kUnixEpochInFileTimeSeconds);
    t.tv_nsec = static_cast<long>((time % 10000000ULL) * 100);
    return t;
}

std::uint32_t attributesOf(const struct stat &st)
{
    // The whole st_mode, file type included, goes into the high half. Example: a regular file with
    // mode 0644 (0100644) gives 0x81A40000 | 0x8000 | 0x20 = 0x81A48020.
    std::uint32_t attributes = kAttributePosixMode | (static_cast<std::uint32_t>(st.st_mode) << 16);
    attributes |= S_ISDIR(st.st_mode) ? kAttributeDirectory : kAttributeArchive;
    // Read-only is set only when no one at all may write, as with mode 0444.
    if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)
        attributes |= kAttributeReadOnly;
    return attributes;
}

void fillInfo(const struct stat &st, NativeFileInfo *info)
{
    info->isDirectory = S_ISDIR(st.st_mode);
    info->isSymbolicLink = S_ISLNK(st.st_mode);
    // Directories report size 0 whatever st_size holds.
    info->size = info->isDirectory ? 0 : static_cast<std::uint64_t>(st.st_size);
    // POSIX keeps no creation time; the status change time stands in.
    info->creationTime = toFileTime(st.st_ctim);
    info->accessTime = toFileTime(st.st_atim);
    info->modificationTime = toFileTime(st.st_mtim);
    info->attributes = attributesOf(st);
    info->volumeId = static_cast<std::uint64_t>(st.st_dev);
    info->fileId = static_cast<std::uint64_t>(st.st_ino);
    info->linkCount = static_cast<std::uint32_t>(st.st_nlink);
}

// Handles made here come from an int descriptor, so narrowing back loses nothing.
int fd(NativeFileHandle file)
{
    return static_cast<int>(file);
}

// The mode an attribute word gives a file whose mode is now `current`.
mode_t modeFor(std::uint32_t attributes, mode_t current)
{
    // Set-id bits from a downloaded package are never applied.
    if (attributes & kAttributePosixMode)
        return static_cast<mode_t>(attributes >> 16) & 01777;
    // Without a POSIX mode only the read-only bit counts: the current permissions are kept, with
    // every write bit removed when it is set, so 0644 becomes 0444. With a POSIX mode, the mask
    // 01777 keeps the permission and sticky bits, so 0104755 from the high half becomes 0755.
    mode_t mode = current & 07777;
    if (attributes & kAttributeReadOnly)
        mode &= ~static_cast<mode_t>(S_IWUSR | S_IWGRP | S_IWOTH);
    return mode;
}

// Repeats the call while it fails with EINTR, so a signal arriving mid-call is not reported as an
// error. Any non-negative result, or any other errno, ends the loop.
template <typename Call> auto retryOnInterrupt(Call call)
{
    for (;;) {
        auto result = call();
        if (result >= 0 || errno != EINTR)
            return result;
    }
}

} // namespace

NativeFileHandle openFileForRead(const std::filesystem::path &path, int *error)
{
    // O_CLOEXEC keeps the descriptor out of child processes started by exec.
    const int file = retryOnInterrupt([&] { return ::open(path.c_str(), O_RDONLY | O_CLOEXEC); });
    if (file < 0) {
        *error = errno;
        return kInvalidFileHandle;
    }
    return file;
}

NativeFileHandle openFileForWrite(
    const std::filesystem::path &path, CreateDisposition disposition, int *error)
{
    int flags = O_WRONLY | O_CLOEXEC;
    // OpenExisting adds neither O_CREAT nor O_TRUNC, so a missing file fails with ENOENT and
    // existing content stays.
    if (disposition == CreateDisposition::CreateNew)
        flags |= O_CREAT | O_EXCL;
    else if (disposition == CreateDisposition::CreateAlways)
        flags |= O_CREAT | O_TRUNC;
    // The mode 0666 applies only when the file is created, and the process umask reduces it.
    const int file = retryOnInterrupt([&] { return ::open(path.c_str(), flags, 0666); });
    if (file < 0) {
        *error = errno;
        return kInvalidFileHandle;
    }
    return file;
}

// POSIX has no sharing modes, so an ordinary read open already works while another descriptor
// writes.
NativeFileHandle openFileForReadWhileWritten(const std::filesystem::path &path, int *error)
{
    return openFileForRead(path, error);
}

std::int64_t readFile(NativeFileHandle file, void *data, std::uint32_t size, int *error)
{
    // A single read may return fewer bytes than asked for.
    const ssize_t n = retryOnInterrupt([&] { return ::read(fd(file), data, size); });
    if (n < 0)
        *error = errno;
    return n;
}

std::int64_t writeFile(NativeFileHandle file, const void *data, std::uint32_t size, int *error)
{
    // A short count is not an error either; the caller checks it.
    const ssize_t n = retryOnInterrupt([&] { return ::write(fd(file), data, size); });
    if (n < 0)
        *error = errno;
    return n;
}

bool seekFile(
    NativeFileHandle file, std::int64_t offset, SeekOrigin origin, std::uint64_t *newPosition, int *error)
{
    // Maps SeekOrigin onto lseek's whence values.
    const int whence = origin == SeekOrigin::Begin ? SEEK_SET
        : origin == SeekOrigin::Current            ? SEEK_CUR
                                                   : SEEK_END;
    const off_t position = ::lseek(fd(file), static_cast<off_t>(offset), whence);
    if (position < 0) {
        *error = errno;
        return false;
    }
    // newPosition may be null when only the move itself is wanted.
    if (newPosition)
        *newPosition = static_cast<std::uint64_t>(position);
    return true;
}

bool truncateFile(NativeFileHandle file, std::uint64_t size, int *error)
{
    // ftruncate leaves the file offset where it was, and grows the file with zeros when size lies
    // past its end.
    if (retryOnInterrupt([&] { return ::ftruncate(fd(file), static_cast<off_t>(size)); }) != 0) {
        *error = errno;
        return false;
    }
    return true;
}

bool flushFile(NativeFileHandle file, int *error)
{
    // fdatasync skips metadata such as times that are not needed to read the data back.
    if (retryOnInterrupt([&] { return ::fdatasync(fd(file)); }) != 0) {
        *error = errno;
        return false;
    }
    return true;
}

bool fileInfoOfHandle(NativeFileHandle file, NativeFileInfo *info, int *error)
{
    struct stat st { };
    if (::fstat(fd(file), &st) != 0) {
        *error = errno;
        return false;
    }
    fillInfo(st, info);
    return true;
}

bool setFileModificationTime(NativeFileHandle file, NativeFileTime time, int *error)
{
    // UTIME_OMIT in the first entry leaves the access time as it is; only the modification time
    // changes.
    timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;
    times[1] = toTimespec(time);
    if (::futimens(fd(file), times) != 0) {
        *error = errno;
        return false;
    }
    return true;
}

int closeFile(NativeFileHandle file)
{
    // After a failed close the descriptor is gone all the same: never retry.
    return ::close(fd(file)) == 0 ? 0 : errno;
}

bool findFile(const std::filesystem::path &path, NativeFileInfo *info)
{
    struct stat st { };
    // lstat reports a symbolic link itself rather than its target, so isSymbolicLink can come out
    // true.
    if (::lstat(path.c_str(), &st) != 0)
        return false;
    fillInfo(st, info);
    return true;
}

bool deleteFileAlways(const std::filesystem::path &path, int *error)
{
    // Records the code when asked and returns false, so each failure path is one expression.
    const auto failed = [error](int code) {
        if (error)
            *error = code;
        return false;
    };
    struct stat st { };
    if (::lstat(path.c_str(), &st) != 0)
        return errno == ENOENT || errno == ENOTDIR || failed(errno); // nothing there to delete
    // lstat does not follow a final link, so a link to a folder is unlinked rather than refused.
    if (S_ISDIR(st.st_mode))
        return failed(EISDIR);
    // Unlinking needs no write permission on the file itself, only on the
    // directory, so a read-only file goes as any other.
    return ::unlink(path.c_str()) == 0 || failed(errno);
}

bool createComplexDirectory(const std::filesystem::path &path, int *error)
{
    std::error_code failure;
    // Its outcome only supplies the error code. Success is judged by what exists afterwards, so a
    // folder already there, or made by another process meanwhile, counts.
    std::filesystem::create_directories(path, failure);
    struct stat st { };
    // stat follows links, so a link to a folder also passes.
    if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        return true;
    if (error)
        *error = failure ? failure.value() : ENOTDIR; // something else is in the way
    return false;
}

bool setFileAttributes(const std::filesystem::path &path, std::uint32_t attributes)
{
    struct stat st { };
    if (::lstat(path.c_str(), &st) != 0)
        return false;
    // chmod would follow the link and change its target instead.
    if (S_ISLNK(st.st_mode))
        return true; // a link has no mode of its own
    return ::chmod(path.c_str(), modeFor(attributes, st.st_mode)) == 0;
}

bool setFileAttributesOfHandle(NativeFileHandle file, std::uint32_t attributes, int *error)
{
    mode_t current = 0;
    // The current mode is needed only when the word carries no POSIX mode, since modeFor ignores
    // it otherwise.
    if (!(attributes & kAttributePosixMode)) {
        struct stat st { };
        if (::fstat(fd(file), &st) != 0) {
            *error = errno;
            return false;
        }
        current = st.st_mode;
    }
    if (::fchmod(fd(file), modeFor(attributes, current)) != 0) {
        *error = errno;
        return false;
    }
    return true;
}

bool setPathModificationTime(const std::filesystem::path &path, NativeFileTime time)
{
    timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;
    times[1] = toTimespec(time);
    // AT_FDCWD resolves a relative path from the working directory; AT_SYMLINK_NOFOLLOW changes a
    // final link itself.
    return ::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) == 0;
}

NativeFileHandle openDirectoryBeneath(
    const std::filesystem::path &base, const std::filesystem::path &relative, int *error)
{
    // An absolute relative, even "/" alone, would leave base, so it is refused before anything is
    // opened.
    if (relative.has_root_path()) {
        *error = EINVAL;
        return kInvalidFileHandle;
    }
    // Read access is enough for fchmod and futimens; O_PATH would not be.
    constexpr int kDirectoryFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
    // base is opened with normal resolution, links included.
    int current = retryOnInterrupt([&] { return ::open(base.c_str(), kDirectoryFlags); });
    if (current < 0) {
        *error = errno;
        return kInvalidFileHandle;
    }
    // One component at a time from the folder already open: a link swapped
    // in anywhere along the way is met by O_NOFOLLOW, never followed.
    for (const std::filesystem::path &component : relative) {
        // Empty components come from a trailing separator.
        if (component.empty() || component == ".")
            continue;
        if (component == "..") {
            ::close(current);
            *error = EINVAL;
            return kInvalidFileHandle;
        }
        const int next = retryOnInterrupt(
            [&] { return ::openat(current, component.c_str(), kDirectoryFlags | O_NOFOLLOW); });
        // errno is saved before close, which may overwrite it. The folder held so far is closed
        // whether or not the next one opened.
        const int cause = errno;
        ::close(current);
        if (next < 0) {
            *error = cause;
            return kInvalidFileHandle;
        }
        current = next;
    }
    // With an empty relative, or only "." components, this is the handle of base itself.
    return current;
}

bool createSymbolicLink(const std::string &target, const std::filesystem::path &path)
{
    return ::symlink(target.c_str(), path.c_str()) == 0;
}

bool readSymbolicLink(const std::filesystem::path &path, std::string *target)
{
    // readlink adds no terminating zero and silently cuts a long target, so a result that fills
    // the whole 4096-byte buffer may be cut and is refused.
    std::string buffer(4096, '\0');
    const ssize_t n = ::readlink(path.c_str(), buffer.data(), buffer.size());
    if (n < 0 || static_cast<size_t>(n) >= buffer.size())
        return false;
    buffer.resize(static_cast<size_t>(n));
    *target = buffer;
    return true;
}

std::uint64_t peakResidentMemoryBytes()
{
    rusage usage {};
    if (::getrusage(RUSAGE_SELF, &usage) != 0)
        return 0;
    // Example: ru_maxrss 2048 gives 2097152 bytes.
    return static_cast<std::uint64_t>(usage.ru_maxrss) * 1024; // kilobytes on Linux
}

std::string describeFileError(int code)
{
    // Several codes share one message. Any code not listed falls back to its number and its
    // strerror text.
    switch (code) {
    case ENOSPC:
        return "no space left on the device";
    case EDQUOT:
        return "the disk quota is used up";
    case EFBIG:
        return "the file-size limit is reached";
    case EACCES:
    case EPERM:
        return "permission denied";
    case EROFS:
        return "the file system is read-only";
    case ENAMETOOLONG:
        return "the name is too long";
    case ENOTDIR:
    case EEXIST:
        return "a file is in the way of a folder";
    case EISDIR:
        return "a folder is in the way of the file";
    case ENOENT:
        return "no such file or folder";
    case EIO:
        return "input/output error on the device";
    case EMFILE:
    case ENFILE:
        return "too many open files";
    default:
        return "system error " + std::to_string(code) + " (" + std::strerror(code) + ")";
    }
}

} // namespace kavro::platform
