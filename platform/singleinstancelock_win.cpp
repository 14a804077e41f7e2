// Win32 form of the single-instance marker: a named mutex whose mere
// existence is the marker (ownership is never requested).
#include "native_p.h"

#include <windows.h>

namespace native {

LockResult acquireInstanceLock(const String &name, std::intptr_t *handle)
{
    *handle = 0;
    HANDLE mutex = ::CreateMutexW(nullptr, FALSE, name.c_str());
    if (!mutex)
        return LockResult::Failed;
    if (::GetLastError() == ERROR_ALREADY_EXISTS) {
        ::CloseHandle(mutex);
        return LockResult::HeldElsewhere;
    }
    *handle = reinterpret_cast<std::intptr_t>(mutex);
    return LockResult::Acquired;
}

void releaseInstanceLock(std::intptr_t handle)
{
    if (handle)
        ::CloseHandle(reinterpret_cast<HANDLE>(handle));
}

} // namespace native
