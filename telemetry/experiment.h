#pragma once

#include "telemetryjson.h"

#include <string>
#include <vector>

namespace telemetry_abtesting {

// One experiment variable as the A/B-testing service sends it: the typed
// value travels as text and is converted when it is looked up.
struct Variable {
    std::string name;
    std::string type;    // "INTEGER", "BOOLEAN", "STRING" or "JSON"
    std::string value;
};

// One experiment assigned to the current user (field names as on the wire).
class Experiment {
public:
    std::string experimentId;       // "abtest_experiment_id"
    std::string experimentGroupId;  // "abtest_experiment_group_id"
    bool isControlGroup = false;    // "is_control_group"
    bool isWhiteList = false;       // "is_white_list"
    std::vector<Variable> variables;

    // Reads one element of the service's "results" array; members that are
    // missing or of another JSON type keep their defaults.
    static Experiment FromJson(const telemetry_json::json &object);

    // The variable of that name, or null.
    const Variable *FindVariable(const std::string &name) const;
};

} // namespace telemetry_abtesting
