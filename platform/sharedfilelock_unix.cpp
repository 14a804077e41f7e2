// POSIX form of the shared file lock: a non-blocking exclusive flock() on
// the file itself. The descriptor is close-on-exec; closing it drops the lock.
#include "native_p.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace native {

LockResult tryLockFile(const String &path, std::intptr_t *handle)
{
    *handle = 0;
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return LockResult::Failed;
    int rc;
    do {
        rc = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        const bool busy = errno == EWOULDBLOCK;
        ::close(fd);
        return busy ? LockResult::HeldElsewhere : LockResult::Failed;
    }
    *handle = static_cast<std::intptr_t>(fd) + 1; // 0 means "no handle"
    return LockResult::Acquired;
}

void unlockFile(std::intptr_t handle)
{
    if (handle > 0)
        ::close(static_cast<int>(handle - 1));
}

} // namespace native
