// Win32 form of the log folder.
#include "native_p.h"

namespace native {

String logFolderPath(const String &tempDirectory, const String &)
{
    return tempDirectory + L"\\Kavro Photo Editor\\logs";
}

} // namespace native
