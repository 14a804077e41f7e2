#pragma once

#include <ctime>
#include <string>

namespace telemetry_abtesting {

// The client's messages. They are written only while the analytics SDK's log
// switch is on: information to standard output, errors to standard error.
void LogInfo(const std::string &message);
void LogError(const std::string &message);
// An error that init() meets before the client runs (a wrong URL, an
// analytics SDK not started). Written even while the SDK's log switch is
// off, as it is when the SDK has not been started: it is the developer's
// only hint why the client does nothing.
void LogStartError(const std::string &message);

// One message as written: a line break, "[<local time>] [Telemetry A/B
// Testing CPP SDK]: ", the message and a newline.
std::string FormatLogMessage(const std::string &message, std::time_t when);

} // namespace telemetry_abtesting
