#pragma once

#include "completedranges.h"
#include "downloadconfig.h"
#include "downloadfailure.h"
#include "downloadtimings.h"
#include "packagefile.h"
#include "packageservers.h"
#include "segmentplan.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QMap>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QThreadPool>
#include <QTimer>

#include <atomic>
#include <memory>

class DownloadTask;
class PackageHasher;
class ResumeJournal;
struct ResumeState;
class QNetworkAccessManager;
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
// The package may come from several servers (the URL and its mirrors): each
// is probed, they must agree on the size (config.ini's size, when given, is
// the one that counts), and the segments are spread over those that do. A
// server that fails for good is dropped; a segment that fails otherwise goes
// to the next server at the next pass. Every segment request carries
// If-Range with the validator of that server's probe, so a package replaced
// on the server answers with the whole file instead of a mixed range. With a
// configured sha256 the package is hashed in order while it lands and checked
// before downloadDone().
//
// The segments are fetched in an order that suits a reader of the package
// while it downloads (an extraction): the first and the last segment first
// (a 7z archive opens with these), then from the front; a segment that a
// reader waits for (CompletedRanges::waitFor) moves to the head of the queue.
//
// A control file beside the package (ResumeJournal) records which segments
// are written and flushed to disk; a later download of the same package from
// the same servers keeps them. stop() leaves package and control file for
// that; a failure and discardPackage() remove both, and so does the end of a
// complete download (the control file only: the package is what it was for).
//
// A download ends in one of three ways: downloadDone(), downloadFailed() with
// its reason, or stop()/discardPackage() by the front end. Failures are
// sorted where they are seen:
// - permanent, ending the download at once: a package URL that cannot be
//   used, an HTTP client error other than 408 and 429 (416 on the probe: the
//   package is empty), a package folder without room for the package, and
//   any error creating or writing the package file;
// - the package changing size on the server: planned again once from
//   scratch, failing when it changes a second time;
// - transient (refused, reset, unresolved name, time-outs, 5xx, 408, 429):
//   fetched again by the restart passes for as long as a new byte of the
//   package arrives at least every stallSeconds(); after that the download
//   fails with "cannot reach the download server: " and the last error.
// A server that ignores Range (the probe gets no Content-Range) is read with
// one plain GET streamed to the file, on the same 0..80 progress scale.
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
    // Further URLs of the same package (config.ini's mirrors).
    QStringList mirrors() const { return m_mirrors; }
    void setMirrors(const QStringList &urls);
    // The SHA-256 (lower-case hex) the package must have; empty: not checked.
    QByteArray expectedSha256() const { return m_expectedSha256; }
    void setExpectedSha256(const QByteArray &hex);
    // The size the package must have; -1: any size the servers agree on.
    qint64 expectedSize() const { return m_expectedSize; }
    void setExpectedSize(qint64 bytes);
    // Takes the package source, checks, timings and stall budget of other
    // (a fresh downloader for one attempt copies the configured one).
    void adoptSettingsOf(const DownLoader &other);
    QString packagePath() const { return m_packagePath; }
    // The control file that lets a later run resume: "app.7z.resume".
    QString resumePath() const;

    void setTimings(const DownloadTimings &timings);
    DownloadTimings timings() const { return m_timings; }

    // How long the download may go without a new byte of the package before
    // it fails: config.ini's [download] stall_seconds (60 when not given).
    int stallSeconds() const { return m_stallSeconds; }
    // Replaces it (tests and tools); values below 1 count as 1.
    void setStallSeconds(int seconds);

    // Begins the download once; while the size probe fails it tries again
    // after a pause. After downloadFailed() it begins a fresh download
    // (probe, plan, new file); after downloadDone() or stop() it does nothing.
    void start();
    // Ends every task and waits for them; nothing restarts afterwards, and
    // no signal follows. The package file is left as it is.
    void stop();
    // stop(), then removes the partial package, for a front end whose user
    // quits or whose time-out ends the run. Once downloadDone() has come the
    // package is complete and may be being unpacked: then it only stops and
    // leaves the package in place. Safe to call any number of times.
    void discardPackage();
    bool isDownloading() const { return m_downloading; }
    bool isStopped() const { return m_stopped; }

    // For whoever reads the package while it downloads: which byte ranges
    // are written (and a way to wait for more); also segmentCompleted().
    // Null until the download is planned; a new plan brings a new object
    // and closes the old one. Safe from any thread.
    std::shared_ptr<CompletedRanges> completedRanges() const;
    // Bytes of the package kept from an earlier run when this one began.
    qint64 resumedBytes() const { return m_resumedBytes; }
    // The servers as the download sees them now (state, drop reason).
    const PackageServers &servers() const { return m_servers; }
    // What the checksum cost: bytes hashed from segment bodies in memory
    // and read back from the file, and how often the control file was
    // written; for the benchmark.
    qint64 hashedFromMemory() const { return m_hashedFromMemory; }
    qint64 hashedFromFile() const { return m_hashedFromFile; }
    int controlFileWrites() const { return m_controlFileWrites; }

    // The total size from a ranged probe ("bytes=0-1"), or -1.
    qint64 probeFileSize();
    // The package size once known (probed, or announced by the plain GET).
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
    // Writes a verified segment at its offset; false when it was not written.
    bool writeSegment(int index, const QByteArray &body);
    void taskFailed(int index);
    QList<int> failedTaskIndexes() const;

