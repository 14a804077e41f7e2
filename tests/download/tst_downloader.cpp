#include "downloader.h"
#include "downloadrun.h"
#include "downloadtask.h"
#include "logcapture.h"
#include "rangedfileserver.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>

#include "nativefile.h"

#include <atomic>
#include <memory>

#include <cerrno>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

using namespace kavro::test;
using downloadrun::fileContent;
using downloadrun::MiB;
using downloadrun::packageOf;

Q_DECLARE_METATYPE(kavro::test::FaultPlan)

namespace {

// The waits shortened so that no test sits through 20 seconds, the stall
// checked four times a second.
DownloadTimings shortTimings()
{
    DownloadTimings t;
    t.stallLimitMs = 500;   // whole seconds count: closed once a segment is 1 s silent
    t.stallCheckIntervalMs = 250;
    t.transferTimeoutMs = 5000;
    t.restartIntervalMs = 200;
    t.probeTimeoutMs = 1000;
    t.startRetryMs = 200;
    return t;
}

// For runs where nothing fails: the restart pass (which probes the server
// again) and the stall check cannot fire before the test's wait is over, so a
// busy machine that slows the transfer down cannot add requests.
DownloadTimings quietTimings()
{
    DownloadTimings t = shortTimings();
    t.stallLimitMs = 60 * 60 * 1000;
    t.transferTimeoutMs = 60 * 60 * 1000;
    t.restartIntervalMs = 60 * 60 * 1000;
    return t;
}

// For runs that count the refetches: a fresh attempt's age is measured from
// the last data of the attempt it replaces, so, as in the program, the check
// runs only once a whole limit has passed; with a quarter-second check a
// retry that had not yet answered on a busy machine was closed at once.
DownloadTimings retryCountingTimings()
{
    DownloadTimings t = shortTimings();
    t.stallCheckIntervalMs = 1000;
    return t;
}

// Finds the descriptor this process holds open on path.
int descriptorOf(const QString &path)
{
    const QDir fds(QStringLiteral("/proc/self/fd"));
    for (const QString &name : fds.entryList(QDir::System | QDir::Files | QDir::NoDotAndDotDot)) {
        if (QFile::symLinkTarget(fds.filePath(name)) == path)
            return name.toInt();
    }
    return -1;
}

} // namespace

// The segmented downloader against a real HTTP server on 127.0.0.1 whose
// faults each test chooses per request.
class DownLoaderTest : public QObject {
    Q_OBJECT

    // Every log line, so a test can see what the downloader reported and in
    // what order. Made once the test runs: Qt Test installs its own message
    // handler only then, and the capture passes every line on to it.
    std::unique_ptr<kavro::test::LogCapture> m_log;

private:
    // A downloader in a fresh program directory with the short waits, and
    // the record of everything it signalled.
    struct ProgramDir {
        QTemporaryDir dir;
    };
    struct Run : ProgramDir, downloadrun::Run {
        explicit Run(const QUrl &url, const DownloadTimings &timings = shortTimings(), int stallSeconds = 3600)
            : downloadrun::Run(dir.path(), { url.toString() }, timings, stallSeconds)
        {
        }
        bool waitForDone(int timeoutMs)
        {
            wait(timeoutMs);
            QTest::qWait(100); // a second downloadDone would show now
            if (!failures.isEmpty())
                qWarning() << "The download failed:" << failures;
            return doneCount > 0;
        }
    };

    // The download ended with exactly this reason, once, after everything
    // had stopped and the partial package was gone; nothing follows it, and
    // nothing more is asked of the server.
    static void verifyFailed(Run &run, const QString &reason, RangedFileServer *server = nullptr)
    {
        QVERIFY2(run.waitForFailure(20000), "the download never ended");
        const int requestsAtFailure = server ? server->rangeRequests().size() : 0;
        QCOMPARE(run.failures, QStringList { reason });
        QCOMPARE(run.doneCount, 0);
        QVERIFY(!run.packageAtFailure);
        QVERIFY(!run.downloadingAtFailure);
        QTest::qWait(700); // three restart periods, three start retries
        QCOMPARE(run.failures.size(), 1);
        QCOMPARE(run.progress.size() + run.doneCount, run.signalsAtFailure);
        QVERIFY(!QFile::exists(run.downloader.packagePath()));
        QVERIFY(!run.downloader.isDownloading());
        if (server)
            QCOMPARE(server->rangeRequests().size(), requestsAtFailure);
    }

    static void verifyComplete(Run &run, const QByteArray &package)
    {
        QCOMPARE(run.doneCount, 1);
        QCOMPARE(run.contentAtDone.size(), package.size());
        QVERIFY(run.contentAtDone == package);
        QCOMPARE(QCryptographicHash::hash(fileContent(run.downloader.packagePath()), QCryptographicHash::Sha256),
                 QCryptographicHash::hash(package, QCryptographicHash::Sha256));
        QVERIFY(!run.downloadingAtDone);
        QVERIFY(!run.progress.isEmpty());
        QVERIFY2(run.progress.last() == 80.0, qPrintable(QString::number(run.progress.last(), 'g', 17)));   // exactly
        for (double p : std::as_const(run.progress))
            QVERIFY2(p >= 0.0 && p <= 80.0, qPrintable(QString::number(p)));
    }

private slots:
    void initTestCase() { m_log = std::make_unique<kavro::test::LogCapture>(); }
    void cleanupTestCase() { m_log.reset(); }

