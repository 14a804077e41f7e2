#include "installsession.h"

#include "appconfig.h"
#include "channelfile.h"
#include "completedranges.h"
#include "downloader.h"
#include "installer.h"
#include "installerevents.h"
#include "installerlog.h"
#include "installtarget.h"
#include "nativefile.h"
#include "packageverdict.h"

#include <QDeadlineTimer>
#include <QThread>

#include <algorithm>
#include <atomic>

namespace {
constexpr int kWarmUpSteps = 10;
constexpr int kDownloadShare = 80;
constexpr int kExtractShare = 10;
// Until the installation has succeeded the bar stops short of the end: a
// failure after the last byte was unpacked must not look complete.
constexpr int kBeforeSuccessLimit = 99;
constexpr int kComplete = 100;
// The worker only sends one milestone after its result; this bound is never
// reached unless something is badly wrong.
constexpr int kInstallWorkerWaitMs = 30000;

std::atomic<int> g_warmUpStepMs { 500 };
} // namespace

InstallSession::InstallSession(QObject *parent)
    : QObject(parent)
{
    connect(&m_warmUpTimer, &QTimer::timeout, this, &InstallSession::onWarmUpTick);
    m_timeLimit.setSingleShot(true);
    m_timeLimit.setTimerType(Qt::PreciseTimer); // a promised limit, never early
    connect(&m_timeLimit, &QTimer::timeout, this, &InstallSession::onTimeLimitReached);
}

InstallSession::~InstallSession()
{
    // The downloaders are children and stop their tasks as they go; an
    // unpacking that follows one must not wait for it any longer.
    m_warmUpTimer.stop();
    m_timeLimit.stop();
    if (m_downloader)
        m_downloader->stop();
    stopUnpackingWhileDownloading(QStringLiteral("the installation was closed"));
}

void InstallSession::setWarmUpStepInterval(int milliseconds)
{
    g_warmUpStepMs = milliseconds;
}

void InstallSession::setDownloadTimeLimit(int seconds)
{
    m_timeLimitSeconds = std::max(0, seconds);
}

QString InstallSession::stageName(Stage stage)
{
    switch (stage) {
    case Stage::Idle:
        return QStringLiteral("idle");
    case Stage::Downloading:
        return QStringLiteral("downloading");
    case Stage::Installing:
        return QStringLiteral("installing");
    case Stage::Done:
        return QStringLiteral("done");
    case Stage::Failed:
        return QStringLiteral("failed");
    case Stage::Cancelled:
        return QStringLiteral("cancelled");
    }
    return {};
}

void InstallSession::start(const QString &dir)
{
    if (isRunning())
        return;
    m_installDir = dir;
    beginAttempt();
}

void InstallSession::retry()
{
    if (m_stage != Stage::Failed)
        return;
    beginAttempt();
}

void InstallSession::beginAttempt()
{
    m_result = Result::Succeeded;
    m_reason.clear();
    m_appExePath.clear();
    std::fill(std::begin(m_parts), std::end(m_parts), 0);
    m_reported = 0;
    m_receivedBytes = 0;
    m_totalBytes = 0;
    m_verdict.reset();

    // Before a single byte is requested: a folder that cannot take the
    // installation would only show after the whole download.
    const QString problem = InstallTarget::problem(m_installDir);
    if (!problem.isEmpty()) {
        qCWarning(lcInstaller).noquote()
            << "installation directory" << m_installDir << "cannot be used:" << problem;
        fail(Result::DirectoryUnusable,
            QStringLiteral("the installation directory cannot be used: ") + problem);
        return;
    }
    setStage(Stage::Downloading);
    emit progressChanged(0);
    m_warmUpTimer.start(g_warmUpStepMs);
    if (m_timeLimitSeconds > 0)
        m_timeLimit.start(m_timeLimitSeconds * 1000);
    beginDownload();
}

void InstallSession::beginDownload()
{
    // A downloader runs one download; every attempt gets a fresh one with
    // the settings of the process-wide one (servers and checks, develop
    // switch, timings).
    const DownLoader *configured = DownLoader::instance();
    auto *downloader = new DownLoader(AppConfig::filePath(), configured->packagePath(), this);
    downloader->adoptSettingsOf(*configured);
    connect(downloader, &DownLoader::downloadProgress, this, [this, downloader](double process) {
        if (downloader == m_downloader && isDownloading())
            setPart(DownloadPart, int(process));
    });
    connect(downloader, &DownLoader::receivedBytesChanged, this,
        [this, downloader](qint64 received, qint64 total) {
            if (downloader != m_downloader || !isDownloading())
                return;
            m_receivedBytes = received;
            m_totalBytes = total;
            emit downloadBytesChanged(received, total);
        });
    connect(downloader, &DownLoader::segmentsPlanned, this, [this, downloader] {
        if (downloader == m_downloader && isDownloading())
            onSegmentsPlanned();
    });
    connect(downloader, &DownLoader::downloadDone, this, [this, downloader] {
        if (downloader == m_downloader && isDownloading())
            onDownloadDone();
    });
    connect(downloader, &DownLoader::downloadFailed, this, [this, downloader](const QString &reason) {
        if (downloader == m_downloader && isDownloading())
            onDownloadFailed(reason);
    });
    m_downloader = downloader;
    // Started from the event loop, so that the caller (a button's handler)
    // never runs inside the downloader's size probe.
    QTimer::singleShot(0, downloader, &DownLoader::start);
}

