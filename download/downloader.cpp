/*
 * Downloads one package into a file, either as fixed-size segments fetched in parallel by range
 * requests from a main URL and its mirrors, or with one plain GET when no server honours ranges.
 * start() checks the configuration, then planDownload() probes the servers, settles the size,
 * resumes or creates the file and queues one DownloadTask per missing segment on a priority thread
 * pool. onTaskFinished() writes each segment, feeds the hasher and completed ranges and records it
 * in the resume journal, and finishIfComplete() or onPackageHashed() ends the download. A restart
 * timer re-probes servers and relaunches failed segments, a stall timer fails a download without
 * progress, and plan, run and attempt counters make stale callbacks be ignored.
 */
#include "downloader.h"

#include "appconfig.h"
#include "contentrange.h"
#include "downloadlogging.h"
#include "downloadtask.h"
#include "packagehasher.h"
#include "resumejournal.h"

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

#include <algorithm>

namespace {

// One mebibyte: freeSpaceProblem divides by it to report sizes in MB, and the plain GET's read
// buffer and chunk size are one of it.
constexpr qint64 kMiB = 1024 * 1024;
// How much of the plain GET's body may wait in memory: the network layer
// stops reading from the socket once this much is buffered.
constexpr qint64 kWholeFileBufferBytes = kMiB;
// The stall timer is re-armed at least this often, so any budget fits an int.
constexpr qint64 kLongestStallWaitMs = 60 * 60 * 1000;

// What a segment request sends as If-Range: a strong ETag (a weak one never
// matches there, so every answer would look like a changed package), else
// Last-Modified; empty when the server gives neither.
QByteArray validatorOf(const QNetworkReply *reply)
{
    const QByteArray etag = reply->rawHeader("ETag").trimmed();
    if (!etag.isEmpty() && !etag.startsWith("W/"))
        return etag;
    return reply->rawHeader("Last-Modified").trimmed();
}

// Pool priorities of the segment requests (higher goes first). A segment a
// reader is waiting for jumps the queue; then the first and the last
// segment, which hold what opens an archive (a 7z archive keeps its start
// header at the front and its header at the end); then the rest from the
// front, so that the package fills in order and readers that follow it
// (the checksum, an extraction) get going as early as possible.
constexpr int kWaitedForPriority = 2;
// Middle segments get -index, so with ten segments the order is 0 and 9 (priority 1), then 1 (-1),
// 2 (-2) up to 8 (-8); a segment a reader waits for (priority 2) goes before them all.
constexpr int kArchiveHeaderPriority = 1;

// Why folder cannot take size more bytes, or an empty string (also when the
// free space cannot be told: the writes will say so then).
QString freeSpaceProblem(const QString &folder, qint64 size)
{
    // An invalid or not-ready volume gives no answer here, so the caller goes ahead and a later
    // write reports any lack of room.
    const QStorageInfo storage(folder);
    if (!storage.isValid() || !storage.isReady())
        return QString();
    const qint64 available = storage.bytesAvailable();
    // A negative available count is taken as unknown, not as a full disk.
    if (available < 0 || available >= size)
        return QString();
    // The need is rounded up and the free space rounded down: 5,000,000 bytes needed with
    // 3,500,000 free reads "5 MB needed, 3 MB free", so a shortfall never shows as two equal
    // figures.
    return QStringLiteral("not enough free space for the package in %1: %2 MB needed, %3 MB free")
        .arg(QDir::toNativeSeparators(folder))
        .arg((size + kMiB - 1) / kMiB)
        .arg(available / kMiB);
}

} // namespace

// The first call builds the shared instance from AppConfig's config file and app.7z in the
// application directory; every later call returns the same pointer.
DownLoader *DownLoader::instance()
{
    // Never deleted: running tasks may call back into it until the process ends.
    static DownLoader *const downloader = new DownLoader(
        AppConfig::filePath(), QCoreApplication::applicationDirPath() + QStringLiteral("/app.7z"));
    return downloader;
}

// Reads config.ini and writes app.7z, both directly inside programDir.
DownLoader::DownLoader(const QString &programDir, QObject *parent)
    : DownLoader(programDir + QStringLiteral("/config.ini"), programDir + QStringLiteral("/app.7z"), parent)
{
}

DownLoader::DownLoader(const QString &configPath, const QString &packagePath, QObject *parent)
    : QObject(parent)
    , m_packagePath(packagePath)
    , m_file(packagePath)
{
    // Four workers per ideal thread: with 8 logical cores, 32 segment requests run at once and the
    // rest wait in the pool's priority queue.
    m_threadPool.setMaxThreadCount(QThread::idealThreadCount() * 4);

    // A config problem (an unusable sha256 or size) is only kept here; start() turns it into a
    // failure, so construction itself never fails.
    const DownloadConfig config = DownloadConfig::read(configPath);
    m_url = config.url;
    m_mirrors = config.mirrors;
    m_expectedSha256 = config.sha256;
    m_expectedSize = config.size;
    m_configProblem = config.problem;
    m_subChannel = config.subChannel;
    m_pubChannel = config.pubChannel;
    m_version = config.version;
    m_configHasAppSection = config.hasAppSection;
    m_stallSeconds = config.stallSeconds;

    // The restart timer runs from construction on and drives onTimeout(), which re-probes servers
    // and relaunches failed segments; setTimings() changes its interval later.
    connect(&m_restartTimer, &QTimer::timeout, this, &DownLoader::onTimeout);
    m_restartTimer.setInterval(m_timings.restartIntervalMs);
    m_restartTimer.start();

    // One-shot, so a plan that finds no usable server is retried once per scheduleStartRetry()
    // call rather than on a fixed beat.
    m_startRetryTimer.setSingleShot(true);
    connect(&m_startRetryTimer, &QTimer::timeout, this, &DownLoader::planDownload);

    // One-shot: armStallTimer() sets it to whatever is left of the stall budget each time, and
    // onStallTimer() re-arms it while progress is being made.
    m_stallTimer.setSingleShot(true);
    connect(&m_stallTimer, &QTimer::timeout, this, &DownLoader::onStallTimer);
}

DownLoader::~DownLoader()
{
    // The tasks call back into this object; none may outlive it.
    stop();
}

// Passing false changes nothing, so the values from config.ini stay.
void DownLoader::setDevelopEnvironment(bool develop)
{
    if (!develop)
        return;
    // The development server has its own package: the release's mirrors
    // and checks do not describe it.
    m_url = DownloadConfig::developmentUrl();
    m_mirrors.clear();
    m_expectedSha256.clear();
    m_expectedSize = -1;
    m_configProblem.clear();
}

void DownLoader::setUrl(const QString &url)
{
    m_url = url;
}

void DownLoader::setMirrors(const QStringList &urls)
{
    m_mirrors = urls;
}

// Lower-cased because onPackageHashed() compares it byte for byte with the output of
// QByteArray::toHex(), which uses lower-case digits.
void DownLoader::setExpectedSha256(const QByteArray &hex)
{
    m_expectedSha256 = hex.toLower();
}

void DownLoader::setExpectedSize(qint64 bytes)
{
    // Zero or negative means not given (-1), the same convention the config uses; every check here
    // tests m_expectedSize > 0.
    m_expectedSize = bytes > 0 ? bytes : -1;
}

// Copies the source and its checks, but not the package path or the channel and version fields.
// setTimings() and setStallSeconds() are used so that the restart interval and the one-second
// minimum take effect.
void DownLoader::adoptSettingsOf(const DownLoader &other)
{
    m_url = other.m_url;
    m_mirrors = other.m_mirrors;
    m_expectedSha256 = other.m_expectedSha256;
    m_expectedSize = other.m_expectedSize;
    m_configProblem = other.m_configProblem;
    m_configHasAppSection = other.m_configHasAppSection;
    setTimings(other.m_timings);
    setStallSeconds(other.m_stallSeconds);
}

