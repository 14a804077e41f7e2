/*
 * Sends one encoded batch of records in a single POST over a fresh HttpConnection, and counts only
 * status 200 as delivered.
 */
#include "recordsender.h"

#include "batchencoder.h"
#include "httpconnection.h"

#include <atomic>
#include <iostream>

namespace telemetry_analytics {

namespace {

// Shared by every sender; atomic so that a change made on another thread is read without a data
// race.
std::atomic<long> g_timeoutSeconds{3};

} // namespace

RecordSender::RecordSender(const std::string &server_url)
    : m_serverUrl(server_url)
{
}

void RecordSender::SetTimeoutForTesting(long seconds)
{
    g_timeoutSeconds = seconds;
}

bool RecordSender::Send(const std::vector<std::string> &records, const std::string &cookie,
    const std::function<bool()> &shouldAbort)
{
    std::string body;
    if (!BatchEncoder::Body(records, &body))
        return false;

    HttpConnection connection;
    connection.SetTimeout(g_timeoutSeconds.load());
    connection.SetAbortCheck(shouldAbort);
    if (!cookie.empty())
        connection.SetHeader("Cookie", cookie);
    const HttpConnection::Response response = connection.Post(m_serverUrl, body);
    if (response.code == 200)
        return true;
    // Any other status or a transport error is a failure; the body printed is either the server's
    // reply or the error text.
    std::cerr << "TelemetryAnalytics SDK send failed: " << response.body << std::endl;
    return false;
}

} // namespace telemetry_analytics
