#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace telemetry_analytics {
namespace utils {

class ObjectNode;

// One typed property value. The tag numbers are part of the record format
// shared with the collector, so they never change.
struct ValueNode {
    enum Type {
        NUMBER = 0,
        INT = 1,
        STRING = 2,
        LIST = 3,
        DATETIME = 4,
        BOOL = 5,
        OBJECT = 6,
    };

    Type type = NUMBER;
    double numberValue = 0.0;
    int64_t intValue = 0;
    std::string stringValue;
    std::vector<std::string> listValue;
    int64_t seconds = 0;       // DATETIME: seconds since the Unix epoch
    int milliseconds = 0;      // DATETIME: 0..999
    bool boolValue = false;
    std::shared_ptr<const ObjectNode> objectValue;   // OBJECT: an immutable copy

    static ValueNode number(double value);
    static ValueNode integer(int64_t value);
    static ValueNode string(std::string value);
    static ValueNode list(std::vector<std::string> value);
    static ValueNode dateTime(int64_t seconds, int milliseconds);
    static ValueNode boolean(bool value);
    static ValueNode object(const ObjectNode &value);
};

} // namespace utils
} // namespace telemetry_analytics
