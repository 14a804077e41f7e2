// POSIX form of the detached start: a double fork whose middle child starts a
// new session, so the program is no child of ours, has no controlling
// terminal and survives our exit. Only async-signal-safe calls run between
// fork() and exec, because the caller has threads.
#include "native_p.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

namespace native {

namespace {

void closeDescriptorsFrom(int first, int keep)
{
    const long limit = ::sysconf(_SC_OPEN_MAX);
    const int last = limit > 0 && limit < 65536 ? static_cast<int>(limit) : 65536;
    for (int fd = first; fd < last; ++fd) {
        if (fd != keep)
            ::close(fd);
    }
}

// Runs argv detached; true once exec has succeeded in the grandchild.
bool spawnDetached(std::vector<std::string> args)
{
    std::vector<char *> argv;
    for (std::string &arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);

    // The grandchild reports a failed exec through this close-on-exec pipe;
    // a successful exec closes it without a word.
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0)
        return false;

    const pid_t child = ::fork();
    if (child < 0) {
        ::close(report[0]);
        ::close(report[1]);
        return false;
    }
    if (child == 0) {
        ::setsid();
        const pid_t grandchild = ::fork();
        if (grandchild != 0)
            ::_exit(grandchild < 0 ? 1 : 0);
        const int devNull = ::open("/dev/null", O_RDWR);
        if (devNull >= 0) {
            ::dup2(devNull, 0);
            ::dup2(devNull, 1);
            ::dup2(devNull, 2);
        }
        closeDescriptorsFrom(3, report[1]);
        ::execv(argv[0], argv.data());
        const int error = errno;
        (void)!::write(report[1], &error, sizeof error);
        ::_exit(127);
    }
    ::close(report[1]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) { }
    int execError = 0;
    ssize_t got;
    do {
        got = ::read(report[0], &execError, sizeof execError);
    } while (got < 0 && errno == EINTR);
    ::close(report[0]);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 && got == 0;
}

} // namespace

bool startDetached(const String &program)
{
    return spawnDetached({ program });
}

bool startScriptHidden(const String &script)
{
    return spawnDetached({ "/bin/sh", script });
}

} // namespace native
