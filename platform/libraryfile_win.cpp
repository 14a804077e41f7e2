#include "libraryfile.h"

#include <fstream>

namespace kavro::platform {

bool isCompleteSharedLibrary(const std::filesystem::path &path, std::string *reason)
{
    // The Windows loader checks image sizes itself and fails cleanly; only
    // the obvious non-library is turned away here.
    std::ifstream file(path, std::ios::binary);
    char magic[2] = {};
    if (!file.read(magic, 2) || magic[0] != 'M' || magic[1] != 'Z') {
        *reason = "not a Windows image";
        return false;
    }
    return true;
}

} // namespace kavro::platform
