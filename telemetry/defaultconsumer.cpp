/*
 * An A/B-testing client that fetches experiment assignments for the analytics SDK's current user
 * from a server, holds them in memory and in a cache file next to the SDK's staging file, and
 * answers parameter lookups from them. The constructor loads the cache, then posts startup
 * requests with retries to a worker, starts a periodic refresh timer and registers an observer
 * that, on a user change, copies the identity again and requests again. RequestExperiments only
 * ever runs on the worker, whether posted directly or through StartRequest; its results pass
 * through UpdateExperiments into m_experiments. The identity copy, the experiments and the cache
 * file each have their own mutex. A lookup that yields the server's value reports a
 * "$ABTestTrigger" event once per user and experiment.
 */
#include "defaultconsumer.h"

#include "abtestlog.h"
#include "analytics.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <utility>
#include <vector>

namespace telemetry_abtesting {

namespace {

constexpr const char *kLibVersion = "0.0.1";
constexpr const char *kPluginVersion = "cpp_abtesting:0.0.1";
constexpr const char *kCacheFileName = "/telemetry_abtesting_experiments";

// Atomics, so SetTimingForTesting can change them while workers run; the refresh interval is read
// at construction and the retry delay at each retry.
std::atomic<long long> s_startupRetryDelayMs {DefaultConsumer::kStartupRetryDelay.count()};
std::atomic<long long> s_refreshIntervalMs {DefaultConsumer::kRefreshInterval.count()};

// The analytics SDK keeps plain pointers to its observers for as long as it
// runs; an observer of a stopped client stays here, detached, so that
// pointer never dangles.
void retireObserver(std::shared_ptr<ABTestObserver> observer)
{
    static std::mutex lock;
    static auto *retired = new std::vector<std::shared_ptr<ABTestObserver>>();   // never destroyed
    std::lock_guard<std::mutex> guard(lock);
    retired->push_back(std::move(observer));
}

std::string directoryOf(const std::string &path)
{
    const auto slash = path.rfind('/');
    // With no slash the result is the current directory: "/var/app/staging" gives "/var/app", and
    // the constructor appends kCacheFileName to that.
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

// Base-10 integer text, whole; anything else (blanks, a fraction, out of
// range) is not a number.
bool parseInteger(const std::string &text, long long *value)
{
    if (text.empty())
        return false;
    errno = 0;
    char *end = nullptr;
    const long long parsed = std::strtoll(text.c_str(), &end, 10);
    // strtoll skips leading whitespace and accepts a leading "+", so such first characters are
    // rejected here; the end check rejects "12.5" or "12 ", and errno catches out-of-range text.
    // "-3" and "007" are accepted.
    if (errno != 0 || end != text.c_str() + text.size() || text.front() == ' ' || text.front() == '\t'
        || text.front() == '\n' || text.front() == '+')
        return false;
    *value = parsed;
    return true;
}

bool typeFitsDefault(const std::string &type, const telemetry_json::json &defaultValue)
{
    // The default's JSON kind must match the server's declared type: default 5 fits "INTEGER",
    // while 5.0 is a floating number and does not.
    return (type == "INTEGER" && defaultValue.is_number_integer())
        || (type == "BOOLEAN" && defaultValue.is_boolean())
        || (type == "STRING" && defaultValue.is_string())
        || (type == "JSON" && defaultValue.is_object());
}

std::string stringMember(const telemetry_json::json &document, const char *key)
{
    if (!document.is_object())
        return {};
    const auto it = document.find(key);
    // A missing or non-string member gives "", so a response without "status" never counts as
    // "SUCCESS".
    return it != document.end() && it->is_string() ? it->get<std::string>() : std::string();
}

void callQuietly(const Callback &callback, const telemetry_json::json &value)
{
    if (callback)
        callback(value);
}

// Compact JSON text that never throws: strings that are not valid UTF-8 (a
// caller's default value, say) are written with U+FFFD in their place.
std::string dumpText(const telemetry_json::json &value)
{
    return value.dump(-1, ' ', false, telemetry_json::json::error_handler_t::replace);
}

std::filesystem::path fileSystemPath(const std::string &utf8Path)
{
    // The system's own form (UTF-16 on Windows), so that a profile folder
    // such as C:\Users\Jörg works.
    return std::filesystem::u8path(utf8Path);
}

} // namespace

constexpr std::chrono::milliseconds DefaultConsumer::kStartupRetryDelay;
constexpr std::chrono::milliseconds DefaultConsumer::kRefreshInterval;

void DefaultConsumer::SetTimingForTesting(std::chrono::milliseconds startupRetryDelay,
                                          std::chrono::milliseconds refreshInterval)
{
    s_startupRetryDelayMs = startupRetryDelay.count();
    s_refreshIntervalMs = refreshInterval.count();
}

DefaultConsumer::DefaultConsumer(const std::string &baseUrl, const std::string &projectKey)
    : m_observer(std::make_shared<ABTestObserver>([this] { OnUserChanged(); }))
    , m_endpoint(baseUrl)
    , m_projectKey(projectKey)
{
    // The identity is copied before the cache is read so UpdateExperiments can compare the cache's
    // user_id with the current user, and a cache of another user is truncated.
    m_cacheFilePath = directoryOf(telemetry_analytics::StagingFilePath()) + kCacheFileName;
    CopyIdentityFromSdk();
    // The cache is applied synchronously, so Lookup can answer before any request completes.
    UpdateExperiments(ReadCacheFile(), false);

    m_worker.Post([this] { RunStartupAttempt(); });
    m_refreshTimer.Start(std::chrono::milliseconds(s_refreshIntervalMs.load()), [this] {
        StartRequest(std::string(), telemetry_json::json(), kRequestTimeoutMs, Callback());
    });
    // Registered last, once every field is ready; the SDK gets a plain pointer, and the shared_ptr
    // keeps the observer alive until Stop retires it.
    telemetry_analytics::AddUserAlterationObserver(m_observer.get());
}

DefaultConsumer::~DefaultConsumer()
{
    // Reached once the worker has stopped (shutdown() keeps a client whose
    // worker did not stop alive); a request in flight would be abandoned at
    // once anyway.
    Stop(std::chrono::steady_clock::time_point::max());
}

bool DefaultConsumer::Stop(std::chrono::steady_clock::time_point deadline)
{
    // Stop moves m_observer away, so a second Stop, the one from the destructor, skips this.
    if (m_observer) {
        m_observer->Detach();
        retireObserver(std::move(m_observer));
    }
    // The timer's task only posts a request, so its thread ends at once.
    m_refreshTimer.Stop();
    return m_worker.Stop(deadline);
}

void DefaultConsumer::CopyIdentityFromSdk()
{
    std::lock_guard<std::mutex> guard(m_identityLock);
    m_distinctId = telemetry_analytics::DistinctID();
    m_isLoginId = telemetry_analytics::IsLoginId();
}

std::string DefaultConsumer::DistinctId() const
{
    std::lock_guard<std::mutex> guard(m_identityLock);
    return m_distinctId;
}

bool DefaultConsumer::IsLoginId() const
{
    std::lock_guard<std::mutex> guard(m_identityLock);
    return m_isLoginId;
}

void DefaultConsumer::RunStartupAttempt()
{
    // The first call counts as attempt 1; a retry is posted only while requests fail and attempt <
    // kStartupAttempts, so there are at most kStartupAttempts startup requests.
    const int attempt = ++m_startupAttempts;
    const bool succeeded
        = RequestExperiments(std::string(), telemetry_json::json(), kRequestTimeoutMs, Callback());
    if (!succeeded && attempt < kStartupAttempts)
        m_worker.PostDelayed([this] { RunStartupAttempt(); },
                             std::chrono::milliseconds(s_startupRetryDelayMs.load()));
}

void DefaultConsumer::OnUserChanged()
{
    LogInfo("current user id did alternated!");
    // The identity is refreshed before the request is posted, so the request body names the new
    // user.
    CopyIdentityFromSdk();
    StartRequest(std::string(), telemetry_json::json(), kRequestTimeoutMs, Callback());
}

void DefaultConsumer::StartRequest(const std::string &paramName, const telemetry_json::json &defaultValue,
                                   int timeoutMs, const Callback &callback)
{
    // Captured by value because the caller's strings may be gone by the time the worker runs the
    // task.
    m_worker.Post([this, paramName, defaultValue, timeoutMs, callback] {
        RequestExperiments(paramName, defaultValue, timeoutMs, callback);
    });
}

std::string DefaultConsumer::BuildRequestBody() const
{
    telemetry_json::json body = telemetry_json::json::object();
    body["abtest_lib_version"] = kLibVersion;
    // The key follows the kind of id: login id "u1" gives {"login_id":"u1"}.
    body[IsLoginId() ? "login_id" : "anonymous_id"] = DistinctId();
    body["platform"] = "cpp";
    return dumpText(body);
}

bool DefaultConsumer::RequestExperiments(const std::string &paramName,
                                         const telemetry_json::json &defaultValue, int timeoutMs,
                                         const Callback &callback)
{
    // With no server configured nothing is sent and no callback is called; a startup attempt
    // counts as failed and is retried.
    if (m_endpoint.BaseUrl().empty())
        return false;
    try {
        // The id at send time, compared after the response to detect a user change during the
        // request.
        const std::string requestedFor = DistinctId();
        // Whole seconds, at least 1: 500 ms gives 0, raised to 1; 2500 ms gives 2.
        const long timeoutSeconds = std::max(timeoutMs / 1000, 1);
        // The worker's stop flag lets Stop cut a request short.
        const auto response
            = m_endpoint.Post(BuildRequestBody(), m_projectKey, timeoutSeconds, m_worker.StopFlag());
        if (response.code != 200) {
            LogError("request experiments failed:" + response.body);
            callQuietly(callback, defaultValue);
            return false;
        }
        if (response.body.empty()) {
            callQuietly(callback, defaultValue);
            return false;
        }
        m_endpoint.SetLastResponseBody(response.body);

        // parse throws on invalid JSON; the catch below then answers the callback with the
        // default.
        telemetry_json::json document = telemetry_json::json::parse(response.body);
        if (stringMember(document, "status") != "SUCCESS") {
            LogError("request experiments failed!!!" + response.body);
            AnswerFromCache(paramName, defaultValue, callback);
            return false;
        }
        // The answer belongs to a user who is no longer current: ask again
        // for the one who is.
        if (DistinctId() != requestedFor && !m_worker.IsStopping())
            return RequestExperiments(paramName, defaultValue, timeoutMs, callback);

        // Stamped with the current user, so at the next start UpdateExperiments accepts the cache
        // only for this user.
        document["user_id"] = DistinctId();
        const std::string text = dumpText(document);
        // In use before cached: whoever sees the cache file written knows
        // that this client answers with those experiments.
        UpdateExperiments(text, true);
        WriteCacheFile(text);
        AnswerFromCache(paramName, defaultValue, callback);
        return true;
    } catch (const std::exception &error) {
        LogError(std::string("Exception when Request : ") + error.what());
    } catch (...) {
        LogError("Exception when Request");
    }
    // The callback is guarded separately so an exception from it does not escape the worker task.
    try {
        callQuietly(callback, defaultValue);
    } catch (...) {
        // the caller's callback; nothing to add to what was logged
    }
    return false;
}

void DefaultConsumer::UpdateExperiments(const std::string &text, bool fromNetwork)
{
    if (text.empty())
        return;
    telemetry_json::json document;
    try {
        document = telemetry_json::json::parse(text);
    } catch (const std::exception &error) {
        LogError(std::string("Exception when Update Experiments : ") + error.what());
        return;
    }
    if (document.is_null())
        return;
    // A document for another user, or one with no user_id, empties the cache file so those
    // assignments are not loaded again.
    if (stringMember(document, "user_id") != DistinctId()) {
        LogInfo("clear experiments from disk because of current user changed!");
        TruncateCacheFile();
        return;
    }

    std::map<std::string, Experiment> experiments;
    const auto results = document.find("results");
    if (results != document.end() && results->is_array()) {
        for (const auto &entry : *results) {
            const Experiment experiment = Experiment::FromJson(entry);
            for (const Variable &variable : experiment.variables)
                experiments.emplace(variable.name, experiment);   // the first experiment naming it wins
        }
    }
    // An empty result leaves the previous experiments in place.
    if (experiments.empty())
        return;

    // Log the document as it was given (for the cache, that is the line read back).
    std::string shown = text;
    // WriteCacheFile ends the file with a newline; it is trimmed only for the log line.
    while (!shown.empty() && (shown.back() == '\n' || shown.back() == '\r'))
        shown.pop_back();
    LogInfo(std::string(fromNetwork ? "request experiments success!" : "load experiments success from disk!")
            + "\n" + shown);
    std::lock_guard<std::mutex> guard(m_experimentsLock);
    // The whole map is replaced under the lock, so a reader sees either the old set or the new
    // one.
    m_experiments = std::move(experiments);
}

telemetry_json::json DefaultConsumer::Lookup(const std::string &paramName,
                                             const telemetry_json::json &defaultValue) const
{
    Variable variable;
    {
        std::lock_guard<std::mutex> guard(m_experimentsLock);
        // An empty name always misses.
        const auto it = paramName.empty() ? m_experiments.end() : m_experiments.find(paramName);
        if (it == m_experiments.end()) {
            LogError("The cache experiment result is empty, param_name:" + paramName);
            return nullptr;
        }
        // Copied out so the conversions below run without holding the lock.
        variable = *it->second.FindVariable(paramName);
    }

    if (!typeFitsDefault(variable.type, defaultValue)) {
        LogError("param_name [" + paramName + "] :" + "result value [" + variable.value + "] of type ["
            + variable.type + "] is not same for default value [" + dumpText(defaultValue) + "] !");
        return nullptr;
    }
    // Only the exact text "true" is true; "TRUE" gives false.
    if (variable.type == "BOOLEAN")
        return variable.value == "true";
    if (variable.type == "STRING")
        return variable.value;
    if (variable.type == "INTEGER") {
        long long number = 0;
        if (parseInteger(variable.value, &number))
            return number;
    } else {   // "JSON"
        // This form of parse does not throw: invalid text gives a discarded value, which is
        // checked next.
        telemetry_json::json parsed = telemetry_json::json::parse(variable.value, nullptr, false);
        if (!parsed.is_discarded())
            return parsed;
    }
    // A value that does not read as its own type is of no use to the caller.
    LogError("param_name [" + paramName + "] :" + "result value [" + variable.value + "] of type ["
             + variable.type + "] can not be converted !");
    return nullptr;
}

void DefaultConsumer::AnswerFromCache(const std::string &paramName, const telemetry_json::json &defaultValue,
                                      const Callback &callback)
{
    // Startup, refresh and user-change requests pass an empty name, so there is nothing to answer.
    if (paramName.empty())
        return;
    const telemetry_json::json value = Lookup(paramName, defaultValue);
    if (value.is_null()) {
        callQuietly(callback, defaultValue);
        return;
    }
    callQuietly(callback, value);
    // A trigger is reported only when the server's value was used, never for the default.
    ReportTrigger(paramName);
}

void DefaultConsumer::ReportTrigger(const std::string &paramName)
{
    Experiment experiment;
    {
        std::lock_guard<std::mutex> guard(m_experimentsLock);
        const auto it = m_experiments.find(paramName);
        if (it == m_experiments.end())
            return;
        experiment = it->second;
    }
    // Whitelist experiments are never reported.
    if (experiment.isWhiteList)
        return;

    const std::string distinctId = DistinctId();
    {
        std::lock_guard<std::mutex> guard(m_triggeredLock);
        // Marked before the event is recorded, so two threads fetching the
        // same experiment at once report it once.
        if (!m_triggered[distinctId].insert(experiment.experimentId).second)
            return;
    }

    telemetry_analytics::PropertiesNode properties;
    properties.SetString("$abtest_experiment_id", experiment.experimentId);
    properties.SetString("$abtest_experiment_group_id", experiment.experimentGroupId);
    // exchange makes only the first trigger of this client carry the plugin version.
    if (m_firstTrigger.exchange(false))
        properties.SetList("$lib_plugin_version", {kPluginVersion});
    telemetry_analytics::Track("$ABTestTrigger", properties);
}

telemetry_json::json DefaultConsumer::Fetch(FetchMode mode, const std::string &paramName,
                                            const telemetry_json::json &defaultValue, const Callback &callback,
                                            int timeoutMs)
{
    // Invalid input returns the default at once, and the callback is not called.
    if (paramName.empty()) {
        LogError("param_name: " + paramName + " error\xEF\xBC\x8Cparam_name must be a valid string!");
        return defaultValue;
    }
    if (!(defaultValue.is_number_integer() || defaultValue.is_string() || defaultValue.is_boolean()
          || defaultValue.is_object())) {
        LogError("fetch param_name [" + paramName
                 + "] failed, default_value type must be int/string/bool/json !");
        return defaultValue;
    }
    if (!callback) {
        LogError("fetch param_name [" + paramName + "] failed, handler must be exist!");
        return defaultValue;
    }

    switch (mode) {
    // Cache mode answers through the return value only and never calls the callback.
    case FetchMode::Cache: {
        const telemetry_json::json value = Lookup(paramName, defaultValue);
        if (value.is_null())
            return defaultValue;
        ReportTrigger(paramName);
        return value;
    }
    // On a cache hit the callback runs on the calling thread; on a miss it runs later on the
    // worker, after the request.
    case FetchMode::CacheOrRequest: {
        const telemetry_json::json value = Lookup(paramName, defaultValue);
        if (!value.is_null()) {
            ReportTrigger(paramName);
            callback(value);
            return value;
        }
        StartRequest(paramName, defaultValue, timeoutMs, callback);
        return defaultValue;
    }
    case FetchMode::Request:
        StartRequest(paramName, defaultValue, timeoutMs, callback);
        return defaultValue;
    }
    // Reached only for a mode value outside the listed ones.
    return defaultValue;
}

std::string DefaultConsumer::ReadCacheFile() const
{
    std::lock_guard<std::mutex> guard(m_cacheFileLock);
    // A missing file gives "", which UpdateExperiments ignores.
    std::ifstream file(fileSystemPath(m_cacheFilePath), std::ios::binary);
    if (!file)
        return {};
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

void DefaultConsumer::WriteCacheFile(const std::string &text)
{
    std::lock_guard<std::mutex> guard(m_cacheFileLock);
    // The file is rewritten from empty each time, with one newline after the document.
    std::ofstream file(fileSystemPath(m_cacheFilePath), std::ios::binary | std::ios::trunc);
    file << text << '\n';
    if (!file)
        LogError("can not write the experiments cache " + m_cacheFilePath);
}

void DefaultConsumer::TruncateCacheFile()
{
    std::lock_guard<std::mutex> guard(m_cacheFileLock);
    // Opening with trunc empties the file; it closes at the end of the scope.
    std::ofstream file(fileSystemPath(m_cacheFilePath), std::ios::binary | std::ios::trunc);
}

} // namespace telemetry_abtesting
