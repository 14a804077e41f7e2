#include "loggingproxy.h"

#include <QHostAddress>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>

namespace kavro::test {

// One client connection: reads one request, forwards it and relays the
// answer until the server closes.
class ProxyConnection : public QObject {
public:
    // The connection is a child of the client socket, so deleting the client on disconnect also
    // deletes this object and its upstream socket.
    ProxyConnection(QTcpSocket *client, LoggingProxy *proxy)
        : QObject(client)
        , m_client(client)
        , m_proxy(proxy)
    {
        connect(client, &QTcpSocket::readyRead, this, [this] { onClientData(); });
        connect(client, &QTcpSocket::disconnected, this, [this] {
            if (m_upstream)
                m_upstream->abort();
            m_client->deleteLater();
        });
    }

private:
    void onClientData()
    {
        // Before upstream exists, bytes pile up until the head is complete; after that, any
        // further client bytes go straight through.
        m_buffer += m_client->readAll();
        if (m_upstream) {
            m_upstream->write(m_buffer); // the rest of a body
            m_buffer.clear();
            return;
        }
        // A partial head returns here and is completed by a later readyRead.
        const int headerEnd = m_buffer.indexOf("\r\n\r\n");
        if (headerEnd < 0)
            return;
        const QList<QByteArray> lines = m_buffer.left(headerEnd).split('\n');
        const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
        ProxiedRequest request;
        request.method = requestLine.value(0);
        const QUrl target(QString::fromLatin1(requestLine.value(1)));
        request.host = target.host().toLatin1();
        request.port = quint16(target.port(80));
        request.path = target.path(QUrl::FullyEncoded).toLatin1();
        if (target.hasQuery())
            request.path += '?' + target.query(QUrl::FullyEncoded).toLatin1();
        if (request.path.isEmpty())
            request.path = "/";
        QByteArray head = request.method + ' ' + request.path + " HTTP/1.1\r\n";
        // Connection-related headers are dropped and replaced by "Connection: close" so that the
        // server's close ends the reply; Range is recorded and still forwarded.
        for (int i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines.at(i).trimmed();
            const QByteArray name = line.left(line.indexOf(':')).trimmed().toLower();
            if (name == "range")
                request.range = line.mid(line.indexOf(':') + 1).trimmed();
            if (name == "connection" || name == "proxy-connection" || name == "keep-alive")
                continue;
            head += line + "\r\n";
        }
        head += "Connection: close\r\n\r\n";
        const QByteArray rest = m_buffer.mid(headerEnd + 4);
        m_buffer.clear();
        // The check and the record come before any connect, so refused requests also appear in
        // requests(), with forwarded false.
        request.forwarded = m_proxy->routes(request.host);
        m_proxy->record(request);
        if (!request.forwarded) {
            m_client->write("HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
            m_client->disconnectFromHost();
            return;
        }
        // The host name is never resolved: upstream always goes to localhost at the requested
        // port, and the socket buffers the write until it connects.
        m_upstream = new QTcpSocket(this);
        connect(m_upstream, &QTcpSocket::readyRead, this, [this] { m_client->write(m_upstream->readAll()); });
        connect(m_upstream, &QTcpSocket::disconnected, this, [this] {
            // Data still unread is passed to the client before it is closed, so the last chunk is
            // not lost.
            m_client->write(m_upstream->readAll());
            m_client->disconnectFromHost();
        });
        connect(m_upstream, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError error) {
            // A remote close is left to the disconnected handler; any other error ends the client
            // connection.
            if (error != QAbstractSocket::RemoteHostClosedError)
                m_client->disconnectFromHost();
        });
        m_upstream->connectToHost(QHostAddress::LocalHost, request.port);
        m_upstream->write(head + rest);
    }

    QTcpSocket *m_client;
    LoggingProxy *m_proxy;
    QPointer<QTcpSocket> m_upstream;
    QByteArray m_buffer;
};

class ProxyWorker : public QObject {
public:
    explicit ProxyWorker(LoggingProxy *proxy)
        : m_proxy(proxy)
    {
    }

    quint16 listen()
    {
        m_tcp = new QTcpServer(this);
        // Port 0 lets the system choose a free port; returning 0 on failure is what makes start()
        // report false.
        if (!m_tcp->listen(QHostAddress::LocalHost, 0))
            return 0;
        connect(m_tcp, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = m_tcp->nextPendingConnection())
                new ProxyConnection(socket, m_proxy);
        });
        return m_tcp->serverPort();
    }

    void close()
    {
        if (!m_tcp)
            return;
        m_tcp->close();
        // Accepted sockets are children of the server, so deleting it also deletes them and their
        // connection objects once they are aborted.
        for (QTcpSocket *socket : m_tcp->findChildren<QTcpSocket *>())
            socket->abort();
        delete m_tcp;
        m_tcp = nullptr;
    }

private:
    LoggingProxy *m_proxy;
    QTcpServer *m_tcp = nullptr;
};

LoggingProxy::LoggingProxy() = default;

LoggingProxy::~LoggingProxy()
{
    stop();
}

void LoggingProxy::route(const QByteArray &host)
{
    QMutexLocker lock(&m_mutex);
    m_routes.insert(host.toLower());
}

bool LoggingProxy::start()
{
    m_worker = new ProxyWorker(this);
    // The worker has no parent so that it can move to the thread; stop() deletes it after the
    // thread has ended.
    m_worker->moveToThread(&m_thread);
    m_thread.start();
    QMetaObject::invokeMethod(
        m_worker, [this] { m_port = m_worker->listen(); }, Qt::BlockingQueuedConnection);
    return m_port != 0;
}

void LoggingProxy::stop()
{
    if (!m_worker)
        return;
    // close() runs on the proxy thread, where the server and its sockets live, before the thread
    // is asked to quit.
    QMetaObject::invokeMethod(
        m_worker, [this] { m_worker->close(); }, Qt::BlockingQueuedConnection);
    m_thread.quit();
    m_thread.wait();
    delete m_worker;
    m_worker = nullptr;
    m_port = 0;
}

bool LoggingProxy::routes(const QByteArray &host) const
{
    QMutexLocker lock(&m_mutex);
    // Matching is case-insensitive because route() also stores names lower-cased.
    return m_routes.contains(host.toLower());
}

void LoggingProxy::record(const ProxiedRequest &request)
{
    QMutexLocker lock(&m_mutex);
    m_requests.append(request);
}

QList<ProxiedRequest> LoggingProxy::requests() const
{
    QMutexLocker lock(&m_mutex);
    return m_requests;
}

QList<ProxiedRequest> LoggingProxy::requestsFor(const QByteArray &host) const
{
    QList<ProxiedRequest> result;
    for (const ProxiedRequest &request : requests()) {
        // Unlike routes(), this compares the host exactly as recorded, including its case.
        if (request.host == host)
            result.append(request);
    }
    return result;
}

} // namespace kavro::test
