/*
 * Turns one element of the service's experiment list into an Experiment and finds its variables by
 * name. Reading never fails: each member goes through a helper that falls back to an empty string
 * or false, so a partial or mistyped entry still yields an Experiment with whatever fields were
 * readable.
 */
#include "experiment.h"

namespace telemetry_abtesting {

namespace {

// An absent key and a non-string value both give an empty string, so "value": 5 is read as "", not
// "5".
std::string stringMember(const telemetry_json::json &object, const char *key)
{
    const auto it = object.find(key);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

bool boolMember(const telemetry_json::json &object, const char *key)
{
    const auto it = object.find(key);
    return it != object.end() && it->is_boolean() && it->get<bool>();
}

} // namespace

Experiment Experiment::FromJson(const telemetry_json::json &object)
{
    Experiment experiment;
    if (!object.is_object())
        return experiment;
    experiment.experimentId = stringMember(object, "abtest_experiment_id");
    experiment.experimentGroupId = stringMember(object, "abtest_experiment_group_id");
    experiment.isControlGroup = boolMember(object, "is_control_group");
    experiment.isWhiteList = boolMember(object, "is_white_list");
    const auto variables = object.find("variables");
    if (variables == object.end() || !variables->is_array())
        return experiment;
    // Non-object entries are skipped, so the variables keep the order of the valid entries only.
    for (const auto &entry : *variables) {
        if (!entry.is_object())
            continue;
        experiment.variables.push_back(
            {stringMember(entry, "name"), stringMember(entry, "type"), stringMember(entry, "value")});
    }
    return experiment;
}

// Linear scan; with duplicate names the first one wins.
const Variable *Experiment::FindVariable(const std::string &name) const
{
    for (const Variable &variable : variables) {
        if (variable.name == name)
            return &variable;
    }
    return nullptr;
}

} // namespace telemetry_abtesting
