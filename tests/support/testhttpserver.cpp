/*
 * Runs a scripted HTTP/1.1 server whose sockets all live on a worker thread: start() moves an
 * HttpServerWorker there and blocks until it listens, each accepted socket gets an
 * HttpConnectionHandler, and each handler parses requests out of its own byte buffer, records them
 * and asks TestHttpServer for an answer under the shared mutex. Answers are written from timers on
 * the worker thread, so delays, throttling, stalls and early closes happen in real time. A
 * connection answers one request at a time; pipelined requests wait in the buffer until the
 * previous answer has finished.
 */
#include "testhttpserver.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QMetaObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

namespace kavro::test {

// The first match wins, so of duplicate headers only the first value is returned.
QByteArray HttpRequest::header(const QByteArray &name) const
{
    for (const auto &h : headers) {
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return h.second;
    }
    return {};
}

HttpResponse HttpResponse::ok(const QByteArray &body, const QByteArray &contentType)
{
    HttpResponse r;
    r.body = body;
    r.headers.append({"Content-Type", contentType});
    return r;
}

HttpResponse HttpResponse::withStatus(int status, const QByteArray &body)
{
    HttpResponse r;
    r.status = status;
    r.body = body;
    return r;
}

// Codes outside this list get a generic phrase, so the status line always has three parts.
static QByteArray reasonFor(int status)
{
    switch (status) {
    case 200: return "OK";
    case 204: return "No Content";
    case 206: return "Partial Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 416: return "Range Not Satisfiable";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    default: return "Status";
    }
}

// Serves one connection: parses requests as they arrive and writes the
// scripted answers, one at a time, honouring their delays and faults.
class HttpConnectionHandler : public QObject {
public:
    // The handler is a child of the socket, so deleteLater on disconnect destroys both.
    HttpConnectionHandler(QTcpSocket *socket, TestHttpServer *server, const QElapsedTimer *clock)
        : QObject(socket), m_socket(socket), m_server(server), m_clock(clock)
    {
        connect(socket, &QTcpSocket::readyRead, this, [this] { onReadyRead(); });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }

private:
    void onReadyRead()
    {
        m_buffer += m_socket->readAll();
        // While an answer is in progress bytes are only buffered; finishResponse() resumes
        // parsing.
        if (!m_busy)
            parseNext();
    }

    void parseNext()
    {
        // Nothing is consumed until a whole header block is in the buffer.
        const int headerEnd = m_buffer.indexOf("\r\n\r\n");
        if (headerEnd < 0)
            return;
        HttpRequest request;
        // Splitting on '\n' and trimming each line also drops the '\r' of each line ending.
        const QList<QByteArray> lines = m_buffer.left(headerEnd).split('\n');
        const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
        request.method = requestLine.value(0);
        request.path = requestLine.value(1);
        for (int i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines.at(i).trimmed();
            const int colon = line.indexOf(':');
            if (colon > 0)
                request.headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
        }
        // A missing or non-numeric Content-Length reads as 0. With the blank line at index 100 and
        // Content-Length 7, the request needs at least 111 buffered bytes.
        const qint64 contentLength = request.header("Content-Length").toLongLong();
        if (m_buffer.size() < headerEnd + 4 + contentLength)
            return;   // the body is still arriving
        request.body = m_buffer.mid(headerEnd + 4, contentLength);
        m_buffer.remove(0, headerEnd + 4 + contentLength);
        request.receivedAtMs = m_clock->elapsed();
        m_server->record(request);
        // The comparison is on the lowered value, so any casing of "close" ends keep-alive.
        m_keepAlive = request.header("Connection").toLower() != "close";
        m_busy = true;
        answer(m_server->responseFor(request));
    }

    void answer(const HttpResponse &response)
    {
        if (response.neverAnswer)
            return;   // keep m_busy: this connection is dead to the client
        // The lambda holds its own copy of the response, since the caller's object is gone once
        // the timer fires.
        QTimer::singleShot(response.delayBeforeHeadersMs, this, [this, response] {
            QByteArray head = "HTTP/1.1 " + QByteArray::number(response.status) + ' '
                + (response.reason.isEmpty() ? reasonFor(response.status) : response.reason) + "\r\n";
            for (const auto &h : response.headers)
                head += h.first + ": " + h.second + "\r\n";
            if (response.sendContentLength)
                head += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
            // Without Content-Length only the connection closing marks the body's end, so close is
            // announced here and done in finishResponse().
            if (!m_keepAlive || !response.sendContentLength)
                head += "Connection: close\r\n";
            head += "\r\n";
            m_socket->write(head);
            m_pending = response;
            m_sent = 0;
            sendBody();
        });
    }

    void sendBody()
    {
        // For a 100-byte body with closeAfterBytes 30, limit is 30; with bytesPerSecond 1000 each
        // 50 ms tick writes 50 bytes, and a rate below 20 still writes 1 byte per tick.
        const qint64 total = m_pending.body.size();
        qint64 limit = total;
        if (m_pending.stallAfterBytes >= 0)
            limit = qMin(limit, m_pending.stallAfterBytes);
        if (m_pending.closeAfterBytes >= 0)
            limit = qMin(limit, m_pending.closeAfterBytes);
        qint64 chunk = limit - m_sent;
        if (m_pending.bytesPerSecond > 0)
            chunk = qMin<qint64>(chunk, qMax(1, m_pending.bytesPerSecond / 20));
        if (chunk > 0) {
            m_socket->write(m_pending.body.constData() + m_sent, chunk);
            m_sent += chunk;
        }
        if (m_sent < limit) {
            QTimer::singleShot(m_pending.bytesPerSecond > 0 ? 50 : 0, this, [this] { sendBody(); });
            return;
        }
        // The connection closes only when the limit truly cut the body; a closeAfterBytes at or
        // past the body size ends as a normal answer.
        if (m_pending.closeAfterBytes >= 0 && m_sent < total) {
            m_socket->flush();
            m_socket->disconnectFromHost();
            return;
        }
        // m_busy stays true, so later requests on this connection are buffered but never answered.
        if (m_pending.stallAfterBytes >= 0 && m_sent < total)
            return;   // hold the connection open and silent
        finishResponse();
    }

