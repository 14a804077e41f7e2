/*
 * Win32 form: the CRT descriptor of standard output is duplicated into the channel. Then both the
 * CRT descriptor and the Win32 handle of standard output are pointed at standard error, so neither
 * kind of writer reaches the reserved channel.
 */
#include "machineoutput_p.h"

#include <windows.h>

#include <io.h>
#include <stdio.h>

namespace native {

std::intptr_t reserveStandardOutput()
{
    const int channel = _dup(_fileno(stdout));
    if (channel < 0)
        return -1;
    if (_dup2(_fileno(stderr), _fileno(stdout)) != 0) {
        _close(channel);
        return -1;
    }
    // Writers that go through the Win32 handle rather than the C runtime.
    SetStdHandle(STD_OUTPUT_HANDLE, GetStdHandle(STD_ERROR_HANDLE));
    return channel;
}

bool writeChannel(std::intptr_t channel, const char *data, std::size_t size)
{
    const int fd = channel == -1 ? _fileno(stdout) : static_cast<int>(channel);
    while (size > 0) {
        // _write takes an unsigned count, so the bytes go in chunks of at most 0x10000000 (256
        // MiB); a 600 MiB line takes three calls.
        const unsigned chunk = size > 0x10000000u ? 0x10000000u : static_cast<unsigned>(size);
        const int written = _write(fd, data, chunk);
        // There is no retry here: any error ends the write with false.
        if (written < 0)
            return false;
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

} // namespace native
