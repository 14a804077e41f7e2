#pragma once

// The A/B-testing client's public interface. It runs beside the analytics SDK
// (start that first) and uses its identity, log switch, staging path and
// event channel. No function throws.

#include "defaultconsumer.h"
#include "telemetryjson.h"

#include <chrono>
#include <string>

namespace telemetry_abtesting {

// Starts the client for an experiments URL such as
// "https://host/api/v2/abtest/online/results?project-key=KEY": loads the
// cache, requests the experiments (up to three attempts, 30 s apart) and
// refreshes them every 10 minutes. True when it runs (also when it already
// ran); false for a URL without base or project key, or when the analytics
// SDK has not been started.
bool init(const std::string &url);

// Stops the client: the refresh timer, the request in flight (abandoned
// within a few tens of milliseconds, also during name resolution) and the
// queued ones. Call it before the analytics SDK shuts down. Waits for the
// client's worker until the deadline at the latest; true when it ended.
// Otherwise (a libcurl that cannot give up a name resolution) the worker is
// left to end with the process, and may still use the analytics SDK. A later
// init() starts afresh.
bool shutdown(std::chrono::steady_clock::time_point deadline);
// The same with a deadline 5 seconds away.
bool shutdown();

bool isRunning();

// The fetch functions never throw, whatever the default value or the
// callback (a callback's exception is swallowed).

// The value of an experiment variable from the cache, or defaultValue.
telemetry_json::json fetchFromCache(const std::string &paramName, const telemetry_json::json &defaultValue);
// Asks the service; the value (or defaultValue) arrives through the callback
// on the client's worker thread. Returns defaultValue.
telemetry_json::json fetchWithRequest(const std::string &paramName, const telemetry_json::json &defaultValue,
                                      const Callback &callback, int timeoutMs);
// The cached value at once (also through the callback) when known, else as
// fetchWithRequest.
telemetry_json::json fetchFromCacheOrRequest(const std::string &paramName,
                                             const telemetry_json::json &defaultValue,
                                             const Callback &callback, int timeoutMs);

// Shortens the start-up retry delay and the refresh interval for tests; the
// program keeps 30 seconds and 10 minutes. Applies to the next init().
void setTimingForTesting(std::chrono::milliseconds startupRetryDelay,
                         std::chrono::milliseconds refreshInterval);

} // namespace telemetry_abtesting
