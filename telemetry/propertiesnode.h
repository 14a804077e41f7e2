#pragma once

#include "objectnode.h"

namespace telemetry_analytics {

// The property map callers fill for events, profiles and items. Property
// values are flat, so nested objects are ignored.
class PropertiesNode : public utils::ObjectNode {
public:
    void SetObject(const std::string &key, const utils::ObjectNode &value) override;
};

} // namespace telemetry_analytics
