#pragma once

#include <functional>
#include <string>
#include <vector>

namespace telemetry_analytics {

// Sends one batch of records to the collector: builds the body, posts it
// through a fresh HttpConnection with a 3-second time-out, and counts only
// status 200 as success.
class RecordSender {
public:
    explicit RecordSender(const std::string &server_url);

    // The request is abandoned (a failure) once shouldAbort answers true.
    bool Send(const std::vector<std::string> &records, const std::string &cookie,
        const std::function<bool()> &shouldAbort = {});

    // The upload time-out in seconds (3). Tests may shorten it.
    static void SetTimeoutForTesting(long seconds);

private:
    std::string m_serverUrl;
};

} // namespace telemetry_analytics
