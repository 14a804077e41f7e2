#pragma once

// Plain file handles and file-system calls for the archive streams: the
// 7-Zip library reads archives and writes items only through them. Errors
// come back as the system's error code (errno or GetLastError), which the
// caller turns into the HRESULT form the library expects.

#include <cstdint>
#include <filesystem>
#include <string>

namespace kavro::platform {

// A file descriptor on POSIX, a HANDLE on Windows.
using NativeFileHandle = std::intptr_t;
constexpr NativeFileHandle kInvalidFileHandle = -1;

// Ticks of 100 ns since 1601-01-01 UTC (the Windows FILETIME count).
using NativeFileTime = std::uint64_t;

// 7-Zip's attribute word: Windows bits in the low half (0x01 read-only,
// 0x10 directory, 0x20 archive); with 0x8000 set the high half is the
// POSIX mode.
constexpr std::uint32_t kAttributeReadOnly = 0x01;
constexpr std::uint32_t kAttributeDirectory = 0x10;
constexpr std::uint32_t kAttributeArchive = 0x20;
constexpr std::uint32_t kAttributePosixMode = 0x8000;

struct NativeFileInfo {
    bool isDirectory = false;
    bool isSymbolicLink = false;
    std::uint64_t size = 0;
    NativeFileTime creationTime = 0;
    NativeFileTime accessTime = 0;
    NativeFileTime modificationTime = 0;
    std::uint32_t attributes = 0;
    std::uint64_t volumeId = 0;
    std::uint64_t fileId = 0;
    std::uint32_t linkCount = 0;
};

enum class CreateDisposition {
    CreateAlways, // create, or truncate what is there
    CreateNew, // fail when the file exists
    OpenExisting, // open what is there, keeping its content; fail when there is none
};

enum class SeekOrigin { Begin = 0, Current = 1, End = 2 };

// Handle operations; every call sets *error to the system code on failure.
NativeFileHandle openFileForRead(const std::filesystem::path &path, int *error);
// For reading a file that a handle of this process may be writing at the same
// time (Windows otherwise refuses to share it with a writer).
NativeFileHandle openFileForReadWhileWritten(const std::filesystem::path &path, int *error);
NativeFileHandle openFileForWrite(
    const std::filesystem::path &path, CreateDisposition disposition, int *error);
// One system call; returns the byte count (0 at the end) or -1.
std::int64_t readFile(NativeFileHandle file, void *data, std::uint32_t size, int *error);
std::int64_t writeFile(NativeFileHandle file, const void *data, std::uint32_t size, int *error);
bool seekFile(
    NativeFileHandle file, std::int64_t offset, SeekOrigin origin, std::uint64_t *newPosition, int *error);
bool truncateFile(NativeFileHandle file, std::uint64_t size, int *error);
// Waits until the data written through any handle of the file is on the
// disk (fdatasync, FlushFileBuffers); the handle must be open for writing.
bool flushFile(NativeFileHandle file, int *error);
bool fileInfoOfHandle(NativeFileHandle file, NativeFileInfo *info, int *error);
bool setFileModificationTime(NativeFileHandle file, NativeFileTime time, int *error);
// Applies an attribute word (see setFileAttributes) to an open file.
bool setFileAttributesOfHandle(NativeFileHandle file, std::uint32_t attributes, int *error);
// 0, or the system code when closing failed (then the data may be lost).
int closeFile(NativeFileHandle file);

// Path operations.
// Looks a path up without following a final symbolic link.
bool findFile(const std::filesystem::path &path, NativeFileInfo *info);
// Removes a file (or a symbolic link), clearing a read-only mark first;
// refuses directories. True when nothing is left at the path; on failure
// *error, when given, holds the system code of the cause.
bool deleteFileAlways(const std::filesystem::path &path, int *error = nullptr);
// Creates the directory with every missing parent; true when it exists after.
// On failure *error, when given, holds the system code of the cause.
bool createComplexDirectory(const std::filesystem::path &path, int *error = nullptr);
// Applies an attribute word (see above) to a path.
bool setFileAttributes(const std::filesystem::path &path, std::uint32_t attributes);
// Sets the modification time of a path; a symbolic link itself is changed,
// not what it points to.
bool setPathModificationTime(const std::filesystem::path &path, NativeFileTime time);

// Opens the existing directory base/relative so that its mode and times can
// be changed through the handle (setFileAttributesOfHandle,
// setFileModificationTime), without following a symbolic link or junction
// in any component of relative: such a component, a "..", or an absolute
// relative path fails. base itself is taken as it is. Close the handle with
// closeFile. On failure *error holds the system code of the cause.
NativeFileHandle openDirectoryBeneath(
    const std::filesystem::path &base, const std::filesystem::path &relative, int *error);

// Creates a symbolic link at `path` holding `target` verbatim.
bool createSymbolicLink(const std::string &target, const std::filesystem::path &path);

// Reads the target text of a symbolic link.
bool readSymbolicLink(const std::filesystem::path &path, std::string *target);

// A short readable English description of a system error code from the
// calls above, meant for a user: "no space left on the device", "permission
// denied", "the name is too long" and so on.
std::string describeFileError(int code);

// Peak resident memory of this process in bytes (0 when unknown).
std::uint64_t peakResidentMemoryBytes();

} // namespace kavro::platform