signals:
    void downloadProgress(double process);
    // The same progress in bytes, for a front end that shows sizes and
    // speed; total is 0 while the package size is not known.
    void receivedBytesChanged(qint64 received, qint64 total);
    // The bytes [start, start + length) of the package are written to the
    // file (a segment, or a piece of the plain GET); in the order they land.
    void segmentCompleted(qint64 start, qint64 length);
    // The package is planned as segments (not for the plain GET): the file
    // has its full size and completedRanges() describes it, also the
    // segments kept from an earlier run. A package that changes on the
    // server is planned anew, with new ranges (the old ones are closed).
    void segmentsPlanned();
    void downloadDone();
    // The download has ended for good, with one readable line saying why.
    // Emitted at most once per download, from the owner thread's event loop,
    // after every task has stopped and the partial package has been removed;
    // no downloadProgress() or downloadDone() follows it.
    void downloadFailed(const QString &reason);

private slots:
    void onTimeout();

private:
    friend class DownloadTask;

    // The two-byte size probe, sorted.
    struct ProbeResult {
        enum Kind { Sized, Unranged, Failed } kind = Failed;
        qint64 size = -1;
        QByteArray validator; // for Sized: the strong ETag, else Last-Modified, else empty
        DownloadFailure failure; // for Failed
        QString unrangedWhy; // for Unranged
    };

    // Results that a task posts from its pool thread; those of an attempt
    // that has been superseded, or that arrive after stop(), are dropped.
    void onTaskProgress(int index, quint64 attempt, qint64 bytesReceived);
    // Releases handled once the result is recorded, before any signal, so a
    // slot may call stop() without waiting for the very task it is handling.
    void onTaskFinished(int index, quint64 attempt, const QByteArray &body, const DownloadFailure &failure,
        QSemaphore *handled);

    // Probes the URLs at once and waits for every answer.
    QList<ProbeResult> probeUrls(const QStringList &urls);
    QList<ProbeResult> probeServers(const QList<int> &servers);
    static ProbeResult probeResultOf(QNetworkReply *reply, bool unranged);
    bool isCurrentPlan(quint64 plan) const { return !m_stopped && plan == m_plan; }
    void planDownload();
    void scheduleStartRetry();
    bool preparePackageFile(qint64 size);
    // Resumes the package of an earlier run or creates it anew, with its
    // control file, ranges and hasher.
    bool openPackage();
    bool resumeEarlierDownload(ResumeState *record, QString *whyNot);
    void startReaders(const QList<QPair<qint64, qint64>> &complete);
    void startSegments();
    void launchTask(int index, int server);
    int segmentPriority(int index) const;
    // A reader waits for the byte at offset: its segment, when it is still
    // queued, is fetched next.
    void hurrySegmentAt(quint64 plan, qint64 offset);
    bool isCurrentAttempt(int index, quint64 attempt) const;
    void finishIfComplete();
    void onPackageHashed(quint64 plan, const QByteArray &digest, const QString &error);
    void completeDownload();
    void landed(qint64 start, const QByteArray &bytes);

    // The servers.
    QStringList configuredUrls() const;
    void dropServer(int server, const QString &reason);
    // A probe of server failed: a permanent failure drops the server, any
    // other counts against the stall budget.
    void noteProbeFailure(int server, const DownloadFailure &failure);
    QString everyServerFailed(const QString &lastReason) const;
    void onServerPackageChanged(int server, const QString &reason);
    void onServerFailed(int server, const QString &reason);
    void relaunchFailedNow();
    QString sizeMismatch(qint64 size, qint64 expected, int reference) const;

    // The plain GET for a server that ignores Range.
    void startWholeFile(const QString &url, const QString &why);
    void launchWholeFileRequest();
    void onWholeFileHeaders();
    void onWholeFileData();
    void onWholeFileFinished();
    void abortWholeFile();

    // The bounds of a download.
    void noteTransientFailure(const QString &reason);
    void noteAdvance();
    void armStallTimer();
    void onStallTimer();
    void onPackageChanged(const QString &reason);
    void fail(const QString &reason);
    // Ends the probe, the plain GET, every task and the hasher, and waits for them.
    void haltTransfers();
    // Records what is written for a later run and closes the package.
    void keepForLaterRun();
    void removePartialPackage();
    void resetPlan();
    void stopReaders();

    QThreadPool m_threadPool;
    int m_segmentSizeMiB = 1;
    std::atomic<bool> m_stopped { false };
    std::atomic<bool> m_downloading { false };
    QString m_url;
    QString m_subChannel;
    QString m_pubChannel;
    QString m_version;
    QStringList m_mirrors;
    QByteArray m_expectedSha256;
    qint64 m_expectedSize = -1;
    QString m_configProblem;
    bool m_configHasAppSection = false;
    QString m_packagePath;
    DownloadTimings m_timings;
    int m_stallSeconds = DownloadConfig::kDefaultStallSeconds;
    QTimer m_restartTimer;
    QTimer m_startRetryTimer;
    bool m_startOnce = false;
    bool m_probing = false;
    bool m_done = false;
    QList<QPointer<QNetworkReply>> m_probeReplies;
    PackageServers m_servers;

    // One download, from start() to its end, and one plan of it (a size
    // change plans again); late results of an earlier one are dropped.
    quint64 m_run = 0;
    quint64 m_plan = 0;
    bool m_userStopped = false;
    bool m_failed = false;
    bool m_packageCreated = false; // a partial package of this download is on disk
    int m_packageChanges = 0;
    QString m_lastTransientError;
    QElapsedTimer m_sinceAdvance;
    QTimer m_stallTimer;

    // Readers of the package as it lands, and its record for a later run.
    std::shared_ptr<CompletedRanges> m_completed; // guarded by m_completedLock for other threads
    mutable QMutex m_completedLock;
    std::unique_ptr<PackageHasher> m_hasher;
    bool m_hashReady = false;
    QByteArray m_digest;
    std::unique_ptr<ResumeJournal> m_journal;
    qint64 m_resumedBytes = 0;
    qint64 m_hashedFromMemory = 0;
    qint64 m_hashedFromFile = 0;
    int m_controlFileWrites = 0;

    // The plain GET, on the owner thread.
    bool m_wholeFile = false;
    QString m_wholeFileUrl;
    QNetworkAccessManager *m_wholeFileManager = nullptr;
    QPointer<QNetworkReply> m_wholeFileReply;
    bool m_wholeFileAccepted = false;
    bool m_wholeFileFailed = false;
    bool m_wholeFileComplete = false; // every byte arrived; the checksum may still be out
    qint64 m_wholeFileReceived = 0;
    qint64 m_wholeFileBest = 0;
    qint64 m_wholeFileAnnounced = -1;

    QMutex m_fileLock;
    PackageFile m_file;
    QString m_writeFailure; // why the last writeSegment() failed to write
    qint64 m_fileSize = 0;
    QList<SegmentInfo> m_segments; // index == position; complete before any task runs
    QList<bool> m_written; // owner thread only
    QList<int> m_segmentServer; // the server of each segment's latest attempt; owner thread only
    QList<qint64> m_bestReceived; // the most bytes any attempt of a segment got; owner thread only
    int m_writtenCount = 0;

    mutable QMutex m_taskLock;
    QMap<int, DownloadTask *> m_tasks;
    QMap<int, quint64> m_currentAttempt;
    quint64 m_nextAttempt = 1;

    mutable QMutex m_progressLock;
    QMap<int, TaskProgress> m_progress;
    QList<int> m_failedTasks;
};
