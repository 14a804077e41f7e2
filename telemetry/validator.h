#pragma once

#include <string>

namespace telemetry_analytics {

class PropertiesNode;

// The naming and value rules of the SDK. Each check writes its message to
// standard error when it fails and returns false.
class Validator {
public:
    static constexpr size_t kMaxIdentifierLength = 100;
    static constexpr size_t kMaxIdLength = 255;
    static constexpr size_t kMaxStringLength = 8192;

    // Event names, item types, property keys: 1..100 bytes, [A-Za-z_$][A-Za-z0-9_$]*.
    static bool CheckIdentifier(const std::string &value, const std::string &name);
    // Distinct, original and item ids: 1..255 bytes.
    static bool CheckId(const std::string &value, const std::string &name);
    // Every key of a caller's map, plus the types of "$time" and "$project".
    static bool CheckProperties(const PropertiesNode &properties);
    // A string property value: length and UTF-8.
    static bool CheckStringValue(const std::string &key, const std::string &value);
    // Well-formed UTF-8 without control characters other than tab, LF and CR.
    static bool IsValidUtf8(const std::string &value);
};

} // namespace telemetry_analytics
