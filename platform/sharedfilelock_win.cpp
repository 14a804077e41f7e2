// Win32 form of the shared file lock. Byte-range locks on Windows are
// mandatory: a lock on the content would make the other handles' reads and
// writes fail. So the lock covers one byte far beyond any content, which
// every holder agrees on and no read or write ever touches.
#include "native_p.h"

#include <windows.h>

namespace native {

namespace {
constexpr DWORD kLockOffsetLow = 0xFFFFFFFEu;
constexpr DWORD kLockOffsetHigh = 0x7FFFFFFFu;

OVERLAPPED lockRegion()
{
    OVERLAPPED region = {};
    region.Offset = kLockOffsetLow;
    region.OffsetHigh = kLockOffsetHigh;
    return region;
}
} // namespace

LockResult tryLockFile(const String &path, std::intptr_t *handle)
{
    *handle = 0;
    HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE,
        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL,
        nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return LockResult::Failed;
    OVERLAPPED region = lockRegion();
    if (!::LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &region)) {
        const bool busy = ::GetLastError() == ERROR_LOCK_VIOLATION;
        ::CloseHandle(file);
        return busy ? LockResult::HeldElsewhere : LockResult::Failed;
    }
    *handle = reinterpret_cast<std::intptr_t>(file);
    return LockResult::Acquired;
}

void unlockFile(std::intptr_t handle)
{
    if (!handle)
        return;
    HANDLE file = reinterpret_cast<HANDLE>(handle);
    OVERLAPPED region = lockRegion();
    ::UnlockFileEx(file, 0, 1, 0, &region);
    ::CloseHandle(file);
}

} // namespace native
