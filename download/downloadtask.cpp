#include "downloadtask.h"

#include "contentrange.h"
#include "downloader.h"
#include "downloadlogging.h"

#include <QDateTime>
#include <QDebug>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSemaphore>
#include <QTimer>

DownloadTask::DownloadTask(int index, DownLoader *downloader, const QString &url, const QByteArray &validator)
    : m_index(index)
    , m_downloader(downloader)
    , m_url(url)
    , m_validator(validator)
{
    setAutoDelete(true);
}

DownloadTask::~DownloadTask()
{
    // A restart may already have registered a newer task for this segment.
    m_downloader->removeTask(m_index, this);
}

void DownloadTask::run()
{
    QNetworkAccessManager manager;
    m_segment = m_downloader->segment(m_index);
    m_downloader->markStarted(m_index);
    const DownloadTimings timings = m_downloader->timings();

    QNetworkRequest request { QUrl(m_url) };
    request.setRawHeader("Range", rangeHeaderValue(m_segment));
    if (!m_validator.isEmpty())
        request.setRawHeader("If-Range", m_validator);
    request.setTransferTimeout(timings.transferTimeoutMs);

    QEventLoop loop;
    // Queued: exitLoop may come from the owner thread (cancel) before the
    // loop runs; a posted quit is still seen once exec() starts.
    connect(this, &DownloadTask::exitLoop, &loop, &QEventLoop::quit, Qt::QueuedConnection);
    {
        QMutexLocker lock(&m_cancelLock);
        if (m_cancelled || m_downloader->isStopped())
            return;
    }

    m_reply = manager.get(request);
    // The loop is the context: it lives on this thread, so the handlers run
    // here, beside the reply they read.
    connect(m_reply, &QNetworkReply::metaDataChanged, &loop, [this] { onMetaDataChanged(); });
    connect(m_reply, &QNetworkReply::readyRead, &loop, [this] { onReadyRead(); });
    connect(m_reply, &QNetworkReply::downloadProgress, &loop,
        [this](qint64 received, qint64 total) { onDownloadProgress(received, total); });
    connect(m_reply, &QNetworkReply::finished, &loop, [this] { onFinished(); });

    QTimer stallTimer;
    stallTimer.setInterval(timings.stallCheckIntervalMs);
    connect(&stallTimer, &QTimer::timeout, &loop, [this] { stallCheck(); });
    stallTimer.start();

    loop.exec();
    stallTimer.stop();
    if (m_reply) {
        // Cancelled: the reply still runs; it ends here, unheard.
        m_reply->disconnect(&loop);
        m_reply->abort();
        m_reply = nullptr;
    }
    std::shared_ptr<QSemaphore> handled;
    {
        QMutexLocker lock(&m_cancelLock);
        handled = m_handled;
    }
    if (handled)
        handled->acquire();
}

void DownloadTask::onMetaDataChanged()
{
    const int status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status < 200 || status >= 300)
        return; // an HTTP error; the reply reports it when it finishes
    if (status == 200 && !m_validator.isEmpty()) {
        // If-Range did not match: the server's package is not the one probed.
        reject(QStringLiteral("the server answered If-Range %1 with the whole package")
                   .arg(QString::fromLatin1(m_validator)),
            FailureKind::PackageChanged);
        return;
    }
    if (status != 206) {
        reject(QStringLiteral("status %1 instead of 206 Partial Content").arg(status));
        return;
    }
    const QByteArray header = m_reply->rawHeader("Content-Range");
    const ContentRange range = ContentRange::parse(header);
    if (!range.isValid()) {
        reject(header.isEmpty()
                ? QStringLiteral("no Content-Range")
                : QStringLiteral("unusable Content-Range \"%1\"").arg(QString::fromLatin1(header)));
        return;
    }
    if (range.start() != m_segment.start || range.end() != m_segment.end) {
        reject(QStringLiteral("Content-Range \"%1\" is not the range asked for (%2-%3)")
                   .arg(QString::fromLatin1(header))
                   .arg(m_segment.start)
                   .arg(m_segment.end));
        return;
    }
    if (range.total() >= 0 && range.total() != m_downloader->fileSize()) {
        reject(QStringLiteral("the package is now %1 bytes, not %2")
                   .arg(range.total())
                   .arg(m_downloader->fileSize()),
            FailureKind::PackageChanged);
        return;
    }
    m_rangeAccepted = true;
}

void DownloadTask::onReadyRead()
{
    if (!m_rangeAccepted) {
        m_reply->skip(m_reply->bytesAvailable()); // an error page or a rejected body
        return;
    }
    const qint64 available = m_reply->bytesAvailable();
    if (m_received + available > m_segment.length()) {
        reject(QStringLiteral("body longer than the %1 bytes asked for").arg(m_segment.length()));
        return;
    }
    if (m_body.isEmpty())
        m_body = QByteArray(m_segment.length(), Qt::Uninitialized);
    const qint64 read = m_reply->read(m_body.data() + m_received, available);
    if (read > 0)
        m_received += read;
}

void DownloadTask::onDownloadProgress(qlonglong bytesReceived, qlonglong bytesTotal)
{
    Q_UNUSED(bytesTotal);
    Q_UNUSED(bytesReceived);
    if (!m_rangeAccepted || m_finished)
        return;
    // Count what has been taken into the segment's buffer: never more than
    // the segment, so the sum over all segments never passes the file size.
    const qint64 received = m_received;
    m_reported = received;
    DownLoader *downloader = m_downloader;
    const int index = m_index;
    const quint64 attempt = m_attempt;
    QMetaObject::invokeMethod(
        downloader,
        [downloader, index, attempt, received] { downloader->onTaskProgress(index, attempt, received); },
        Qt::QueuedConnection);
}

