/*
 * Runs nginx through a bash script that takes "start" and "stop" commands. start() creates or
 * adopts a state folder, runs the script with the root, the folder and the directives, and reads
 * the port the script prints. stop() runs the stop command on the same folder and removes the
 * folder only when it was created here. A non-empty state folder marks a server that may still
 * need stopping.
 */
#include "nginxserver.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

namespace kavro::test {

namespace {

constexpr int kScriptTimeoutMs = 60000;

QString script()
{
    // The script path comes from a build-time macro.
    return QStringLiteral(KAVRO_SERVE_NGINX_SCRIPT);
}

} // namespace

NginxServer::~NginxServer()
{
    stop();
}

bool NginxServer::start(const QString &root, const QString &locationDirectives, const QString &stateFolder)
{
    // Any earlier server is stopped first, so one object runs at most one server.
    stop();
    m_error.clear();
    if (!QFile::exists(QStringLiteral("/usr/sbin/nginx"))) {
        m_error = QStringLiteral("nginx is missing: scripts/deps.sh installs it");
        return false;
    }
    m_ownsStateFolder = stateFolder.isEmpty();
    if (m_ownsStateFolder) {
        QTemporaryDir folder(QDir::tempPath() + QStringLiteral("/nginx-XXXXXX"));
        // Auto-removal is off because the folder must outlive this scope; stop() removes it
        // instead.
        folder.setAutoRemove(false);
        if (!folder.isValid()) {
            m_error = QStringLiteral("cannot make a state folder for nginx: ") + folder.errorString();
            return false;
        }
        m_stateFolder = folder.path();
    } else {
        m_stateFolder = stateFolder;
    }
    QProcess serve;
    serve.start(QStringLiteral("bash"),
        { script(), QStringLiteral("start"), root, m_stateFolder, locationDirectives });
    const bool finished = serve.waitForFinished(kScriptTimeoutMs);
    const QString output = QString::fromUtf8(serve.readAllStandardOutput()).trimmed();
    // Output that is not a number gives 0, which counts as a failure below, just like a timeout, a
    // crash or a nonzero exit.
    const quint16 port = quint16(output.toUInt());
    if (!finished || serve.exitStatus() != QProcess::NormalExit || serve.exitCode() != 0 || port == 0) {
        m_error = QStringLiteral("serve-nginx.sh start failed (printed \"%1\"): %2")
                      .arg(output, QString::fromUtf8(serve.readAllStandardError()));
        serve.kill();
        serve.waitForFinished(5000);
        // m_stateFolder is already set at this point, so stop() runs the stop command and removes
        // an owned folder.
        stop(); // a half-started server is stopped by its PID file all the same
        return false;
    }
    m_port = port;
    return true;
}

void NginxServer::stop()
{
    if (m_stateFolder.isEmpty())
        return;
    m_port = 0;
    // execute() waits for the script to end, with no timeout.
    QProcess::execute(QStringLiteral("bash"), { script(), QStringLiteral("stop"), m_stateFolder });
    if (m_ownsStateFolder)
        QDir(m_stateFolder).removeRecursively();
    m_stateFolder.clear();
}

QUrl NginxServer::url(const QString &path) const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(path));
}

} // namespace kavro::test
