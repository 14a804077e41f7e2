/*
 * Free-function front end of the analytics SDK over a single heap Sdk instance held in an atomic
 * pointer. Init creates it once under the lifecycle lock after checking the distinct ID. Shutdown
 * deletes it; ShutdownWithoutWaiting only stages the records and leaves the instance alive. Every
 * other call goes through WithSdk: with no instance it returns a fallback, and an exception
 * becomes a line on standard error plus the same fallback, so callers only ever see false, an
 * empty string or nothing. Events, sign-ups and profile updates end in Sdk::AddEvent with an
 * action type such as "track" or "profile_set"; items end in AddItem.
 */
#include "analytics.h"

#include "batchencoder.h"
#include "recordstore.h"
#include "sdk.h"
#include "validator.h"

#include <atomic>
#include <cstdlib>
#include <ctime>
#include <iostream>
#include <mutex>

namespace telemetry_analytics {

namespace {

// Created before and destroyed after the threads that use it; atomic so that
// a reader on another thread sees a fully built instance.
std::atomic<Sdk *> g_instance{nullptr};
// Calls made through WithSdk do not take this lock; they only read g_instance.
std::mutex g_lifecycleLock;   // serialises Init and Shutdown

// Runs work against the instance; nothing escapes to the caller. Without an
// instance the fallback is returned.
template<typename Result, typename Work>
Result WithSdk(Result fallback, Work work)
{
    // Loaded once, so the work uses the same pointer for the whole call.
    Sdk *sdk = g_instance.load();
    if (!sdk)
        return fallback;
    try {
        // Calls with no result pass 0 as the fallback and return 0 from the work, so one template
        // serves them as well.
        return work(*sdk);
    } catch (const std::exception &error) {
        std::cerr << "TelemetryAnalytics SDK error: " << error.what() << std::endl;
    } catch (...) {
        std::cerr << "TelemetryAnalytics SDK error" << std::endl;
    }
    return fallback;
}

bool AddProfile(const std::string &action_type, const PropertiesNode &properties)
{
    return WithSdk(false, [&](Sdk &sdk) {
        // A profile record has no event name and no original ID, only the current distinct ID.
        return sdk.AddEvent(action_type, std::string(), properties, sdk.DistinctId(), std::string());
    });
}

template<typename Fill>
bool AddProfileValue(const std::string &action_type, Fill fill)
{
    // The node is filled inside the guard, so an exception thrown while setting the value is also
    // caught.
    return WithSdk(false, [&](Sdk &sdk) {
        PropertiesNode properties;
        fill(properties);
        return sdk.AddEvent(action_type, std::string(), properties, sdk.DistinctId(), std::string());
    });
}

} // namespace

bool Init(const std::string &staging_file_path, const std::string &server_url,
          const std::string &distinct_id, bool is_login_id, int max_staging_record_size)
{
    try {
        // Checked before the lock. A rejected ID returns false and creates no instance, so
        // DistinctID() stays empty, which the A/B client's init() relies on.
        if (!Validator::CheckId(distinct_id, "Distinct ID"))
            return false;
        std::lock_guard<std::mutex> guard(g_lifecycleLock);
        // A second Init returns true and keeps the first path, URL and ID; the new arguments are
        // ignored.
        if (g_instance.load())
            return true;
        // If the Sdk constructor throws, the handlers below return false and g_instance stays
        // null.
        g_instance = new Sdk(staging_file_path, server_url, distinct_id, is_login_id,
                             max_staging_record_size);
        std::srand(static_cast<unsigned>(std::time(nullptr)));
        return true;
    } catch (const std::exception &error) {
        std::cerr << "TelemetryAnalytics SDK couldn't start: " << error.what() << std::endl;
    } catch (...) {
        std::cerr << "TelemetryAnalytics SDK couldn't start" << std::endl;
    }
    return false;
}

void Shutdown()
{
    try {
        std::lock_guard<std::mutex> guard(g_lifecycleLock);
        // The exchange clears the pointer before the delete, so later WithSdk calls return
        // fallbacks. Without an instance this deletes null and does nothing.
        delete g_instance.exchange(nullptr);
    } catch (...) {
    }
}

void ShutdownWithoutWaiting()
{
    // Unlike Shutdown, this neither waits for nor destroys the instance; it only stages the unsent
    // records.
    try {
        std::lock_guard<std::mutex> guard(g_lifecycleLock);
        // Left alive on purpose: a thread that did not stop may still use it.
        if (Sdk *sdk = g_instance.exchange(nullptr))
            sdk->Store().StageWithoutWaiting();
    } catch (...) {
    }
}

void EnableLog(bool enable)
{
    WithSdk(0, [&](Sdk &sdk) {
        sdk.Store().EnableLog(enable);
        return 0;
    });
}

bool IsEnableLog()
{
    return WithSdk(false, [](Sdk &sdk) { return sdk.Store().IsEnableLog(); });
}

bool Flush()
{
    return WithSdk(false, [](Sdk &sdk) { return sdk.Store().Flush(); });
}

// The caller keeps ownership of deadlines; the pointer is only passed on to the store's Flush.
bool Flush(const FlushDeadlines *deadlines)
{
    return WithSdk(false, [deadlines](Sdk &sdk) { return sdk.Store().Flush(deadlines); });
}

void RegisterSuperProperties(const PropertiesNode &properties)
{
    WithSdk(0, [&](Sdk &sdk) {
        sdk.RegisterSuperProperties(properties);
        return 0;
    });
}

void ClearSuperProperties()
{
    WithSdk(0, [](Sdk &sdk) {
        sdk.ClearSuperProperties();
        return 0;
    });
}

bool Track(const std::string &event)
{
    // The same as tracking with an empty property set.
    return Track(event, PropertiesNode());
}

bool Track(const std::string &event, const PropertiesNode &properties)
{
    return WithSdk(false, [&](Sdk &sdk) {
        // Records the event as "track" under the current distinct ID, with an empty original ID.
        return sdk.AddEvent("track", event, properties, sdk.DistinctId(), std::string());
    });
}

bool TrackInstallation(const std::string &event, const PropertiesNode &properties)
{
    return WithSdk(false, [&](Sdk &sdk) {
        PropertiesNode merged;
        // The node starts with an empty "$ios_install_source", set without validation, and the
        // caller's properties are then merged in.
        merged.SetUncheckedString("$ios_install_source", std::string());
        merged.Merge(properties);
        return sdk.AddEvent("track", event, merged, sdk.DistinctId(), std::string());
    });
}

void Login(const std::string &login_id)
{
    WithSdk(0, [&](Sdk &sdk) {
        // An ID longer than Validator::kMaxIdLength is refused with a message on standard output,
        // and the identity stays unchanged.
        if (login_id.size() > Validator::kMaxIdLength) {
            std::cout << "loginId:" << login_id << "is beyond the maximum length 255" << std::endl;
            return 0;
        }
        const std::string previous = sdk.DistinctId();
        // Logging in again with the current ID records nothing and notifies no observer.
        if (login_id == previous)
            return 0;
        // The sign-up records the new login ID with the previous ID as its original ID. It is
        // added before the identity switch, and observers are told only afterwards.
        sdk.AddEvent("track_signup", "$SignUp", PropertiesNode(), login_id, previous);
        sdk.SetIdentity(login_id, true);
        sdk.NotifyObservers();
        return 0;
    });
}

void Identify(const std::string &distinct_id, bool is_login_id)
{
    WithSdk(0, [&](Sdk &sdk) {
        // Observers are notified only when SetIdentity reports that the identity changed.
        if (sdk.SetIdentity(distinct_id, is_login_id))
            sdk.NotifyObservers();
        return 0;
    });
}

std::string DistinctID()
{
    return WithSdk(std::string(), [](Sdk &sdk) { return sdk.DistinctId(); });
}

bool IsLoginId()
{
    return WithSdk(false, [](Sdk &sdk) { return sdk.IsLoginId(); });
}

std::string StagingFilePath()
{
    return WithSdk(std::string(), [](Sdk &sdk) { return sdk.StagingFilePath(); });
}

void AddUserAlterationObserver(UserAlterationObserver *observer)
{
    WithSdk(0, [&](Sdk &sdk) {
        sdk.AddObserver(observer);
        return 0;
    });
}

void SetCookie(const std::string &cookie, bool encode)
{
    WithSdk(0, [&](Sdk &sdk) {
        // With encode set, the cookie is percent-encoded before it is stored; GetCookie(true)
        // reverses this.
        sdk.Store().SetCookie(encode ? BatchEncoder::PercentEncode(cookie) : cookie);
        return 0;
    });
}

std::string GetCookie(bool decode)
{
    return WithSdk(std::string(), [&](Sdk &sdk) {
        const std::string cookie = sdk.Store().GetCookie();
        return decode ? BatchEncoder::PercentDecode(cookie) : cookie;
    });
}

bool ProfileSet(const PropertiesNode &properties)
{
    return AddProfile("profile_set", properties);
}

bool ProfileSetString(const std::string &key, const std::string &value)
{
    return AddProfileValue("profile_set", [&](PropertiesNode &p) { p.SetString(key, value); });
}

bool ProfileSetNumber(const std::string &key, int value)
{
    return AddProfileValue("profile_set", [&](PropertiesNode &p) { p.SetNumber(key, value); });
}

bool ProfileSetNumber(const std::string &key, double value)
{
    return AddProfileValue("profile_set", [&](PropertiesNode &p) { p.SetNumber(key, value); });
}

bool ProfileSetBool(const std::string &key, bool value)
{
    return AddProfileValue("profile_set", [&](PropertiesNode &p) { p.SetBool(key, value); });
}

bool ProfileSetOnce(const PropertiesNode &properties)
{
    return AddProfile("profile_set_once", properties);
}

bool ProfileSetOnceString(const std::string &key, const std::string &value)
{
    return AddProfileValue("profile_set_once", [&](PropertiesNode &p) { p.SetString(key, value); });
}

bool ProfileSetOnceNumber(const std::string &key, int value)
{
    return AddProfileValue("profile_set_once", [&](PropertiesNode &p) { p.SetNumber(key, value); });
}

bool ProfileSetOnceNumber(const std::string &key, double value)
{
    return AddProfileValue("profile_set_once", [&](PropertiesNode &p) { p.SetNumber(key, value); });
}

bool ProfileSetOnceBool(const std::string &key, bool value)
{
    return AddProfileValue("profile_set_once", [&](PropertiesNode &p) { p.SetBool(key, value); });
}

bool ProfileIncrement(const PropertiesNode &properties)
{
    return AddProfile("profile_increment", properties);
}

bool ProfileIncrement(const std::string &key, int value)
{
    return AddProfileValue("profile_increment", [&](PropertiesNode &p) { p.SetNumber(key, value); });
}

bool ProfileAppend(const PropertiesNode &properties)
{
    return AddProfile("profile_append", properties);
}

bool ProfileAppend(const std::string &key, const std::string &value)
{
    return AddProfileValue("profile_append",
                           [&](PropertiesNode &p) { p.SetList(key, std::vector<std::string>{value}); });
}

bool ProfileUnset(const std::string &key)
{
    // An unset sends the key with an empty string as its value.
    return AddProfileValue("profile_unset", [&](PropertiesNode &p) { p.SetString(key, ""); });
}

bool ProfileDelete()
{
    return AddProfile("profile_delete", PropertiesNode());
}

bool ItemSet(const std::string &item_type, const std::string &item_id, const PropertiesNode &properties)
{
    // Items bypass AddEvent and carry no distinct ID from this layer.
    return WithSdk(false, [&](Sdk &sdk) { return sdk.AddItem("item_set", item_type, item_id, properties); });
}

bool ItemDelete(const std::string &item_type, const std::string &item_id)
{
    return WithSdk(false, [&](Sdk &sdk) {
        return sdk.AddItem("item_delete", item_type, item_id, PropertiesNode());
    });
}

} // namespace telemetry_analytics
