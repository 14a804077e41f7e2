#pragma once

// Checks a shared library file before it is handed to the system loader: a
// truncated library makes the loader itself crash (it maps segments past the
// end of the file and touches them), which no caller could catch.

#include <filesystem>
#include <string>

namespace kavro::platform {

// True when the file is a complete shared library for this process's
// architecture; otherwise false with a reason.
bool isCompleteSharedLibrary(const std::filesystem::path &path, std::string *reason);

} // namespace kavro::platform