QString DownLoader::resumePath() const
{
    return ResumeJournal::pathFor(m_packagePath);
}

// Taken under the lock and returned as a shared pointer, so a caller keeps the ranges it got even
// after startReaders() installs new ones for a later plan.
std::shared_ptr<CompletedRanges> DownLoader::completedRanges() const
{
    QMutexLocker lock(&m_completedLock);
    return m_completed;
}

// The main URL always comes first, as server 0, and repeats are dropped: url A with mirrors B A B
// gives A B.
QStringList DownLoader::configuredUrls() const
{
    QStringList urls { m_url };
    for (const QString &mirror : m_mirrors) {
        if (!urls.contains(mirror))
            urls.append(mirror);
    }
    return urls;
}

void DownLoader::setTimings(const DownloadTimings &timings)
{
    m_timings = timings;
    m_restartTimer.setInterval(timings.restartIntervalMs);
}

void DownLoader::setStallSeconds(int seconds)
{
    // Zero or negative becomes one second.
    m_stallSeconds = qMax(1, seconds);
}

// Probes every URL at once with a two-byte range request and blocks in a nested event loop until
// all replies finish; the results keep the order of urls.
QList<DownLoader::ProbeResult> DownLoader::probeUrls(const QStringList &urls)
{
    // A manager of its own for the probes, with a transfer timeout that bounds each probe to
    // probeTimeoutMs.
    QNetworkAccessManager manager;
    manager.setTransferTimeout(m_timings.probeTimeoutMs);
    QEventLoop loop;
    QList<QNetworkReply *> replies;
    // Per reply: the server ignored Range, so the probe was broken off.
    auto unranged = std::make_shared<QList<bool>>(urls.size(), false);
    const auto allFinished = [&replies] {
        return std::all_of(
            replies.cbegin(), replies.cend(), [](QNetworkReply *r) { return r->isFinished(); });
    };
    // The unranged flags sit behind a shared pointer because each metaDataChanged lambda keeps a
    // copy, and a reply can outlive this function until deleteLater runs.
    for (int i = 0; i < urls.size(); ++i) {
        QNetworkRequest request { QUrl(urls.at(i)) };
        request.setRawHeader("Range", "bytes=0-1");
        QNetworkReply *reply = manager.get(request);
        replies.append(reply);
        // Listed in m_probeReplies so that haltTransfers() can abort them while this function
        // still waits in its loop.
        m_probeReplies.append(reply);
        // A server that ignores Range would send the whole package; two
        // header lines are enough to know the probe failed.
        connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, unranged, i] {
            const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            // A 2xx answer without Content-Range means the server is sending the full body instead
            // of the range; a ranged server answers with Content-Range. Error statuses are left
            // for probeResultOf().
            if (status >= 200 && status < 300 && !reply->hasRawHeader("Content-Range")) {
                (*unranged)[i] = true;
                reply->abort();
            }
        });
        // Each finishing reply checks all of them; the loop quits only with the last one.
        connect(reply, &QNetworkReply::finished, &loop, [&loop, &allFinished] {
            if (allFinished())
                loop.quit();
        });
    }
    // Saved and restored rather than reset to false, so a probe nested inside another one does not
    // clear the outer one's flag; onTimeout() skips its pass while this is set.
    const bool wasProbing = m_probing;
    m_probing = true;
    // With no URLs all_of holds on the empty list, so the loop is skipped and an empty result
    // returned.
    if (!allFinished())
        loop.exec();
    m_probing = wasProbing;
    // Taken out of m_probeReplies before the replies are deleted, so haltTransfers() never sees
    // them after this call.
    for (QNetworkReply *reply : std::as_const(replies))
        m_probeReplies.removeAll(reply);

    QList<ProbeResult> results;
    for (int i = 0; i < replies.size(); ++i) {
        results.append(probeResultOf(replies.at(i), unranged->at(i)));
        // Disconnected from the local loop, which ends with this function while the replies live
        // on until deleteLater.
        replies.at(i)->disconnect(&loop);
        replies.at(i)->deleteLater();
    }
    return results;
}

// Maps server indexes to their URLs; the results keep the order of servers.
QList<DownLoader::ProbeResult> DownLoader::probeServers(const QList<int> &servers)
{
    QStringList urls;
    for (int server : servers)
        urls.append(m_servers.at(server).url);
    return probeUrls(urls);
}

// The unranged flag is checked before the error because such a reply was aborted, which leaves it
// with a cancellation error.
DownLoader::ProbeResult DownLoader::probeResultOf(QNetworkReply *reply, bool unranged)
{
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
        // Any total below 1 from ContentRange::probedTotal counts as an unknown size: the server
        // is unranged, not failed, so a plain GET may still use it.
        const qint64 total = ContentRange::probedTotal(reply->rawHeader("Content-Range"));
        if (total >= 1) {
            result.kind = ProbeResult::Sized;
            result.size = total;
            // The validator is kept so that segment requests and the restart pass can tell the
            // package has not changed.
            result.validator = validatorOf(reply);
        } else {
            result.kind = ProbeResult::Unranged;
            result.unrangedWhy = QStringLiteral("the server does not tell the package size");
        }
    }
    return result;
}

// Probes the main URL only; -1 when that probe fails, the server ignores ranges or names no size.
qint64 DownLoader::probeFileSize()
{
    const ProbeResult probe = probeUrls({ m_url }).first();
    return probe.kind == ProbeResult::Sized ? probe.size : -1;
}

// m_startOnce stays set until fail() clears it, and m_userStopped, set by stop(), blocks any later
// start, so a second call while a download runs does nothing.
void DownLoader::start()
{
    if (m_startOnce || m_userStopped)
        return;
    m_startOnce = true;
    m_failed = false;
    m_done = false;
    m_stopped = false;
    m_downloading = true;
    // A new run number makes a downloadFailed still queued from the previous run be dropped.
    ++m_run;
    m_packageChanges = 0;
    m_lastTransientError.clear();
    // noteAdvance() comes first, so armStallTimer() grants the full stall budget, for example 60
    // s.
    noteAdvance(); // the stall budget counts from here
    armStallTimer();

    QString urlProblem;
    // The two messages tell a missing [app] section apart from a section that lacks url.
    if (m_url.isEmpty())
        urlProblem = m_configHasAppSection ? QStringLiteral("config.ini gives no url in its [app] section")
                                           : QStringLiteral("config.ini has no [app] section");
    else
        urlProblem = packageUrlProblem(m_url);
    if (!urlProblem.isEmpty()) {
        fail(QStringLiteral("the package URL cannot be used: ") + urlProblem);
        return;
    }
    if (!m_configProblem.isEmpty()) {
        fail(m_configProblem);
        return;
    }
    // Server 0 is m_url, already checked above, so only mirrors from index 1 on are tested; a bad
    // mirror is dropped and the others go on.
    m_servers.reset(configuredUrls());
    for (int server = 1; server < m_servers.count(); ++server) {
        const QString problem = packageUrlProblem(m_servers.at(server).url);
        if (!problem.isEmpty())
            dropServer(server, QStringLiteral("the mirror URL cannot be used: ") + problem);
    }
    // resetPlan() bumps the plan number before planDownload() probes, so nothing of an earlier
    // plan can match the new one.
    resetPlan();
    planDownload();
}

