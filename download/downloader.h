#pragma once

#include "downloadconfig.h"
#include "downloadtimings.h"
#include "segmentplan.h"

#include <QDateTime>
#include <QFile>
#include <QMap>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QThreadPool>
#include <QTimer>

#include <atomic>

class DownloadTask;
class QNetworkReply;
class QSemaphore;

// What the downloader knows about the progress of one segment.
struct TaskProgress {
    int index = 0;
    qint64 bytesReceived = 0;
    bool started = false;
    QDateTime lastUpdate = QDateTime::currentDateTime();
};

// Fetches the package app.7z beside the program with parallel HTTP range
// requests: a two-byte probe for the size, a pre-sized file, one DownloadTask
// per segment of one to two MiB on a private pool, failed and stalled
// segments fetched again by a periodic restart pass. A segment is written
// only when its reply is exactly the range that was asked for, so the file
// is either complete and byte-identical when downloadDone() comes, or
// downloadDone() does not come.
//
// Everything except the task-side calls marked below runs on the thread that
// created the object (the GUI thread for the singleton).
class DownLoader : public QObject {
    Q_OBJECT

public:
    // The process-wide downloader; created on the first call, which reads
    // the program's config.ini (AppConfig). The package lands as app.7z
    // beside the executable.
    static DownLoader *instance();

    // A downloader reading configPath and writing packagePath; tools and
    // tests create their own.
    DownLoader(const QString &configPath, const QString &packagePath, QObject *parent = nullptr);
    // The same for programDir/config.ini and programDir/app.7z.
    explicit DownLoader(const QString &programDir, QObject *parent = nullptr);
    ~DownLoader() override;

    QString url() const { return m_url; }
    QString subChannel() const { return m_subChannel; }
    QString pubChannel() const { return m_pubChannel; }
    QString version() const { return m_version; }
    // true: the package comes from the development server; false: no change.
    void setDevelopEnvironment(bool develop);
    // Replaces the configured package URL (the download tools use this).
    void setUrl(const QString &url);
    QString packagePath() const { return m_packagePath; }

    void setTimings(const DownloadTimings &timings);
    DownloadTimings timings() const { return m_timings; }

    // Begins the download once; while the size probe fails it tries again
    // after a pause.
    void start();
    // Ends every task and waits for them; nothing restarts afterwards.
    void stop();
    // Stops the download and removes the partial package.
    void discardPackage();
    bool isDownloading() const { return m_downloading; }
    bool isStopped() const { return m_stopped; }

    // The total size from a ranged probe ("bytes=0-1"), or -1.
    qint64 probeFileSize();
    qint64 fileSize() const { return m_fileSize; }
    QList<SegmentInfo> segmentTable() const { return m_segments; }

    // Task side. segment(), markStarted(), taskAt(), progressAt() and
    // removeTask() are safe from any thread; the others run on the owner thread.
    SegmentInfo segment(int index) const;
    void addTask(DownloadTask *task);
    // Erases the entry for index; with onlyIf set, only if it is that task.
    void removeTask(int index, const DownloadTask *onlyIf = nullptr);
    DownloadTask *taskAt(int index) const;
    int taskCount() const;
    TaskProgress progressAt(int index) const;
    void markStarted(int index);
    void updateProgress(int index, qint64 bytesReceived);
    // Writes a verified segment at its offset; false when seek or write failed.
    bool writeSegment(int index, const QByteArray &body);
    void taskFailed(int index);
    QList<int> failedTaskIndexes() const;

signals:
    void downloadProgress(double process);
    void downloadDone();
    void downloadFailed(const QString &reason);

private slots:
    void onTimeout();

private:
    friend class DownloadTask;
    // Results that a task posts from its pool thread; those of an attempt
    // that has been superseded, or that arrive after stop(), are dropped.
    void onTaskProgress(int index, quint64 attempt, qint64 bytesReceived);
    // Releases handled once the result is recorded, before any signal, so a
    // slot may call stop() without waiting for the very task it is handling.
    void onTaskFinished(int index, quint64 attempt, const QByteArray &body, bool ok, QSemaphore *handled);

    void scheduleStartRetry();
    bool preparePackageFile();
    void launchTask(int index);
    bool isCurrentAttempt(int index, quint64 attempt) const;
    void finishIfComplete();

    QThreadPool m_threadPool;
    int m_segmentSizeMiB = 1;
    std::atomic<bool> m_stopped{false};
    std::atomic<bool> m_downloading{false};
    QString m_url;
    QString m_subChannel;
    QString m_pubChannel;
    QString m_version;
    QString m_packagePath;
    DownloadTimings m_timings;
    QTimer m_restartTimer;
    QTimer m_startRetryTimer;
    bool m_startOnce = false;
    bool m_probing = false;
    bool m_done = false;
    QPointer<QNetworkReply> m_probeReply;

    QMutex m_fileLock;
    QFile m_file;
    qint64 m_fileSize = 0;
    QList<SegmentInfo> m_segments;   // index == position; complete before any task runs
    QList<bool> m_written;           // owner thread only
    int m_writtenCount = 0;

    mutable QMutex m_taskLock;
    QMap<int, DownloadTask *> m_tasks;
    QMap<int, quint64> m_currentAttempt;
    quint64 m_nextAttempt = 1;

    mutable QMutex m_progressLock;
    QMap<int, TaskProgress> m_progress;
    QList<int> m_failedTasks;
};
