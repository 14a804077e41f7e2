#pragma once

#include "httpconnection.h"

#include <atomic>
#include <mutex>
#include <string>

namespace telemetry_abtesting {

// Where the experiments are requested: the service's URL without its query,
// and the body of the last answer it gave.
class RequestEndpoint {
public:
    explicit RequestEndpoint(std::string baseUrl);

    const std::string &BaseUrl() const { return m_baseUrl; }

    // POSTs a JSON body with the "Content-Type" and "project-key" headers.
    // The server's certificate is verified. The request is abandoned
    // (status -1) soon after *abortFlag turns true.
    telemetry_analytics::HttpConnection::Response Post(const std::string &body,
                                                       const std::string &projectKey,
                                                       long timeoutSeconds,
                                                       const std::atomic<bool> *abortFlag) const;

    void SetLastResponseBody(const std::string &body);
    std::string LastResponseBody() const;

private:
    const std::string m_baseUrl;
    mutable std::mutex m_bodyLock;
    std::string m_lastResponseBody;
};

} // namespace telemetry_abtesting
