/*
 * Builds the JSON records for events and items and hands each one to the RecordStore, which queues
 * and uploads them. Event records of any "track" type start from the super properties, taken under
 * m_stateLock, and then take in the caller's properties. "$time" and "$project" are then lifted
 * out into the record's own fields, and the library node and a _track_id are added. The identity
 * (distinct id and login flag), the super properties and the observer list all share m_stateLock.
 * NotifyObservers calls the observers outside it.
 */
#include "sdk.h"

#include "recordstore.h"
#include "useralterationobserver.h"
#include "validator.h"

#include <chrono>
#include <cstdlib>

namespace telemetry_analytics {

namespace {

const char kLibName[] = "cpp";
const char kLibMethod[] = "code";
const char kLibVersion[] = "1.0.1";

// Keeps the last count decimal digits of value, or all of them when there are fewer:
// LastDigits(123456, 4) gives "3456", LastDigits(42, 4) gives "42".
std::string LastDigits(long long value, size_t count)
{
    const std::string digits = std::to_string(value);
    return digits.size() > count ? digits.substr(digits.size() - count) : digits;
}

utils::ObjectNode LibNode()
{
    utils::ObjectNode lib;
    lib.SetUncheckedString("$lib", kLibName);
    lib.SetUncheckedString("$lib_method", kLibMethod);
    lib.SetUncheckedString("$lib_version", kLibVersion);
    return lib;
}

// "$time" and "$project" steer the record itself rather than describe the
// event, so they are taken out of the properties the record carries.
long long TakeTime(PropertiesNode &properties)
{
    long long time = Sdk::NowMs();
    if (const utils::ValueNode *value = properties.Find("$time")) {
        // A "$time" of any other type is still removed, and the record keeps the current time. A
        // DATETIME of 12 s and 345 ms gives 12345.
        if (value->type == utils::ValueNode::DATETIME)
            time = value->seconds * 1000 + value->milliseconds;
        properties.Remove("$time");
    }
    return time;
}

std::string TakeProject(PropertiesNode &properties)
{
    std::string project;
    if (const utils::ValueNode *value = properties.Find("$project")) {
        // A "$project" that is not a string is removed too, and the record then gets no "project"
        // field.
        if (value->type == utils::ValueNode::STRING)
            project = value->stringValue;
        properties.Remove("$project");
    }
    return project;
}

} // namespace

Sdk::Sdk(const std::string &staging_file_path, const std::string &server_url,
         const std::string &distinct_id, bool is_login_id, int max_staging_record_size)
    : m_distinctId(distinct_id)
    , m_isLoginId(is_login_id)
    , m_stagingFilePath(staging_file_path)
    , m_store(new RecordStore(server_url, staging_file_path, max_staging_record_size))
{
    ClearSuperProperties();
}

Sdk::~Sdk() = default;

RecordStore &Sdk::Store()
{
    return *m_store;
}

bool Sdk::AddEvent(const std::string &action_type, const std::string &event,
                   const PropertiesNode &properties, const std::string &distinct_id,
                   const std::string &original_id)
{
    // Properties are checked for every action type, the event name only for "track" and the
    // original id only for "track_signup". Any failure returns false and queues nothing.
    if (!Validator::CheckProperties(properties))
        return false;
    const bool isTrack = action_type == "track";
    const bool isSignUp = action_type == "track_signup";
    if (isTrack && !Validator::CheckIdentifier(event, "Event Name"))
        return false;
    if (isSignUp && !Validator::CheckId(original_id, "Original ID"))
        return false;

    PropertiesNode merged;
    bool loginFlag = false;
    {
        std::lock_guard<std::mutex> guard(m_stateLock);
        // Any action type containing "track", "track_signup" included, starts from the super
        // properties; the caller's properties are merged in afterwards.
        if (action_type.find("track") != std::string::npos)
            merged.Merge(m_superProperties);
        // The login flag is read under the same lock as the super properties, so a concurrent
        // SetIdentity cannot split the two.
        loginFlag = m_isLoginId;
    }
    merged.Merge(properties);

    const long long time = TakeTime(merged);
    const std::string project = TakeProject(merged);
    // The key is added only when the flag is set; with a false flag the record simply has no
    // "$is_login_id" from here.
    if (loginFlag)
        merged.SetBool("$is_login_id", true);

    utils::ObjectNode record;
    record.SetUncheckedString("type", action_type);
    record.SetNumber("time", time);
    // The distinct id comes from the argument, not from m_distinctId.
    record.SetUncheckedString("distinct_id", distinct_id);
    record.SetObject("properties", merged);
    record.SetObject("lib", LibNode());
    record.SetNumber("_track_id", NewTrackId());
    if (!project.empty())
        record.SetUncheckedString("project", project);
    if (isTrack || isSignUp)
        record.SetUncheckedString("event", event);
    if (isSignUp)
        record.SetUncheckedString("original_id", original_id);

    m_store->AddRecord(record.ToJson());
    return true;
}

bool Sdk::AddItem(const std::string &action_type, const std::string &item_type,
                  const std::string &item_id, const PropertiesNode &properties)
{
    PropertiesNode copy;
    // Only "item_set" carries properties. For other item actions the caller's properties are
    // neither checked nor sent, and the time is the current one because copy stays empty.
    if (action_type == "item_set") {
        if (!Validator::CheckProperties(properties))
            return false;
        copy = properties;
    }
    if (!Validator::CheckIdentifier(item_type, "Item Type"))
        return false;
    if (!Validator::CheckId(item_id, "Item Id"))
        return false;

    const long long time = TakeTime(copy);
    const std::string project = TakeProject(copy);

    utils::ObjectNode record;
    record.SetUncheckedString("type", action_type);
    record.SetNumber("time", time);
    // The "properties" field is also left out when "$time" and "$project" were the only properties
    // given.
    if (!copy.Empty())
        record.SetObject("properties", copy);
    record.SetObject("lib", LibNode());
    if (!project.empty())
        record.SetUncheckedString("project", project);
    record.SetUncheckedString("item_type", item_type);
    record.SetUncheckedString("item_id", item_id);

    m_store->AddRecord(record.ToJson());
    return true;
}

void Sdk::RegisterSuperProperties(const PropertiesNode &properties)
{
    std::lock_guard<std::mutex> guard(m_stateLock);
    m_superProperties.Merge(properties);
}

void Sdk::ClearSuperProperties()
{
    std::lock_guard<std::mutex> guard(m_stateLock);
    m_superProperties.Clear();
    // A clear keeps "$lib" and "$lib_version", so track records still take them in after a clear.
    m_superProperties.SetUncheckedString("$lib", kLibName);
    m_superProperties.SetUncheckedString("$lib_version", kLibVersion);
}

std::string Sdk::DistinctId() const
{
    std::lock_guard<std::mutex> guard(m_stateLock);
    return m_distinctId;
}

bool Sdk::IsLoginId() const
{
    std::lock_guard<std::mutex> guard(m_stateLock);
    return m_isLoginId;
}

const std::string &Sdk::StagingFilePath() const
{
    return m_stagingFilePath;
}

bool Sdk::SetIdentity(const std::string &distinct_id, bool is_login_id)
{
    std::lock_guard<std::mutex> guard(m_stateLock);
    // The result is true only when something changed.
    if (distinct_id == m_distinctId && is_login_id == m_isLoginId)
        return false;
    m_distinctId = distinct_id;
    m_isLoginId = is_login_id;
    return true;
}

void Sdk::AddObserver(UserAlterationObserver *observer)
{
    std::lock_guard<std::mutex> guard(m_stateLock);
    // The pointer is stored as given and never deleted here. A null one is skipped when notifying.
    m_observers.push_back(observer);
}

void Sdk::NotifyObservers()
{
    std::vector<UserAlterationObserver *> observers;
    {
        std::lock_guard<std::mutex> guard(m_stateLock);
        observers = m_observers;
    }
    // Outside the lock: observers read the new identity back.
    for (UserAlterationObserver *observer : observers) {
        if (observer)
            observer->Update();
    }
}

int Sdk::NewTrackId()
{
    // Nine digits at most: two from 100..198, three from 1000..1998 and the last four of the
    // current milliseconds. For 157, 1432 and a time ending in 0250, "57"+"432"+"0250" gives
    // 574320250, below the int maximum.
    const std::string first = LastDigits(std::rand() % 99 + 100, 2);
    const std::string second = LastDigits(std::rand() % 999 + 1000, 3);
    const std::string third = LastDigits(NowMs(), 4);
    return std::stoi(first + second + third);
}

long long Sdk::NowMs()
{
    using namespace std::chrono;
    // Wall-clock milliseconds since the epoch, the unit of the record's "time" field.
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

} // namespace telemetry_analytics
