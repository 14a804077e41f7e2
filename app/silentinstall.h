#pragma once

#include "silentoptions.h"
#include "silentreporter.h"

#include <QMutex>
#include <QObject>
#include <QString>
#include <QTimer>

// The unattended installation: the same download, installation, channel file
// and shortcuts as the wizard, without any window or message box. An
// existing installation in the target directory is overwritten, as if the
// overwrite question had been answered with Yes. Progress and outcome go to
// standard output through SilentReporter.
class SilentInstall : public QObject {
    Q_OBJECT
public:
    explicit SilentInstall(const SilentOptions &options, QObject *parent = nullptr);

    // Runs the whole installation in the application's event loop and
    // returns the process exit code (SilentExitCode).
    int run();

private:
    // The three shares of the overall percentage, as the wizard shows them:
    // warm-up 0..10, download 0..80, extraction 0..10.
    enum ProgressPart { WarmUpPart, DownloadPart, ExtractPart, PartCount };

    void beginDownload();
    void onWarmUpTick();
    void onDownloadDone();
    void onDownloadTimedOut();
    void onInstallFinished(bool ok);
    void setProgressPart(ProgressPart part, int value);
    void finish(SilentExitCode code);
    void discardPartialPackage();

    SilentOptions m_options;
    SilentReporter m_reporter;
    QString m_installDir;
    QTimer m_warmUpTimer;
    QTimer m_downloadTimeout;
    QMutex m_progressMutex;
    int m_parts[PartCount] = {0, 0, 0};
    bool m_finished = false;
};