void InstallSession::onWarmUpTick()
{
    const int step = m_parts[WarmUpPart] + 1;
    setPart(WarmUpPart, step);
    if (step >= kWarmUpSteps)
        m_warmUpTimer.stop();
}

void InstallSession::onSegmentsPlanned()
{
    if (m_verdict) {
        // Planned anew (the package changed on the server): the unpacking
        // under way breaks off with the old plan and starts again from the
        // complete package.
        qCInfo(lcInstaller) << "The package is downloaded anew; it is unpacked again once it is complete.";
        return;
    }
    const std::shared_ptr<CompletedRanges> ranges = m_downloader->completedRanges();
    QString sequentialWhy;
    if (qEnvironmentVariableIntValue("KAVRO_UNPACK_AFTER_DOWNLOAD") != 0)
        sequentialWhy = QStringLiteral("KAVRO_UNPACK_AFTER_DOWNLOAD is set");
    else if (m_downloader->segmentTable().size() < 2)
        sequentialWhy = QStringLiteral("the package is a single segment");
    else if (!ranges || ranges->isComplete())
        sequentialWhy = QStringLiteral("the package is already complete");
    if (!sequentialWhy.isEmpty()) {
        qCInfo(lcInstaller).noquote() << "Unpacking the package after the download:" << sequentialWhy;
        return;
    }
    qCInfo(lcInstaller) << "Unpacking the package while it downloads, into a staging folder in"
                        << m_installDir;
    m_verdict = std::make_shared<PackageVerdict>();
    connectInstaller();
    Installer::instance()->startInstallWhileDownloading(
        m_installDir, { m_downloader->packagePath(), ranges, m_verdict });
}

void InstallSession::connectInstaller()
{
    delete m_attempt;
    m_attempt = new QObject(this);
    Installer *installer = Installer::instance();
    // Both come from the install worker; queued, they arrive here in order.
    connect(
        installer, &Installer::installProgress, m_attempt, [this](int value) { onInstallProgress(value); },
        Qt::QueuedConnection);
    connect(
        installer, &Installer::installFinished, m_attempt, [this](bool ok) { onInstallFinished(ok); },
        Qt::QueuedConnection);
}

void InstallSession::stopUnpackingWhileDownloading(const QString &reason)
{
    if (!m_verdict)
        return;
    // The worker ends at its next read (the stopped download has closed the
    // package's ranges) or, done unpacking, on this verdict; then it removes
    // what it unpacked.
    m_verdict->refuse(reason);
    m_verdict.reset();
    waitForInstallWorker();
    delete m_attempt;
    m_attempt = nullptr;
}

void InstallSession::onDownloadDone()
{
    m_timeLimit.stop();
    // The plain GET of a server that ignores Range plans no segments.
    const bool segmented = m_downloader && !m_downloader->segmentTable().isEmpty();
    releaseDownloader();
    // What the download cost in memory (with the unpacking that overlaps it);
    // for the install benchmark.
    qCInfo(lcInstaller).noquote() << QStringLiteral("Peak memory at the end of the download: %1 MiB")
                                         .arg(double(kavro::platform::peakResidentMemoryBytes()) / (1024 * 1024),
                                             0, 'f', 1);
    InstallerEvents::trackCallback(InstallerEvents::Callback::DownloadSuccess);
    setStage(Stage::Installing);
    if (m_verdict) {
        // The package is proven: the worker moves what it unpacked into place.
        // The milestone goes from here, as startInstall() sends it: the
        // measurement reporter lives on the thread that first reports.
        InstallerEvents::sendMilestone(InstallerEvents::Flow::Install, InstallerEvents::Milestone::StartInstall);
        m_verdict->prove();
        return;
    }
    if (!segmented)
        qCInfo(lcInstaller) << "Unpacking the package after the download: it came in one plain GET.";
    connectInstaller();
    Installer::instance()->startInstall(m_installDir);
}

void InstallSession::onDownloadFailed(const QString &reason)
{
    // The downloader has stopped and removed the partial package and its
    // control file itself: this attempt is over once the unpacking that
    // followed it has taken back what it did.
    stopUnpackingWhileDownloading(reason);
    fail(Result::DownloadFailed, reason);
}