    void downloadsExactRangesIntoAnIdenticalFile()
    {
        const QByteArray package = packageOf(3 * MiB + 5);
        RangedFileServer server(package);
        QVERIFY(server.start());
        Run run(server.url(), quietTimings());
        const int logStart = m_log->count();

        run.downloader.start();
        QVERIFY(run.downloader.isDownloading());
        QVERIFY(run.waitForDone(20000));
        verifyComplete(run, package);
        for (int i = 1; i < run.progress.size(); ++i)
            QVERIFY(run.progress.at(i) >= run.progress.at(i - 1));   // nothing failed, so never down

        const QList<RangeRequest> requests = server.rangeRequests();
        QCOMPARE(requests.size(), 4);
        QCOMPARE(requests.first().rangeHeader, QByteArray("bytes=0-1"));
        QSet<QByteArray> asked;
        for (int i = 1; i < requests.size(); ++i)
            asked.insert(requests.at(i).rangeHeader);
        const qint64 length = (3 * MiB + 5) / 3;
        QCOMPARE(asked, (QSet<QByteArray>{"bytes=0-" + QByteArray::number(length - 1),
                                           "bytes=" + QByteArray::number(length) + '-' + QByteArray::number(2 * length - 1),
                                           "bytes=" + QByteArray::number(2 * length) + '-' + QByteArray::number(3 * MiB + 4)}));

        const QStringList log = m_log->since(logStart);
        QVERIFY(log.contains(QStringLiteral("文件大小: %1").arg(3 * MiB + 5)));
        QVERIFY(log.contains(QStringLiteral("【 0 】   [ 0 - %1 ]").arg(length - 1)));
        QVERIFY(log.contains(QStringLiteral("任务【 2 】下载完成")));
    }

    void oneByteAndSubMiBPackages_data()
    {
        QTest::addColumn<qint64>("size");
        QTest::newRow("1 byte") << qint64(1);
        QTest::newRow("700000 bytes") << qint64(700000);
    }

    void oneByteAndSubMiBPackages()
    {
        QFETCH(qint64, size);
        const QByteArray package = packageOf(size, 11);
        RangedFileServer server(package);
        QVERIFY(server.start());
        Run run(server.url(), quietTimings());
        run.downloader.start();
        QVERIFY(run.waitForDone(10000));
        verifyComplete(run, package);
        QCOMPARE(server.requestsFor(0, size - 1), 1);
    }

    // Every passing fault on the first try of every segment: the download
    // ends with the identical file after restarts, never with a corrupt one.
    void everyServerFaultEndsInTheIdenticalFile_data()
    {
        QTest::addColumn<FaultPlan>("plan");
        QTest::addColumn<bool>("refetched");

        QTest::newRow("200 with the whole file") << FaultPlan::of(RangeFault::IgnoreRange) << true;
        QTest::newRow("no Content-Range") << FaultPlan::of(RangeFault::OmitContentRange) << true;
        QTest::newRow("unknown total, right range") << FaultPlan::of(RangeFault::UnknownTotal) << false;
        QTest::newRow("stall after 100 KiB") << FaultPlan::of(RangeFault::StallAfterBytes, 100 * 1024) << true;
        QTest::newRow("close mid-body") << FaultPlan::of(RangeFault::CloseMidBody, 300 * 1024) << true;
        QTest::newRow("500") << FaultPlan::of(RangeFault::ServerError) << true;
        QTest::newRow("503") << FaultPlan::withStatus(503) << true;
        QTest::newRow("408 request time-out") << FaultPlan::withStatus(408) << true;
        QTest::newRow("429 too many requests") << FaultPlan::withStatus(429) << true;
        QTest::newRow("short body") << FaultPlan::of(RangeFault::ShortBody, 1000) << true;
        QTest::newRow("long body") << FaultPlan::of(RangeFault::LongBody, 7) << true;
        QTest::newRow("wrong range") << FaultPlan::of(RangeFault::WrongRange, 1) << true;
        QTest::newRow("never answers") << FaultPlan::of(RangeFault::NeverAnswer) << true;
        FaultPlan delayed;
        delayed.delayMs = 400;
        QTest::newRow("first byte delayed") << delayed << false;
    }

    void everyServerFaultEndsInTheIdenticalFile()
    {
        QFETCH(FaultPlan, plan);
        QFETCH(bool, refetched);
        const QByteArray package = packageOf(3 * MiB + 5, 3);
        RangedFileServer server(package);
        server.setFaultPolicy([plan](const RangeRequest &r) {
            return !r.isProbe() && r.attempt == 0 ? plan : FaultPlan::honest();
        });
        QVERIFY(server.start());
        // Where no segment may be fetched twice, a silence of a second on a
        // busy machine must not count as a stall: the delayed first byte
        // stays far below the limit.
        DownloadTimings timings = shortTimings();
        if (!refetched)
            timings.stallLimitMs = 5000;
        Run run(server.url(), timings);

        run.downloader.start();
        QVERIFY(run.waitForDone(20000));
        verifyComplete(run, package);
        for (const SegmentInfo &s : run.downloader.segmentTable())
            QCOMPARE(server.requestsFor(s.start, s.end) > 1, refetched);
    }

    // A server whose probe answer gives no size (it ignores Range, or names
    // no range or no total): the package comes with one plain GET, streamed
    // into the file, byte-identical, on the same progress scale.
    void serverWithoutRangesIsReadWithOnePlainGet_data()
    {
        QTest::addColumn<FaultPlan>("plan");
        QTest::addColumn<QString>("why");
        QTest::newRow("200 with the whole file")
            << FaultPlan::of(RangeFault::IgnoreRange) << QStringLiteral("the server ignores Range requests");
        QTest::newRow("no Content-Range") << FaultPlan::of(RangeFault::OmitContentRange)
                                          << QStringLiteral("the server ignores Range requests");
        QTest::newRow("bytes 0-1/*") << FaultPlan::of(RangeFault::UnknownTotal)
                                     << QStringLiteral("the server does not tell the package size");
    }

