// POSIX form of the priority raise: setpriority() on the process and on the
// calling thread. An unprivileged user cannot lower the nice value, so the
// calls usually fail, and their results are deliberately ignored.
#include "native_p.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace native {

namespace {
constexpr int kHighestNice = -20;
}

void raiseProcessPriority()
{
    (void)::setpriority(PRIO_PROCESS, static_cast<id_t>(::getpid()), kHighestNice);
}

void raiseCurrentThreadPriority()
{
    // On Linux the nice value is per thread; the thread id addresses it.
    (void)::setpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)), kHighestNice);
}

} // namespace native
