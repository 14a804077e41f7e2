/*
 * Keeps the one running A/B client behind a mutex-guarded shared pointer and forwards the public
 * functions to it. init() builds the client once from a split URL, and only after the analytics
 * SDK has a distinct ID. shutdown() takes the client out under the lock, then waits for it to stop
 * by the deadline; a client whose worker is still running is moved to a list that is never freed.
 * Each fetch takes its own reference first, so a concurrent shutdown cannot destroy the client
 * while the fetch uses it, and any exception turns into the default value.
 */
#include "abtesting.h"

#include "abtestlog.h"
#include "analytics.h"

#include <memory>
#include <mutex>
#include <vector>

namespace telemetry_abtesting {

namespace {

// Matched against the whole item name, and only when the item has an "=": an item "project-key"
// with no "=" is not taken.
constexpr const char *kProjectKeyItem = "project-key";

// Guards s_consumer; init(), shutdown() and currentConsumer() touch it only while holding this
// lock.
std::mutex s_holderLock;
std::shared_ptr<DefaultConsumer> s_consumer;

// A client whose worker did not stop in time: it stays alive, since the
// worker still uses it, until the process ends.
void retireConsumer(std::shared_ptr<DefaultConsumer> consumer)
{
    static std::mutex lock;
    // Allocated and never deleted, so a retired client outlives the static destructors at exit
    // while its worker may still run.
    static auto *retired = new std::vector<std::shared_ptr<DefaultConsumer>>(); // never destroyed
    std::lock_guard<std::mutex> guard(lock);
    retired->push_back(std::move(consumer));
}

// Returns a copy of the pointer, so the caller's reference keeps the client alive even if
// shutdown() swaps it out meanwhile.
std::shared_ptr<DefaultConsumer> currentConsumer()
{
    std::lock_guard<std::mutex> guard(s_holderLock);
    return s_consumer;
}

// Splits an experiments URL into its base (everything before the query and
// fragment) and the value of its "project-key" query item.
void splitUrl(const std::string &url, std::string *base, std::string *projectKey)
{
    const auto queryStart = url.find('?');
    const auto fragmentStart = url.find('#');
    *base = url.substr(0, std::min(queryStart, fragmentStart));
    projectKey->clear();
    // A "?" after the "#" belongs to the fragment, so that URL has no query and no key.
    if (queryStart == std::string::npos || (fragmentStart != std::string::npos && fragmentStart < queryStart))
        return;
    // Takes the text between "?" and "#", without either; in the example above the query is
    // "a=1&project-key=K".
    const std::string query = url.substr(queryStart + 1, fragmentStart == std::string::npos
                                                             ? std::string::npos
                                                             : fragmentStart - queryStart - 1);
    size_t start = 0;
    // Using "<=" lets the last item, even an empty one after a trailing "&", be examined; end is
    // clamped to the size, so start then becomes size + 1 and the loop ends.
    while (start <= query.size()) {
        const auto end = std::min(query.find('&', start), query.size());
        const std::string item = query.substr(start, end - start);
        const auto equals = item.find('=');
        // The first matching item wins. "project-key=" yields an empty key, which init() rejects.
        if (item.substr(0, equals) == kProjectKeyItem && equals != std::string::npos) {
            *projectKey = item.substr(equals + 1);
            return;
        }
        start = end + 1;
    }
}

telemetry_json::json fetch(FetchMode mode, const std::string &paramName,
                           const telemetry_json::json &defaultValue, const Callback &callback, int timeoutMs)
{
    try {
        const std::shared_ptr<DefaultConsumer> consumer = currentConsumer();
        if (!consumer)
            return defaultValue;
        // The client is used outside s_holderLock, so a slow fetch does not block init() or
        // shutdown().
        return consumer->Fetch(mode, paramName, defaultValue, callback, timeoutMs);
    } catch (const std::exception &error) {
        LogError(std::string("Exception when fetch : ") + error.what());
    } catch (...) {
        LogError("Exception when fetch");
    }
    return defaultValue;
}

} // namespace

bool init(const std::string &url)
{
    std::lock_guard<std::mutex> guard(s_holderLock);
    // A running client is kept and the new URL is ignored, even if it differs.
    if (s_consumer)
        return true;
    std::string base;
    std::string projectKey;
    splitUrl(url, &base, &projectKey);
    if (base.empty() || projectKey.empty()) {
        LogStartError("Initialize the SDK with the valid URL");
        return false;
    }
    // DistinctID() returns an empty string while the analytics SDK has no instance, so this
    // detects an SDK that has not been started.
    if (telemetry_analytics::DistinctID().empty()) {
        LogStartError("You must initialize telemetry analytics SDK before using A/B Testing SDK !");
        return false;
    }
    LogInfo("Initialize SDK successfully.");
    s_consumer = std::make_shared<DefaultConsumer>(base, projectKey);
    return true;
}

bool shutdown(std::chrono::steady_clock::time_point deadline)
{
    std::shared_ptr<DefaultConsumer> consumer;
    {
        std::lock_guard<std::mutex> guard(s_holderLock);
        // After the swap, fetches find no client and a later init() may start a fresh one. Stop()
        // is then awaited outside the lock.
        consumer.swap(s_consumer);
    }
    // With no client there is nothing to stop, so this counts as stopped.
    if (!consumer || consumer->Stop(deadline))
        return true;
    LogError("the request worker did not stop in time; it is left to end with the program");
    retireConsumer(std::move(consumer));
    return false;
}

bool shutdown()
{
    return shutdown(std::chrono::steady_clock::now() + std::chrono::seconds(5));
}

bool isRunning()
{
    return currentConsumer() != nullptr;
}

telemetry_json::json fetchFromCache(const std::string &paramName, const telemetry_json::json &defaultValue)
{
    // A cache lookup never calls back, so a no-op callback and the default timeout are passed.
    return fetch(FetchMode::Cache, paramName, defaultValue, [](const telemetry_json::json &) {},
                 DefaultConsumer::kRequestTimeoutMs);
}

telemetry_json::json fetchWithRequest(const std::string &paramName, const telemetry_json::json &defaultValue,
                                      const Callback &callback, int timeoutMs)
{
    return fetch(FetchMode::Request, paramName, defaultValue, callback, timeoutMs);
}

telemetry_json::json fetchFromCacheOrRequest(const std::string &paramName,
                                             const telemetry_json::json &defaultValue,
                                             const Callback &callback, int timeoutMs)
{
    return fetch(FetchMode::CacheOrRequest, paramName, defaultValue, callback, timeoutMs);
}

void setTimingForTesting(std::chrono::milliseconds startupRetryDelay, std::chrono::milliseconds refreshInterval)
{
    DefaultConsumer::SetTimingForTesting(startupRetryDelay, refreshInterval);
}

} // namespace telemetry_abtesting
