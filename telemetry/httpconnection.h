#pragma once

#include <functional>
#include <map>
#include <string>

namespace telemetry_analytics {

// A small blocking HTTP client on libcurl's easy interface, used for the
// analytics uploads and the A/B-testing requests. It verifies the server's
// TLS certificate and host name against the system's certificate store,
// follows no redirects and never throws.
class HttpConnection {
public:
    struct Response {
        int code = -1;        // HTTP status, -1 on a transport error
        std::string body;     // response body, or the transport error text
        // Received header lines, split at the first ":" and trimmed; a line
        // without ":" is stored under its own text with the value "present".
        std::map<std::string, std::string> headers;
    };

    explicit HttpConnection(const std::string &base_url = std::string());
    // Prepares libcurl and its TLS library once per process; later calls do
    // nothing. Connections do it themselves, but a program with several
    // request threads should call it on its main thread before they start:
    // the first preparation must not race with another thread or with the
    // process's exit, and it registers the TLS library's exit handler, which
    // then runs only after objects created before this call are destroyed.
    static bool GlobalInit();
    ~HttpConnection();
    HttpConnection(const HttpConnection &) = delete;
    HttpConnection &operator=(const HttpConnection &) = delete;

    // Whole-request time-out in seconds; 0 means none.
    void SetTimeout(long seconds);
    void SetHeader(const std::string &name, const std::string &value);
    // Asked every few tens of milliseconds while a request runs, name
    // resolution included: once it answers true the request is abandoned
    // (status -1, "Operation was aborted by an application callback"). This
    // lets a program that is ending stop waiting for a silent server or a
    // resolver that never answers.
    void SetAbortCheck(std::function<bool()> shouldAbort);

    // POSTs body to base URL + url. When the curl handle could not be
    // created, writes "Couldn't initialize curl handle" to standard error and
    // answers -1 with that text as body.
    Response Post(const std::string &url, const std::string &body);

private:
    Response Perform(const std::string &url);

    void *m_curl = nullptr;   // CURL*, kept out of the public header
    std::string m_baseUrl;
    long m_timeoutSeconds = 0;
    std::function<bool()> m_shouldAbort;
    std::map<std::string, std::string> m_headers;
};

} // namespace telemetry_analytics
