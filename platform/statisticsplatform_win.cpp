// Win32 form of the statistics' system facts.
#include "native_p.h"

namespace native {

const char *telemetryOsName()
{
    return "win";
}

// Appended without a separator: for a temporary directory named Temp the
// file is "Temptelemetry_data" in its parent, where earlier versions of the
// installer left their records too.
String telemetryStagingPath(const String &tempDirectory, const String &)
{
    return tempDirectory + L"telemetry_data";
}

} // namespace native
