#include "downloader.h"

#include "appconfig.h"
#include "contentrange.h"
#include "downloadlogging.h"
#include "downloadtask.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSemaphore>
#include <QStorageInfo>
#include <QThread>

namespace {

constexpr qint64 kMiB = 1024 * 1024;
// How much of the plain GET's body may wait in memory: the network layer
// stops reading from the socket once this much is buffered.
constexpr qint64 kWholeFileBufferBytes = kMiB;
// The stall timer is re-armed at least this often, so any budget fits an int.
constexpr qint64 kLongestStallWaitMs = 60 * 60 * 1000;

// Why folder cannot take size more bytes, or an empty string (also when the
// free space cannot be told: the writes will say so then).
QString freeSpaceProblem(const QString &folder, qint64 size)
{
    const QStorageInfo storage(folder);
    if (!storage.isValid() || !storage.isReady())
        return QString();
    const qint64 available = storage.bytesAvailable();
    if (available < 0 || available >= size)
        return QString();
    return QStringLiteral("not enough free space for the package in %1: %2 MB needed, %3 MB free")
        .arg(QDir::toNativeSeparators(folder))
        .arg((size + kMiB - 1) / kMiB)
        .arg(available / kMiB);
}

} // namespace

DownLoader *DownLoader::instance()
{
    // Never deleted: running tasks may call back into it until the process ends.
    static DownLoader *const downloader =
        new DownLoader(AppConfig::filePath(), QCoreApplication::applicationDirPath() + QStringLiteral("/app.7z"));
    return downloader;
}

DownLoader::DownLoader(const QString &programDir, QObject *parent)
    : DownLoader(programDir + QStringLiteral("/config.ini"), programDir + QStringLiteral("/app.7z"), parent)
{
}

DownLoader::DownLoader(const QString &configPath, const QString &packagePath, QObject *parent)
    : QObject(parent)
    , m_packagePath(packagePath)
    , m_file(packagePath)
{
    m_threadPool.setMaxThreadCount(QThread::idealThreadCount() * 4);

    const DownloadConfig config = DownloadConfig::read(configPath);
    m_url = config.url;
    m_subChannel = config.subChannel;
    m_pubChannel = config.pubChannel;
    m_version = config.version;
    m_configHasAppSection = config.hasAppSection;
    m_stallSeconds = config.stallSeconds;

    connect(&m_restartTimer, &QTimer::timeout, this, &DownLoader::onTimeout);
    m_restartTimer.setInterval(m_timings.restartIntervalMs);
    m_restartTimer.start();

    m_startRetryTimer.setSingleShot(true);
    connect(&m_startRetryTimer, &QTimer::timeout, this, &DownLoader::planDownload);

    m_stallTimer.setSingleShot(true);
    connect(&m_stallTimer, &QTimer::timeout, this, &DownLoader::onStallTimer);
}

DownLoader::~DownLoader()
{
    // The tasks call back into this object; none may outlive it.
    stop();
}

void DownLoader::setDevelopEnvironment(bool develop)
{
    if (develop)
        m_url = DownloadConfig::developmentUrl();
}

void DownLoader::setUrl(const QString &url)
{
    m_url = url;
}

void DownLoader::setTimings(const DownloadTimings &timings)
{
    m_timings = timings;
    m_restartTimer.setInterval(timings.restartIntervalMs);
}

void DownLoader::setStallSeconds(int seconds)
{
    m_stallSeconds = qMax(1, seconds);
}

DownLoader::ProbeResult DownLoader::probePackage()
{
    QNetworkAccessManager manager;
    manager.setTransferTimeout(m_timings.probeTimeoutMs);
    QNetworkRequest request{QUrl(m_url)};
    request.setRawHeader("Range", "bytes=0-1");

    QNetworkReply *reply = manager.get(request);
    m_probeReply = reply;
    bool unranged = false;
    // A server that ignores Range would send the whole package; two header
    // lines are enough to know the probe failed.
    connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, &unranged] {
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (status >= 200 && status < 300 && !reply->hasRawHeader("Content-Range")) {
            unranged = true;
            reply->abort();
        }
    });
    QEventLoop loop;
    connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    m_probing = true;
    if (!reply->isFinished())
        loop.exec();
    m_probing = false;
    m_probeReply = nullptr;

    ProbeResult result;
    if (unranged) {
        qCWarning(lcDownload) << "Size probe: the server ignored the Range header, url:"
                              << reply->url().toString();
        result.kind = ProbeResult::Unranged;
        result.unrangedWhy = QStringLiteral("the server ignores Range requests");
    } else if (reply->error() != QNetworkReply::NoError) {
        qCDebug(lcDownload) << "error:" << reply->errorString() << ",url:" << reply->url();
        // Not even bytes 0-1 exist.
        if (reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 416)
            result.failure = DownloadFailure::permanent(QStringLiteral("the package on the server is empty"));
        else
            result.failure = replyFailure(reply);
    } else {
        const qint64 total = ContentRange::probedTotal(reply->rawHeader("Content-Range"));
        if (total >= 1) {
            result.kind = ProbeResult::Sized;
            result.size = total;
        } else {
            result.kind = ProbeResult::Unranged;
            result.unrangedWhy = QStringLiteral("the server does not tell the package size");
        }
    }
    reply->deleteLater();
    return result;
}

