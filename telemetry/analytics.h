#pragma once

// The analytics SDK's public interface: one process-wide instance created by
// Init and destroyed by Shutdown. Every function is a no-op (or returns an
// empty value / false) while no instance exists, never throws, and reports
// rejected input on standard error; a rejected call records nothing.

#include "flushdeadlines.h"
#include "propertiesnode.h"
#include "useralterationobserver.h"

#include <string>

namespace telemetry_analytics {

// Starts the SDK. Returns false when distinct_id is not a valid id; true when
// the SDK runs afterwards (also when it already ran). Records of earlier runs
// kept in staging_file_path are uploaded first.
bool Init(const std::string &staging_file_path, const std::string &server_url,
          const std::string &distinct_id, bool is_login_id, int max_staging_record_size);
// Stages unsent records in the staging file and destroys the instance. No
// other thread may be inside the SDK any more.
void Shutdown();
// For a process that ends while one of its threads may still be inside the
// SDK (it did not stop by its deadline): stages the records queued and those
// of an upload in flight, taking only the records lock, and forgets the
// instance without destroying it, so that thread never touches freed memory.
// A later Init starts a fresh instance.
void ShutdownWithoutWaiting();

void EnableLog(bool enable);
bool IsEnableLog();
// Uploads every queued record in batches of 30; false when a batch failed
// (it stays queued) or when the SDK does not run.
bool Flush();
// The same, for a caller that may have to stop early (a program that is
// ending): no batch starts once the deadlines say so, and the one in flight
// is given up at its deadline, within a few tens of milliseconds; its
// records stay queued. The deadlines must outlive the call.
bool Flush(const FlushDeadlines *deadlines);

void RegisterSuperProperties(const PropertiesNode &properties);
void ClearSuperProperties();

bool Track(const std::string &event);
bool Track(const std::string &event, const PropertiesNode &properties);
// Like Track, with an empty "$ios_install_source" the caller may override.
bool TrackInstallation(const std::string &event, const PropertiesNode &properties);

void Login(const std::string &login_id);
void Identify(const std::string &distinct_id, bool is_login_id);

std::string DistinctID();
bool IsLoginId();
std::string StagingFilePath();

// The observer is not owned and must outlive the SDK instance.
void AddUserAlterationObserver(UserAlterationObserver *observer);

// The "Cookie" header of the uploads; optionally percent-encoded on the way in
// and decoded ("+" as blank, %XX as byte) on the way out.
void SetCookie(const std::string &cookie, bool encode);
std::string GetCookie(bool decode);

bool ProfileSet(const PropertiesNode &properties);
bool ProfileSetString(const std::string &key, const std::string &value);
bool ProfileSetNumber(const std::string &key, int value);
bool ProfileSetNumber(const std::string &key, double value);
bool ProfileSetBool(const std::string &key, bool value);

bool ProfileSetOnce(const PropertiesNode &properties);
bool ProfileSetOnceString(const std::string &key, const std::string &value);
bool ProfileSetOnceNumber(const std::string &key, int value);
bool ProfileSetOnceNumber(const std::string &key, double value);
bool ProfileSetOnceBool(const std::string &key, bool value);

bool ProfileIncrement(const PropertiesNode &properties);
bool ProfileIncrement(const std::string &key, int value);

bool ProfileAppend(const PropertiesNode &properties);
bool ProfileAppend(const std::string &key, const std::string &value);

bool ProfileUnset(const std::string &key);
bool ProfileDelete();

bool ItemSet(const std::string &item_type, const std::string &item_id, const PropertiesNode &properties);
bool ItemDelete(const std::string &item_type, const std::string &item_id);

} // namespace telemetry_analytics
