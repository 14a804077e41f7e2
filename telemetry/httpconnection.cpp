#include "httpconnection.h"

#include <curl/curl.h>

#include <iostream>
#include <memory>
#include <utility>

namespace telemetry_analytics {

namespace {

// libcurl's process-wide setup, done once before the first handle. It is
// deliberately never torn down: an upload abandoned at exit may still be
// unwinding inside libcurl while static objects are destroyed.
bool EnsureCurlGlobal()
{
    static const bool initialized = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    return initialized;
}

std::string Trim(const std::string &text)
{
    const char *blanks = " \t\r\n";
    const size_t begin = text.find_first_not_of(blanks);
    if (begin == std::string::npos)
        return std::string();
    const size_t end = text.find_last_not_of(blanks);
    return text.substr(begin, end - begin + 1);
}

size_t OnBody(char *data, size_t size, size_t count, void *userdata)
{
    try {
        static_cast<std::string *>(userdata)->append(data, size * count);
        return size * count;
    } catch (...) {
        return 0;   // makes libcurl abort the transfer with a write error
    }
}

size_t OnHeader(char *data, size_t size, size_t count, void *userdata)
{
    try {
        auto *headers = static_cast<std::map<std::string, std::string> *>(userdata);
        const std::string line(data, size * count);
        const size_t colon = line.find(':');
        if (colon == std::string::npos) {
            const std::string trimmed = Trim(line);
            if (!trimmed.empty())
                (*headers)[trimmed] = "present";
        } else {
            (*headers)[Trim(line.substr(0, colon))] = Trim(line.substr(colon + 1));
        }
        return size * count;
    } catch (...) {
        return 0;
    }
}

// How often a running request asks whether to give up. libcurl's own
// progress callback is no use for this: while a server stays silent it runs
// only about once a second.
constexpr long kAbortCheckIntervalMs = 20;

HttpConnection::Response ErrorResponse(const std::string &message)
{
    HttpConnection::Response response;
    response.code = -1;
    response.body = message;
    return response;
}

// The transfer runs on a multi handle of its own so that the wait for the
// network can be interrupted every few tens of milliseconds to ask the abort
// check; curl_easy_perform would only ask at libcurl's own pace.
CURLcode Transfer(CURL *curl, const std::function<bool()> &shouldAbort)
{
    CURLM *multi = curl_multi_init();
    if (!multi)
        return CURLE_OUT_OF_MEMORY;
    if (curl_multi_add_handle(multi, curl) != CURLM_OK) {
        curl_multi_cleanup(multi);
        return CURLE_FAILED_INIT;
    }
    CURLcode result = CURLE_OK;
    for (;;) {
        int running = 0;
        if (curl_multi_perform(multi, &running) != CURLM_OK) {
            result = CURLE_FAILED_INIT;
            break;
        }
        if (running == 0) {
            int queued = 0;
            while (CURLMsg *message = curl_multi_info_read(multi, &queued)) {
                if (message->msg == CURLMSG_DONE && message->easy_handle == curl)
                    result = message->data.result;
            }
            break;
        }
        if (shouldAbort && shouldAbort()) {
            result = CURLE_ABORTED_BY_CALLBACK;
            break;
        }
        if (curl_multi_poll(multi, nullptr, 0, shouldAbort ? kAbortCheckIntervalMs : 1000, nullptr)
            != CURLM_OK) {
            result = CURLE_FAILED_INIT;
            break;
        }
    }
    // Removing a handle whose name is still being resolved leaves the
    // resolver thread behind (CURLOPT_QUICK_EXIT) instead of waiting for it.
    curl_multi_remove_handle(multi, curl);
    curl_multi_cleanup(multi);
    return result;
}

} // namespace

bool HttpConnection::GlobalInit()
{
    return EnsureCurlGlobal();
}

HttpConnection::HttpConnection(const std::string &base_url)
    : m_baseUrl(base_url)
{
    if (EnsureCurlGlobal())
        m_curl = curl_easy_init();
}

HttpConnection::~HttpConnection()
{
    if (m_curl)
        curl_easy_cleanup(static_cast<CURL *>(m_curl));
}

void HttpConnection::SetTimeout(long seconds)
{
    m_timeoutSeconds = seconds;
}

void HttpConnection::SetAbortCheck(std::function<bool()> shouldAbort)
{
    m_shouldAbort = std::move(shouldAbort);
}

void HttpConnection::SetHeader(const std::string &name, const std::string &value)
{
    m_headers[name] = value;
}

HttpConnection::Response HttpConnection::Post(const std::string &url, const std::string &body)
{
    try {
        if (!m_curl) {
            const std::string message = "Couldn't initialize curl handle";
            std::cerr << message << std::endl;
            return ErrorResponse(message);
        }
        CURL *curl = static_cast<CURL *>(m_curl);
        curl_easy_setopt(curl, CURLOPT_POST, 1L);
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
        return Perform(url);
    } catch (const std::exception &error) {
        std::cerr << error.what() << std::endl;
        return ErrorResponse(error.what());
    } catch (...) {
        return ErrorResponse("unknown error");
    }
}

HttpConnection::Response HttpConnection::Perform(const std::string &url)
{
    CURL *curl = static_cast<CURL *>(m_curl);
    Response response;
    const std::string fullUrl = m_baseUrl + url;
    curl_easy_setopt(curl, CURLOPT_URL, fullUrl.c_str());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &OnBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &response.body);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &OnHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &response.headers);

    // Reset the handle and free the header list on every way out.
    std::unique_ptr<CURL, decltype(&curl_easy_reset)> resetOnExit(curl, &curl_easy_reset);
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headerList(nullptr, &curl_slist_free_all);
    for (const auto &header : m_headers) {
        const std::string line = header.first + ": " + header.second;
        curl_slist *extended = curl_slist_append(headerList.get(), line.c_str());
        if (!extended)
            return ErrorResponse("out of memory");
        headerList.release();
        headerList.reset(extended);
    }
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headerList.get());

    // The batches carry user data: verify the peer and its name against the
    // system's certificate store (on Windows builds, the native store).
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(curl, CURLOPT_SSL_OPTIONS, static_cast<long>(CURLSSLOPT_NATIVE_CA));
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    // Requests run on worker threads: no signals for name-resolution time-outs.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    if (m_timeoutSeconds != 0)
        curl_easy_setopt(curl, CURLOPT_TIMEOUT, m_timeoutSeconds);

#if LIBCURL_VERSION_NUM >= 0x075700
    // A request given up during name resolution must not wait for the
    // resolver thread, which may never return (a dead DNS server, a firewall
    // that drops DNS): the thread is left to end by itself, or with the
    // process. Without this option (libcurl before 7.87) the abandoned request
    // waits for the resolver, and the callers' deadlines leave such a thread
    // behind instead.
    curl_easy_setopt(curl, CURLOPT_QUICK_EXIT, 1L);
#endif

    if (m_shouldAbort && m_shouldAbort())
        return ErrorResponse(curl_easy_strerror(CURLE_ABORTED_BY_CALLBACK));
    const CURLcode result = Transfer(curl, m_shouldAbort);
    if (result != CURLE_OK) {
        response.code = -1;
        response.body = curl_easy_strerror(result);
    } else {
        long status = 0;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
        response.code = static_cast<int>(status);
    }
    return response;
}

} // namespace telemetry_analytics