qint64 DownLoader::probeFileSize()
{
    const ProbeResult probe = probePackage();
    return probe.kind == ProbeResult::Sized ? probe.size : -1;
}

void DownLoader::start()
{
    if (m_startOnce || m_userStopped)
        return;
    m_startOnce = true;
    m_failed = false;
    m_done = false;
    m_stopped = false;
    m_downloading = true;
    ++m_run;
    m_packageChanges = 0;
    m_lastTransientError.clear();
    noteAdvance(); // the stall budget counts from here
    armStallTimer();

    QString urlProblem;
    if (m_url.isEmpty())
        urlProblem = m_configHasAppSection ? QStringLiteral("config.ini gives no url in its [app] section")
                                           : QStringLiteral("config.ini has no [app] section");
    else
        urlProblem = packageUrlProblem(m_url);
    if (!urlProblem.isEmpty()) {
        fail(QStringLiteral("the package URL cannot be used: ") + urlProblem);
        return;
    }
    resetPlan();
    planDownload();
}

void DownLoader::resetPlan()
{
    ++m_plan;
    m_wholeFile = false;
    m_wholeFileFailed = false;
    m_wholeFileAnnounced = -1;
    m_wholeFileBest = 0;
    m_segments.clear();
    m_written.clear();
    m_bestReceived.clear();
    m_writtenCount = 0;
    {
        // Results still queued from tasks of an earlier plan match no attempt now.
        QMutexLocker lock(&m_taskLock);
        m_tasks.clear();
        m_currentAttempt.clear();
    }
    {
        // A new plan may cut the package differently: no record of the old one may count.
        QMutexLocker lock(&m_progressLock);
        m_progress.clear();
        m_failedTasks.clear();
    }
}

void DownLoader::planDownload()
{
    m_startRetryTimer.stop();
    const quint64 plan = m_plan;
    const ProbeResult probe = probePackage();
    if (!isCurrentPlan(plan))
        return; // stopped, failed or planned anew while the probe was out
    switch (probe.kind) {
    case ProbeResult::Failed:
        if (probe.failure.kind == FailureKind::Permanent) {
            fail(probe.failure.reason);
        } else {
            noteTransientFailure(probe.failure.reason);
            scheduleStartRetry();
        }
        return;
    case ProbeResult::Unranged:
        startWholeFile(probe.unrangedWhy);
        return;
    case ProbeResult::Sized:
        break;
    }
    m_fileSize = probe.size;
    if (!preparePackageFile(m_fileSize))
        return;
    qCDebug(lcDownload) << "文件大小:" << m_fileSize;
    startSegments();
}

void DownLoader::scheduleStartRetry()
{
    m_startRetryTimer.setInterval(m_timings.startRetryMs);
    m_startRetryTimer.start();
}

bool DownLoader::preparePackageFile(qint64 size)
{
    const QString folder = QFileInfo(m_packagePath).absolutePath();
    QString problem;
    {
        QMutexLocker lock(&m_fileLock);
        m_file.close();
        QFile old(m_packagePath);
        if (old.exists() && !old.remove()) {
            problem = QStringLiteral("cannot remove the old package %1: %2")
                          .arg(QDir::toNativeSeparators(m_packagePath), old.errorString());
        } else if (const QString space = freeSpaceProblem(folder, size); !space.isEmpty()) {
            problem = space;
        } else if (!m_file.create(size)) {
            problem = QStringLiteral("cannot create the package in %1: %2")
                          .arg(QDir::toNativeSeparators(folder), m_file.errorReason());
        } else {
            m_packageCreated = true;
        }
    }
    if (problem.isEmpty())
        return true;
    fail(problem);
    return false;
}

