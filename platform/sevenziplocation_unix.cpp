#include "sevenziplocation.h"

namespace kavro::platform {

SevenZipLocation sevenZipLocation()
{
    // Debian's p7zip-full keeps the library beside its 7z program; the bare
    // name is not on the loader's path.
    return SevenZipLocation { "7z.so", { "/usr/lib/p7zip" }, true };
}

} // namespace kavro::platform
