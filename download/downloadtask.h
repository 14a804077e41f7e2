#pragma once

#include "downloadfailure.h"
#include "segmentplan.h"

#include <QByteArray>
#include <QMutex>
#include <QObject>
#include <QRunnable>
#include <QString>

#include <memory>

class DownLoader;
class QNetworkReply;
class QSemaphore;

// Fetches one segment of the package with one ranged GET on a pool thread.
// The request, its reply, the stall timer and a local event loop all live on
// that thread; results go to the downloader (on its own thread) as queued
// calls, so the task object itself never receives events and the pool may
// delete it when run() returns. run() returns once the downloader has taken
// the result, which bounds the bodies held in memory by the pool size.
// A reply counts only when it is 206 Partial Content with a Content-Range
// for exactly the segment and a body of exactly its length. Any other
// outcome goes to the downloader as a classified failure with its reason.
// With a validator the request carries If-Range: a server whose package has
// changed since its probe answers with the whole new file (200), which is
// reported as a changed package instead of being taken for a passing fault.
class DownloadTask : public QObject, public QRunnable {
    Q_OBJECT

public:
    // Fetches segment index from url; validator (may be empty) goes out as If-Range.
    DownloadTask(int index, DownLoader *downloader, const QString &url, const QByteArray &validator);
    ~DownloadTask() override;

    int index() const { return m_index; }
    quint64 attempt() const { return m_attempt; }
    // The running request's reply, or null; for use on the task's own thread.
    QNetworkReply *reply() const { return m_reply; }

    void run() override;

signals:
    void exitLoop();

public slots:
    void onDownloadProgress(qlonglong bytesReceived, qlonglong bytesTotal);
    void onFinished();
    // Ends the task from any thread: before the request is sent, nothing is
    // sent; afterwards the loop quits and the request is aborted.
    void cancel();

private:
    friend class DownLoader;
    void onMetaDataChanged();
    void onReadyRead();
    void stallCheck();
    void reject(const QString &reason, FailureKind kind = FailureKind::Transient);
    DownloadFailure outcome();
    DownloadFailure rangeNotSatisfiable() const;

    const int m_index;
    quint64 m_attempt = 0; // set by DownLoader::addTask
    DownLoader *const m_downloader;
    const QString m_url;
    const QByteArray m_validator;
    SegmentInfo m_segment;
    QNetworkReply *m_reply = nullptr;
    QByteArray m_body;
    qint64 m_received = 0;
    qint64 m_reported = 0;
    bool m_rangeAccepted = false;
    bool m_finished = false;
    QString m_rejection;
    FailureKind m_rejectionKind = FailureKind::Transient;
    QString m_stallReason; // set when the stall check closed the request

    QMutex m_cancelLock;
    bool m_cancelled = false;
    std::shared_ptr<QSemaphore> m_handled; // released once the downloader has taken the result
};