// Clears every per-plan record and bumps m_plan; callbacks that captured the old number then
// return early through isCurrentPlan().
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
    m_segmentServer.clear();
    m_writtenCount = 0;
    m_resumedBytes = 0;
    m_servers.forgetProbes();
    {
        // Results still queued from tasks of an earlier plan match no attempt now.
        QMutexLocker lock(&m_taskLock);
        // Clearing m_currentAttempt makes isCurrentAttempt() false for every old task, so a late
        // result of one is neither written nor counted.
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

// With a main URL and one mirror, "timed out" becomes "every package server failed, the last:
// timed out"; with a single server the reason stays as it is.
QString DownLoader::everyServerFailed(const QString &lastReason) const
{
    if (m_servers.count() <= 1)
        return lastReason;
    return QStringLiteral("every package server failed, the last: ") + lastReason;
}

// An index of -1 (a segment never assigned) or a server already dropped is ignored; dropping the
// last server fails the whole download with that server's reason.
void DownLoader::dropServer(int server, const QString &reason)
{
    if (server < 0 || server >= m_servers.count()
        || m_servers.at(server).state == PackageServer::State::Dropped)
        return;
    qCWarning(lcDownload).noquote() << "Package server" << m_servers.at(server).url
                                    << "dropped for the rest of the download:" << reason;
    m_servers.drop(server, reason);
    if (m_servers.allDropped())
        fail(everyServerFailed(reason));
}

// The configured size takes precedence in the message; reference is the server the size was taken
// from, -1 when none is to be named.
QString DownLoader::sizeMismatch(qint64 size, qint64 expected, int reference) const
{
    if (m_expectedSize > 0)
        return QStringLiteral("the package on the server is %1 bytes, not the %2 bytes config.ini gives")
            .arg(size)
            .arg(expected);
    if (reference < 0)
        return QStringLiteral("the package on the server is %1 bytes, not %2").arg(size).arg(expected);
    return QStringLiteral("the package on the server is %1 bytes, not %2 as on %3")
        .arg(size)
        .arg(expected)
        .arg(m_servers.at(reference).url);
}

// Probes every server not dropped, settles the size and sorts the servers into usable, unranged or
// dropped; then it opens the package and starts the segments, or falls back to a plain GET or a
// later retry.
void DownLoader::planDownload()
{
    m_startRetryTimer.stop();
    // The probe runs a nested event loop in which stop(), fail() or a new plan may come; the
    // captured number shows afterwards whether this plan still counts.
    const quint64 plan = m_plan;
    const QList<int> asked = m_servers.notDropped();
    const QList<ProbeResult> probes = probeServers(asked);
    if (!isCurrentPlan(plan))
        return; // stopped, failed or planned anew while the probe was out

    // The size that counts: the configured one, else that of the first
    // server (in the configured order) that names one.
    qint64 size = m_expectedSize;
    int reference = -1;
    QList<int> unranged;
    QString unrangedWhy;
    for (int i = 0; i < asked.size(); ++i) {
        const ProbeResult &probe = probes.at(i);
        // Example: with no size in config.ini and probes of A failed, B 100 and C 120, the size is
        // 100 from B, and C is then dropped as "not 100 as on B".
        if (probe.kind == ProbeResult::Sized && size < 1) {
            size = probe.size;
            reference = asked.at(i);
        }
    }
    // Stops once a drop has failed the download.
    for (int i = 0; i < asked.size() && !m_failed; ++i) {
        const int server = asked.at(i);
        const ProbeResult &probe = probes.at(i);
        switch (probe.kind) {
        case ProbeResult::Failed:
            noteProbeFailure(server, probe.failure);
            break;
        case ProbeResult::Unranged:
            unranged.append(server);
            if (unrangedWhy.isEmpty())
                unrangedWhy = probe.unrangedWhy;
            break;
        case ProbeResult::Sized:
            // A sized server whose size matches becomes usable with its validator; any other size
            // drops it, even when it is the only server, which then fails the download.
            if (probe.size == size)
                m_servers.makeUsable(server, probe.size, probe.validator);
            else
                dropServer(server, sizeMismatch(probe.size, size, reference));
            break;
        }
    }
    if (m_failed || !isCurrentPlan(plan))
        return;
    // Without a usable server, an unranged one leads to a plain GET from the first of them;
    // otherwise every server left failed transiently, and planning is tried again after
    // startRetryMs.
    if (!m_servers.hasUsable()) {
        if (!unranged.isEmpty()) {
            startWholeFile(m_servers.at(unranged.first()).url, unrangedWhy);
            return;
        }
        scheduleStartRetry();
        return;
    }
    // Servers that cannot serve ranges have no part in a segmented download.
    for (int server : std::as_const(unranged))
        dropServer(server, unrangedWhy);
    // Set before openPackage(), which sizes the file, the journal and the segments from it.
    m_fileSize = size;
    if (!openPackage())
        return;
    qCDebug(lcDownload) << "文件大小:" << m_fileSize;
    startSegments();
    // segmentsPlanned is emitted only when opening and starting left this plan current and
    // unfailed.
    if (isCurrentPlan(plan) && !m_failed)
        emit segmentsPlanned();
}

void DownLoader::scheduleStartRetry()
{
    // The interval is read each time, so setTimings() applies to the next retry.
    m_startRetryTimer.setInterval(m_timings.startRetryMs);
    m_startRetryTimer.start();
}

// Replaces whatever is at the package path with a new file of size bytes (0 for the plain GET,
// which grows it), after removing the old package and its control file.
bool DownLoader::preparePackageFile(qint64 size)
{
    const QString folder = QFileInfo(m_packagePath).absolutePath();
    QString problem;
    {
        QMutexLocker lock(&m_fileLock);
        m_file.close();
        QFile old(m_packagePath);
        // Removed before the free space is measured, so the old package's bytes count as free: a
        // stale 900 MB file does not block a new 900 MB one.
        if (old.exists() && !old.remove()) {
            problem = QStringLiteral("cannot remove the old package %1: %2")
                          .arg(QDir::toNativeSeparators(m_packagePath), old.errorString());
        } else if (!ResumeJournal::remove(resumePath())) {
            problem = QStringLiteral("cannot remove the old control file %1")
                          .arg(QDir::toNativeSeparators(resumePath()));
        } else if (const QString space = freeSpaceProblem(folder, size); !space.isEmpty()) {
            problem = space;
        } else if (!m_file.create(size)) {
            problem = QStringLiteral("cannot create the package in %1: %2")
                          .arg(QDir::toNativeSeparators(folder), m_file.errorReason());
        } else {
            // Marks the file as this download's, so removePartialPackage() may delete it on
            // failure.
            m_packageCreated = true;
        }
    }
    if (problem.isEmpty())
        return true;
    // fail() runs only after m_fileLock is released: it reaches removePartialPackage(), which
    // locks m_fileLock itself.
    fail(problem);
    return false;
}

// Resumes a package left by an earlier run when its control file fits, else starts a new file;
// then it cuts the segments, marks the whole ones already present as written, and starts the
// journal and the readers.
bool DownLoader::openPackage()
{
    ResumeState state;
    state.urls = m_servers.urls();
    state.size = m_fileSize;
    state.sha256 = m_expectedSha256;
    // The segment unit is recorded so that a later run with another segment size does not resume;
    // mismatchWith() compares it.
    state.segmentUnit = qint64(m_segmentSizeMiB) * 1024 * 1024;
    for (int server : m_servers.usable())
        state.validators.insert(m_servers.at(server).url, m_servers.at(server).validator);

    // A package or a control file left behind is worth a look; with neither there is nothing to
    // resume or report.
    const bool leftBehind = QFileInfo::exists(m_packagePath) || QFileInfo::exists(resumePath());
    QString whyNot;
    ResumeState recorded;
    const bool resumed = leftBehind && resumeEarlierDownload(&recorded, &whyNot);
    // resumeEarlierDownload() fails the download itself when the disk lacks room for the missing
    // bytes.
    if (m_failed)
        return false;
    if (resumed) {
        state.complete = recorded.complete;
        // Validators of servers not usable now are kept from the record, so a later run can still
        // compare them.
        for (auto it = recorded.validators.cbegin(); it != recorded.validators.cend(); ++it) {
            if (!state.validators.contains(it.key()))
                state.validators.insert(it.key(), it.value());
        }
    } else {
        if (leftBehind)
            qCInfo(lcDownload).noquote() << "Starting the download over:" << whyNot;
        if (!preparePackageFile(m_fileSize))
            return false;
        state.complete.clear();
    }

    // Cut only once the package has room: a server may name any size.
    m_segments = planSegments(m_fileSize, qint64(m_segmentSizeMiB) * 1024 * 1024);
    // One entry per segment in all three lists; a server of -1 means none assigned yet.
    m_written = QList<bool>(m_segments.size(), false);
    m_bestReceived = QList<qint64>(m_segments.size(), 0);
    m_segmentServer = QList<int>(m_segments.size(), -1);
    m_writtenCount = 0;

    // Whole segments only: a piece of one is fetched again with the rest of it.
    CompletedRanges kept(m_fileSize);
    for (const auto &range : std::as_const(state.complete))
        kept.add(range.first, range.second);
    QList<QPair<qint64, qint64>> complete;
    // Example with 4 MiB segments: a record holding 0 to 6 MiB marks only segment 0 written, and
    // bytes 4 to 6 MiB are fetched again with segment 1.
    for (const SegmentInfo &segment : std::as_const(m_segments)) {
        if (!kept.contains(segment.start, segment.length()))
            continue;
        m_written[segment.index] = true;
        ++m_writtenCount;
        m_resumedBytes += segment.length();
        complete.append({ segment.start, segment.length() });
        // The progress record counts a kept segment as fully received, so the first progress sum
        // already includes it.
        QMutexLocker lock(&m_progressLock);
        TaskProgress &progress = m_progress[segment.index];
        progress.index = segment.index;
        progress.bytesReceived = segment.length();
    }
    // The record is narrowed to whole segments, so the journal states exactly what is marked
    // written.
    state.complete = complete;
    if (m_resumedBytes > 0)
        qCInfo(lcDownload).noquote() << QStringLiteral(
            "Resuming the download: %1 of %2 segments (%3 of %4 bytes) are already here")
                                            .arg(m_writtenCount)
                                            .arg(m_segments.size())
                                            .arg(m_resumedBytes)
                                            .arg(m_fileSize);

    m_journal = std::make_unique<ResumeJournal>(
        resumePath(), state, [this](QString *why) { return m_file.flush(why); });
    QString why;
    // A control file that cannot be written only costs resuming in a later run; this download goes
    // on.
    if (!m_journal->writeNow(&why))
        qCWarning(lcDownload).noquote() << "Cannot write the control file" << resumePath() << ":" << why
                                        << "(a later run cannot resume this download)";
    m_journal->start();
    // The readers see the kept ranges at once, so the hasher can start on them before any new
    // segment lands.
    startReaders(complete);
    return true;
}

// Accepts the earlier package only when the control file reads, matches the configuration and the
// probed size, no server's validator changed, something vouches for the bytes, the file opens and
// the disk has room for the rest; whyNot gets the first reason it fails.
bool DownLoader::resumeEarlierDownload(ResumeState *record, QString *whyNot)
{
    ResumeState &recorded = *record;
    if (!ResumeJournal::read(resumePath(), &recorded, whyNot))
        return false;
    // mismatchWith() compares urls, checksum, configured size and segment unit; the probed size is
    // checked below.
    const QString mismatch = recorded.mismatchWith(
        m_servers.urls(), m_expectedSha256, m_expectedSize, qint64(m_segmentSizeMiB) * 1024 * 1024);
    if (!mismatch.isEmpty()) {
        *whyNot = QStringLiteral("the control file does not match the configuration: ") + mismatch;
        return false;
    }
    if (recorded.size != m_fileSize) {
        *whyNot = QStringLiteral("the package on the server is now %1 bytes, not %2")
                      .arg(m_fileSize)
                      .arg(recorded.size);
        return false;
    }
    // The same package: every server that answered must name the validator
    // it named then; and something must vouch for the bytes kept.
    bool vouched = !m_expectedSha256.isEmpty();
    // A configured SHA-256 vouches on its own, since the final hash also checks the kept bytes;
    // otherwise a usable server must repeat the validator it named then. With no checksum and no
    // ETag or Last-Modified, the download starts over.
    for (int server : m_servers.usable()) {
        const PackageServer &s = m_servers.at(server);
        const QByteArray then = recorded.validators.value(s.url);
        // A server that named no validator then, such as a mirror added since, neither vouches nor
        // vetoes.
        if (then.isEmpty())
            continue;
        if (then != s.validator) {
            *whyNot = QStringLiteral("the package on %1 has changed (%2, was %3)")
                          .arg(s.url, QString::fromLatin1(s.validator), QString::fromLatin1(then));
            return false;
        }
        vouched = true;
    }
    if (!vouched) {
        *whyNot = QStringLiteral(
            "the server names no ETag or Last-Modified that would show the package is the same");
        return false;
    }
    // Example: a 100 MiB package with 60 MiB recorded complete needs 40 MiB free.
    const qint64 missing = m_fileSize - recorded.completeBytes();
    QString problem;
    {
        QMutexLocker lock(&m_fileLock);
        if (!m_file.openExisting(m_fileSize))
            problem = m_file.errorReason();
    }
    if (!problem.isEmpty()) {
        *whyNot = problem;
        return false;
    }
    m_packageCreated = true; // ours now: a failure removes it
    const QString space = freeSpaceProblem(QFileInfo(m_packagePath).absolutePath(), missing);
    if (!space.isEmpty()) {
        // The file is sparse where bytes are missing: they need room too.
        fail(space);
        *whyNot = space;
        return false;
    }
    return true;
}

// Builds the completed ranges from complete and publishes them, then starts a hasher over them
// when a SHA-256 is configured.
void DownLoader::startReaders(const QList<QPair<qint64, qint64>> &complete)
{
    auto ranges = std::make_shared<CompletedRanges>(m_fileSize);
    for (const auto &range : complete)
        ranges->add(range.first, range.second);
    // In plain-GET mode there is no queued segment to move up, so no wait listener is set.
    if (!m_wholeFile) {
        // A reader that waits for a segment still in the queue gets it
        // sooner. The ranges drop the listener when they are closed, which
        // happens before this object goes away.
        const quint64 plan = m_plan;
        // Posted to the event loop so that hurrySegmentAt() runs on this object's thread whatever
        // thread waits; the captured plan makes requests of an older plan be dropped.
        ranges->setWaitListener([this, plan](qint64 offset) {
            QMetaObject::invokeMethod(
                this, [this, plan, offset] { hurrySegmentAt(plan, offset); }, Qt::QueuedConnection);
        });
    }
    {
        QMutexLocker lock(&m_completedLock);
        m_completed = ranges;
    }
    // New readers mean a new digest: the old one does not describe the bytes to come.
    m_hashReady = false;
    m_digest.clear();
    // Without a configured checksum there is no hasher, and finishIfComplete() ends the download
    // without waiting for one.
    if (m_expectedSha256.isEmpty())
        return;
    const quint64 plan = m_plan;
    // The hasher's result is posted back queued with the plan, so onPackageHashed() drops a digest
    // of an abandoned plan.
    m_hasher = std::make_unique<PackageHasher>(
        m_packagePath, ranges, [this, plan](const QByteArray &digest, const QString &error) {
            QMetaObject::invokeMethod(
                this, [this, plan, digest, error] { onPackageHashed(plan, digest, error); },
                Qt::QueuedConnection);
        });
    m_hasher->start();
}

// Adds the hasher's counts to the totals before cancelling it, then closes the ranges, which drops
// their wait listener.
void DownLoader::stopReaders()
{
    if (m_hasher) {
        m_hashedFromMemory += m_hasher->bytesFromMemory();
        m_hashedFromFile += m_hasher->bytesFromFile();
        m_hasher->cancel();
        m_hasher.reset();
    }
    std::shared_ptr<CompletedRanges> ranges;
    {
        QMutexLocker lock(&m_completedLock);
        ranges = m_completed;
    }
    if (ranges)
        ranges->close();
}

// Creates one task per segment not yet written, deals them round robin over the usable servers and
// hands them to the pool by priority.
void DownLoader::startSegments()
{
    QList<DownloadTask *> created;
    const QList<int> usable = m_servers.usable();
    int launched = 0;
    for (const SegmentInfo &segment : std::as_const(m_segments)) {
        {
            QMutexLocker lock(&m_progressLock);
            // Every segment gets a progress record, so markStarted() finds one even for segments
            // that are already written.
            m_progress[segment.index].index = segment.index;
        }
        qCDebug(lcDownload) << "【" << segment.index << "】"
                            << "  [" << segment.start << "-" << segment.end << "]";
        if (m_written.at(segment.index))
            continue;
        // launched counts only new tasks, so written segments do not shift the rotation: usable
        // servers 0 and 2 with segment 1 written give segment 0 to server 0, 2 to 2, 3 to 0 and 4
        // to 2.
        const int server = usable.at(launched++ % usable.size());
        const PackageServer &s = m_servers.at(server);
        m_segmentServer[segment.index] = server;
        auto *task = new DownloadTask(segment.index, this, s.url, s.validator);
        addTask(task);
        created.append(task);
    }
    if (m_resumedBytes > 0) {
        // Progress is scaled so that a full package is 80, as in updateProgress(): 30 of 120 MiB
        // resumed reports 20.
        emit downloadProgress(m_resumedBytes * 80.0 / m_fileSize);
        emit receivedBytesChanged(m_resumedBytes, m_fileSize);
    }
    // In the order of their priority: the pool runs at once what it has
    // threads for, whatever the priority.
    std::stable_sort(created.begin(), created.end(), [this](const DownloadTask *a, const DownloadTask *b) {
        return segmentPriority(a->index()) > segmentPriority(b->index());
    });
    // Handed over in sorted order because a free thread starts a task at once; this way the header
    // segments take the first threads.
    for (DownloadTask *task : std::as_const(created))
        m_threadPool.start(task, segmentPriority(task->index()));
    if (created.isEmpty()) {
        // Everything was here already: only the check is left. From the
        // event loop, as a download's end always comes.
        const quint64 plan = m_plan;
        // Queued so that finishIfComplete() runs after planDownload() returns, and only if the
        // plan is still current.
        QMetaObject::invokeMethod(
            this,
            [this, plan] {
                if (isCurrentPlan(plan))
                    finishIfComplete();
            },
            Qt::QueuedConnection);
    }
}

// Stops everything of the current plan: m_stopped is set first so results delivered meanwhile are
// ignored, then queued tasks are dropped, running ones cancelled and waited for, and the readers
// stopped.
void DownLoader::haltTransfers()
{
    m_stopped = true;
    m_startRetryTimer.stop();
    for (const QPointer<QNetworkReply> &reply : std::as_const(m_probeReplies)) {
        if (reply)
            reply->abort();
    }
    abortWholeFile();
    // clear() removes only tasks still queued; those already running are cancelled below.
    m_threadPool.clear();
    {
        QMutexLocker lock(&m_taskLock);
        for (DownloadTask *task : std::as_const(m_tasks))
            task->cancel();
    }
    // Blocks until every running task has returned; after this no pool thread touches the package.
    m_threadPool.waitForDone(-1);
    stopReaders();
}

// A stop by the user is final for this object: start() refuses afterwards, while the package and
// control file stay for a later run.
void DownLoader::stop()
{
    m_userStopped = true;
    m_downloading = false;
    m_stallTimer.stop();
    haltTransfers();
    keepForLaterRun();
}

// Finishes the journal and closes the file but keeps both on disk, so a later run can resume;
// without a journal nothing was opened.
void DownLoader::keepForLaterRun()
{
    if (!m_journal)
        return;
    m_journal->finish();
    m_controlFileWrites += m_journal->writeCount();
    m_journal.reset();
    QMutexLocker lock(&m_fileLock);
    m_file.close();
}

// Stops and removes what this download wrote, unless it completed.
void DownLoader::discardPackage()
{
    stop();
    // A complete package may be being unpacked: it stays.
    if (!m_done)
        removePartialPackage();
}

// Abandons the journal, then deletes the package and control file only when this download created
// or adopted the package; a failed deletion is only logged.
void DownLoader::removePartialPackage()
{
    if (m_journal) {
        m_journal->abandon();
        m_controlFileWrites += m_journal->writeCount();
        m_journal.reset();
    }
    QMutexLocker lock(&m_fileLock);
    m_file.close();
    if (!m_packageCreated)
        return; // nothing of this download is on disk (an older file is not ours to take)
    if (!m_file.remove())
        qCWarning(lcDownload) << "Cannot remove the partial package" << m_packagePath;
    if (!ResumeJournal::remove(resumePath()))
        qCWarning(lcDownload) << "Cannot remove the control file" << resumePath();
    m_packageCreated = false;
}

// Only the first failure of a run counts, and a completed or user-stopped download cannot fail. It
// stops all transfers, deletes the partial package and lets start() be called again.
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

// The first change during a run plans the download anew from scratch; a second one fails it, as
// when the package is replaced twice while it is fetched.
void DownLoader::onPackageChanged(const QString &reason)
{
    if (++m_packageChanges > 1) {
        fail(QStringLiteral("the package changed on the server during the download"));
        return;
    }
    qCInfo(lcDownload).noquote() << "The package changed on the server (" + reason
            + "): planning the download again";
    // Old tasks are halted and the package deleted before the new plan, which may cut a package of
    // another size.
    haltTransfers();
    removePartialPackage();
    // haltTransfers() set m_stopped; clearing it lets results of the new plan through.
    m_stopped = false;
    resetPlan();
    // The new plan gets a full stall budget.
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

// With another usable server left, only this one is dropped; when it is the only usable server,
// the whole download is planned again.
void DownLoader::onServerPackageChanged(int server, const QString &reason)
{
    // Another server still has the package as planned: this one is out.
    for (int other : m_servers.usable()) {
        if (other != server) {
            dropServer(
                server, QStringLiteral("the package there changed during the download (%1)").arg(reason));
            return;
        }
    }
    onPackageChanged(reason);
}

// A permanent probe failure drops the server; a transient one is only remembered for the stall
// message.
void DownLoader::noteProbeFailure(int server, const DownloadFailure &failure)
{
    if (failure.kind == FailureKind::Permanent)
        dropServer(server, failure.reason);
    else
        noteTransientFailure(failure.reason);
}

// Only the latest reason is kept; onStallTimer() puts it in the failure message.
void DownLoader::noteTransientFailure(const QString &reason)
{
    m_lastTransientError = reason;
}

// m_sinceAdvance marks the last real progress; the stall budget counts from it.
void DownLoader::noteAdvance()
{
    m_sinceAdvance.start();
}

// Waits out the rest of the budget: with 60 s and 45 s since the last advance it fires in 15,000
// ms, past the budget in 1 ms, and a budget of 7,200 s waits at most 3,600,000 ms and is re-armed.
void DownLoader::armStallTimer()
{
    const qint64 left = qint64(m_stallSeconds) * 1000 - m_sinceAdvance.elapsed();
    m_stallTimer.start(int(qBound<qint64>(1, left, kLongestStallWaitMs)));
}

// Progress since the timer was armed moves the deadline, so it is checked again and re-armed
// instead of failing.
void DownLoader::onStallTimer()
{
    if (!m_downloading || m_stopped || m_done)
        return;
    if (m_sinceAdvance.elapsed() < qint64(m_stallSeconds) * 1000) {
        armStallTimer();
        return;
    }
    // Example: 60 s without any transient error gives "cannot reach the download server: no data
    // for 60 s".
    const QString last = m_lastTransientError.isEmpty()
        ? QStringLiteral("no data for %1 s").arg(m_stallSeconds)
        : m_lastTransientError;
    fail(QStringLiteral("cannot reach the download server: ") + last);
}

// Runs on each restart tick, skipped while stopped or while a probe's nested loop runs. Outside a
// segmented download it probes the main or plain-GET URL; inside one it probes every server not
// dropped and reacts to what changed.
void DownLoader::onTimeout()
{
    if (m_stopped || m_probing)
        return;
    const quint64 plan = m_plan;
    // Segmented means a running download with planned segments; before planning, after a failure
    // or in plain-GET mode the single-URL branch runs.
    const bool segmented = m_downloading && !m_wholeFile && !m_segments.isEmpty();
    QList<int> asked;
    QStringList urls;
    if (segmented) {
        asked = m_servers.notDropped();
        for (int server : std::as_const(asked))
            urls.append(m_servers.at(server).url);
    } else {
        urls.append(m_wholeFile ? m_wholeFileUrl : m_url);
    }
    const QList<ProbeResult> probes = probeUrls(urls);
    if (!isCurrentPlan(plan))
        return;
    if (!segmented) {
        const ProbeResult &probe = probes.first();
        if (probe.kind == ProbeResult::Failed) {
            // A failed probe only counts against a running download; while idle it changes
            // nothing.
            if (m_downloading) {
                if (probe.failure.kind == FailureKind::Permanent)
                    fail(probe.failure.reason);
                else
                    noteTransientFailure(probe.failure.reason);
            }
            return; // nothing restarts while the server does not answer
        }
        {
            QMutexLocker lock(&m_taskLock);
            qCDebug(lcDownload) << "剩余任务数量:" << m_tasks.size();
        }
        // A plain GET is started again only after a transient failure, and only while no reply is
        // out.
        if (m_wholeFile && m_downloading && m_wholeFileFailed && !m_wholeFileReply) {
            qCDebug(lcDownload) << "Fetching the package again with one plain GET";
            launchWholeFileRequest();
        }
        return;
    }

    // Each server is re-checked in turn; a drop may fail the download and a changed package may
    // replan it, either of which ends the loop.
    for (int i = 0; i < asked.size() && isCurrentPlan(plan) && !m_failed; ++i) {
        const int server = asked.at(i);
        const PackageServer &s = m_servers.at(server);
        const bool usable = s.state == PackageServer::State::Usable;
        const ProbeResult &probe = probes.at(i);
        switch (probe.kind) {
        case ProbeResult::Failed:
            noteProbeFailure(server, probe.failure);
            break;
        case ProbeResult::Unranged:
            // A usable server that now ignores Range is kept and only noted; a server not yet
            // usable is dropped.
            if (usable)
                noteTransientFailure(QStringLiteral("the server no longer answers range requests"));
            else
                dropServer(server, probe.unrangedWhy);
            break;
        case ProbeResult::Sized:
            // A size other than the planned one means a changed package on a usable server and a
            // mismatch on any other; the message names the first usable server, or none when there
            // is none.
            if (probe.size != m_fileSize) {
                const QString reason
                    = QStringLiteral("the package is now %1 bytes, not %2").arg(probe.size).arg(m_fileSize);
                if (usable)
                    onServerPackageChanged(server, reason);
                else
                    dropServer(server, sizeMismatch(probe.size, m_fileSize, m_servers.usable().value(0, -1)));
            } else if (usable && probe.validator != s.validator) {
                // The same size with another validator is also a changed package.
                onServerPackageChanged(server,
                    QStringLiteral("it is now \"%1\", not \"%2\"")
                        .arg(QString::fromLatin1(probe.validator), QString::fromLatin1(s.validator)));
            } else if (!usable) {
                // A server that could not be reached before joins in.
                m_servers.makeUsable(server, probe.size, probe.validator);
            }
            break;
        }
    }
    if (!isCurrentPlan(plan) || m_failed)
        return;
    {
        QMutexLocker lock(&m_taskLock);
        qCDebug(lcDownload) << "剩余任务数量:" << m_tasks.size();
    }
    // With no usable server the failed segments stay in m_failedTasks for a later pass.
    if (!m_servers.hasUsable())
        return; // nothing restarts while no server answers
    QList<int> failed;
    {
        QMutexLocker lock(&m_progressLock);
        // Swapped out under the lock, so a task failing meanwhile lands in the fresh list for the
        // next pass.
        failed.swap(m_failedTasks);
    }
    // Sorted so lower segments go back first; each goes to m_servers.next() of the server it last
    // used.
    std::sort(failed.begin(), failed.end());
    for (int index : std::as_const(failed)) {
        qCDebug(lcDownload) << "准备重启失败的下载任务:" << index;
        launchTask(index, m_servers.next(m_segmentServer.value(index, -1)));
    }
}

// Assigns the segment to server and queues a new attempt; addTask() gives it a new attempt number,
// so results of the previous attempt are ignored.
void DownLoader::launchTask(int index, int server)
{
    const PackageServer &s = m_servers.at(server);
    m_segmentServer[index] = server;
    auto *task = new DownloadTask(index, this, s.url, s.validator);
    addTask(task);
    m_threadPool.start(task, segmentPriority(index));
}

// Example with ten segments: 0 and 9 give 1, 1 gives -1, 8 gives -8; with a single segment, index
// 0 gives 1.
int DownLoader::segmentPriority(int index) const
{
    if (index == 0 || index == m_segments.size() - 1)
        return kArchiveHeaderPriority;
    return -index;
}

// Moves the queued task of the segment holding offset to the front when a reader waits for that
// byte.
void DownLoader::hurrySegmentAt(quint64 plan, qint64 offset)
{
    if (!isCurrentPlan(plan) || m_done)
        return;
    // upper_bound finds the first segment starting after offset, and the one before it holds
    // offset: with starts 0, 4 MiB and 8 MiB, offset 5 MiB lands in segment 1.
    const auto segment = std::upper_bound(m_segments.cbegin(), m_segments.cend(), offset,
        [](qint64 value, const SegmentInfo &s) { return value < s.start; });
    // Only when no segment starts at or before offset, as for a negative offset.
    if (segment == m_segments.cbegin())
        return;
    const int index = std::prev(segment)->index;
    // Already written: there is nothing to hurry.
    if (m_written.value(index))
        return;
    DownloadTask *task = taskAt(index);
    // Only a request still in the queue can move up: one that runs is
    // already on its way, and a failed one waits for the restart pass.
    if (!task || !m_threadPool.tryTake(task))
        return;
    qCDebug(lcDownload) << "Segment" << index << "moves up the queue: a reader waits for byte" << offset;
    // Priority 2 puts it ahead of every segment still queued, the header segments included.
    m_threadPool.start(task, kWaitedForPriority);
}

SegmentInfo DownLoader::segment(int index) const
{
    return m_segments.value(index);
}

// Each new task gets the next attempt number, and m_currentAttempt holds the latest per segment,
// so only the newest attempt of a segment is current.
void DownLoader::addTask(DownloadTask *task)
{
    QMutexLocker lock(&m_taskLock);
    task->m_attempt = m_nextAttempt++;
    m_tasks[task->index()] = task;
    m_currentAttempt[task->index()] = task->m_attempt;
}

// With onlyIf, the entry is removed only if it is still that task, so an old attempt cannot remove
// its successor.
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

// Read under m_taskLock because addTask() and resetPlan() change the map while tasks report.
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

// Only an existing record is marked; startSegments() creates one for every segment.
void DownLoader::markStarted(int index)
{
    QMutexLocker lock(&m_progressLock);
    const auto it = m_progress.find(index);
    if (it != m_progress.end())
        it->started = true;
}

// Records one segment's bytes, sums all records for the overall progress, and counts the segment
// toward the stall budget only when it beats its best so far.
void DownLoader::updateProgress(int index, qint64 bytesReceived)
{
    qint64 sum = 0;
    qint64 received = 0;
    {
        QMutexLocker lock(&m_progressLock);
        TaskProgress &record = m_progress[index];
        record.index = index;
        // Clamped to the segment: a report of 5 MiB for a 4 MiB segment counts 4 MiB, a negative
        // one 0.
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
        // Example: an attempt that broke off at 3 MiB leaves a best of 3 MiB; the next attempt's
        // reports of 1, 2 and 3 MiB do not reset the stall clock, and 3.5 MiB does.
        m_bestReceived[index] = received;
        noteAdvance();
    }
    // With no size yet the progress is 0 rather than a division by zero.
    const double process = m_fileSize > 0 ? sum * 80.0 / m_fileSize : 0.0;
    emit downloadProgress(process);
    emit receivedBytesChanged(sum, m_fileSize);
}

// Writes a finished segment at its offset and marks it done. It returns false on a wrong length
// with m_writeFailure empty, or on a write error with m_writeFailure set, which onTaskFinished()
// tells apart.
bool DownLoader::writeSegment(int index, const QByteArray &body)
{
    m_writeFailure.clear();
    const SegmentInfo target = segment(index);
    // Example: a 4 MiB segment whose body is 3 MiB is not written, and the segment is fetched
    // again.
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
    // The task leaves m_tasks once its bytes are in the file, so hurrySegmentAt() no longer finds
    // it.
    removeTask(index);
    qCDebug(lcDownload) << "任务【" << index << "】下载完成";
    m_written[index] = true;
    ++m_writtenCount;
    noteAdvance();
    landed(target.start, body);
    // The journal records the range only after the write succeeded, so a later run resumes only
    // bytes that reached the file.
    if (m_journal)
        m_journal->recordComplete(target.start, target.length());
    return true;
}

void DownLoader::landed(qint64 start, const QByteArray &bytes)
{
    // The body goes to the hasher before the range says it is there, so
    // the hasher finds it in memory instead of reading it back.
    if (m_hasher)
        m_hasher->offer(start, bytes);
    if (m_completed)
        m_completed->add(start, bytes.size());
    // segmentCompleted is emitted for every landed range, in segmented and plain-GET mode alike.
    emit segmentCompleted(start, bytes.size());
}

// Ends the download only when every segment is written, no failed segment waits to be fetched
// again and, with a hasher, its digest has matched.
void DownLoader::finishIfComplete()
{
    if (m_done || m_failed || m_writtenCount != m_segments.size())
        return;
    {
        QMutexLocker lock(&m_progressLock);
        if (!m_failedTasks.isEmpty())
            return;
    }
    if (m_hasher && !m_hashReady)
        return; // onPackageHashed() comes back here
    completeDownload();
}

// Checks the digest of the plan it belongs to; an error reading the package or a different digest
// fails the download.
void DownLoader::onPackageHashed(quint64 plan, const QByteArray &digest, const QString &error)
{
    if (!isCurrentPlan(plan) || m_done || m_failed)
        return;
    if (!error.isEmpty()) {
        fail(QStringLiteral("cannot read the package to check it: ") + error);
        return;
    }
    m_hashReady = true;
    // toHex() gives lower-case digits, matching the lower-cased expected digest.
    m_digest = digest.toHex();
    if (m_digest != m_expectedSha256) {
        qCWarning(lcDownload).noquote() << "The package's SHA-256 is" << QString::fromLatin1(m_digest)
                                        << "but config.ini gives" << QString::fromLatin1(m_expectedSha256);
        fail(QStringLiteral("package checksum mismatch"));
        return;
    }
    qCInfo(lcDownload).noquote() << "The package's SHA-256 matches:" << QString::fromLatin1(m_digest);
    // In plain-GET mode the reply may still be running; onWholeFileFinished() completes the
    // download later, as m_hashReady is now set.
    if (!m_wholeFile)
        finishIfComplete();
    else if (m_wholeFileComplete)
        completeDownload();
}

// Ends a download: it drops the journal, adds the hasher's counts to the totals, closes the file
// and removes the control file before downloadDone. A close error fails the download instead,
// which still deletes the package since m_packageCreated is set.
void DownLoader::completeDownload()
{
    if (m_journal) {
        // Complete: nothing more to record for a later run.
        m_journal->abandon();
        m_controlFileWrites += m_journal->writeCount();
        m_journal.reset();
    }
    if (m_hasher) {
        m_hashedFromMemory += m_hasher->bytesFromMemory();
        m_hashedFromFile += m_hasher->bytesFromFile();
        m_hasher.reset();
    }
    if (const std::shared_ptr<CompletedRanges> ranges = completedRanges())
        ranges->setWaitListener({}); // every byte is here: nobody waits any more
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
    if (!ResumeJournal::remove(resumePath()))
        qCWarning(lcDownload) << "Cannot remove the control file" << resumePath();
    m_packageCreated = false; // complete now: discardPackage() leaves it alone
    m_done = true;
    m_downloading = false;
    m_stallTimer.stop();
    emit downloadDone();
}

// Zeroes the segment's progress so the overall sum drops back, and lists the segment once for the
// next restart pass.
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

// Reports from a halted plan, an older attempt or a segment already written are ignored.
void DownLoader::onTaskProgress(int index, quint64 attempt, qint64 bytesReceived)
{
    if (m_stopped || !isCurrentAttempt(index, attempt) || m_written.value(index))
        return;
    updateProgress(index, bytesReceived);
}

// Handles a task's result: a current, successful body is written; a failure queues the segment
// again, drops its server or replans a changed package.
void DownLoader::onTaskFinished(
    int index, quint64 attempt, const QByteArray &body, const DownloadFailure &failure, QSemaphore *handled)
{
    // Current means not halted, still the segment's newest attempt and not yet written; a late or
    // duplicate result changes nothing but the semaphore.
    const bool current = !m_stopped && isCurrentAttempt(index, attempt) && !m_written.value(index);
    DownloadFailure outcome = failure;
    bool writeFailed = false;
    if (current && !outcome.isFailure() && !writeSegment(index, body)) {
        // An empty m_writeFailure after writeSegment() returned false means the body had the wrong
        // length, which is fetched again; a file error is permanent and fails the whole download.
        writeFailed = !m_writeFailure.isEmpty();
        outcome = writeFailed
            ? DownloadFailure::permanent(m_writeFailure)
            : DownloadFailure::transient(QStringLiteral("a segment arrived with the wrong length"));
    }
    // A write error skips taskFailed(): the download fails below, so nothing is fetched again.
    if (current && outcome.isFailure() && !writeFailed) {
        // Fetched again at the next pass, from the next server; a server
        // that failed for good is dropped first.
        noteTransientFailure(outcome.reason);
        taskFailed(index);
    }
    // Released before any step below, since those can halt the transfers and wait for the pool's
    // threads.
    handled->release();
    if (!current)
        return;
    // The server the segment was assigned to, -1 if none; dropServer() ignores -1.
    const int server = m_segmentServer.value(index, -1);
    switch (outcome.kind) {
    case FailureKind::None:
        finishIfComplete();
        break;
    case FailureKind::Transient:
        break; // the restart pass fetches it again
    case FailureKind::Permanent:
        // A file error ends the download; a permanent server error drops that server and sends its
        // failed segments elsewhere.
        if (writeFailed)
            fail(outcome.reason);
        else
            onServerFailed(server, outcome.reason);
        break;
    case FailureKind::PackageChanged:
        // After the server is dropped or the download replanned, segments waiting on a dropped
        // server go out again at once.
        onServerPackageChanged(server, outcome.reason);
        if (isCurrentPlan(m_plan) && !m_failed)
            relaunchFailedNow();
        break;
    }
}

// dropServer() may fail the download when it drops the last server; only otherwise are segments
// relaunched.
void DownLoader::onServerFailed(int server, const QString &reason)
{
    dropServer(server, reason);
    if (!m_failed)
        relaunchFailedNow();
}

void DownLoader::relaunchFailedNow()
{
    // A segment whose server was dropped need not wait for the next pass
    // when another server has the package.
    if (!m_servers.hasUsable())
        return;
    // Picks only failed segments whose server was dropped; the others wait for the restart pass in
    // onTimeout().
    QList<int> waiting;
    {
        QMutexLocker lock(&m_progressLock);
        for (int index : std::as_const(m_failedTasks)) {
            const int server = m_segmentServer.value(index, -1);
            if (server >= 0 && m_servers.at(server).state == PackageServer::State::Dropped)
                waiting.append(index);
        }
        for (int index : std::as_const(waiting))
            m_failedTasks.removeAll(index);
    }
    for (int index : std::as_const(waiting))
        launchTask(index, m_servers.next(m_segmentServer.value(index, -1)));
}

// Switches this plan to plain-GET mode; onTimeout() and the plain-GET handlers check m_wholeFile.
void DownLoader::startWholeFile(const QString &url, const QString &why)
{
    qCInfo(lcDownload).noquote() << "Range requests cannot be used (" + why
            + "): fetching the package with one plain GET";
    m_wholeFile = true;
    m_wholeFileUrl = url;
    launchWholeFileRequest();
}

// Starts a plain GET into a new, empty package file; each attempt discards what an earlier one
// wrote.
void DownLoader::launchWholeFileRequest()
{
    // Hashed again from the first byte: the bytes of a broken-off attempt
    // are written anew.
    stopReaders();
    // Size 0: the file grows as onWholeFileData() writes at the next offset.
    if (!preparePackageFile(0))
        return;
    m_wholeFileReceived = 0;
    m_wholeFileAccepted = false;
    m_wholeFileFailed = false;
    m_wholeFileComplete = false;
    // Created once, parented to this object, and reused by every attempt.
    if (!m_wholeFileManager)
        m_wholeFileManager = new QNetworkAccessManager(this);
    QNetworkRequest request { QUrl(m_wholeFileUrl) };
    request.setTransferTimeout(m_timings.transferTimeoutMs);
    QNetworkReply *reply = m_wholeFileManager->get(request);
    reply->setReadBufferSize(kWholeFileBufferBytes);
    m_wholeFileReply = reply;
    // metaDataChanged decides whether the body is the package, readyRead writes it, and finished
    // classifies the outcome.
    connect(reply, &QNetworkReply::metaDataChanged, this, &DownLoader::onWholeFileHeaders);
    connect(reply, &QNetworkReply::readyRead, this, &DownLoader::onWholeFileData);
    connect(reply, &QNetworkReply::finished, this, &DownLoader::onWholeFileFinished);
}

// Accepts a 2xx reply's body as the package and, when a length is announced, checks it and starts
// hashing as the bytes arrive.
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
    // m_wholeFileAnnounced survives retries within a plan: a retry announcing 120 bytes after an
    // earlier 100 means the package changed.
    if (announced >= 0 && m_wholeFileAnnounced >= 0 && announced != m_wholeFileAnnounced) {
        onPackageChanged(
            QStringLiteral("the package is now %1 bytes, not %2").arg(announced).arg(m_wholeFileAnnounced));
        return;
    }
    if (announced >= 0) {
        // The configured size is checked as soon as the length is known, before any byte is
        // written.
        if (m_expectedSize > 0 && announced != m_expectedSize) {
            fail(sizeMismatch(announced, m_expectedSize, -1));
            return;
        }
        const QString space = freeSpaceProblem(QFileInfo(m_packagePath).absolutePath(), announced);
        if (!space.isEmpty()) {
            fail(space);
            return;
        }
        m_wholeFileAnnounced = announced;
        m_fileSize = announced;
        // With the length known the readers can follow the bytes as they land; without it, hashing
        // waits for the end.
        startReaders({});
    }
    // Only reached for a 2xx reply; bodies of other replies are skipped by onWholeFileData().
    m_wholeFileAccepted = true;
}

void DownLoader::onWholeFileData()
{
    QNetworkReply *reply = m_wholeFileReply;
    if (!reply)
        return;
    if (!m_wholeFileAccepted) {
        // The body of a non-2xx reply is read and thrown away.
        reply->skip(reply->bytesAvailable()); // an error page
        return;
    }
    // Reads at most a mebibyte per chunk, writes each chunk right after the previous one, then
    // tells the readers.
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
            // fail() aborts the reply through haltTransfers(), which is why onWholeFileFinished()
            // checks m_wholeFileReply after calling here.
            fail(problem);
            return;
        }
        const qint64 at = m_wholeFileReceived;
        m_wholeFileReceived += chunk.size();
        landed(at, chunk);
    }
    // m_wholeFileBest survives retries, so receiving again bytes an earlier attempt had already
    // got does not count as progress.
    if (m_wholeFileReceived > m_wholeFileBest) {
        m_wholeFileBest = m_wholeFileReceived;
        noteAdvance();
    }
    // Example: 50 MB of an announced 200 MB reports 20; qMin keeps a longer body from passing 80.
    if (m_wholeFileAnnounced > 0)
        emit downloadProgress(qMin(m_wholeFileReceived, m_wholeFileAnnounced) * 80.0 / m_wholeFileAnnounced);
    // The total is 0 when no length was announced.
    emit receivedBytesChanged(m_wholeFileReceived, qMax<qint64>(m_wholeFileAnnounced, 0));
}

