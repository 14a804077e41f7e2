/*
 * Implements the SDK's naming and value checks: identifiers, ids, property maps and string values
 * each pass or fail, and every failure writes a message to standard error. CheckProperties runs
 * CheckIdentifier on each key before it looks at the typed keys "$time" and "$project".
 * CheckStringValue applies the length limit before the byte-level UTF-8 scan, so an oversized
 * value is rejected without being scanned. The helpers in the anonymous namespace compare unsigned
 * bytes, so bytes above 0x7F are never read as negative values.
 */
#include "validator.h"

#include "propertiesnode.h"

#include <iostream>

namespace telemetry_analytics {

namespace {

bool IsLetter(unsigned char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool IsDigit(unsigned char c)
{
    return c >= '0' && c <= '9';
}

// Inclusive at both ends. IsValidUtf8 uses it for the printable ASCII range and for every
// continuation-byte bound.
bool InRange(unsigned char c, unsigned char low, unsigned char high)
{
    return c >= low && c <= high;
}

} // namespace

bool Validator::CheckIdentifier(const std::string &value, const std::string &name)
{
    // Length is counted in bytes, not characters: a 100-byte name passes and a 101-byte one fails.
    if (value.empty() || value.size() > kMaxIdentifierLength) {
        std::cerr << "The " << name << " is empty or too long, max length is 100";
        return false;
    }
    bool first = true;
    for (const char ch : value) {
        const unsigned char c = static_cast<unsigned char>(ch);
        // Digits are refused only in the first position: "a1" passes, and "1a" fails at its first
        // byte. Any byte outside ASCII letters, '_', '$' and digits fails, so a name with
        // non-ASCII characters is never accepted.
        const bool allowed = IsLetter(c) || c == '_' || c == '$' || (!first && IsDigit(c));
        if (!allowed) {
            std::cerr << "The " << name << " need to be a valid variable name.";
            return false;
        }
        first = false;
    }
    return true;
}

bool Validator::CheckId(const std::string &value, const std::string &name)
{
    if (value.empty()) {
        std::cerr << "The " << name << " is empty." << std::endl;
        return false;
    }
    // Emptiness is checked first, so each failure gets its own message. A 255-byte id passes.
    if (value.size() > kMaxIdLength) {
        std::cerr << "The " << name << " is too long, max length is 255." << std::endl;
        return false;
    }
    return true;
}

bool Validator::CheckProperties(const PropertiesNode &properties)
{
    // Stops at the first bad entry. An empty map passes.
    for (const auto &entry : properties.GetEntries()) {
        if (!CheckIdentifier(entry.first, "Property Key"))
            return false;
        // Only the tag is checked here; the seconds and milliseconds of a DATETIME are not
        // range-checked.
        if (entry.first == "$time" && entry.second.type != utils::ValueNode::DATETIME) {
            std::cerr << "The property '$time' should be DateTime type." << std::endl;
            return false;
        }
        if (entry.first == "$project" && entry.second.type != utils::ValueNode::STRING) {
            std::cerr << "The property '$project' should be String type." << std::endl;
            return false;
        }
    }
    return true;
}

bool Validator::CheckStringValue(const std::string &key, const std::string &value)
{
    // The limit is in bytes: 8192 passes and 8193 fails.
    if (value.size() > kMaxStringLength) {
        std::cerr << "String property '" << key << "' is too long, value: " << value << std::endl;
        return false;
    }
    if (!IsValidUtf8(value)) {
        std::cerr << "String property '" << key << "' is not valid UTF-8 string, value: " << value
                  << std::endl;
        return false;
    }
    return true;
}

bool Validator::IsValidUtf8(const std::string &value)
{
    const auto *bytes = reinterpret_cast<const unsigned char *>(value.data());
    const size_t size = value.size();
    size_t i = 0;
    // Each branch names the well-formed sequences of the Unicode standard
    // (table 3-7); anything else, including overlongs and surrogates, fails.
    auto continuation = [&](size_t at, unsigned char low = 0x80, unsigned char high = 0xBF) {
        // The at < size test handles a sequence cut off at the end of the string: a lone "C3"
        // fails instead of reading past the data.
        return at < size && InRange(bytes[at], low, high);
    };
    while (i < size) {
        const unsigned char c = bytes[i];
        // Printable ASCII plus tab, LF and CR take one byte. Every other byte below 0x80,
        // including NUL and DEL (0x7F), falls through to the final else and fails.
        if (c == '\t' || c == '\n' || c == '\r' || InRange(c, 0x20, 0x7E)) {
            i += 1;
        } else if (InRange(c, 0xC2, 0xDF)) {
            if (!continuation(i + 1))
                return false;
            i += 2;
        } else if (c == 0xE0) {
            if (!continuation(i + 1, 0xA0, 0xBF) || !continuation(i + 2))
                return false;
            i += 3;
        } else if (InRange(c, 0xE1, 0xEC) || c == 0xEE || c == 0xEF) {
            if (!continuation(i + 1) || !continuation(i + 2))
                return false;
            i += 3;
        } else if (c == 0xED) {
            if (!continuation(i + 1, 0x80, 0x9F) || !continuation(i + 2))
                return false;
            i += 3;
        } else if (c == 0xF0) {
            if (!continuation(i + 1, 0x90, 0xBF) || !continuation(i + 2) || !continuation(i + 3))
                return false;
            i += 4;
        } else if (InRange(c, 0xF1, 0xF3)) {
            if (!continuation(i + 1) || !continuation(i + 2) || !continuation(i + 3))
                return false;
            i += 4;
        } else if (c == 0xF4) {
            if (!continuation(i + 1, 0x80, 0x8F) || !continuation(i + 2) || !continuation(i + 3))
                return false;
            i += 4;
        } else {
            return false;
        }
    }
    return true;
}

} // namespace telemetry_analytics
