/*
 * Serializes ObjectNode and ValueNode trees into compact JSON by recursion: Object writes each
 * entry as an escaped key and a Value, and Value dispatches on the node's type tag to the scalar,
 * list, date-time or nested-object writer. Numbers go through a stream fixed to the classic
 * locale, so the decimal point and digit grouping do not follow the process's global locale.
 */
#include "jsonwriter.h"

#include "objectnode.h"
#include "valuenode.h"

#include <cmath>
#include <cstdio>
#include <ctime>
#include <locale>
#include <sstream>

namespace telemetry_analytics {
namespace utils {

namespace {

// Converts epoch seconds to local calendar fields with the thread-safe variant each platform
// offers; false when the conversion fails.
bool LocalTime(long long seconds, std::tm *out)
{
    const std::time_t t = static_cast<std::time_t>(seconds);
#ifdef _WIN32
    return localtime_s(out, &t) == 0;
#else
    return localtime_r(&t, out) != nullptr;
#endif
}

} // namespace

std::string JsonWriter::Object(const ObjectNode &object)
{
    std::string out = "{";
    bool first = true;
    for (const auto &entry : object.GetEntries()) {
        if (!first)
            out += ',';
        first = false;
        // Keys are identifiers, for which escaping changes nothing; escaping
        // anyway keeps an odd super-property key from breaking the record.
        out += String(entry.first);
        out += ':';
        out += Value(entry.second);
    }
    out += '}';
    return out;
}

std::string JsonWriter::Value(const ValueNode &value)
{
    switch (value.type) {
    case ValueNode::NUMBER:
        return Number(value.numberValue);
    case ValueNode::INT:
        return Integer(value.intValue);
    case ValueNode::STRING:
        return String(value.stringValue);
    case ValueNode::LIST:
        return List(value.listValue);
    case ValueNode::DATETIME:
        return DateTime(value.seconds, value.milliseconds);
    case ValueNode::BOOL:
        return value.boolValue ? "true" : "false";
    case ValueNode::OBJECT:
        // A missing nested object is written as an empty object rather than null.
        return value.objectValue ? Object(*value.objectValue) : std::string("{}");
    }
    // Reached only for a type tag that none of the cases above handle.
    return "null";
}

std::string JsonWriter::String(const std::string &value)
{
    std::string out;
    out.reserve(value.size() + 2);
    out += '"';
    for (const char c : value) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\f': out += "\\f"; break;
        case '\r': out += "\\r"; break;
        default:
            if (static_cast<unsigned char>(c) < 0x20) {
                // A raw control byte (possible in unchecked strings) would
                // make the whole batch unparseable for the collector.
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned char>(c));
                out += escaped;
            } else {
                out += c;
            }
        }
    }
    out += '"';
    return out;
}

std::string JsonWriter::List(const std::vector<std::string> &values)
{
    std::string out = "[";
    for (size_t i = 0; i < values.size(); ++i) {
        if (i)
            out += ',';
        out += String(values[i]);
    }
    out += ']';
    return out;
}

std::string JsonWriter::Integer(long long value)
{
    std::ostringstream stream;
    // The classic locale keeps a global locale from adding digit-group separators, so 1234567
    // stays 1234567.
    stream.imbue(std::locale::classic());
    stream << value;
    return stream.str();
}

std::string JsonWriter::Number(double value)
{
    // "nan" or "inf" is not JSON and would get the whole batch rejected.
    if (!std::isfinite(value))
        return "null";
    std::ostringstream stream;
    stream.imbue(std::locale::classic());
    // The default stream precision gives six significant digits: 3.14159265 is written as 3.14159
    // and 1234567.0 as 1.23457e+06.
    stream << value;
    return stream.str();
}

std::string JsonWriter::DateTime(long long seconds, int milliseconds)
{
    std::tm parts{};
    // A time the platform cannot convert is written as an unquoted JSON null.
    if (!LocalTime(seconds, &parts))
        return "null";
    char buffer[64];
    // Example: 0 seconds and milliseconds 5 in a UTC zone give "1970-01-01 00:00:00.005", quotes
    // included.
    std::snprintf(buffer, sizeof buffer, "\"%04d-%02d-%02d %02d:%02d:%02d.%03d\"",
                  parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday,
                  parts.tm_hour, parts.tm_min, parts.tm_sec, milliseconds);
    return buffer;
}

} // namespace utils
} // namespace telemetry_analytics
