#pragma once

#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QSet>
#include <QThread>

namespace kavro::test {

// One request as the proxy received it.
struct ProxiedRequest {
    QByteArray method;
    QByteArray host; // from the absolute URL of the request line
    quint16 port = 0;
    QByteArray path; // the path and query the request was forwarded with
    QByteArray range; // the Range header, empty when none
    bool forwarded = false;
};

// A small logging HTTP proxy on 127.0.0.1 and a free port, on its own thread:
// it takes requests in the absolute form clients send to a proxy ("GET
// http://host:port/path HTTP/1.1"), records each, and forwards those for the
// host names it routes to 127.0.0.1 at the same port, so that made-up names
// that resolve nowhere reach the test's servers through it and only through
// it. Other hosts get 502. One request per client connection (the answer
// closes it).
class LoggingProxy {
public:
    LoggingProxy();
    ~LoggingProxy();

    void route(const QByteArray &host);
    bool start();
    void stop();
    quint16 port() const { return m_port; }
    QByteArray url() const { return "http://127.0.0.1:" + QByteArray::number(m_port); }

    QList<ProxiedRequest> requests() const;
    // The requests for host.
    QList<ProxiedRequest> requestsFor(const QByteArray &host) const;

private:
    friend class ProxyConnection;
    bool routes(const QByteArray &host) const;
    void record(const ProxiedRequest &request);

    QThread m_thread;
    class ProxyWorker *m_worker = nullptr;
    quint16 m_port = 0;
    mutable QMutex m_mutex;
    QSet<QByteArray> m_routes;
    QList<ProxiedRequest> m_requests;
};

} // namespace kavro::test
