/*
 * Copies the original standard output to a descriptor of 3 or higher, then makes descriptor 1 a
 * copy of standard error; writes loop until every byte is out.
 */
#include "machineoutput_p.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace native {

std::intptr_t reserveStandardOutput()
{
    // Close-on-exec, so programs we start never inherit the reserved channel.
    const int channel = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    if (channel < 0)
        return -1;
    // On failure the copy is closed and standard output stays as it was.
    if (::dup2(STDERR_FILENO, STDOUT_FILENO) < 0) {
        ::close(channel);
        return -1;
    }
    return channel;
}

bool writeChannel(std::intptr_t channel, const char *data, std::size_t size)
{
    const int fd = channel == -1 ? STDOUT_FILENO : static_cast<int>(channel);
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            // A write interrupted by a signal is retried; a partial write moves the pointer on and
            // loops.
            if (errno == EINTR)
                continue;
            return false;
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

} // namespace native
