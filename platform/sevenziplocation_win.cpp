#include "sevenziplocation.h"

namespace kavro::platform {

SevenZipLocation sevenZipLocation()
{
    // 7z.dll ships beside the installer; Windows builds never had virtual
    // destructors in their interfaces.
    return SevenZipLocation { "7z.dll", {}, false };
}

} // namespace kavro::platform
