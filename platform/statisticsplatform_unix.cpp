// POSIX form of the statistics' system facts.
#include "native_p.h"

namespace native {

const char *telemetryOsName()
{
    return "linux";
}

String telemetryStagingPath(const String &, const String &cacheDirectory)
{
    return cacheDirectory + "/Kavro Photo Editor/telemetry_data";
}

} // namespace native