void InstallSession::onTimeLimitReached()
{
    if (!isDownloading())
        return;
    if (m_downloader)
        m_downloader->discardPackage();
    const QString reason = QStringLiteral("download did not complete within %1 s").arg(m_timeLimitSeconds);
    stopUnpackingWhileDownloading(reason);
    fail(Result::DownloadFailed, reason);
}

void InstallSession::onInstallProgress(int value)
{
    // While the package is unpacked as it arrives, the extraction's share
    // grows beside the download's.
    if (isInstalling() || (isDownloading() && m_verdict))
        setPart(ExtractPart, value);
}

void InstallSession::onInstallFinished(bool ok)
{
    if (!isInstalling())
        return;
    // Sent before the result is looked at, so a failure is reported too.
    InstallerEvents::trackCallback(InstallerEvents::Callback::InstallSuccess);
    // The worker reports the outcome milestone right after its signal; let
    // it do so before anyone heads for the exit.
    waitForInstallWorker();
    delete m_attempt;
    m_attempt = nullptr;
    Installer *installer = Installer::instance();
    if (!ok) {
        const QString reason = installer->lastFailureReason();
        fail(Result::InstallFailed, reason.isEmpty() ? QStringLiteral("installation failed") : reason);
        return;
    }
    m_appExePath = installer->appExePath();
    QString why;
    if (!writeChannelFile(installer->installDirectory(), m_appExePath, &why)) {
        fail(Result::InstallFailed, QStringLiteral("the channel file cannot be written: ") + why);
        return;
    }
    succeed();
}

void InstallSession::finishSetup(ShortcutPlaces shortcuts, bool launchApp)
{
    if (m_stage != Stage::Done)
        return;
    Installer *installer = Installer::instance();
    if (shortcuts.testFlag(MenuShortcut))
        installer->createMenuShortcut();
    if (shortcuts.testFlag(DesktopShortcut))
        installer->createDesktopShortcut();
    if (launchApp)
        installer->launchApp();
}

void InstallSession::cancel()
{
    InstallerEvents::sendMilestone(InstallerEvents::Flow::Install, InstallerEvents::Milestone::CancelInstall);
    if (!isDownloading())
        return;
    // The user only stops for now: what has arrived stays beside the
    // program with its control file, and the next run goes on from there.
    if (m_downloader)
        m_downloader->stop();
    const QString reason = QStringLiteral("cancelled by the user");
    stopUnpackingWhileDownloading(reason);
    fail(Result::Cancelled, reason);
}

int InstallSession::overallProgress(int warmUp, int download, int extract)
{
    const int sum = std::clamp(warmUp, 0, kWarmUpSteps) + std::clamp(download, 0, kDownloadShare)
        + std::clamp(extract, 0, kExtractShare);
    return std::min(sum, kBeforeSuccessLimit);
}

void InstallSession::setPart(Part part, int value)
{
    m_parts[part] = value;
    const int percent = overallProgress(m_parts[WarmUpPart], m_parts[DownloadPart], m_parts[ExtractPart]);
    // A restarted segment lowers the download's share for a moment; the
    // percentage shown never goes back.
    if (percent <= m_reported)
        return;
    m_reported = percent;
    emit progressChanged(percent);
}

void InstallSession::setStage(Stage stage)
{
    if (m_stage == stage)
        return;
    m_stage = stage;
    emit stageChanged(stage);
}

void InstallSession::succeed()
{
    endAttempt();
    // The warm-up only paces the bar for people; a finished installation is
    // complete whatever it had reached.
    m_reported = kComplete;
    emit progressChanged(kComplete);
    m_result = Result::Succeeded;
    setStage(Stage::Done);
    emit finished(m_result, QString());
}

void InstallSession::fail(Result result, const QString &reason)
{
    endAttempt();
    releaseDownloader();
    m_result = result;
    m_reason = reason;
    qCWarning(lcInstaller).noquote() << "installation ended:" << reason;
    setStage(result == Result::Cancelled ? Stage::Cancelled : Stage::Failed);
    emit finished(result, reason);
}

void InstallSession::endAttempt()
{
    m_warmUpTimer.stop();
    m_timeLimit.stop();
}

void InstallSession::releaseDownloader()
{
    DownLoader *downloader = m_downloader;
    m_downloader = nullptr;
    if (!downloader)
        return;
    // Not deleted here: this may run inside the downloader's own call stack
    // (its size probe waits in a nested event loop). Stopped from the event
    // loop it ends its restart pass; the session deletes it with itself.
    QTimer::singleShot(0, downloader, &DownLoader::stop);
}

void InstallSession::waitForInstallWorker()
{
    QThread *worker = Installer::instance()->installWorker();
    if (!worker || worker == QThread::currentThread())
        return;
    if (!worker->wait(QDeadlineTimer(kInstallWorkerWaitMs)))
        qCWarning(lcInstaller) << "the install worker did not end in time.";
}