    void serverWithoutRangesIsReadWithOnePlainGet()
    {
        QFETCH(FaultPlan, plan);
        QFETCH(QString, why);
        const QByteArray package = packageOf(2 * MiB + 333, 31);
        RangedFileServer server(package);
        server.setFaultPolicy([plan](const RangeRequest &) { return plan; });
        QVERIFY(server.start());
        Run run(server.url(), quietTimings());
        const int logStart = m_log->count();

        run.downloader.start();
        QVERIFY(run.waitForDone(20000));
        verifyComplete(run, package);
        for (int i = 1; i < run.progress.size(); ++i)
            QVERIFY(run.progress.at(i) >= run.progress.at(i - 1));
        QCOMPARE(run.downloader.fileSize(), package.size());

        const QList<RangeRequest> requests = server.rangeRequests();
        QCOMPARE(requests.size(), 2); // the probe, then the plain GET: no probing every few seconds
        QVERIFY(requests.at(0).isProbe());
        QVERIFY(!requests.at(1).ranged);
        QCOMPARE(requests.at(1).rangeHeader, QByteArray());
        QVERIFY(m_log->since(logStart).contains(
            QStringLiteral("Range requests cannot be used (%1): fetching the package with one plain GET")
                .arg(why)));
    }

    // The plain GET goes to the file as it arrives, not through memory.
    void plainGetStreamsIntoTheFile()
    {
        const QByteArray package = packageOf(2 * MiB, 32);
        RangedFileServer server(package);
        server.setFaultPolicy([](const RangeRequest &r) {
            FaultPlan plan = FaultPlan::of(RangeFault::IgnoreRange);
            if (!r.isProbe())
                plan.bytesPerSecond = 1024 * 1024; // two seconds for the whole
            return plan;
        });
        QVERIFY(server.start());
        Run run(server.url(), quietTimings());
        run.downloader.start();
        const QString path = run.downloader.packagePath();
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(path).size() >= MiB / 2, 10000);
        QCOMPARE(run.doneCount, 0);
        QVERIFY(QFileInfo(path).size() < package.size());
        QVERIFY(!run.progress.isEmpty() && run.progress.last() > 0 && run.progress.last() < 80);
        QVERIFY(run.waitForDone(20000));
        verifyComplete(run, package);
    }

    // A plain GET that breaks off is made again, whole, by the restart pass.
    void brokenPlainGetIsMadeAgain()
    {
        const QByteArray package = packageOf(MiB + 5, 33);
        RangedFileServer server(package);
        server.setFaultPolicy([](const RangeRequest &r) {
            // The first plain GET (request 1, no Range) breaks off; it is answered whole all the same.
            return r.number == 1 ? FaultPlan::of(RangeFault::CloseMidBody, 300 * 1024)
                                 : FaultPlan::of(RangeFault::IgnoreRange);
        });
        QVERIFY(server.start());
        Run run(server.url(), retryCountingTimings());
        const int logStart = m_log->count();
        run.downloader.start();
        QVERIFY(run.waitForDone(20000));
        verifyComplete(run, package);
        // Counted in the log: the network layer itself may send a GET once
        // more when it finds a connection closed under it.
        QCOMPARE(
            m_log->since(logStart).count(QStringLiteral("Fetching the package again with one plain GET")), 1);
        int plainGets = 0;
        for (const RangeRequest &r : server.rangeRequests())
            plainGets += r.ranged ? 0 : 1;
        QVERIFY(plainGets >= 2);
    }

    // The probe gives up on a server that ignores Range once the headers are in.
    void probeDoesNotDownloadTheWholePackage()
    {
        RangedFileServer server(packageOf(2 * MiB));
        FaultPlan slowWhole = FaultPlan::of(RangeFault::IgnoreRange);
        slowWhole.bytesPerSecond = 64 * 1024;   // 30 s for the whole body
        server.setFaultPolicy([slowWhole](const RangeRequest &) { return slowWhole; });
        QVERIFY(server.start());
        DownLoader downloader(QDir::tempPath());
        downloader.setUrl(server.url().toString());
        downloader.setTimings(shortTimings());
        QElapsedTimer timer;
        timer.start();
        QCOMPARE(downloader.probeFileSize(), qint64(-1));
        QVERIFY2(timer.elapsed() < 2000, qPrintable(QString::number(timer.elapsed())));
    }

    void probeReadsTheServersTotal()
    {
        RangedFileServer server(packageOf(123457));
        QVERIFY(server.start());
        DownLoader downloader(QDir::tempPath());
        downloader.setUrl(server.url().toString());
        QCOMPARE(downloader.probeFileSize(), qint64(123457));
        QCOMPARE(server.rangeRequests().first().rangeHeader, QByteArray("bytes=0-1"));
    }

    // Segment 1 fails after sending half a MiB. The next report is lower by
    // exactly the bytes segment 1 had reported, less what segment 0 added
    // meanwhile; each report is checked against the per-segment records
    // read in the same slot.
    void progressDropsByTheFailedSegmentsBytes()
    {
        const qint64 size = 2 * MiB;
        const QByteArray package = packageOf(size, 5);
        RangedFileServer server(package);
        const qint64 failAfter = 512 * 1024;
        server.setFaultPolicy([=](const RangeRequest &r) {
            FaultPlan plan;
            if (r.isProbe())
                return plan;
            if (r.start == 0 && r.attempt == 0) {
                plan.bytesPerSecond = 1024 * 1024;
            } else if (r.start == MiB && r.attempt == 0) {
                plan = FaultPlan::of(RangeFault::CloseMidBody, failAfter);
                plan.delayMs = 300;   // segment 0 is reporting steadily by then
            } else if (r.start == MiB) {
                plan.delayMs = 300;   // segment 0 reports before the retry does
            }
            return plan;
        });
        QVERIFY(server.start());
        Run run(server.url(), retryCountingTimings());
        struct Report {
            double process;
            qint64 segment0;
            qint64 segment1;
        };
        QList<Report> reports;
        connect(&run.downloader, &DownLoader::downloadProgress, this, [&](double process) {
            reports.append({process, run.downloader.progressAt(0).bytesReceived,
                            run.downloader.progressAt(1).bytesReceived});
        });
        run.downloader.start();
        QVERIFY(run.waitForDone(20000));
        verifyComplete(run, package);

        const double perByte = 80.0 / size;
        int drops = 0;
        for (int i = 0; i < reports.size(); ++i) {
            const Report &r = reports.at(i);
            QCOMPARE(r.process, (r.segment0 + r.segment1) * perByte);   // the sum of the records
            if (i == 0 || r.process >= reports.at(i - 1).process)
                continue;
            const Report &before = reports.at(i - 1);
            ++drops;
            QVERIFY(before.segment1 > 0);
            QCOMPARE(r.segment1, qint64(0));   // the failed segment counts nothing now
            QCOMPARE(before.process - r.process, (before.segment1 - (r.segment0 - before.segment0)) * perByte);
        }
        QCOMPARE(drops, 1);
    }

    // The task table is empty but segment 1 waits for a restart: no
    // downloadDone until the restart pass has fetched and written it.
    void failedSegmentHoldsBackDownloadDone()
    {
        const QByteArray package = packageOf(2 * MiB, 9);
        RangedFileServer server(package);
        server.setFaultPolicy([](const RangeRequest &r) {
            FaultPlan plan;
            if (!r.isProbe() && r.start == 0)
                plan.bytesPerSecond = 4 * 1024 * 1024;   // a quarter second
            if (!r.isProbe() && r.start == MiB && r.attempt == 0)
                plan = FaultPlan::of(RangeFault::ServerError);
            return plan;
        });
        QVERIFY(server.start());
        DownloadTimings timings = shortTimings();
        timings.restartIntervalMs = 60 * 60 * 1000;   // the test runs the restart pass itself
        Run run(server.url(), timings);
        const int logStart = m_log->count();

        run.downloader.start();
        QTRY_VERIFY_WITH_TIMEOUT(m_log->since(logStart).contains(QStringLiteral("任务【 0 】下载完成")), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(run.downloader.taskCount(), 0, 5000);
        QCOMPARE(run.downloader.failedTaskIndexes(), QList<int>{1});
        QTest::qWait(200);
        QCOMPARE(run.doneCount, 0);
        QVERIFY(run.downloader.isDownloading());
        QVERIFY(run.progress.last() < 80.0);

        const int beforeRestart = m_log->count();
        QVERIFY(QMetaObject::invokeMethod(&run.downloader, "onTimeout"));
        QVERIFY(run.waitForDone(10000));
        verifyComplete(run, package);
        const QStringList log = m_log->since(beforeRestart);
        QVERIFY(log.contains(QStringLiteral("剩余任务数量: 0")));
        QVERIFY(log.contains(QStringLiteral("准备重启失败的下载任务: 1")));
        QVERIFY(log.contains(QStringLiteral("任务【 1 】下载完成")));
        QCOMPARE(server.requestsFor(MiB, 2 * MiB - 1), 2);
    }

    void stalledSegmentIsClosedAndFetchedAgain()
    {
        const QByteArray package = packageOf(600 * 1024, 13);
        RangedFileServer server(package);
        server.setFaultPolicy([](const RangeRequest &r) {
            return !r.isProbe() && r.attempt == 0 ? FaultPlan::of(RangeFault::StallAfterBytes, 100 * 1024)
                                                  : FaultPlan::honest();
        });
        QVERIFY(server.start());
        Run run(server.url(), retryCountingTimings());
        const int logStart = m_log->count();
        run.downloader.start();
        QVERIFY(run.waitForDone(15000));
        verifyComplete(run, package);
        QVERIFY(m_log->since(logStart).contains(QStringLiteral("20秒钟之内没有数据传送,重启下载任务: 0")));
        QCOMPARE(server.requestsFor(0, package.size() - 1), 2);
    }

    // Data keeps coming for longer than the stall limit, the transfer
    // timeout and the stall budget: the task is never closed, and the
    // download does not fail.
    void slowButAliveSegmentIsNeverClosed()
    {
        const QByteArray package = packageOf(400 * 1024, 17);
        RangedFileServer server(package);
        server.setFaultPolicy([](const RangeRequest &r) {
            FaultPlan plan;
            if (!r.isProbe())
                plan.bytesPerSecond = 160 * 1024;   // 2.5 s in 50 ms steps
            return plan;
        });
        QVERIFY(server.start());
        DownloadTimings timings = shortTimings();
        timings.transferTimeoutMs = 1000;
        Run run(server.url(), timings, 1);
        const int logStart = m_log->count();
        QElapsedTimer timer;
        timer.start();
        run.downloader.start();
        QVERIFY(run.waitForDone(15000));
        QVERIFY(timer.elapsed() > 2000);   // it really did outlast the limits
        verifyComplete(run, package);
        QCOMPARE(server.requestsFor(0, package.size() - 1), 1);
        for (const QString &line : m_log->since(logStart)) {
            QVERIFY2(!line.startsWith(QStringLiteral("20秒钟之内")), qPrintable(line));
            QVERIFY2(!line.startsWith(QStringLiteral("Request failed")), qPrintable(line));
        }
    }

    void failedWriteEndsTheDownload_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<int>("error");
        QTest::newRow("file size limit reached") << QStringLiteral("limit") << int(EFBIG);
        QTest::newRow("descriptor no longer writable") << QStringLiteral("readonly") << int(EBADF);
        QTest::newRow("seek fails") << QStringLiteral("pipe") << int(ESPIPE);
    }

    // While the segments are on their way, writing the package file breaks:
    // the process's file size limit drops to zero (EFBIG, as a full quota),
    // or its descriptor is swapped for a read-only one or a pipe. Trying
    // again cannot help: the first failed write ends the download with the
    // system's reason, and the partial package goes.
    void failedWriteEndsTheDownload()
    {
        QFETCH(QString, fault);
        QFETCH(int, error);
        const QByteArray package = packageOf(3 * MiB, 21);
        RangedFileServer server(package);
        server.setFaultPolicy([](const RangeRequest &r) {
            FaultPlan plan;
            if (!r.isProbe() && r.attempt == 0)
                plan.delayMs = 300;
            return plan;
        });
        QVERIFY(server.start());
        Run run(server.url());
        const int logStart = m_log->count();
        run.downloader.start();

        const int fd = descriptorOf(run.downloader.packagePath());
        QVERIFY(fd >= 0);
        const int saved = ::dup(fd);
        int pipeEnds[2] = {-1, -1};
        int broken = -1;
        rlimit previousLimit{};
        QCOMPARE(::getrlimit(RLIMIT_FSIZE, &previousLimit), 0);
        const auto previousSignal = ::signal(SIGXFSZ, SIG_IGN);
        auto restore = qScopeGuard([&] {
            ::setrlimit(RLIMIT_FSIZE, &previousLimit);
            ::signal(SIGXFSZ, previousSignal);
            ::dup2(saved, fd);
            ::close(saved);
            for (int end : { broken, pipeEnds[0] }) {
                if (end >= 0)
                    ::close(end);
            }
        });
        if (fault == QStringLiteral("limit")) {
            const rlimit none{0, previousLimit.rlim_max};
            QCOMPARE(::setrlimit(RLIMIT_FSIZE, &none), 0);
        } else {
            if (fault == QStringLiteral("pipe")) {
                QCOMPARE(::pipe(pipeEnds), 0);
                broken = pipeEnds[1];
            } else {
                broken = ::open(qPrintable(run.downloader.packagePath()), O_RDONLY);
            }
            QVERIFY(broken >= 0);
            QCOMPARE(::dup2(broken, fd), fd);
        }

        const QString reason = QString::fromStdString(kavro::platform::describeFileError(error));
        verifyFailed(run, reason, &server);
        const QString log = m_log->since(logStart).join('\n');
        QVERIFY(log.contains(QStringLiteral("not written at offset")));
        QVERIFY(!log.contains(QStringLiteral("下载完成")));
    }

    // The package cannot even be created or sized where it is to go.
    void packageThatCannotBeCreatedEndsTheDownload_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("why");
        QTest::newRow("file size limit below the package")
            << QStringLiteral("limit") << QStringLiteral("the file-size limit is reached");
        if (::geteuid() != 0) // root writes into read-only folders
            QTest::newRow("read-only folder")
                << QStringLiteral("readonly") << QStringLiteral("permission denied");
    }

    void packageThatCannotBeCreatedEndsTheDownload()
    {
        QFETCH(QString, fault);
        QFETCH(QString, why);
        RangedFileServer server(packageOf(2 * MiB, 22));
        QVERIFY(server.start());
        Run run(server.url());
        rlimit previousLimit {};
        QCOMPARE(::getrlimit(RLIMIT_FSIZE, &previousLimit), 0);
        const auto previousSignal = ::signal(SIGXFSZ, SIG_IGN);
        auto restore = qScopeGuard([&] {
            ::setrlimit(RLIMIT_FSIZE, &previousLimit);
            ::signal(SIGXFSZ, previousSignal);
            QFile::setPermissions(run.dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        });
        if (fault == QStringLiteral("limit")) {
            const rlimit small { MiB, previousLimit.rlim_max };
            QCOMPARE(::setrlimit(RLIMIT_FSIZE, &small), 0);
        } else {
            QVERIFY(QFile::setPermissions(run.dir.path(), QFile::ReadOwner | QFile::ExeOwner));
        }
        run.downloader.start();
        verifyFailed(run,
            QStringLiteral("cannot create the package in %1: %2")
                .arg(QDir::toNativeSeparators(run.dir.path()), why),
            &server);
        QCOMPARE(server.rangeRequests().size(), 1); // the probe only
    }

    // Permanent answers end the download at once, whatever the stall budget.
    void permanentFailureEndsTheDownloadAtOnce_data()
    {
        QTest::addColumn<QByteArray>("package");
        QTest::addColumn<FaultPlan>("probePlan");
        QTest::addColumn<FaultPlan>("transferPlan"); // every later request
        QTest::addColumn<QString>("reason");
        const QByteArray package = packageOf(3 * MiB, 41);
        const FaultPlan honest = FaultPlan::honest();
        const FaultPlan wholeFile = FaultPlan::of(RangeFault::IgnoreRange);
        QTest::newRow("404 on the probe") << package << FaultPlan::of(RangeFault::NotFound) << honest
                                          << QStringLiteral("HTTP 404 from the package server");
        QTest::newRow("403 on the probe") << package << FaultPlan::withStatus(403) << honest
                                          << QStringLiteral("HTTP 403 from the package server");
        QTest::newRow("410 on the probe") << package << FaultPlan::withStatus(410) << honest
                                          << QStringLiteral("HTTP 410 from the package server");
        QTest::newRow("empty package: 416 on the probe")
            << QByteArray() << honest << honest << QStringLiteral("the package on the server is empty");
        QTest::newRow("404 on every segment") << package << honest << FaultPlan::of(RangeFault::NotFound)
                                              << QStringLiteral("HTTP 404 from the package server");
        QTest::newRow("403 on every segment") << package << honest << FaultPlan::withStatus(403)
                                              << QStringLiteral("HTTP 403 from the package server");
        QTest::newRow("404 on the plain GET") << package << wholeFile << FaultPlan::of(RangeFault::NotFound)
                                              << QStringLiteral("HTTP 404 from the package server");
        QTest::newRow("empty package, Range ignored")
            << QByteArray() << wholeFile << wholeFile << QStringLiteral("the package on the server is empty");
        QTest::newRow("more than the disk holds, probed")
            << package << FaultPlan::of(RangeFault::ClaimedTotal, qint64(1) << 50) << honest
            << QStringLiteral("not enough free space");
        QTest::newRow("more than the disk holds, announced by the plain GET")
            << package << wholeFile << FaultPlan::of(RangeFault::ClaimedTotal, qint64(1) << 50)
            << QStringLiteral("not enough free space");
    }

    void permanentFailureEndsTheDownloadAtOnce()
    {
        QFETCH(QByteArray, package);
        QFETCH(FaultPlan, probePlan);
        QFETCH(FaultPlan, transferPlan);
        QFETCH(QString, reason);
        RangedFileServer server(package);
        server.setFaultPolicy(
            [=](const RangeRequest &r) { return r.number == 0 ? probePlan : transferPlan; });
        QVERIFY(server.start());
        Run run(server.url());
        if (reason == QStringLiteral("not enough free space")) {
            // Others write to the same disk meanwhile: the free figure the
            // downloader saw lies near what is free before and after.
            const qint64 freeBefore = QStorageInfo(run.dir.path()).bytesAvailable() / MiB;
            run.downloader.start();
            QVERIFY2(run.waitForFailure(20000), "the download never ended");
            const qint64 freeAfter = QStorageInfo(run.dir.path()).bytesAvailable() / MiB;
            QCOMPARE(run.failures.size(), 1);
            const QRegularExpression form(QStringLiteral("^not enough free space for the package in (.*): "
                                                         "(\\d+) MB needed, (\\d+) MB free$"));
            const QRegularExpressionMatch match = form.match(run.failures.first());
            QVERIFY2(match.hasMatch(), qPrintable(run.failures.first()));
            QCOMPARE(match.captured(1), QDir::toNativeSeparators(run.dir.path()));
            QCOMPARE(match.captured(2).toLongLong(), (qint64(1) << 50) / MiB);
            const qint64 seen = match.captured(3).toLongLong();
            constexpr qint64 kSlackMiB = 256;
            QVERIFY2(seen >= qMin(freeBefore, freeAfter) - kSlackMiB
                    && seen <= qMax(freeBefore, freeAfter) + kSlackMiB,
                qPrintable(run.failures.first()));
            reason = run.failures.first();
        } else {
            run.downloader.start();
        }
        verifyFailed(run, reason, &server);
    }

    // The package URL is checked before anything is sent.
    void unusablePackageUrlEndsTheDownloadAtOnce_data()
    {
        QTest::addColumn<QByteArray>("config"); // config.ini beside the program; empty: none
        QTest::addColumn<QString>("url"); // set over the configured one unless empty
        QTest::addColumn<QString>("reason");
        QTest::newRow("no config.ini")
            << QByteArray() << QString() << QStringLiteral("config.ini has no [app] section");
        QTest::newRow("no [app] section") << QByteArray("[download]\nstall_seconds=5\n") << QString()
                                          << QStringLiteral("config.ini has no [app] section");
        QTest::newRow("[app] without url") << QByteArray("[app]\nversion=2\n") << QString()
                                           << QStringLiteral("config.ini gives no url in its [app] section");
        QTest::newRow("relative url") << QByteArray("[app]\nurl=file/app.7z\n") << QString()
                                      << QStringLiteral("\"file/app.7z\" is not an absolute URL");
        QTest::newRow("ftp") << QByteArray() << QStringLiteral("ftp://127.0.0.1/app.7z")
                             << QStringLiteral("the scheme \"ftp\" is not supported, only http and https");
    }

    void unusablePackageUrlEndsTheDownloadAtOnce()
    {
        QFETCH(QByteArray, config);
        QFETCH(QString, url);
        QFETCH(QString, reason);
        QTemporaryDir dir;
        if (!config.isEmpty()) {
            QFile file(dir.filePath(QStringLiteral("config.ini")));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(config);
        }
        DownLoader downloader(dir.path());
        if (!url.isEmpty())
            downloader.setUrl(url);
        QSignalSpy failed(&downloader, &DownLoader::downloadFailed);
        QSignalSpy progress(&downloader, &DownLoader::downloadProgress);
        downloader.start();
        QVERIFY(!downloader.isDownloading());
        QVERIFY(failed.wait(5000));
        QCOMPARE(failed.size(), 1);
        QCOMPARE(failed.at(0).at(0).toString(), QStringLiteral("the package URL cannot be used: ") + reason);
        QVERIFY(progress.isEmpty());
        QVERIFY(!QFile::exists(downloader.packagePath()));
    }

    // Transient faults that never end: the download fails once no new byte
    // has come for the stall budget, with the last error it saw.
    void endlessTransientFaultsEndWithTheStallBudget_data()
    {
        QTest::addColumn<FaultPlan>("probePlan");
        QTest::addColumn<FaultPlan>("transferPlan");
        QTest::addColumn<QString>("lastError");
        const FaultPlan honest = FaultPlan::honest();
        QTest::newRow("closed port") << honest << honest << QStringLiteral("connection refused");
        QTest::newRow("500 forever") << FaultPlan::of(RangeFault::ServerError) << honest
                                     << QStringLiteral("HTTP 500 from the package server");
        QTest::newRow("429 forever") << FaultPlan::withStatus(429) << honest
                                     << QStringLiteral("HTTP 429 from the package server");
        QTest::newRow("503 on every segment")
            << honest << FaultPlan::withStatus(503) << QStringLiteral("HTTP 503 from the package server");
        QTest::newRow("every segment breaks off at the same byte")
            << honest << FaultPlan::of(RangeFault::CloseMidBody, 100 * 1024)
            << QStringLiteral("the server closed the connection");
        QTest::newRow("the plain GET breaks off at the same byte")
            << FaultPlan::of(RangeFault::IgnoreRange) << FaultPlan::of(RangeFault::CloseMidBody, 100 * 1024)
            << QStringLiteral("the server closed the connection");
    }

    void endlessTransientFaultsEndWithTheStallBudget()
    {
        QFETCH(FaultPlan, probePlan);
        QFETCH(FaultPlan, transferPlan);
        QFETCH(QString, lastError);
        const int budgetSeconds = 2;
        RangedFileServer server(packageOf(2 * MiB + 1, 42));
        server.setFaultPolicy([=](const RangeRequest &r) { return r.isProbe() ? probePlan : transferPlan; });
        QVERIFY(server.start());
        const QUrl url = server.url();
        const bool closedPort = QString::fromLatin1(QTest::currentDataTag()) == QStringLiteral("closed port");
        if (closedPort)
            server.stop(); // nothing listens there any more
        Run run(url, shortTimings(), budgetSeconds);
        QCOMPARE(run.downloader.stallSeconds(), budgetSeconds);
        QElapsedTimer clock;
        clock.start();
        run.downloader.start();
        verifyFailed(run, QStringLiteral("cannot reach the download server: ") + lastError, &server);
        QVERIFY2(clock.elapsed() >= budgetSeconds * 1000, qPrintable(QString::number(clock.elapsed())));
        if (!closedPort)
            QVERIFY(server.rangeRequests().size() >= 3); // it did try again
    }

    // A package replaced on the server while it downloads is planned again
    // from scratch, once: the new package arrives byte-identical. A package
    // that keeps changing ends the download.
    void packageChangingOnceIsPlannedAgain()
    {
        const QByteArray before = packageOf(3 * MiB, 51);
        const QByteArray after = packageOf(3 * MiB + 4321, 52);
        RangedFileServer server(before);
        server.setContentPolicy([&](const RangeRequest &r) { return r.number == 0 ? before : after; });
        QVERIFY(server.start());
        Run run(server.url(), quietTimings());
        const int logStart = m_log->count();
        run.downloader.start();
        QVERIFY(run.waitForDone(20000));
        verifyComplete(run, after);
        QCOMPARE(run.downloader.fileSize(), after.size());
        QVERIFY(run.failures.isEmpty());
        int probes = 0;
        for (const RangeRequest &r : server.rangeRequests())
            probes += r.isProbe() ? 1 : 0;
        QCOMPARE(probes, 2);
        bool replanned = false;
        for (const QString &line : m_log->since(logStart))
            replanned = replanned || line.endsWith(QStringLiteral("): planning the download again"));
        QVERIFY(replanned);
    }

    void packageChangingOnEveryRequestEndsTheDownload()
    {
        const QByteArray base = packageOf(3 * MiB, 53);
        RangedFileServer server(base);
        // A QByteArray, not the string builder of a temporary that ends with the lambda.
        server.setContentPolicy([&](const RangeRequest &r) -> QByteArray { return base + QByteArray(r.number, 'x'); });
        QVERIFY(server.start());
        Run run(server.url(), quietTimings());
        run.downloader.start();
        verifyFailed(run, QStringLiteral("the package changed on the server during the download"), &server);
    }

    // downloadFailed is not the end of the downloader: start() begins again
    // (the wizard's Retry), here once the server has the package again.
    void startAfterAFailureBeginsAgain()
    {
        const QByteArray package = packageOf(2 * MiB + 9, 54);
        std::atomic<bool> mended { false }; // outlives the server that reads it
        RangedFileServer server(package);
        server.setFaultPolicy([&mended](const RangeRequest &) {
            return mended ? FaultPlan::honest() : FaultPlan::of(RangeFault::NotFound);
        });
        QVERIFY(server.start());
        Run run(server.url(), quietTimings());
        run.downloader.start();
        verifyFailed(run, QStringLiteral("HTTP 404 from the package server"), &server);
        mended = true;
        run.downloader.start();
        QVERIFY(run.downloader.isDownloading());
        QVERIFY(run.waitForDone(20000));
        verifyComplete(run, package);
        QCOMPARE(run.failures.size(), 1);
    }

    // discardPackage() during the download: everything stops, the partial
    // package goes, and no signal follows; calling it again changes nothing.
    void discardPackageRemovesThePartialPackage()
    {
        const QByteArray package = packageOf(4 * MiB, 55);
        RangedFileServer server(package);
        server.setFaultPolicy([](const RangeRequest &r) {
            // Segment 0 arrives, the others hang.
            return r.isProbe() || r.start == 0 ? FaultPlan::honest() : FaultPlan::of(RangeFault::NeverAnswer);
        });
        QVERIFY(server.start());
        DownloadTimings timings = quietTimings();
        timings.stallCheckIntervalMs = 60000;
        Run run(server.url(), timings);
        const int logStart = m_log->count();
        run.downloader.start();
        QTRY_VERIFY_WITH_TIMEOUT(
            m_log->since(logStart).contains(QStringLiteral("任务【 0 】下载完成")), 10000);
        QVERIFY(QFile::exists(run.downloader.packagePath()));

        run.downloader.discardPackage();
        QVERIFY(!QFile::exists(run.downloader.packagePath()));
        QVERIFY(!run.downloader.isDownloading());
        QCOMPARE(run.downloader.taskCount(), 0);
        const int signalsAtDiscard = run.progress.size();
        const int requestsAtDiscard = server.rangeRequests().size();
        run.downloader.discardPackage();
        run.downloader.start(); // a discarded download does not begin again
        QTest::qWait(600);
        QCOMPARE(run.progress.size(), signalsAtDiscard);
        QCOMPARE(run.doneCount, 0);
        QVERIFY(run.failures.isEmpty());
        QCOMPARE(server.rangeRequests().size(), requestsAtDiscard);
        QVERIFY(!QFile::exists(run.downloader.packagePath()));
    }

    // After downloadDone the package is complete and may be being unpacked:
    // discardPackage() leaves it. Before any download it takes nothing that
    // this downloader did not write.
    void discardPackageKeepsWhatIsNotPartial()
    {
        const QByteArray package = packageOf(MiB + 1, 56);
        RangedFileServer server(package);
        QVERIFY(server.start());
        Run run(server.url(), quietTimings());
        run.downloader.start();
        QVERIFY(run.waitForDone(20000));
        run.downloader.discardPackage();
        run.downloader.discardPackage();
        QCOMPARE(fileContent(run.downloader.packagePath()), package);

        Run idle(server.url(), quietTimings());
        QFile old(idle.downloader.packagePath());
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("an earlier package");
        old.close();
        idle.downloader.discardPackage();
        QCOMPARE(fileContent(idle.downloader.packagePath()), QByteArray("an earlier package"));
    }

    // 32 requests on a server that never answers: stop() ends them all,
    // queued and running alike, within 2 seconds.
    void stopEndsStuckTasksQuickly()
    {
        const QByteArray package(32 * MiB, 'k');
        RangedFileServer server(package);
        server.setFaultPolicy([](const RangeRequest &r) {
            return r.isProbe() ? FaultPlan::honest() : FaultPlan::of(RangeFault::NeverAnswer);
        });
        QVERIFY(server.start());
        DownloadTimings timings = shortTimings();
        timings.stallCheckIntervalMs = 60000;   // nothing but stop() may end them
        timings.transferTimeoutMs = 60000;
        Run run(server.url(), timings);
        run.downloader.start();
        QCOMPARE(run.downloader.segmentTable().size(), 32);
        const int running = qMin(32, QThread::idealThreadCount() * 4);
        QTRY_VERIFY_WITH_TIMEOUT(server.rangeRequests().size() >= 1 + running, 10000);

        QElapsedTimer timer;
        timer.start();
        run.downloader.stop();
        QVERIFY2(timer.elapsed() < 2000, qPrintable(QString::number(timer.elapsed())));
        QVERIFY(run.downloader.isStopped());
        QVERIFY(!run.downloader.isDownloading());
        QCOMPARE(run.downloader.taskCount(), 0);
        QVERIFY(QFile::exists(run.downloader.packagePath())); // stop() alone leaves the file

        const int requestsAtStop = server.rangeRequests().size();
        QTest::qWait(600);   // three restart periods
        QCOMPARE(server.rangeRequests().size(), requestsAtStop);
        QCOMPARE(run.doneCount, 0);
        QVERIFY(run.downloader.failedTaskIndexes().isEmpty());
    }

    // stop() right after start(): tasks are between the start of run() and
    // their event loop; none may be left waiting.
    void stopRightAfterStartEndsEveryTask()
    {
        const QByteArray package = packageOf(16 * MiB, 2);
        RangedFileServer server(package);
        server.setFaultPolicy([](const RangeRequest &r) {
            FaultPlan plan;
            if (!r.isProbe())
                plan.delayMs = 30000;
            return plan;
        });
        QVERIFY(server.start());
        DownloadTimings timings = shortTimings();
        timings.stallCheckIntervalMs = 60000;
        timings.transferTimeoutMs = 60000;
        for (int round = 0; round < 10; ++round) {
            Run run(server.url(), timings);
            run.downloader.start();
            QTest::qWait(round);   // land in a different moment of run() each time
            QElapsedTimer timer;
            timer.start();
            run.downloader.stop();
            QVERIFY2(timer.elapsed() < 2000, qPrintable(QString::number(timer.elapsed())));
            QCOMPARE(run.downloader.taskCount(), 0);
            QCOMPARE(run.doneCount, 0);
        }
    }

    // A start whose probe failed waits to try again; stop() drops that retry.
    void stopDropsThePendingStartRetry()
    {
        const QByteArray package = packageOf(MiB);
        std::atomic<bool> healthy{false};   // outlives the server that reads it
        RangedFileServer server(package);
        server.setFaultPolicy([&healthy](const RangeRequest &) {
            return healthy ? FaultPlan::honest() : FaultPlan::of(RangeFault::NotFound);
        });
        QVERIFY(server.start());
        Run run(server.url());
        run.downloader.start();
        QCOMPARE(server.rangeRequests().size(), 1);
        run.downloader.stop();
        healthy = true;
        QTest::qWait(800);   // four retry periods
        QCOMPARE(server.rangeRequests().size(), 1);
        QVERIFY(!QFile::exists(run.downloader.packagePath()));
        QCOMPARE(run.doneCount, 0);
        QVERIFY(run.progress.isEmpty());
    }

    // A failed probe is retried by start() itself until the server answers.
    void startRetriesUntilTheServerAnswers()
    {
        const QByteArray package = packageOf(MiB + 77, 4);
        RangedFileServer server(package);
        server.setFaultPolicy([](const RangeRequest &r) {
            return r.number < 3 ? FaultPlan::of(RangeFault::ServerError) : FaultPlan::honest();
        });
        QVERIFY(server.start());
        Run run(server.url());
        run.downloader.start();
        QVERIFY(!QFile::exists(run.downloader.packagePath()));
        QVERIFY(run.waitForDone(10000));
        verifyComplete(run, package);
        run.downloader.start();   // a second start does nothing
        QTest::qWait(100);
        QCOMPARE(run.doneCount, 1);
    }

    // The main window may stop the downloader from its downloadDone slot.
    void stopFromTheDoneSlotReturns()
    {
        const QByteArray package = packageOf(2 * MiB + 3, 12);
        RangedFileServer server(package);
        QVERIFY(server.start());
        Run run(server.url());
        connect(&run.downloader, &DownLoader::downloadDone, &run.downloader, [&run] { run.downloader.stop(); });
        run.downloader.start();
        QVERIFY(run.waitForDone(10000));
        verifyComplete(run, package);
        QVERIFY(run.downloader.isStopped());
    }

    // An old app.7z beside the program is replaced, not appended to.
    void existingPackageIsReplaced()
    {
        const QByteArray package = packageOf(MiB / 2, 8);
        RangedFileServer server(package);
        QVERIFY(server.start());
        Run run(server.url());
        QFile old(run.downloader.packagePath());
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write(QByteArray(3 * MiB, 'o'));
        old.close();
        run.downloader.start();
        QVERIFY(run.waitForDone(10000));
        verifyComplete(run, package);
    }
};

QTEST_GUILESS_MAIN(DownLoaderTest)
#include "tst_downloader.moc"
