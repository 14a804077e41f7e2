#pragma once

#include "installsession.h"
#include "silentoptions.h"

#include <QObject>

class SilentReporter;

// The unattended view of an InstallSession: the same target check,
// download, installation, channel file and shortcuts as the wizard, without
// any window or message box. An existing installation in the target
// directory is overwritten, as if the overwrite question had been answered
// with Yes. Progress, stage and outcome go to standard output through
// SilentReporter.
class SilentInstall : public QObject {
    Q_OBJECT
public:
    SilentInstall(const SilentOptions &options, SilentReporter &reporter, QObject *parent = nullptr);

    // Runs the whole installation in the application's event loop and
    // returns the process exit code (SilentExitCode).
    int run();

    // The exit code for the result of a session.
    static SilentExitCode exitCodeFor(InstallSession::Result result);

private:
    void onStageChanged(InstallSession::Stage stage);
    void onFinished(InstallSession::Result result, const QString &reason);

    SilentOptions m_options;
    SilentReporter &m_reporter;
    InstallSession m_session;
};
