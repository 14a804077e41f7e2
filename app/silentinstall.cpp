#include "silentinstall.h"

#include "cgastatistics.h"
#include "channelfile.h"
#include "downloader.h"
#include "installer.h"
#include "telemetrystatistics.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonObject>
#include <QMutexLocker>
#include <QThread>

namespace {
constexpr int kWarmUpSteps = 10;
constexpr int kWarmUpStepMs = 500;
constexpr int kWorkerEndWaitMs = 5000;

void sendMilestone(const QString &label)
{
    CGAStatistics::instance()->sendEvent(QStringLiteral("installerEvent"), QStringLiteral("install"), label, 1);
}

void track(const QString &event)
{
    TelemetryStatistics::instance()->track(event, QJsonObject());
}
}

SilentInstall::SilentInstall(const SilentOptions &options, QObject *parent)
    : QObject(parent), m_options(options)
{
    m_warmUpTimer.setInterval(kWarmUpStepMs);
    connect(&m_warmUpTimer, &QTimer::timeout, this, &SilentInstall::onWarmUpTick);
    m_downloadTimeout.setSingleShot(true);
    m_downloadTimeout.setTimerType(Qt::PreciseTimer); // a promised time-out, never early
    m_downloadTimeout.setInterval(options.timeoutSeconds * 1000);
    connect(&m_downloadTimeout, &QTimer::timeout, this, &SilentInstall::onDownloadTimedOut);
}

int SilentInstall::run()
{
    Installer *installer = Installer::instance();
    if (installer->isSetupRunning()) {
        m_reporter.failed(QStringLiteral("another installer or uninstaller is running"));
        return SilentAlreadyRunning;
    }
    sendMilestone(QStringLiteral("start_app_qelmarin"));
    track(QStringLiteral("kavro_desktop$start_up$download_installer"));

    m_installDir = m_options.installDir.isEmpty() ? installer->defaultInstallPath() : m_options.installDir;

    DownLoader *downloader = DownLoader::instance();
    connect(downloader, &DownLoader::downloadProgress, this,
            [this](double process) { setProgressPart(DownloadPart, int(process)); });
    connect(downloader, &DownLoader::downloadDone, this, &SilentInstall::onDownloadDone);
    // Extraction progress arrives on the install worker thread; the handler
    // only takes the progress lock, like the wizard's.
    connect(installer, &Installer::installProgress, this,
            [this](int value) { setProgressPart(ExtractPart, value); }, Qt::DirectConnection);
    connect(installer, &Installer::installFinished, this, &SilentInstall::onInstallFinished,
            Qt::QueuedConnection);

    QTimer::singleShot(0, this, &SilentInstall::beginDownload);
    const int code = QCoreApplication::exec();
    if (code == SilentDownloadTimedOut) {
        // Stopped only here, after every nested event loop of the downloader
        // has unwound, so no segment can start once the package is removed.
        downloader->stop();
        discardPartialPackage();
    }
    return code;
}

void SilentInstall::beginDownload()
{
    m_reporter.state(QStringLiteral("downloading"));
    m_reporter.progress(0);
    m_warmUpTimer.start();
    m_downloadTimeout.start();
    DownLoader::instance()->start();
}

void SilentInstall::onWarmUpTick()
{
    int step;
    {
        QMutexLocker lock(&m_progressMutex);
        step = m_parts[WarmUpPart] + 1;
    }
    setProgressPart(WarmUpPart, step);
    if (step >= kWarmUpSteps)
        m_warmUpTimer.stop();
}

void SilentInstall::onDownloadDone()
{
    if (m_finished)
        return;
    m_downloadTimeout.stop();
    track(QStringLiteral("kavro_desktop$callback$download_success"));
    m_reporter.state(QStringLiteral("installing"));
    Installer::instance()->startInstall(m_installDir);
}

void SilentInstall::onDownloadTimedOut()
{
    if (m_finished)
        return;
    m_reporter.state(QStringLiteral("failed"));
    m_reporter.failed(QStringLiteral("download did not complete within %1 s").arg(m_options.timeoutSeconds));
    finish(SilentDownloadTimedOut);
}

void SilentInstall::onInstallFinished(bool ok)
{
    track(QStringLiteral("kavro_desktop$callback$install_success"));
    // The worker reports the outcome milestone right after this signal;
    // let it do so before the program heads for its exit.
    if (QThread *worker = Installer::instance()->installWorker())
        worker->wait(kWorkerEndWaitMs);
    if (!ok) {
        m_reporter.state(QStringLiteral("failed"));
        m_reporter.failed(QStringLiteral("installation failed"));
        finish(SilentInstallFailed);
        return;
    }
    Installer *installer = Installer::instance();
    const QString exePath = installer->appExePath();
    writeChannelFile(exePath);
    if (m_options.createShortcut)
        installer->createShortcut();
    if (m_options.launch)
        installer->launchApp();
    // The warm-up share is only a pacing aid for people watching a bar; a
    // finished installation is complete whatever it had reached.
    m_warmUpTimer.stop();
    setProgressPart(WarmUpPart, kWarmUpSteps);
    m_reporter.state(QStringLiteral("done"));
    m_reporter.succeeded(exePath);
    finish(SilentOk);
}

void SilentInstall::setProgressPart(ProgressPart part, int value)
{
    QMutexLocker lock(&m_progressMutex);
    m_parts[part] = value;
    m_reporter.progress(m_parts[WarmUpPart] + m_parts[DownloadPart] + m_parts[ExtractPart]);
}

void SilentInstall::finish(SilentExitCode code)
{
    m_finished = true;
    m_warmUpTimer.stop();
    m_downloadTimeout.stop();
    QCoreApplication::exit(code);
}

void SilentInstall::discardPartialPackage()
{
    const QString package = DownLoader::instance()->packagePath();
    if (QFile::exists(package) && !QFile::remove(package))
        qWarning() << "remove incomplete package:" << package << "failed.";
}
