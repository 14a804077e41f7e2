#pragma once

#include "abtestobserver.h"
#include "experiment.h"
#include "refreshtimer.h"
#include "requestendpoint.h"
#include "requestworker.h"
#include "telemetryjson.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>

namespace telemetry_abtesting {

using Callback = std::function<void(const telemetry_json::json &)>;

// How a variable is fetched.
enum class FetchMode {
    Cache = 0,          // only what is cached
    Request = 1,        // always ask the service; the answer goes to the callback
    CacheOrRequest = 2, // the cache when it knows the variable, else ask the service
};

// The A/B-testing client: requests the current user's experiments from the
// service, keeps them in memory and in a cache file beside the analytics
// staging file, answers typed look-ups, and reports the first use of an
// experiment by a user as "$ABTestTrigger". Requests run one at a time on
// its own worker thread; the refresh timer asks again every 10 minutes.
class DefaultConsumer {
public:
    // Real waits; tests shorten them (see setTimingForTesting).
    static constexpr std::chrono::milliseconds kStartupRetryDelay {30000};
    static constexpr std::chrono::milliseconds kRefreshInterval {600000};
    static constexpr int kStartupAttempts = 3;
    static constexpr int kRequestTimeoutMs = 30000;

    // Loads the cache file, registers the identity observer with the
    // analytics SDK, and starts the start-up request and the refresh timer.
    DefaultConsumer(const std::string &baseUrl, const std::string &projectKey);
    // Stop()s, waiting for the worker.
    ~DefaultConsumer();
    DefaultConsumer(const DefaultConsumer &) = delete;
    DefaultConsumer &operator=(const DefaultConsumer &) = delete;

    // Stops the refresh timer, abandons the request in flight, drops the
    // queued ones and detaches the observer. True when the worker has ended
    // by the deadline; otherwise it is left to end by itself, and this client
    // must stay alive since the worker still uses it.
    bool Stop(std::chrono::steady_clock::time_point deadline);

    telemetry_json::json Fetch(FetchMode mode, const std::string &paramName,
                               const telemetry_json::json &defaultValue, const Callback &callback,
                               int timeoutMs);

    // Asks the service now, on the calling thread; true when it answered
    // "SUCCESS". The answer (or the default) goes to the callback.
    bool RequestExperiments(const std::string &paramName, const telemetry_json::json &defaultValue,
                            int timeoutMs, const Callback &callback);
    // Replaces the experiments by those of a service answer (from_network)
    // or of the cache file.
    void UpdateExperiments(const std::string &text, bool fromNetwork);
    // The typed value of a variable, or null when it is unknown or its type
    // does not fit the default's.
    telemetry_json::json Lookup(const std::string &paramName, const telemetry_json::json &defaultValue) const;

    std::string CacheFilePath() const { return m_cacheFilePath; }
    int StartupAttempts() const { return m_startupAttempts.load(); }

    static void SetTimingForTesting(std::chrono::milliseconds startupRetryDelay,
                                    std::chrono::milliseconds refreshInterval);

private:
    void StartRequest(const std::string &paramName, const telemetry_json::json &defaultValue,
                      int timeoutMs, const Callback &callback);
    void RunStartupAttempt();
    void OnUserChanged();
    void AnswerFromCache(const std::string &paramName, const telemetry_json::json &defaultValue,
                         const Callback &callback);
    void ReportTrigger(const std::string &paramName);
    void CopyIdentityFromSdk();
    std::string DistinctId() const;
    bool IsLoginId() const;
    std::string BuildRequestBody() const;
    void WriteCacheFile(const std::string &text);
    void TruncateCacheFile();
    std::string ReadCacheFile() const;

    std::shared_ptr<ABTestObserver> m_observer;
    RequestEndpoint m_endpoint;
    RefreshTimer m_refreshTimer;
    std::string m_cacheFilePath;
    mutable std::mutex m_cacheFileLock;

    mutable std::mutex m_experimentsLock;
    std::map<std::string, Experiment> m_experiments;   // variable name -> experiment

    mutable std::mutex m_identityLock;
    std::string m_distinctId;
    bool m_isLoginId = false;

    const std::string m_projectKey;
    std::atomic<bool> m_firstTrigger {true};

    std::mutex m_triggeredLock;
    std::map<std::string, std::set<std::string>> m_triggered;   // distinct id -> experiment ids

    std::atomic<int> m_startupAttempts {0};
    // Declared last: destroyed (and stopped) first, while everything its
    // tasks use still exists.
    RequestWorker m_worker;
};

} // namespace telemetry_abtesting
