#pragma once

#include <string>
#include <vector>

namespace telemetry_analytics {
namespace utils {

class ObjectNode;
struct ValueNode;

// The SDK's own compact JSON writer. Records are written with it byte for
// byte as the collector expects them: keys in byte order, no blanks, numbers
// in the "C" locale with six significant digits, date-times as local
// "YYYY-MM-DD hh:mm:ss.mmm" strings.
class JsonWriter {
public:
    static std::string Object(const ObjectNode &object);
    static std::string Value(const ValueNode &value);
    static std::string String(const std::string &value);
    static std::string List(const std::vector<std::string> &values);
    static std::string Integer(long long value);
    static std::string Number(double value);
    static std::string DateTime(long long seconds, int milliseconds);
};

} // namespace utils
} // namespace telemetry_analytics
