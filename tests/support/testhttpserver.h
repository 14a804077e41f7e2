#pragma once

#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QPair>
#include <QThread>
#include <QUrl>
#include <QWaitCondition>

#include <functional>
#include <memory>

class QTcpServer;

namespace kavro::test {

// One HTTP request as the server received it.
struct HttpRequest {
    QByteArray method;
    QByteArray path;    // request target as sent, query included
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    qint64 receivedAtMs = 0;   // monotonic milliseconds since the server started

    // Value of the first header with this name (case-insensitive), or empty.
    QByteArray header(const QByteArray &name) const;
};

// What the server sends back. Besides a plain answer, a response can
// misbehave on purpose so that clients can be tested against faulty peers.
struct HttpResponse {
    int status = 200;
    QByteArray reason;  // derived from the status when empty
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    bool sendContentLength = true;
    int delayBeforeHeadersMs = 0;     // wait before the first byte
    qint64 stallAfterBytes = -1;      // send this many body bytes, then hold the connection silently
    qint64 closeAfterBytes = -1;      // send this many body bytes, then close the connection
    int bytesPerSecond = 0;           // throttle the body (0 = as fast as possible)
    bool neverAnswer = false;         // read the request, then say nothing at all

    static HttpResponse ok(const QByteArray &body, const QByteArray &contentType = "text/plain");
    static HttpResponse withStatus(int status, const QByteArray &body = {});
};

// A small HTTP/1.1 server on 127.0.0.1 running on its own thread, so that a
// test may block its main thread (a synchronous libcurl call, say) while the
// server answers. It records every request and answers from a queue of
// scripted responses, else from a handler, else with "200 OK" and no body.
class TestHttpServer {
public:
    using Handler = std::function<HttpResponse(const HttpRequest &)>;

    TestHttpServer();
    ~TestHttpServer();

    // Listens on 127.0.0.1 and a free port; false when that fails.
    bool start();
    void stop();

    quint16 port() const { return m_port; }
    QUrl url(const QString &path = QStringLiteral("/")) const;

    void setHandler(Handler handler);
    void enqueueResponse(const HttpResponse &response);

    QList<HttpRequest> requests() const;
    int requestCount() const;
    void clearRequests();
    // Blocks until at least count requests have arrived or timeoutMs passed.
    bool waitForRequests(int count, int timeoutMs = 5000) const;

private:
    friend class HttpServerWorker;
    friend class HttpConnectionHandler;
    HttpResponse responseFor(const HttpRequest &request);
    void record(const HttpRequest &request);

    QThread m_thread;
    class HttpServerWorker *m_worker = nullptr;
    quint16 m_port = 0;
    mutable QMutex m_mutex;
    mutable QWaitCondition m_requestArrived;
    QList<HttpRequest> m_requests;
    QList<HttpResponse> m_queue;
    Handler m_handler;
};

} // namespace kavro::test
