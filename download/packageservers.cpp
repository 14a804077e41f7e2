/*
 * Holds the servers of one download by index, in the order reset received their URLs, and tracks
 * each one's state. makeUsable and drop record a probe result or a final failure, forgetProbes
 * sends usable servers back to Unknown, and the query methods return the indices in a given state.
 * next rotates segment attempts through the usable servers.
 */
#include "packageservers.h"

void PackageServers::reset(const QStringList &urls)
{
    // Discards every earlier state, size, validator and drop reason; all servers start out
    // Unknown.
    m_servers.clear();
    for (const QString &url : urls) {
        PackageServer server;
        server.url = url;
        m_servers.append(server);
    }
}

QStringList PackageServers::urls() const
{
    QStringList result;
    for (const PackageServer &server : m_servers)
        result.append(server.url);
    return result;
}

QList<int> PackageServers::notDropped() const
{
    QList<int> result;
    for (int i = 0; i < m_servers.size(); ++i) {
        if (m_servers.at(i).state != PackageServer::State::Dropped)
            result.append(i);
    }
    return result;
}

QList<int> PackageServers::usable() const
{
    QList<int> result;
    for (int i = 0; i < m_servers.size(); ++i) {
        if (m_servers.at(i).state == PackageServer::State::Usable)
            result.append(i);
    }
    return result;
}

void PackageServers::makeUsable(int server, qint64 size, const QByteArray &validator)
{
    PackageServer &s = m_servers[server];
    s.state = PackageServer::State::Usable;
    s.size = size;
    s.validator = validator;
}

void PackageServers::drop(int server, const QString &reason)
{
    PackageServer &s = m_servers[server];
    s.state = PackageServer::State::Dropped;
    s.dropReason = reason;
}

void PackageServers::forgetProbes()
{
    for (PackageServer &server : m_servers) {
        // Dropped servers keep their state, but the sizes and validators of every server are
        // cleared.
        if (server.state == PackageServer::State::Usable)
            server.state = PackageServer::State::Unknown;
        server.size = -1;
        server.validator.clear();
    }
}

int PackageServers::next(int after) const
{
    const int n = int(m_servers.size());
    for (int step = 1; step <= n; ++step) {
        // A negative after is treated as -1, so the search begins at 0. Example: n = 3, after = 1
        // tries 2, 0, then 1; with no servers the loop does not run and the result is -1.
        const int candidate = ((after < 0 ? -1 : after) + step + n) % n;
        if (m_servers.at(candidate).state == PackageServer::State::Usable)
            return candidate;
    }
    return -1;
}