void DownLoader::startSegments()
{
    m_segments = planSegments(m_fileSize, qint64(m_segmentSizeMiB) * 1024 * 1024);
    m_written = QList<bool>(m_segments.size(), false);
    m_bestReceived = QList<qint64>(m_segments.size(), 0);
    m_writtenCount = 0;
    QList<DownloadTask *> created;
    for (const SegmentInfo &segment : std::as_const(m_segments)) {
        {
            QMutexLocker lock(&m_progressLock);
            m_progress[segment.index].index = segment.index;
        }
        qCDebug(lcDownload) << "【" << segment.index << "】"
                            << "  [" << segment.start << "-" << segment.end << "]";
        auto *task = new DownloadTask(segment.index, this);
        addTask(task);
        created.append(task);
    }
    for (DownloadTask *task : std::as_const(created))
        m_threadPool.start(task, 0);
}

void DownLoader::haltTransfers()
{
    m_stopped = true;
    m_startRetryTimer.stop();
    if (m_probeReply)
        m_probeReply->abort();
    abortWholeFile();
    m_threadPool.clear();
    {
        QMutexLocker lock(&m_taskLock);
        for (DownloadTask *task : std::as_const(m_tasks))
            task->cancel();
    }
    m_threadPool.waitForDone(-1);
}

void DownLoader::stop()
{
    m_userStopped = true;
    m_downloading = false;
    m_stallTimer.stop();
    haltTransfers();
}

void DownLoader::discardPackage()
{
    stop();
    // A complete package may be being unpacked: it stays.
    if (!m_done)
        removePartialPackage();
}

void DownLoader::removePartialPackage()
{
    QMutexLocker lock(&m_fileLock);
    m_file.close();
    if (!m_packageCreated)
        return; // nothing of this download is on disk (an older file is not ours to take)
    if (!m_file.remove())
        qCWarning(lcDownload) << "Cannot remove the partial package" << m_packagePath;
    m_packageCreated = false;
}

void DownLoader::fail(const QString &reason)
{
    if (m_failed || m_done || m_userStopped)
        return;
    qCWarning(lcDownload).noquote() << "Download failed:" << reason;
    m_failed = true;
    m_stallTimer.stop();
    haltTransfers();
    removePartialPackage();
    m_downloading = false;
    m_startOnce = false; // start() may begin again
    // Delivered from the event loop: the failure may be found inside the
    // probe's nested loop, and a receiver that starts again at once must
    // not run in there.
    const quint64 run = m_run;
    QMetaObject::invokeMethod(
        this,
        [this, run, reason] {
            if (run == m_run && m_failed && !m_userStopped)
                emit downloadFailed(reason);
        },
        Qt::QueuedConnection);
}

void DownLoader::onPackageChanged(const QString &reason)
{
    if (++m_packageChanges > 1) {
        fail(QStringLiteral("the package changed on the server during the download"));
        return;
    }
    qCInfo(lcDownload).noquote() << "The package changed on the server (" + reason
            + "): planning the download again";
    haltTransfers();
    removePartialPackage();
    m_stopped = false;
    resetPlan();
    noteAdvance();
    armStallTimer();
    // From the event loop: this may run inside a task's result or a reply's signal.
    const quint64 plan = m_plan;
    QMetaObject::invokeMethod(
        this,
        [this, plan] {
            if (isCurrentPlan(plan))
                planDownload();
        },
        Qt::QueuedConnection);
}

void DownLoader::noteTransientFailure(const QString &reason)
{
    m_lastTransientError = reason;
}

void DownLoader::noteAdvance()
{
    m_sinceAdvance.start();
}

void DownLoader::armStallTimer()
{
    const qint64 left = qint64(m_stallSeconds) * 1000 - m_sinceAdvance.elapsed();
    m_stallTimer.start(int(qBound<qint64>(1, left, kLongestStallWaitMs)));
}

void DownLoader::onStallTimer()
{
    if (!m_downloading || m_stopped || m_done)
        return;
    if (m_sinceAdvance.elapsed() < qint64(m_stallSeconds) * 1000) {
        armStallTimer();
        return;
    }
    const QString last = m_lastTransientError.isEmpty()
        ? QStringLiteral("no data for %1 s").arg(m_stallSeconds)
        : m_lastTransientError;
    fail(QStringLiteral("cannot reach the download server: ") + last);
}

