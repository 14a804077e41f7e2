/*
 * Implements the file calls of nativefile.h with the Win32 API. NativeFileHandle carries a HANDLE,
 * converted back by handleOf, and FILETIME values pass through as 64-bit tick counts unchanged,
 * both sharing the 1601 origin. Failures report GetLastError through lastError, which never yields
 * 0, so a 0 from closeFile means success. Attribute words are Windows attribute bits; a POSIX mode
 * in the high half is stripped before they are applied. openDirectoryBeneath keeps every folder on
 * its way open until the last one is reached.
 */
#include "nativefile.h"

#include <windows.h>
#include <psapi.h>

#include <system_error>
#include <vector>

namespace kavro::platform {

namespace {

// The HANDLE's bits travel in the integer unchanged.
HANDLE handleOf(NativeFileHandle file)
{
    return reinterpret_cast<HANDLE>(file);
}

NativeFileTime toTicks(const ::FILETIME &t)
{
    // Joins the two 32-bit halves: high 1 and low 5 give 0x100000005.
    return (static_cast<std::uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
}

::FILETIME fromTicks(NativeFileTime ticks)
{
    ::FILETIME t;
    // Splits a tick count back into the two halves FILETIME keeps.
    t.dwLowDateTime = static_cast<DWORD>(ticks);
    t.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
    return t;
}

// Codes that not every SDK names: ERROR_DIRECTORY_NOT_SUPPORTED (a folder
// stands where a file was to be removed) and ERROR_DISK_QUOTA_EXCEEDED.
constexpr DWORD kErrorDirectoryInTheWay = 336;
constexpr DWORD kErrorDiskQuotaExceeded = 1295;

int lastError()
{
    const DWORD code = ::GetLastError();
    // A failing call that leaves no code still reports ERROR_GEN_FAILURE, so callers never read 0
    // as a failure code.
    return code ? static_cast<int>(code) : static_cast<int>(ERROR_GEN_FAILURE);
}

} // namespace

NativeFileHandle openFileForRead(const std::filesystem::path &path, int *error)
{
    // Sharing only reading, this open fails with a sharing violation while any handle holds the
    // file for writing; openFileForReadWhileWritten covers that case.
    HANDLE file = ::CreateFileW(
        path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        *error = lastError();
        return kInvalidFileHandle;
    }
    return reinterpret_cast<NativeFileHandle>(file);
}

NativeFileHandle openFileForReadWhileWritten(const std::filesystem::path &path, int *error)
{
    // The writer holds the file with GENERIC_WRITE: a reader must share writing.
    HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        *error = lastError();
        return kInvalidFileHandle;
    }
    return reinterpret_cast<NativeFileHandle>(file);
}

NativeFileHandle openFileForWrite(
    const std::filesystem::path &path, CreateDisposition disposition, int *error)
{
    // CREATE_ALWAYS truncates an existing file; OPEN_EXISTING keeps the content and fails when the
    // file is absent.
    const DWORD creation = disposition == CreateDisposition::CreateNew ? CREATE_NEW
        : disposition == CreateDisposition::OpenExisting             ? OPEN_EXISTING
                                                                     : CREATE_ALWAYS;
    // While this handle is open, other handles may read the file but not write or delete it.
    HANDLE file = ::CreateFileW(
        path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, creation, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        *error = lastError();
        return kInvalidFileHandle;
    }
    return reinterpret_cast<NativeFileHandle>(file);
}

std::int64_t readFile(NativeFileHandle file, void *data, std::uint32_t size, int *error)
{
    DWORD n = 0;
    // On this synchronous handle a true result with n 0 is the end of the file.
    if (!::ReadFile(handleOf(file), data, size, &n, nullptr)) {
        *error = lastError();
        return -1;
    }
    return n;
}

std::int64_t writeFile(NativeFileHandle file, const void *data, std::uint32_t size, int *error)
{
    DWORD n = 0;
    // n may be less than size; the caller checks the count.
    if (!::WriteFile(handleOf(file), data, size, &n, nullptr)) {
        *error = lastError();
        return -1;
    }
    return n;
}

bool seekFile(
    NativeFileHandle file, std::int64_t offset, SeekOrigin origin, std::uint64_t *newPosition, int *error)
{
    LARGE_INTEGER distance;
    distance.QuadPart = offset;
    LARGE_INTEGER position;
    // The cast relies on Begin, Current and End being 0, 1 and 2, the values of FILE_BEGIN,
    // FILE_CURRENT and FILE_END.
    if (!::SetFilePointerEx(handleOf(file), distance, &position, static_cast<DWORD>(origin))) {
        *error = lastError();
        return false;
    }
    if (newPosition)
        *newPosition = static_cast<std::uint64_t>(position.QuadPart);
    return true;
}

bool truncateFile(NativeFileHandle file, std::uint64_t size, int *error)
{
    std::uint64_t ignored = 0;
    // SetEndOfFile cuts or grows the file at the file pointer. The pointer is therefore moved to
    // size first and stays there afterwards, unlike POSIX ftruncate.
    if (!seekFile(file, static_cast<std::int64_t>(size), SeekOrigin::Begin, &ignored, error))
        return false;
    if (!::SetEndOfFile(handleOf(file))) {
        *error = lastError();
        return false;
    }
    return true;
}

bool flushFile(NativeFileHandle file, int *error)
{
    if (!::FlushFileBuffers(handleOf(file))) {
        *error = lastError();
        return false;
    }
    return true;
}

bool fileInfoOfHandle(NativeFileHandle file, NativeFileInfo *info, int *error)
{
    BY_HANDLE_FILE_INFORMATION data;
    if (!::GetFileInformationByHandle(handleOf(file), &data)) {
        *error = lastError();
        return false;
    }
    // Handle information carries no reparse tag, so this call never reports a symbolic link.
    info->isDirectory = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    info->isSymbolicLink = false;
    info->size = (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    info->creationTime = toTicks(data.ftCreationTime);
    info->accessTime = toTicks(data.ftLastAccessTime);
    info->modificationTime = toTicks(data.ftLastWriteTime);
    // The raw Windows attribute word, with no POSIX mode half.
    info->attributes = data.dwFileAttributes;
    info->volumeId = data.dwVolumeSerialNumber;
    // The two file index halves join into fileId just as the size halves join above.
    info->fileId = (static_cast<std::uint64_t>(data.nFileIndexHigh) << 32) | data.nFileIndexLow;
    info->linkCount = data.nNumberOfLinks;
    return true;
}

bool setFileModificationTime(NativeFileHandle file, NativeFileTime time, int *error)
{
    const ::FILETIME t = fromTicks(time);
    // Null creation and access times leave those two untouched.
    if (!::SetFileTime(handleOf(file), nullptr, nullptr, &t)) {
        *error = lastError();
        return false;
    }
    return true;
}

bool setFileAttributesOfHandle(NativeFileHandle file, std::uint32_t attributes, int *error)
{
    // As in setFileAttributes, a word with a POSIX mode keeps only its low Windows bits, so
    // 0x81A48020 applies just 0x20.
    if (attributes & 0xF0000000u)
        attributes &= 0x3FFF;
    FILE_BASIC_INFO info {};
    // The current basic information is read first so that the times written back with it keep
    // their values.
    if (!::GetFileInformationByHandleEx(handleOf(file), FileBasicInfo, &info, sizeof(info))) {
        *error = lastError();
        return false;
    }
    // A zero attribute field would leave the attributes unchanged, so an empty word becomes
    // FILE_ATTRIBUTE_NORMAL, which clears them.
    info.FileAttributes = attributes ? attributes : FILE_ATTRIBUTE_NORMAL;
    if (!::SetFileInformationByHandle(handleOf(file), FileBasicInfo, &info, sizeof(info))) {
        *error = lastError();
        return false;
    }
    return true;
}

int closeFile(NativeFileHandle file)
{
    return ::CloseHandle(handleOf(file)) ? 0 : lastError();
}

bool findFile(const std::filesystem::path &path, NativeFileInfo *info)
{
    WIN32_FIND_DATAW data;
    // FindFirstFileW describes the entry itself, a link or junction included, not what it points
    // to.
    HANDLE find = ::FindFirstFileW(path.c_str(), &data);
    if (find == INVALID_HANDLE_VALUE)
        return false;
    ::FindClose(find);
    info->isDirectory = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    // For a reparse point dwReserved0 holds the reparse tag. Only the symbolic-link tag counts, so
    // a junction is reported as a plain folder.
    info->isSymbolicLink = (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0
        && data.dwReserved0 == IO_REPARSE_TAG_SYMLINK;
    info->size = (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    info->creationTime = toTicks(data.ftCreationTime);
    info->accessTime = toTicks(data.ftLastAccessTime);
    info->modificationTime = toTicks(data.ftLastWriteTime);
    // Volume id, file id and link count are left as the caller set them.
    info->attributes = data.dwFileAttributes;
    return true;
}

bool deleteFileAlways(const std::filesystem::path &path, int *error)
{
    const auto failed = [error](int code) {
        if (error)
            *error = code;
        return false;
    };
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD code = ::GetLastError();
        // A missing file or a missing parent folder counts as already deleted.
        return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND || failed(static_cast<int>(code));
    }
    if (attributes & FILE_ATTRIBUTE_DIRECTORY)
        return failed(static_cast<int>(kErrorDirectoryInTheWay));
    // DeleteFileW refuses a read-only file, so the mark is cleared first, keeping the other
    // attribute bits.
    if ((attributes & FILE_ATTRIBUTE_READONLY)
        && !::SetFileAttributesW(path.c_str(), attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY)))
        return failed(lastError());
    return ::DeleteFileW(path.c_str()) != 0 || failed(lastError());
}

bool createComplexDirectory(const std::filesystem::path &path, int *error)
{
    std::error_code failure;
    // As on POSIX, success is judged by what exists afterwards, so a folder already present
    // counts.
    std::filesystem::create_directories(path, failure);
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
        return true;
    if (error)
        *error = failure ? failure.value() : static_cast<int>(ERROR_DIRECTORY);
    return false;
}

bool setFileAttributes(const std::filesystem::path &path, std::uint32_t attributes)
{
    // Words with any of the four highest bits set carry a POSIX mode above
    // the Windows bits: only the Windows part applies here.
    if (attributes & 0xF0000000u)
        attributes &= 0x3FFF;
    return ::SetFileAttributesW(path.c_str(), attributes) != 0;
}

bool setPathModificationTime(const std::filesystem::path &path, NativeFileTime time)
{
    // Write-attributes access is enough for SetFileTime. Backup semantics lets a folder be opened,
    // and opening the reparse point itself changes a link instead of its target. Shared reading
    // and writing let this succeed while other handles have the file open.
    HANDLE file = ::CreateFileW(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE,
        nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    const ::FILETIME t = fromTicks(time);
    const bool ok = ::SetFileTime(file, nullptr, nullptr, &t) != 0;
    ::CloseHandle(file);
    return ok;
}

NativeFileHandle openDirectoryBeneath(
    const std::filesystem::path &base, const std::filesystem::path &relative, int *error)
{
    if (relative.has_root_path()) {
        *error = static_cast<int>(ERROR_INVALID_PARAMETER);
        return kInvalidFileHandle;
    }
    // Every folder on the way stays open without delete sharing until the
    // last one is open, so none of them can be renamed away or replaced by
    // a junction meanwhile; each is opened as itself, never through a
    // reparse point, and refused when it is one.
    const auto open = [](const std::filesystem::path &path, bool reparsePointAllowed, int *error) {
        // The handle allows only reading and writing attributes, which is enough for
        // setFileAttributesOfHandle and setFileModificationTime. Because delete sharing is
        // withheld, no other handle can rename or remove the folder while this one is open.
        HANDLE handle = ::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES,
            FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
            FILE_FLAG_BACKUP_SEMANTICS | (reparsePointAllowed ? 0 : FILE_FLAG_OPEN_REPARSE_POINT), nullptr);
        if (handle == INVALID_HANDLE_VALUE) {
            *error = lastError();
            return handle;
        }
        BY_HANDLE_FILE_INFORMATION data;
        DWORD refusal = 0;
        // The open alone does not prove that the path is a plain folder, so the opened object is
        // checked and closed when refused. A reparse point in relative gives
        // ERROR_CANT_RESOLVE_FILENAME, and a file gives ERROR_DIRECTORY.
        if (!::GetFileInformationByHandle(handle, &data))
            refusal = static_cast<DWORD>(lastError());
        else if (!reparsePointAllowed && (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
            refusal = ERROR_CANT_RESOLVE_FILENAME;
        else if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
            refusal = ERROR_DIRECTORY;
        if (refusal) {
            ::CloseHandle(handle);
            *error = static_cast<int>(refusal);
            return INVALID_HANDLE_VALUE;
        }
        return handle;
    };
    std::vector<HANDLE> held;
    // Closes held handles from the newest down until keep remain; closeHeld(0) releases them all.
    const auto closeHeld = [&held](std::size_t keep) {
        while (held.size() > keep) {
            ::CloseHandle(held.back());
            held.pop_back();
        }
    };
    // base may itself be, or pass through, a link or junction; it is followed.
    HANDLE current = open(base, true, error);
    if (current == INVALID_HANDLE_VALUE)
        return kInvalidFileHandle;
    held.push_back(current);
    // Each component is opened by its full path from base, while the handles in held keep every
    // earlier folder in place.
    std::filesystem::path walked = base;
    for (const std::filesystem::path &component : relative) {
        if (component.empty() || component == L".")
            continue;
        if (component == L"..") {
            closeHeld(0);
            *error = static_cast<int>(ERROR_INVALID_PARAMETER);
            return kInvalidFileHandle;
        }
        walked /= component;
        current = open(walked, false, error);
        if (current == INVALID_HANDLE_VALUE) {
            closeHeld(0);
            return kInvalidFileHandle;
        }
        held.push_back(current);
    }
    // The last handle leaves held before the rest are closed, so it survives. With no components
    // it is the handle of base.
    held.pop_back(); // the handle handed out
    closeHeld(0);
    return reinterpret_cast<NativeFileHandle>(current);
}

bool createSymbolicLink(const std::string &target, const std::filesystem::path &path)
{
    // u8path reads the target as UTF-8 for the wide-character call. No directory flag is passed,
    // so a file link is created.
    const std::filesystem::path targetPath = std::filesystem::u8path(target);
    // The unprivileged flag lets the call succeed without elevation where the system permits it.
    return ::CreateSymbolicLinkW(
               path.c_str(), targetPath.c_str(), SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE)
        != 0;
}

bool readSymbolicLink(const std::filesystem::path &path, std::string *target)
{
    std::error_code error;
    const std::filesystem::path resolved = std::filesystem::read_symlink(path, error);
    if (error)
        return false;
    *target = resolved.u8string();
    return true;
}

std::uint64_t peakResidentMemoryBytes()
{
    PROCESS_MEMORY_COUNTERS counters;
    if (!::GetProcessMemoryInfo(::GetCurrentProcess(), &counters, sizeof(counters)))
        return 0;
    // PeakWorkingSetSize is already a byte count.
    return counters.PeakWorkingSetSize;
}

std::string describeFileError(int code)
{
    // Codes are compared as DWORD, the type of Win32 error codes. Any code not listed falls back
    // to its number and the system's message text.
    switch (static_cast<DWORD>(code)) {
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return "no space left on the device";
    case kErrorDiskQuotaExceeded:
        return "the disk quota is used up";
    case ERROR_FILE_TOO_LARGE:
        return "the file-size limit is reached";
    case ERROR_ACCESS_DENIED:
        return "permission denied";
    case ERROR_WRITE_PROTECT:
        return "the file system is read-only";
    case ERROR_FILENAME_EXCED_RANGE:
        return "the name is too long";
    case kErrorDirectoryInTheWay:
        return "a folder is in the way of the file";
    case ERROR_DIRECTORY:
    case ERROR_ALREADY_EXISTS:
    case ERROR_FILE_EXISTS:
        return "a file is in the way of a folder";
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
        return "no such file or folder";
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
        return "the file is in use by another program";
    case ERROR_TOO_MANY_OPEN_FILES:
        return "too many open files";
    default:
        return "system error " + std::to_string(code) + " (" + std::system_category().message(code) + ")";
    }
}

} // namespace kavro::platform
