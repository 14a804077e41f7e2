// POSIX form of the single-instance marker: an exclusive, non-blocking
// flock() on a lock file. The descriptor is close-on-exec, so programs this
// process starts (the residual-removal script) never inherit the marker.
#include "native_p.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace native {

namespace {
std::string lockDirectory()
{
    for (const char *variable : { "XDG_RUNTIME_DIR", "TMPDIR" }) {
        const char *value = std::getenv(variable);
        if (value && *value)
            return value;
    }
    return "/tmp";
}
} // namespace

LockResult acquireInstanceLock(const String &name, std::intptr_t *handle)
{
    *handle = 0;
    const std::string path = lockDirectory() + "/" + name + ".lock";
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
    // 0 means "no handle"; descriptors start at 0 in theory, so store fd + 1.
    *handle = static_cast<std::intptr_t>(fd) + 1;
    return LockResult::Acquired;
}

void releaseInstanceLock(std::intptr_t handle)
{
    if (handle > 0)
        ::close(static_cast<int>(handle - 1)); // closing drops the flock
}

} // namespace native