void DownLoader::onTimeout()
{
    if (m_stopped || m_probing)
        return;
    const quint64 plan = m_plan;
    const ProbeResult probe = probePackage();
    if (!isCurrentPlan(plan))
        return;
    if (probe.kind == ProbeResult::Failed) {
        if (m_downloading) {
            if (probe.failure.kind == FailureKind::Permanent)
                fail(probe.failure.reason);
            else
                noteTransientFailure(probe.failure.reason);
        }
        return;   // nothing restarts while the server does not answer
    }
    if (m_downloading && !m_wholeFile) {
        if (probe.kind == ProbeResult::Unranged) {
            noteTransientFailure(QStringLiteral("the server no longer answers range requests"));
            return;
        }
        if (!m_segments.isEmpty() && probe.size != m_fileSize) {
            onPackageChanged(
                QStringLiteral("the package is now %1 bytes, not %2").arg(probe.size).arg(m_fileSize));
            return;
        }
    }
    {
        QMutexLocker lock(&m_taskLock);
        qCDebug(lcDownload) << "剩余任务数量:" << m_tasks.size();
    }
    if (m_wholeFile) {
        if (m_downloading && m_wholeFileFailed && !m_wholeFileReply) {
            qCDebug(lcDownload) << "Fetching the package again with one plain GET";
            launchWholeFileRequest();
        }
        return;
    }
    QList<int> failed;
    {
        QMutexLocker lock(&m_progressLock);
        failed.swap(m_failedTasks);
    }
    for (int index : std::as_const(failed)) {
        qCDebug(lcDownload) << "准备重启失败的下载任务:" << index;
        launchTask(index);
    }
}

void DownLoader::launchTask(int index)
{
    auto *task = new DownloadTask(index, this);
    addTask(task);
    m_threadPool.start(task, 0);
}

SegmentInfo DownLoader::segment(int index) const
{
    return m_segments.value(index);
}

void DownLoader::addTask(DownloadTask *task)
{
    QMutexLocker lock(&m_taskLock);
    task->m_attempt = m_nextAttempt++;
    m_tasks[task->index()] = task;
    m_currentAttempt[task->index()] = task->m_attempt;
}

void DownLoader::removeTask(int index, const DownloadTask *onlyIf)
{
    QMutexLocker lock(&m_taskLock);
    const auto it = m_tasks.find(index);
    if (it != m_tasks.end() && (!onlyIf || it.value() == onlyIf))
        m_tasks.erase(it);
}

DownloadTask *DownLoader::taskAt(int index) const
{
    QMutexLocker lock(&m_taskLock);
    return m_tasks.value(index, nullptr);
}

int DownLoader::taskCount() const
{
    QMutexLocker lock(&m_taskLock);
    return m_tasks.size();
}

bool DownLoader::isCurrentAttempt(int index, quint64 attempt) const
{
    QMutexLocker lock(&m_taskLock);
    return m_currentAttempt.value(index) == attempt;
}

TaskProgress DownLoader::progressAt(int index) const
{
    QMutexLocker lock(&m_progressLock);
    return m_progress.value(index);
}

void DownLoader::markStarted(int index)
{
    QMutexLocker lock(&m_progressLock);
    const auto it = m_progress.find(index);
    if (it != m_progress.end())
        it->started = true;
}

void DownLoader::updateProgress(int index, qint64 bytesReceived)
{
    qint64 sum = 0;
    qint64 received = 0;
    {
        QMutexLocker lock(&m_progressLock);
        TaskProgress &record = m_progress[index];
        record.index = index;
        record.bytesReceived = qBound<qint64>(0, bytesReceived, segment(index).length());
        record.lastUpdate = QDateTime::currentDateTime();
        received = record.bytesReceived;
        for (const TaskProgress &p : std::as_const(m_progress))
            sum += p.bytesReceived;
    }
    // Only bytes no earlier attempt of the segment got count against the
    // stall budget: a server that breaks off at the same place every time
    // makes no progress.
    if (index >= 0 && index < m_bestReceived.size() && received > m_bestReceived.at(index)) {
        m_bestReceived[index] = received;
        noteAdvance();
    }
    const double process = m_fileSize > 0 ? sum * 80.0 / m_fileSize : 0.0;
    emit downloadProgress(process);
    emit receivedBytesChanged(sum, m_fileSize);
}

