#pragma once

// The A/B-testing client speaks JSON through nlohmann JSON (Debian's
// nlohmann-json3-dev); the alias keeps its name out of the client's code.
#include <nlohmann/json.hpp>

namespace telemetry_json = nlohmann;
