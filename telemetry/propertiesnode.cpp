#include "propertiesnode.h"

namespace telemetry_analytics {

void PropertiesNode::SetObject(const std::string &, const utils::ObjectNode &)
{
    // Property values are flat: a nested object is not a property value.
}

} // namespace telemetry_analytics