bool DownLoader::writeSegment(int index, const QByteArray &body)
{
    m_writeFailure.clear();
    const SegmentInfo target = segment(index);
    if (body.size() != target.length()) {
        qCWarning(lcDownload) << "Segment" << index << "not written: body of" << body.size()
                              << "bytes, expected" << target.length();
        return false;
    }
    {
        QMutexLocker lock(&m_fileLock);
        if (!m_file.writeAt(target.start, body.constData(), body.size())) {
            m_writeFailure = m_file.errorReason();
            qCWarning(lcDownload).noquote() << "Segment" << index << "not written at offset" << target.start
                                            << "of the package:" << m_writeFailure;
            return false;
        }
    }
    {
        QMutexLocker lock(&m_progressLock);
        m_progress[index].lastUpdate = QDateTime::currentDateTime();
    }
    removeTask(index);
    qCDebug(lcDownload) << "任务【" << index << "】下载完成";
    m_written[index] = true;
    ++m_writtenCount;
    noteAdvance();
    return true;
}

void DownLoader::finishIfComplete()
{
    if (m_done || m_writtenCount != m_segments.size())
        return;
    {
        QMutexLocker lock(&m_progressLock);
        if (!m_failedTasks.isEmpty())
            return;
    }
    completeDownload();
}

void DownLoader::completeDownload()
{
    QString problem;
    {
        QMutexLocker lock(&m_fileLock);
        if (!m_file.close())
            problem = m_file.errorReason();
    }
    if (!problem.isEmpty()) {
        fail(problem);
        return;
    }
    m_packageCreated = false; // complete now: discardPackage() leaves it alone
    m_done = true;
    m_downloading = false;
    m_stallTimer.stop();
    emit downloadDone();
}

void DownLoader::taskFailed(int index)
{
    QMutexLocker lock(&m_progressLock);
    m_progress[index].bytesReceived = 0;
    if (!m_failedTasks.contains(index))
        m_failedTasks.append(index);
}

QList<int> DownLoader::failedTaskIndexes() const
{
    QMutexLocker lock(&m_progressLock);
    return m_failedTasks;
}

void DownLoader::onTaskProgress(int index, quint64 attempt, qint64 bytesReceived)
{
    if (m_stopped || !isCurrentAttempt(index, attempt) || m_written.value(index))
        return;
    updateProgress(index, bytesReceived);
}

void DownLoader::onTaskFinished(
    int index, quint64 attempt, const QByteArray &body, const DownloadFailure &failure, QSemaphore *handled)
{
    const bool current = !m_stopped && isCurrentAttempt(index, attempt) && !m_written.value(index);
    DownloadFailure outcome = failure;
    if (current && !outcome.isFailure() && !writeSegment(index, body)) {
        outcome = m_writeFailure.isEmpty()
            ? DownloadFailure::transient(QStringLiteral("a segment arrived with the wrong length"))
            : DownloadFailure::permanent(m_writeFailure);
    }
    if (current && outcome.kind == FailureKind::Transient) {
        noteTransientFailure(outcome.reason);
        taskFailed(index);
    }
    handled->release();
    if (!current)
        return;
    switch (outcome.kind) {
    case FailureKind::None:
        finishIfComplete();
        break;
    case FailureKind::Transient:
        break; // the restart pass fetches it again
    case FailureKind::Permanent:
        fail(outcome.reason);
        break;
    case FailureKind::PackageChanged:
        onPackageChanged(outcome.reason);
        break;
    }
}

void DownLoader::startWholeFile(const QString &why)
{
    qCInfo(lcDownload).noquote() << "Range requests cannot be used (" + why
            + "): fetching the package with one plain GET";
    m_wholeFile = true;
    launchWholeFileRequest();
}

void DownLoader::launchWholeFileRequest()
{
    if (!preparePackageFile(0))
        return;
    m_wholeFileReceived = 0;
    m_wholeFileAccepted = false;
    m_wholeFileFailed = false;
    if (!m_wholeFileManager)
        m_wholeFileManager = new QNetworkAccessManager(this);
    QNetworkRequest request { QUrl(m_url) };
    request.setTransferTimeout(m_timings.transferTimeoutMs);
    QNetworkReply *reply = m_wholeFileManager->get(request);
    reply->setReadBufferSize(kWholeFileBufferBytes);
    m_wholeFileReply = reply;
    connect(reply, &QNetworkReply::metaDataChanged, this, &DownLoader::onWholeFileHeaders);
    connect(reply, &QNetworkReply::readyRead, this, &DownLoader::onWholeFileData);
    connect(reply, &QNetworkReply::finished, this, &DownLoader::onWholeFileFinished);
}

