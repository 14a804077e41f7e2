#pragma once

// The operating-system forms behind MachineOutput (Win32 API / CRT and the
// standard library only). A channel is an opaque integer; -1 means none.

#include <cstddef>
#include <cstdint>

namespace native {

// Duplicates standard output into a private channel, then points standard
// output at standard error. Returns the channel, or -1.
std::intptr_t reserveStandardOutput();
// Writes all bytes to the channel (-1: standard output); false on error.
bool writeChannel(std::intptr_t channel, const char *data, std::size_t size);

} // namespace native
