// POSIX form of the log folder.
#include "native_p.h"

namespace native {

String logFolderPath(const String &, const String &cacheDirectory)
{
    return cacheDirectory + "/Kavro Photo Editor/logs";
}

} // namespace native
