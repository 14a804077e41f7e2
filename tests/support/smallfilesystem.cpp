/*
 * Mounts a size-limited tmpfs on a folder by running the mount tool as a child process, and takes
 * it down again through unmount() or the destructor. mount() sets m_path and m_mounted only after
 * the tool exits with code 0, and unmount() returns early unless that flag is set, so a failed
 * mount or a second unmount leaves nothing to undo.
 */
#include "smallfilesystem.h"

#include <QDir>
#include <QProcess>

#include <unistd.h>

namespace kavro::test {

namespace {
// Output holds stdout and stderr merged and trimmed; the result is the exit code, or -1 when the
// tool crashed or ran past 30 seconds.
int runTool(const QString &program, const QStringList &arguments, QString *output)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForFinished(30000)) {
        process.kill();
        process.waitForFinished(5000);
        *output = program + QStringLiteral(" did not finish");
        return -1;
    }
    *output = QString::fromLocal8Bit(process.readAll()).trimmed();
    // A crash gives -1, since exitCode() then means nothing.
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}
} // namespace

SmallFileSystem::~SmallFileSystem()
{
    unmount();
}

bool SmallFileSystem::mount(const QString &folder, int sizeKiB)
{
    if (::geteuid() != 0) {
        m_error = QStringLiteral("mounting a small tmpfs needs root");
        return false;
    }
    QDir().mkpath(folder);
    QString output;
    // For sizeKiB 300 the option string becomes "size=300k,mode=0755".
    const int code = runTool(QStringLiteral("mount"),
        { QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
            QStringLiteral("size=%1k,mode=0755").arg(sizeKiB), QStringLiteral("tmpfs"), folder },
        &output);
    if (code != 0) {
        m_error = QStringLiteral("mount failed: ") + output;
        return false;
    }
    m_path = folder;
    m_mounted = true;
    return true;
}

void SmallFileSystem::unmount()
{
    if (!m_mounted)
        return;
    QString output;
    // Lazily: a process of the test may still hold a file there.
    runTool(QStringLiteral("umount"), { QStringLiteral("-l"), m_path }, &output);
    // The flag is cleared whatever umount returns, so the destructor never retries.
    m_mounted = false;
}

} // namespace kavro::test
