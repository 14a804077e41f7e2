#include "downloader.h"

#include "appconfig.h"
#include "contentrange.h"
#include "downloadtask.h"

#include <QCoreApplication>
#include <QDebug>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSemaphore>
#include <QThread>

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
    : QObject(parent), m_packagePath(packagePath)
{
    m_threadPool.setMaxThreadCount(QThread::idealThreadCount() * 4);

    const DownloadConfig config = DownloadConfig::read(configPath);
    m_url = config.url;
    m_subChannel = config.subChannel;
    m_pubChannel = config.pubChannel;
    m_version = config.version;

    connect(&m_restartTimer, &QTimer::timeout, this, &DownLoader::onTimeout);
    m_restartTimer.setInterval(m_timings.restartIntervalMs);
    m_restartTimer.start();

    m_startRetryTimer.setSingleShot(true);
    connect(&m_startRetryTimer, &QTimer::timeout, this, &DownLoader::start);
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

qint64 DownLoader::probeFileSize()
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

    qint64 total = -1;
    if (unranged) {
        qWarning() << "Size probe: the server ignored the Range header, url:" << reply->url().toString();
    } else if (reply->error() != QNetworkReply::NoError) {
        qDebug() << "error:" << reply->errorString() << ",url:" << reply->url();
    } else {
        total = ContentRange::probedTotal(reply->rawHeader("Content-Range"));
    }
    reply->deleteLater();
    return total;
}

void DownLoader::start()
{
    if (m_startOnce || m_stopped)
        return;
    m_startOnce = true;
    m_downloading = true;

    m_fileSize = probeFileSize();
    if (m_stopped)
        return;   // stop() came while the probe was out
    if (m_fileSize < 1) {
        m_startOnce = false;
        scheduleStartRetry();
        return;
    }

    {
        QMutexLocker lock(&m_taskLock);
        m_tasks.clear();
    }
    {
        QMutexLocker lock(&m_progressLock);
        m_failedTasks.clear();
    }
    if (!preparePackageFile())
        return;
    qDebug() << "文件大小:" << m_fileSize;

    m_segments = planSegments(m_fileSize, qint64(m_segmentSizeMiB) * 1024 * 1024);
    m_written = QList<bool>(m_segments.size(), false);
    m_writtenCount = 0;
    m_done = false;
    QList<DownloadTask *> created;
    for (const SegmentInfo &segment : std::as_const(m_segments)) {
        {
            QMutexLocker lock(&m_progressLock);
            m_progress[segment.index].index = segment.index;
        }
        qDebug() << "【" << segment.index << "】" << "  [" << segment.start << "-" << segment.end << "]";
        auto *task = new DownloadTask(segment.index, this);
        addTask(task);
        created.append(task);
    }
    for (DownloadTask *task : std::as_const(created))
        m_threadPool.start(task, 0);
}

void DownLoader::scheduleStartRetry()
{
    m_startRetryTimer.setInterval(m_timings.startRetryMs);
    m_startRetryTimer.start();
}

bool DownLoader::preparePackageFile()
{
    QMutexLocker lock(&m_fileLock);
    m_file.setFileName(m_packagePath);
    if (m_file.exists() && !m_file.remove()) {
        qWarning() << "Cannot remove the old package" << m_packagePath << ":" << m_file.errorString();
        return false;
    }
    // Unbuffered: a failed write shows at write(), not at some later flush.
    if (!m_file.open(QIODevice::ReadWrite | QIODevice::Unbuffered)) {
        qWarning() << "Cannot create the package" << m_packagePath << ":" << m_file.errorString();
        return false;
    }
    if (!m_file.resize(m_fileSize)) {
        qWarning() << "Cannot size the package" << m_packagePath << "to" << m_fileSize << "bytes:"
                   << m_file.errorString();
        m_file.close();
        m_file.remove();
        return false;
    }
    return true;
}

void DownLoader::stop()
{
    m_stopped = true;
    m_downloading = false;
    m_startRetryTimer.stop();
    if (m_probeReply)
        m_probeReply->abort();
    m_threadPool.clear();
    {
        QMutexLocker lock(&m_taskLock);
        for (DownloadTask *task : std::as_const(m_tasks))
            task->cancel();
    }
    m_threadPool.waitForDone(-1);
}

void DownLoader::discardPackage()
{
    stop();
    QMutexLocker lock(&m_fileLock);
    m_file.close();
    QFile::remove(m_packagePath);
}

void DownLoader::onTimeout()
{
    if (m_stopped || m_probing)
        return;
    if (probeFileSize() < 1 || m_stopped)
        return;   // nothing restarts while the server does not answer
    {
        QMutexLocker lock(&m_taskLock);
        qDebug() << "剩余任务数量:" << m_tasks.size();
    }
    QList<int> failed;
    {
        QMutexLocker lock(&m_progressLock);
        failed.swap(m_failedTasks);
    }
    for (int index : std::as_const(failed)) {
        qDebug() << "准备重启失败的下载任务:" << index;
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
    {
        QMutexLocker lock(&m_progressLock);
        TaskProgress &record = m_progress[index];
        record.index = index;
        record.bytesReceived = qBound<qint64>(0, bytesReceived, segment(index).length());
        record.lastUpdate = QDateTime::currentDateTime();
        for (const TaskProgress &p : std::as_const(m_progress))
            sum += p.bytesReceived;
    }
    const double process = m_fileSize > 0 ? sum * 80.0 / m_fileSize : 0.0;
    emit downloadProgress(process);
}

bool DownLoader::writeSegment(int index, const QByteArray &body)
{
    const SegmentInfo target = segment(index);
    if (body.size() != target.length()) {
        qWarning() << "Segment" << index << "not written: body of" << body.size() << "bytes, expected"
                   << target.length();
        return false;
    }
    {
        QMutexLocker lock(&m_fileLock);
        if (!m_file.isOpen() || !m_file.seek(target.start)) {
            qWarning() << "Segment" << index << "not written: seek to" << target.start
                       << "failed:" << m_file.errorString();
            return false;
        }
        const qint64 written = m_file.write(body);
        if (written != body.size()) {
            qWarning() << "Segment" << index << "not written: wrote" << written << "of" << body.size()
                       << "bytes:" << m_file.errorString();
            return false;
        }
    }
    {
        QMutexLocker lock(&m_progressLock);
        m_progress[index].lastUpdate = QDateTime::currentDateTime();
    }
    removeTask(index);
    qDebug() << "任务【" << index << "】下载完成";
    m_written[index] = true;
    ++m_writtenCount;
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
    {
        QMutexLocker lock(&m_fileLock);
        m_file.close();
    }
    m_done = true;
    m_downloading = false;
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

void DownLoader::onTaskFinished(int index, quint64 attempt, const QByteArray &body, bool ok, QSemaphore *handled)
{
    bool written = false;
    if (!m_stopped && isCurrentAttempt(index, attempt) && !m_written.value(index)) {
        written = ok && writeSegment(index, body);
        if (!written)
            taskFailed(index);
    }
    handled->release();
    if (written)
        finishIfComplete();
}
