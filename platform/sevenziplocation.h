#pragma once

// Where the 7-Zip archive library of this platform lives and what its name is.

#include <string>
#include <vector>

namespace kavro::platform {

struct SevenZipLocation {
    // File name looked up beside the executable first.
    std::string fileName;
    // Folders searched after that, in order.
    std::vector<std::string> systemDirectories;
    // Older builds of this platform declared a virtual destructor in every
    // interface; a library that cannot say otherwise is refused.
    bool requireInterfaceTypeAnswer = false;
};

SevenZipLocation sevenZipLocation();

} // namespace kavro::platform
