/*
 * Implements the ordered key-value map behind record properties: each typed setter wraps its
 * argument in a ValueNode and funnels into SetValue, which inserts or overwrites the entry. Only
 * the checked SetString path can decline to store, when Validator::CheckStringValue rejects the
 * pair. Serialization is handed to JsonWriter, so the output keeps the map's key order.
 */
#include "objectnode.h"

#include "jsonwriter.h"
#include "validator.h"

namespace telemetry_analytics {
namespace utils {

void ObjectNode::SetObject(const std::string &key, const ObjectNode &value)
{
    // Virtual so that a subclass such as PropertiesNode can refuse nested objects; a call through
    // an ObjectNode reference to such a subclass stores nothing.
    SetValue(key, ValueNode::object(value));
}

// The int, long and long long overloads all store the INT type; only double becomes NUMBER.
void ObjectNode::SetNumber(const std::string &key, int value)
{
    SetValue(key, ValueNode::integer(value));
}

void ObjectNode::SetNumber(const std::string &key, long value)
{
    SetValue(key, ValueNode::integer(value));
}

void ObjectNode::SetNumber(const std::string &key, long long value)
{
    SetValue(key, ValueNode::integer(static_cast<int64_t>(value)));
}

void ObjectNode::SetNumber(const std::string &key, double value)
{
    SetValue(key, ValueNode::number(value));
}

void ObjectNode::SetBool(const std::string &key, bool value)
{
    SetValue(key, ValueNode::boolean(value));
}

void ObjectNode::SetString(const std::string &key, const std::string &value)
{
    // On rejection any earlier value for the key stays in place.
    if (Validator::CheckStringValue(key, value))
        SetValue(key, ValueNode::string(value));
}

void ObjectNode::SetString(const std::string &key, const char *value)
{
    // A null pointer is treated as the empty string and still goes through the check.
    SetString(key, std::string(value ? value : ""));
}

void ObjectNode::SetList(const std::string &key, const std::vector<std::string> &value)
{
    SetValue(key, ValueNode::list(value));
}

void ObjectNode::SetDateTime(const std::string &key, int64_t seconds, int milliseconds)
{
    SetValue(key, ValueNode::dateTime(seconds, milliseconds));
}

void ObjectNode::SetUncheckedString(const std::string &key, const std::string &value)
{
    SetValue(key, ValueNode::string(value));
}

void ObjectNode::SetValue(const std::string &key, const ValueNode &value)
{
    m_entries[key] = value;
}

const ValueNode *ObjectNode::Find(const std::string &key) const
{
    const auto it = m_entries.find(key);
    // The pointer stays valid until this key is removed or the map is cleared; setting the key
    // again overwrites the value it points to.
    return it == m_entries.end() ? nullptr : &it->second;
}

bool ObjectNode::Contains(const std::string &key) const
{
    return m_entries.count(key) != 0;
}

void ObjectNode::Remove(const std::string &key)
{
    m_entries.erase(key);
}

void ObjectNode::Clear()
{
    m_entries.clear();
}

bool ObjectNode::Empty() const
{
    return m_entries.empty();
}

size_t ObjectNode::Size() const
{
    return m_entries.size();
}

const ObjectNode::Entries &ObjectNode::GetEntries() const
{
    return m_entries;
}

void ObjectNode::Merge(const ObjectNode &other)
{
    for (const auto &entry : other.m_entries)
        m_entries[entry.first] = entry.second;
}

std::string ObjectNode::ToJson() const
{
    return JsonWriter::Object(*this);
}

} // namespace utils
} // namespace telemetry_analytics
