/*
 * Drives one unattended installation through an InstallSession and turns the session's signals
 * into SilentReporter lines and a process exit code. The constructor connects the session's
 * progress, stage and finished signals. run() checks the instance lock, sends the start
 * milestones, queues the session start and enters the event loop. From then on the session reports
 * back: stage changes become "state" lines, and onFinished either reports the failure and exits
 * with the mapped code, or completes the setup and exits with SilentOk. The code given to
 * QCoreApplication::exit is what exec() in run() returns.
 */
#include "silentinstall.h"

#include "installer.h"
#include "installerevents.h"
#include "silentreporter.h"

#include <QCoreApplication>
#include <QTimer>

SilentInstall::SilentInstall(const SilentOptions &options, SilentReporter &reporter, QObject *parent)
    : QObject(parent)
    , m_options(options)
    , m_reporter(reporter)
{
    // The limit comes from --timeout, which SilentOptions::parse has held between 1 and
    // kMaxTimeoutSeconds; runSilentMode stops on any option error before this object is built.
    m_session.setDownloadTimeLimit(options.timeoutSeconds);
    // Progress is passed on unchanged; SilentReporter clamps it to 0..100 and drops any value that
    // does not rise.
    connect(&m_session, &InstallSession::progressChanged, this,
        [this](int percent) { m_reporter.progress(percent); });
    connect(&m_session, &InstallSession::stageChanged, this, &SilentInstall::onStageChanged);
    connect(&m_session, &InstallSession::finished, this, &SilentInstall::onFinished);
}

SilentExitCode SilentInstall::exitCodeFor(InstallSession::Result result)
{
    switch (result) {
    case InstallSession::Result::Succeeded:
        return SilentOk;
    case InstallSession::Result::DirectoryUnusable:
        return SilentDirectoryUnusable;
    // A cancelled session has no code of its own and exits like a failed download, with 3.
    case InstallSession::Result::DownloadFailed:
    case InstallSession::Result::Cancelled:
        return SilentDownloadFailed;
    case InstallSession::Result::InstallFailed:
        return SilentInstallFailed;
    }
    // Reached only for a value outside the listed enumerators, which is treated as an install
    // failure.
    return SilentInstallFailed;
}

int SilentInstall::run()
{
    Installer *installer = Installer::instance();
    if (installer->isSetupRunning()) {
        m_reporter.failed(QStringLiteral("another installer or uninstaller is running"));
        return SilentAlreadyRunning;
    }
    InstallerEvents::sendMilestone(InstallerEvents::Flow::Install, InstallerEvents::Milestone::StartApp);
    InstallerEvents::trackStartUp();

    const QString installDir
        = m_options.installDir.isEmpty() ? installer->defaultInstallPath() : m_options.installDir;
    // Queued with a zero delay, so the session starts only once exec() below runs the event loop
    // and an exit() from onFinished has a loop to end.
    QTimer::singleShot(0, this, [this, installDir] { m_session.start(installDir); });
    return QCoreApplication::exec();
}

void SilentInstall::onStageChanged(InstallSession::Stage stage)
{
    // Only these four stages produce a state line; Idle and Cancelled print nothing.
    switch (stage) {
    case InstallSession::Stage::Downloading:
    case InstallSession::Stage::Installing:
    case InstallSession::Stage::Done:
    case InstallSession::Stage::Failed:
        m_reporter.state(InstallSession::stageName(stage));
        break;
    case InstallSession::Stage::Idle:
    case InstallSession::Stage::Cancelled:
        break;
    }
}

void SilentInstall::onFinished(InstallSession::Result result, const QString &reason)
{
    // For any result other than Succeeded, the reason goes out as "result failed", and exec() in
    // run() returns the code chosen by exitCodeFor.
    if (result != InstallSession::Result::Succeeded) {
        m_reporter.failed(reason);
        QCoreApplication::exit(exitCodeFor(result));
        return;
    }
    // --no-shortcut leaves both out; by default both are made.
    const InstallSession::ShortcutPlaces shortcuts = m_options.createShortcut
        ? InstallSession::ShortcutPlaces(InstallSession::MenuShortcut | InstallSession::DesktopShortcut)
        : InstallSession::NoShortcut;
    // Shortcuts and the optional launch follow only a successful session; the path reported
    // afterwards is the session's application executable.
    m_session.finishSetup(shortcuts, m_options.launch);
    m_reporter.succeeded(m_session.appExePath());
    QCoreApplication::exit(SilentOk);
}