    void finishResponse()
    {
        // This must match the header logic above, which announced Connection: close in exactly
        // these cases.
        if (!m_keepAlive || !m_pending.sendContentLength) {
            m_socket->disconnectFromHost();
            return;
        }
        m_busy = false;
        // Picks up any request that arrived while this one was being answered.
        parseNext();
    }

    QTcpSocket *m_socket;
    TestHttpServer *m_server;
    // Points at the worker's clock, so receivedAtMs shares one origin across every connection.
    const QElapsedTimer *m_clock;
    QByteArray m_buffer;
    HttpResponse m_pending;
    qint64 m_sent = 0;
    bool m_busy = false;
    bool m_keepAlive = true;
};

class HttpServerWorker : public QObject {
public:
    explicit HttpServerWorker(TestHttpServer *server) : m_server(server) { m_clock.start(); }

    quint16 listen()
    {
        // Port 0 lets the system choose a free port; returning 0 makes start() report failure.
        m_tcp = new QTcpServer(this);
        if (!m_tcp->listen(QHostAddress::LocalHost, 0))
            return 0;
        connect(m_tcp, &QTcpServer::newConnection, this, [this] {
            // One newConnection signal may cover several sockets, so all pending ones are drained.
            while (QTcpSocket *socket = m_tcp->nextPendingConnection())
                new HttpConnectionHandler(socket, m_server, &m_clock);
        });
        return m_tcp->serverPort();
    }

    void close()
    {
        if (!m_tcp)
            return;
        m_tcp->close();
        // Accepted sockets are children of the QTcpServer, so deleting it after the aborts also
        // destroys every socket and its handler.
        const auto sockets = m_tcp->findChildren<QTcpSocket *>();
        for (QTcpSocket *socket : sockets)
            socket->abort();
        delete m_tcp;
        m_tcp = nullptr;
    }

private:
    TestHttpServer *m_server;
    QTcpServer *m_tcp = nullptr;
    QElapsedTimer m_clock;
};

TestHttpServer::TestHttpServer() = default;

TestHttpServer::~TestHttpServer()
{
    stop();
}

bool TestHttpServer::start()
{
    // The worker has no parent, which moveToThread requires.
    m_worker = new HttpServerWorker(this);
    m_worker->moveToThread(&m_thread);
    m_thread.start();
    // The call runs listen() on the worker thread and waits for it, so the QTcpServer belongs to
    // that thread and m_port is set before the check below.
    QMetaObject::invokeMethod(m_worker, [this] { m_port = m_worker->listen(); },
                              Qt::BlockingQueuedConnection);
    return m_port != 0;
}

void TestHttpServer::stop()
{
    if (!m_worker)
        return;
    // Sockets are closed on their own thread; only after the thread has stopped is the worker
    // deleted from this one.
    QMetaObject::invokeMethod(m_worker, [this] { m_worker->close(); }, Qt::BlockingQueuedConnection);
    m_thread.quit();
    m_thread.wait();
    delete m_worker;
    m_worker = nullptr;
    m_port = 0;
}

QUrl TestHttpServer::url(const QString &path) const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(path));
}

void TestHttpServer::setHandler(Handler handler)
{
    QMutexLocker lock(&m_mutex);
    m_handler = std::move(handler);
}

void TestHttpServer::enqueueResponse(const HttpResponse &response)
{
    QMutexLocker lock(&m_mutex);
    m_queue.append(response);
}

QList<HttpRequest> TestHttpServer::requests() const
{
    QMutexLocker lock(&m_mutex);
    return m_requests;
}

int TestHttpServer::requestCount() const
{
    QMutexLocker lock(&m_mutex);
    return m_requests.size();
}

void TestHttpServer::clearRequests()
{
    QMutexLocker lock(&m_mutex);
    m_requests.clear();
}

bool TestHttpServer::waitForRequests(int count, int timeoutMs) const
{
    QDeadlineTimer deadline(timeoutMs);
    QMutexLocker lock(&m_mutex);
    // The loop rechecks after each wake, because record() wakes waiters on every single request.
    while (m_requests.size() < count) {
        if (!m_requestArrived.wait(&m_mutex, deadline))
            return m_requests.size() >= count;
    }
    return true;
}

HttpResponse TestHttpServer::responseFor(const HttpRequest &request)
{
    QMutexLocker lock(&m_mutex);
    // Queued responses are used once each, first in first out; the handler only answers once the
    // queue is empty, and with neither an empty 200 goes out.
    if (!m_queue.isEmpty())
        return m_queue.takeFirst();
    if (m_handler) {
        Handler handler = m_handler;
        // The handler runs on a copy with the lock released, so it may call back into the server
        // without deadlocking.
        lock.unlock();
        return handler(request);
    }
    return HttpResponse{};
}

void TestHttpServer::record(const HttpRequest &request)
{
    QMutexLocker lock(&m_mutex);
    m_requests.append(request);
    m_requestArrived.wakeAll();
}

} // namespace kavro::test
