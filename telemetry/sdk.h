#pragma once

#include "propertiesnode.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace telemetry_analytics {

class RecordStore;
class UserAlterationObserver;

// The process-wide SDK instance behind the free functions of analytics.h:
// identity, super properties, observers and the record store. It builds the
// records (validation, super properties, "$time"/"$project" handling) and
// hands their JSON text to the store.
class Sdk {
public:
    Sdk(const std::string &staging_file_path, const std::string &server_url,
        const std::string &distinct_id, bool is_login_id, int max_staging_record_size);
    ~Sdk();
    Sdk(const Sdk &) = delete;
    Sdk &operator=(const Sdk &) = delete;

    RecordStore &Store();

    bool AddEvent(const std::string &action_type, const std::string &event,
                  const PropertiesNode &properties, const std::string &distinct_id,
                  const std::string &original_id);
    bool AddItem(const std::string &action_type, const std::string &item_type,
                 const std::string &item_id, const PropertiesNode &properties);

    void RegisterSuperProperties(const PropertiesNode &properties);
    void ClearSuperProperties();

    std::string DistinctId() const;
    bool IsLoginId() const;
    const std::string &StagingFilePath() const;
    // Stores the identity; true when it changed.
    bool SetIdentity(const std::string &distinct_id, bool is_login_id);

    void AddObserver(UserAlterationObserver *observer);
    void NotifyObservers();

    // The nine-digit "_track_id" of a record.
    static int NewTrackId();
    // Current system time in milliseconds since the Unix epoch.
    static long long NowMs();

private:
    mutable std::mutex m_stateLock;   // identity, super properties, observers
    PropertiesNode m_superProperties;
    std::string m_distinctId;
    bool m_isLoginId;
    std::string m_stagingFilePath;
    std::vector<UserAlterationObserver *> m_observers;
    std::unique_ptr<RecordStore> m_store;
};

} // namespace telemetry_analytics
