/*
 * Factory functions, each returning a ValueNode with its type tag set and only the matching
 * payload field filled; the other fields keep their defaults. string and list take their argument
 * by value and move it in, so a temporary passed by the caller is not copied again. object makes
 * one shared const copy of the given ObjectNode: later changes to the caller's object do not reach
 * the node, and copies of the node share that single ObjectNode.
 */
#include "valuenode.h"

#include "objectnode.h"

namespace telemetry_analytics {
namespace utils {

ValueNode ValueNode::number(double value)
{
    ValueNode node;
    node.type = NUMBER;
    node.numberValue = value;
    return node;
}

ValueNode ValueNode::integer(int64_t value)
{
    ValueNode node;
    node.type = INT;
    node.intValue = value;
    return node;
}

ValueNode ValueNode::string(std::string value)
{
    ValueNode node;
    node.type = STRING;
    node.stringValue = std::move(value);
    return node;
}

ValueNode ValueNode::list(std::vector<std::string> value)
{
    ValueNode node;
    node.type = LIST;
    node.listValue = std::move(value);
    return node;
}

ValueNode ValueNode::dateTime(int64_t seconds, int milliseconds)
{
    ValueNode node;
    node.type = DATETIME;
    node.seconds = seconds;
    node.milliseconds = milliseconds;
    return node;
}

ValueNode ValueNode::boolean(bool value)
{
    ValueNode node;
    node.type = BOOL;
    node.boolValue = value;
    return node;
}

ValueNode ValueNode::object(const ObjectNode &value)
{
    ValueNode node;
    node.type = OBJECT;
    node.objectValue = std::make_shared<const ObjectNode>(value);
    return node;
}

} // namespace utils
} // namespace telemetry_analytics
