#pragma once

#include <QString>
#include <QUrl>

namespace kavro::test {

// Debian's nginx serving a folder on 127.0.0.1 and a free port, through the
// project's own scripts/serve-nginx.sh, for as long as the object lives: the
// destructor stops it, so no test leaves a server running whichever way it
// ends. Everything nginx writes (configuration, PID, logs) stays in the state
// folder.
class NginxServer {
public:
    NginxServer() = default;
    ~NginxServer();
    NginxServer(const NginxServer &) = delete;
    NginxServer &operator=(const NginxServer &) = delete;

    // Serves root; locationDirectives go into its "location /" block (for
    // example "limit_rate 4m;", or an access_log in the script's "kavro"
    // format). stateFolder is created when missing; empty: a folder of its
    // own under the temporary folder, removed by stop(). False, with
    // error(), when nginx did not start.
    bool start(const QString &root, const QString &locationDirectives = {}, const QString &stateFolder = {});
    // Stops the server and waits until it has ended; harmless when none runs.
    void stop();

    bool isRunning() const { return m_port != 0; }
    quint16 port() const { return m_port; }
    // http://127.0.0.1:PORT followed by path (which starts with "/").
    QUrl url(const QString &path) const;
    // Empty once stopped.
    QString stateFolder() const { return m_stateFolder; }
    QString error() const { return m_error; }

private:
    QString m_stateFolder;
    bool m_ownsStateFolder = false;
    quint16 m_port = 0;
    QString m_error;
};

} // namespace kavro::test