void DownloadTask::onFinished()
{
    if (m_finished || !m_reply)
        return;
    m_finished = true;
    const DownloadFailure failure = outcome();
    const bool ok = !failure.isFailure();

    const QByteArray body = ok ? m_body : QByteArray();
    m_body = QByteArray();
    DownLoader *downloader = m_downloader;
    const int index = m_index;
    const quint64 attempt = m_attempt;
    if (ok && m_reported != m_received) {
        // The last progress signal may have come before the last read.
        const qint64 received = m_received;
        QMetaObject::invokeMethod(
            downloader,
            [downloader, index, attempt, received] { downloader->onTaskProgress(index, attempt, received); },
            Qt::QueuedConnection);
    }
    // run() returns only once the downloader has dealt with the result (or
    // stop() cancelled the task): so no more bodies wait in memory than
    // there are pool threads, and the segment is written before the thread
    // takes the next one.
    auto handled = std::make_shared<QSemaphore>(0);
    {
        QMutexLocker lock(&m_cancelLock);
        m_handled = handled;
        if (m_cancelled)
            handled->release();
    }
    QMetaObject::invokeMethod(
        downloader,
        [downloader, index, attempt, body, failure, handled] {
            downloader->onTaskFinished(index, attempt, body, failure, handled.get());
        },
        Qt::QueuedConnection);

    m_reply->deleteLater();
    m_reply = nullptr;
    emit exitLoop();
}

DownloadFailure DownloadTask::outcome()
{
    if (!m_rejection.isEmpty()) {
        qCWarning(lcDownload) << "Segment" << m_index << "rejected:" << m_rejection;
        return { m_rejectionKind, m_rejection };
    }
    if (m_reply->error() != QNetworkReply::NoError) {
        qCDebug(lcDownload) << "Request failed:" << m_reply->errorString();
        if (!m_stallReason.isEmpty())
            return DownloadFailure::transient(m_stallReason);
        if (m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 416)
            return rangeNotSatisfiable();
        return replyFailure(m_reply);
    }
    if (!m_rangeAccepted) {
        qCWarning(lcDownload) << "Segment" << m_index << "rejected: no ranged reply";
        return DownloadFailure::transient(QStringLiteral("the server sent no ranged reply"));
    }
    if (m_reply->bytesAvailable() > 0)
        onReadyRead();
    if (!m_rejection.isEmpty()) {
        qCWarning(lcDownload) << "Segment" << m_index << "rejected:" << m_rejection;
        return { m_rejectionKind, m_rejection };
    }
    if (m_received != m_segment.length()) {
        qCWarning(lcDownload) << "Segment" << m_index << "rejected: body of" << m_received
                              << "bytes, expected" << m_segment.length();
        // Fewer bytes than the reply announced: the network layer may end a
        // reply whose connection closed early without an error.
        const QVariant announced = m_reply->header(QNetworkRequest::ContentLengthHeader);
        if (announced.isValid() && announced.toLongLong() > m_received)
            return DownloadFailure::transient(
                networkErrorReason(QNetworkReply::RemoteHostClosedError, QString(), QString()));
        return DownloadFailure::transient(QStringLiteral("the server sent %1 of the %2 bytes asked for")
                                              .arg(m_received)
                                              .arg(m_segment.length()));
    }
    return {};
}

// The planned range lies beyond the package now on the server: it has
// shrunk, unless the server names the very size that was planned for.
DownloadFailure DownloadTask::rangeNotSatisfiable() const
{
    const QByteArray header = m_reply->rawHeader("Content-Range");
    const int slash = header.indexOf('/');
    bool known = false;
    const qint64 total = slash >= 0 ? header.mid(slash + 1).trimmed().toLongLong(&known) : -1;
    if (known && total == m_downloader->fileSize())
        return DownloadFailure::permanent(httpStatusReason(416));
    if (known)
        return DownloadFailure::packageChanged(
            QStringLiteral("the package is now %1 bytes, not %2").arg(total).arg(m_downloader->fileSize()));
    return DownloadFailure::packageChanged(QStringLiteral("the server has no bytes %1-%2 of the package")
                                               .arg(m_segment.start)
                                               .arg(m_segment.end));
}

void DownloadTask::cancel()
{
    {
        QMutexLocker lock(&m_cancelLock);
        m_cancelled = true;
        if (m_handled)
            m_handled->release(); // nobody needs to wait for the downloader now
    }
    emit exitLoop();
}

void DownloadTask::stallCheck()
{
    if (m_downloader->taskAt(m_index) != this)
        return; // written already, or superseded
    const TaskProgress progress = m_downloader->progressAt(m_index);
    // Whole seconds, as the limit is meant: an age of exactly the limit does not count.
    const qint64 ageMs = qAbs(progress.lastUpdate.msecsTo(QDateTime::currentDateTime()));
    if (ageMs / 1000 * 1000 <= m_downloader->timings().stallLimitMs || !progress.started)
        return;
    qCDebug(lcDownload) << "20秒钟之内没有数据传送,重启下载任务:" << m_index;
    if (m_reply) {
        m_stallReason = QStringLiteral("the server sent no data for %1 s")
                            .arg(qMax(1, m_downloader->timings().stallLimitMs / 1000));
        m_reply->close(); // finishes with an error; the restart pass fetches the segment again
    }
}

void DownloadTask::reject(const QString &reason, FailureKind kind)
{
    if (!m_rejection.isEmpty() || !m_reply)
        return;
    m_rejection = reason;
    m_rejectionKind = kind;
    m_rangeAccepted = false;
    m_body = QByteArray();
    m_reply->abort();
}
