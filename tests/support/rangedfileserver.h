#pragma once

#include "testhttpserver.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QMutex>
#include <QUrl>

#include <functional>

namespace kavro::test {

// How the ranged file server misbehaves on one request.
enum class RangeFault {
    None,             // honour Range: 206 with the exact Content-Range and body
    IgnoreRange,      // 200 with the whole file
    OmitContentRange, // 206 with the right body but no Content-Range
    UnknownTotal,     // 206 with "bytes START-END/*"
    StallAfterBytes,  // send `bytes` body bytes, then hold the connection silently (also a whole-file answer)
    CloseMidBody,     // send `bytes` body bytes, then close the connection (also a whole-file answer)
    NotFound,         // 404
    ServerError,      // 500
    ShortBody,        // the right headers but only `bytes` body bytes (Content-Length to match)
    LongBody,         // the range followed by `bytes` more bytes
    WrongRange,       // a consistent reply for the range shifted by `bytes`
    NeverAnswer,      // read the request and say nothing
    Status,           // an empty answer with the plan's `status` (403, 410, 429, 503 ...)
    ClaimedTotal,     // the right body, but the total (Content-Range, or Content-Length of a 200) is `bytes`
};

struct FaultPlan {
    RangeFault fault = RangeFault::None;
    qint64 bytes = 0;
    int delayMs = 0;          // before the first byte, with any fault
    int bytesPerSecond = 0;   // throttle the body, with any fault
    int status = 0;           // for RangeFault::Status

    static FaultPlan honest() { return {}; }
    static FaultPlan of(RangeFault fault, qint64 bytes = 0) { return FaultPlan{fault, bytes}; }
    static FaultPlan withStatus(int status)
    {
        FaultPlan plan = of(RangeFault::Status);
        plan.status = status;
        return plan;
    }
};

// One GET as the ranged server saw it.
struct RangeRequest {
    int number = 0;      // 0-based over all requests
    bool ranged = false; // a "bytes=START-END" or "bytes=START-" header was sent
    qint64 start = -1;
    qint64 end = -1;     // inclusive, as asked; the last byte for an open range
    int attempt = 0;     // how many earlier requests asked for the same range
    QByteArray rangeHeader;
    QByteArray ifRange;  // the If-Range header, empty when none was sent

    bool isProbe() const { return ranged && start == 0 && end == 1; }
};

// What the server names as the validator of the file it serves, derived
// from the file's bytes, so that a changed file has another one.
enum class Validator {
    None,
    StrongETag,     // ETag: "1a2b3c4d"
    WeakETag,       // ETag: W/"1a2b3c4d" (never matches If-Range)
    LastModified,   // Last-Modified: an HTTP date
};

// Serves one file at any path with Range support on 127.0.0.1, on its own
// thread, and lets the test choose a fault for every request. With a
// validator it also honours If-Range as a server does: a range request whose
// If-Range does not match the file is answered with the whole file (200).
class RangedFileServer {
public:
    using FaultPolicy = std::function<FaultPlan(const RangeRequest &)>;
    // The file as it is at the moment of a request, for a package that
    // changes on the server.
    using ContentPolicy = std::function<QByteArray(const RangeRequest &)>;

    explicit RangedFileServer(const QByteArray &content = {});
    ~RangedFileServer();   // stops serving before the state it reads goes away

    bool start();
    void stop();
    QUrl url() const { return m_http.url(QStringLiteral("/file/app.7z")); }

    void setContent(const QByteArray &content);
    void setFaultPolicy(FaultPolicy policy);
    // Serves what the policy gives instead of the fixed content. It runs
    // under the server's lock (it must not call back into the server), and
    // an open range "bytes=START-" still ends at the fixed content's end.
    void setContentPolicy(ContentPolicy policy);
    void setValidator(Validator validator);
    // The validator the server names for content.
    QByteArray validatorOf(const QByteArray &content) const;

    QList<RangeRequest> rangeRequests() const;
    // Requests that asked for exactly this range.
    int requestsFor(qint64 start, qint64 end) const;
    TestHttpServer &http() { return m_http; }

    // The answer to one request under a plan; pure, so it can be checked alone.
    static HttpResponse respond(const QByteArray &content, const RangeRequest &request, const FaultPlan &plan);
    // Reads "bytes=START-END" or "bytes=START-" against a file of size bytes.
    static RangeRequest parseRange(const QByteArray &header, qint64 size);

private:
    HttpResponse handle(const HttpRequest &request);

    TestHttpServer m_http;
    mutable QMutex m_mutex;
    QByteArray m_content;
    FaultPolicy m_policy;
    ContentPolicy m_contentPolicy;
    Validator m_validator = Validator::None;
    QList<RangeRequest> m_requests;
    QMap<QPair<qint64, qint64>, int> m_attempts;
};

} // namespace kavro::test
