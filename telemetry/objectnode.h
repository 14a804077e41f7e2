#pragma once

#include "valuenode.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace telemetry_analytics {
namespace utils {

// An ordered map from key to typed value. Keys are ordered byte-wise, which
// is also the order the JSON writer emits them in. Setting an existing key
// replaces its value. Checked string setters reject over-long or non-UTF-8
// values with a message on standard error and store nothing.
class ObjectNode {
public:
    using Entries = std::map<std::string, ValueNode>;

    ObjectNode() = default;
    ObjectNode(const ObjectNode &) = default;
    ObjectNode &operator=(const ObjectNode &) = default;
    ObjectNode(ObjectNode &&) = default;
    ObjectNode &operator=(ObjectNode &&) = default;
    virtual ~ObjectNode() = default;

    // Stores a nested object (tag 6).
    virtual void SetObject(const std::string &key, const ObjectNode &value);

    void SetNumber(const std::string &key, int value);
    void SetNumber(const std::string &key, long value);
    void SetNumber(const std::string &key, long long value);
    void SetNumber(const std::string &key, double value);
    void SetBool(const std::string &key, bool value);
    // Checked: at most 8192 bytes of valid UTF-8.
    void SetString(const std::string &key, const std::string &value);
    void SetString(const std::string &key, const char *value);
    void SetList(const std::string &key, const std::vector<std::string> &value);
    void SetDateTime(const std::string &key, int64_t seconds, int milliseconds);
    // Stores the string as it is, without the length and UTF-8 checks.
    void SetUncheckedString(const std::string &key, const std::string &value);

    // Raw access, for the SDK's own record building.
    void SetValue(const std::string &key, const ValueNode &value);
    const ValueNode *Find(const std::string &key) const;
    bool Contains(const std::string &key) const;
    void Remove(const std::string &key);
    void Clear();
    bool Empty() const;
    size_t Size() const;
    const Entries &GetEntries() const;
    // Copies every entry of other over this map; other's values win.
    void Merge(const ObjectNode &other);

    // The object as compact JSON text (see JsonWriter).
    std::string ToJson() const;

private:
    Entries m_entries;
};

} // namespace utils
} // namespace telemetry_analytics
