#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

// One server of the package: the configured URL or one of its mirrors.
struct PackageServer {
    enum class State {
        Unknown, // its probe has not succeeded yet (or the download was planned anew)
        Usable, // probed, agrees on the package; segments may go there
        Dropped, // failed for good; never asked again in this download
    };

    QString url;
    State state = State::Unknown;
    qint64 size = -1;
    QByteArray validator; // what every segment request sends as If-Range; may be empty
    QString dropReason;
};

// The servers of one download and the rule that spreads segments over them.
// Owner thread only.
class PackageServers {
public:
    void reset(const QStringList &urls);

    int count() const { return int(m_servers.size()); }
    const PackageServer &at(int server) const { return m_servers.at(server); }
    QStringList urls() const;

    // The servers not dropped, in the configured order.
    QList<int> notDropped() const;
    QList<int> usable() const;
    bool hasUsable() const { return !usable().isEmpty(); }
    bool allDropped() const { return notDropped().isEmpty(); }

    void makeUsable(int server, qint64 size, const QByteArray &validator);
    void drop(int server, const QString &reason);
    // Back to Unknown for a download planned anew; dropped servers stay dropped.
    void forgetProbes();

    // The usable server for the next attempt of a segment: the usable
    // servers take turns, so a segment whose last attempt failed on `after`
    // goes to the next one (back to `after` only when it is the only one).
    // -1 when none is usable.
    int next(int after) const;

private:
    QList<PackageServer> m_servers;
};