// Reads what is left, then decides: a network error or a short body is transient and fetched again
// at the next pass, an empty package or a permanent reply error fails, otherwise size and checksum
// are checked.
void DownLoader::onWholeFileFinished()
{
    QNetworkReply *reply = m_wholeFileReply;
    if (!reply)
        return;
    if (reply->error() == QNetworkReply::NoError) {
        // The last bytes may still be buffered when finished comes, and writing them can fail the
        // download.
        onWholeFileData();
        if (!m_wholeFileReply)
            return; // writing it ended the download
    }
    // Cleared before deletion so that abortWholeFile() and the other handlers no longer touch this
    // reply.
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
    // A body of any length other than the configured size fails, also when the server announced
    // none.
    if (m_expectedSize > 0 && m_wholeFileReceived != m_expectedSize) {
        fail(sizeMismatch(m_wholeFileReceived, m_expectedSize, -1));
        return;
    }
    m_fileSize = m_wholeFileReceived;
    // Without an announced length, progress jumps to 80 only here.
    if (m_wholeFileAnnounced < 0) {
        emit downloadProgress(80.0);
        emit receivedBytesChanged(m_fileSize, m_fileSize);
    }
    m_wholeFileComplete = true;
    // With a checksum the download waits for onPackageHashed(), which calls completeDownload()
    // since m_wholeFileComplete is now set.
    if (!m_expectedSha256.isEmpty() && !m_hashReady) {
        if (!m_hasher) {
            // No length was announced, so nothing could be hashed on the way.
            startReaders({ { 0, m_fileSize } });
        }
        return; // onPackageHashed() completes it
    }
    completeDownload();
}

// Disconnected before abort, so the finished signal the abort causes does not reach
// onWholeFileFinished().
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