void DownLoader::onWholeFileHeaders()
{
    QNetworkReply *reply = m_wholeFileReply;
    if (!reply)
        return;
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status < 200 || status >= 300)
        return; // an HTTP error; the reply reports it when it finishes
    const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
    const qint64 announced = length.isValid() ? length.toLongLong() : -1;
    if (announced >= 0 && m_wholeFileAnnounced >= 0 && announced != m_wholeFileAnnounced) {
        onPackageChanged(
            QStringLiteral("the package is now %1 bytes, not %2").arg(announced).arg(m_wholeFileAnnounced));
        return;
    }
    if (announced >= 0) {
        const QString space = freeSpaceProblem(QFileInfo(m_packagePath).absolutePath(), announced);
        if (!space.isEmpty()) {
            fail(space);
            return;
        }
        m_wholeFileAnnounced = announced;
        m_fileSize = announced;
    }
    m_wholeFileAccepted = true;
}

void DownLoader::onWholeFileData()
{
    QNetworkReply *reply = m_wholeFileReply;
    if (!reply)
        return;
    if (!m_wholeFileAccepted) {
        reply->skip(reply->bytesAvailable()); // an error page
        return;
    }
    while (reply->bytesAvailable() > 0) {
        const QByteArray chunk = reply->read(qMin(reply->bytesAvailable(), kWholeFileBufferBytes));
        if (chunk.isEmpty())
            break;
        QString problem;
        {
            QMutexLocker lock(&m_fileLock);
            if (!m_file.writeAt(m_wholeFileReceived, chunk.constData(), chunk.size()))
                problem = m_file.errorReason();
        }
        if (!problem.isEmpty()) {
            qCWarning(lcDownload).noquote()
                << "Package not written at offset" << m_wholeFileReceived << ":" << problem;
            fail(problem);
            return;
        }
        m_wholeFileReceived += chunk.size();
    }
    if (m_wholeFileReceived > m_wholeFileBest) {
        m_wholeFileBest = m_wholeFileReceived;
        noteAdvance();
    }
    if (m_wholeFileAnnounced > 0)
        emit downloadProgress(qMin(m_wholeFileReceived, m_wholeFileAnnounced) * 80.0 / m_wholeFileAnnounced);
    emit receivedBytesChanged(m_wholeFileReceived, qMax<qint64>(m_wholeFileAnnounced, 0));
}

void DownLoader::onWholeFileFinished()
{
    QNetworkReply *reply = m_wholeFileReply;
    if (!reply)
        return;
    if (reply->error() == QNetworkReply::NoError) {
        onWholeFileData();
        if (!m_wholeFileReply)
            return; // writing it ended the download
    }
    m_wholeFileReply = nullptr;
    reply->deleteLater();

    DownloadFailure failure;
    if (reply->error() != QNetworkReply::NoError) {
        qCDebug(lcDownload) << "Request failed:" << reply->errorString();
        failure = replyFailure(reply);
    } else if (!m_wholeFileAccepted) {
        failure = DownloadFailure::transient(QStringLiteral("the server sent no usable reply"));
    } else if (m_wholeFileReceived == 0) {
        failure = DownloadFailure::permanent(QStringLiteral("the package on the server is empty"));
    } else if (m_wholeFileAnnounced >= 0 && m_wholeFileReceived != m_wholeFileAnnounced) {
        // The network layer may end a reply whose connection closed early without an error.
        qCDebug(lcDownload) << "The plain GET ended after" << m_wholeFileReceived << "of"
                            << m_wholeFileAnnounced << "bytes";
        failure = DownloadFailure::transient(
            networkErrorReason(QNetworkReply::RemoteHostClosedError, QString(), QString()));
    }
    if (failure.kind == FailureKind::Permanent) {
        fail(failure.reason);
        return;
    }
    if (failure.isFailure()) {
        noteTransientFailure(failure.reason);
        m_wholeFileFailed = true; // the restart pass fetches it again
        return;
    }
    m_fileSize = m_wholeFileReceived;
    if (m_wholeFileAnnounced < 0) {
        emit downloadProgress(80.0);
        emit receivedBytesChanged(m_fileSize, m_fileSize);
    }
    completeDownload();
}

void DownLoader::abortWholeFile()
{
    QNetworkReply *reply = m_wholeFileReply;
    if (!reply)
        return;
    m_wholeFileReply = nullptr;
    reply->disconnect(this);
    reply->abort();
    reply->deleteLater();
}
