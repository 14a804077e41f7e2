/*
 * Sends the experiment request over a new HttpConnection each time, and keeps the last response
 * body behind its own mutex so that it can be set and read from different threads.
 */
#include "requestendpoint.h"

#include <utility>

namespace telemetry_abtesting {

RequestEndpoint::RequestEndpoint(std::string baseUrl)
    : m_baseUrl(std::move(baseUrl))
{
}

telemetry_analytics::HttpConnection::Response RequestEndpoint::Post(const std::string &body,
                                                                     const std::string &projectKey,
                                                                     long timeoutSeconds,
                                                                     const std::atomic<bool> *abortFlag) const
{
    telemetry_analytics::HttpConnection connection;
    connection.SetTimeout(timeoutSeconds);
    // With a null abortFlag the check always answers false, so nothing from this side abandons the
    // request.
    connection.SetAbortCheck([abortFlag] { return abortFlag && abortFlag->load(); });
    connection.SetHeader("Content-Type", "application/json");
    connection.SetHeader("project-key", projectKey);
    return connection.Post(m_baseUrl, body);
}

void RequestEndpoint::SetLastResponseBody(const std::string &body)
{
    // The lock keeps the string whole for a reader on another thread while it is being assigned.
    std::lock_guard<std::mutex> guard(m_bodyLock);
    m_lastResponseBody = body;
}

std::string RequestEndpoint::LastResponseBody() const
{
    std::lock_guard<std::mutex> guard(m_bodyLock);
    return m_lastResponseBody;
}

} // namespace telemetry_abtesting
