#include "downloader.h"
#include "downloadtask.h"
#include "rangedfileserver.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMutex>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

using namespace kavro::test;

Q_DECLARE_METATYPE(kavro::test::FaultPlan)

namespace {

constexpr qint64 MiB = 1024 * 1024;

QByteArray packageOf(qint64 size, quint32 seed = 7)
{
    QByteArray data(size, Qt::Uninitialized);
    QRandomGenerator generator(seed);
    for (qint64 i = 0; i < size; ++i)
        data[i] = char(generator.generate() & 0xff);
    return data;
}

QByteArray fileContent(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Every log line, so tests can see what the downloader reported and in what order.
QMutex logMutex;
QStringList logLines;
QtMessageHandler previousHandler = nullptr;

void captureMessage(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    {
        QMutexLocker lock(&logMutex);
        logLines.append(message);
    }
    previousHandler(type, context, message);
}

QStringList loggedSince(int from)
{
    QMutexLocker lock(&logMutex);
    return logLines.mid(from);
}

int logCount()
{
    QMutexLocker lock(&logMutex);
    return logLines.size();
}

// The waits shortened so that no test sits through 20 seconds.
DownloadTimings fastTimings()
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
    DownloadTimings t = fastTimings();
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
    DownloadTimings t = fastTimings();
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

private:
    // A downloader in a fresh program directory with the short waits, and
    // the record of everything it signalled.
    struct Run {
        explicit Run(const QUrl &url, const DownloadTimings &timings = fastTimings())
            : downloader(dir.path())
        {
            downloader.setUrl(url.toString());
            downloader.setTimings(timings);
            QObject::connect(&downloader, &DownLoader::downloadProgress, &downloader,
                             [this](double p) { progress.append(p); });
            QObject::connect(&downloader, &DownLoader::downloadDone, &downloader, [this] {
                ++doneCount;
                // What is on disk at the moment of the signal: every write is done.
                contentAtDone = fileContent(downloader.packagePath());
                downloadingAtDone = downloader.isDownloading();
            });
        }
        bool waitForDone(int timeoutMs)
        {
            QElapsedTimer timer;
            timer.start();
            while (doneCount == 0 && timer.elapsed() < timeoutMs)
                QTest::qWait(20);
            QTest::qWait(100);   // a second downloadDone would show now
            return doneCount > 0;
        }

        QTemporaryDir dir;
        DownLoader downloader;
        QList<double> progress;
        int doneCount = 0;
        QByteArray contentAtDone;
        bool downloadingAtDone = true;
    };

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
    void initTestCase()
    {
        previousHandler = qInstallMessageHandler(captureMessage);
    }

    void downloadsExactRangesIntoAnIdenticalFile()
    {
        const QByteArray package = packageOf(3 * MiB + 5);
        RangedFileServer server(package);
        QVERIFY(server.start());
        Run run(server.url(), quietTimings());
        const int logStart = logCount();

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

        const QStringList log = loggedSince(logStart);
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

    // Every fault on the first try of every segment: the download ends with
    // the identical file after restarts, never with a corrupt one.
    void everyServerFaultEndsInTheIdenticalFile_data()
    {
        QTest::addColumn<FaultPlan>("plan");
        QTest::addColumn<bool>("refetched");

        QTest::newRow("200 with the whole file") << FaultPlan::of(RangeFault::IgnoreRange) << true;
        QTest::newRow("no Content-Range") << FaultPlan::of(RangeFault::OmitContentRange) << true;
        QTest::newRow("unknown total, right range") << FaultPlan::of(RangeFault::UnknownTotal) << false;
        QTest::newRow("stall after 100 KiB") << FaultPlan::of(RangeFault::StallAfterBytes, 100 * 1024) << true;
        QTest::newRow("close mid-body") << FaultPlan::of(RangeFault::CloseMidBody, 300 * 1024) << true;
        QTest::newRow("404") << FaultPlan::of(RangeFault::NotFound) << true;
        QTest::newRow("500") << FaultPlan::of(RangeFault::ServerError) << true;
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
        DownloadTimings timings = fastTimings();
        if (!refetched)
            timings.stallLimitMs = 5000;
        Run run(server.url(), timings);

        run.downloader.start();
        QVERIFY(run.waitForDone(20000));
        verifyComplete(run, package);
        for (const SegmentInfo &s : run.downloader.segmentTable())
            QCOMPARE(server.requestsFor(s.start, s.end) > 1, refetched);
    }

    // A server that never answers a range: no size, so no file, no progress
    // and no downloadDone, only probes every retry.
    void serverWithoutRangesGivesNoDownload_data()
    {
        QTest::addColumn<FaultPlan>("plan");
        QTest::newRow("200 with the whole file") << FaultPlan::of(RangeFault::IgnoreRange);
        QTest::newRow("no Content-Range") << FaultPlan::of(RangeFault::OmitContentRange);
        QTest::newRow("bytes 0-1/*") << FaultPlan::of(RangeFault::UnknownTotal);
        QTest::newRow("404") << FaultPlan::of(RangeFault::NotFound);
        QTest::newRow("never answers") << FaultPlan::of(RangeFault::NeverAnswer);
    }

    void serverWithoutRangesGivesNoDownload()
    {
        QFETCH(FaultPlan, plan);
        const QByteArray package = packageOf(2 * MiB);
        RangedFileServer server(package);
        server.setFaultPolicy([plan](const RangeRequest &) { return plan; });
        QVERIFY(server.start());
        Run run(server.url());
        const int logStart = logCount();

        run.downloader.start();
        QTRY_VERIFY_WITH_TIMEOUT(server.rangeRequests().size() >= 3, 8000);   // it keeps asking
        if (plan.fault == RangeFault::NotFound || plan.fault == RangeFault::NeverAnswer) {
            const QString urlItem = QStringLiteral(",url: QUrl(\"%1\")").arg(server.url().toString());
            bool logged = false;
            for (const QString &line : loggedSince(logStart))
                logged = logged || (line.startsWith(QStringLiteral("error: \"")) && line.endsWith(urlItem));
            QVERIFY(logged);
        }
        QCOMPARE(run.doneCount, 0);
        QVERIFY(run.progress.isEmpty());
        QVERIFY(!QFile::exists(run.downloader.packagePath()));
        for (const RangeRequest &r : server.rangeRequests())
            QVERIFY(r.isProbe());
        QVERIFY(run.downloader.isDownloading());   // still waiting for the server
        run.downloader.stop();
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
        downloader.setTimings(fastTimings());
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
                plan = FaultPlan::of(RangeFault::NotFound);
            return plan;
        });
        QVERIFY(server.start());
        DownloadTimings timings = fastTimings();
        timings.restartIntervalMs = 60 * 60 * 1000;   // the test runs the restart pass itself
        Run run(server.url(), timings);
        const int logStart = logCount();

        run.downloader.start();
        QTRY_VERIFY_WITH_TIMEOUT(loggedSince(logStart).contains(QStringLiteral("任务【 0 】下载完成")), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(run.downloader.taskCount(), 0, 5000);
        QCOMPARE(run.downloader.failedTaskIndexes(), QList<int>{1});
        QTest::qWait(200);
        QCOMPARE(run.doneCount, 0);
        QVERIFY(run.downloader.isDownloading());
        QVERIFY(run.progress.last() < 80.0);

        const int beforeRestart = logCount();
        QVERIFY(QMetaObject::invokeMethod(&run.downloader, "onTimeout"));
        QVERIFY(run.waitForDone(10000));
        verifyComplete(run, package);
        const QStringList log = loggedSince(beforeRestart);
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
        const int logStart = logCount();
        run.downloader.start();
        QVERIFY(run.waitForDone(15000));
        verifyComplete(run, package);
        QVERIFY(loggedSince(logStart).contains(QStringLiteral("20秒钟之内没有数据传送,重启下载任务: 0")));
        QCOMPARE(server.requestsFor(0, package.size() - 1), 2);
    }

    // Data keeps coming for longer than both the stall limit and the transfer
    // timeout: the task is never closed.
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
        DownloadTimings timings = fastTimings();
        timings.transferTimeoutMs = 1000;
        Run run(server.url(), timings);
        const int logStart = logCount();
        QElapsedTimer timer;
        timer.start();
        run.downloader.start();
        QVERIFY(run.waitForDone(15000));
        QVERIFY(timer.elapsed() > 2000);   // it really did outlast the limits
        verifyComplete(run, package);
        QCOMPARE(server.requestsFor(0, package.size() - 1), 1);
        for (const QString &line : loggedSince(logStart)) {
            QVERIFY2(!line.startsWith(QStringLiteral("20秒钟之内")), qPrintable(line));
            QVERIFY2(!line.startsWith(QStringLiteral("Request failed")), qPrintable(line));
        }
    }

    void failedWriteFailsTheSegment_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::newRow("file size limit reached") << QStringLiteral("limit");
        QTest::newRow("descriptor no longer writable") << QStringLiteral("readonly");
        QTest::newRow("seek fails") << QStringLiteral("pipe");
    }

    // While the segments are on their way, writing the package file breaks:
    // the process's file size limit drops to zero (EFBIG, as a full quota),
    // or its descriptor is swapped for a read-only one or a pipe. Every write
    // fails, is logged and counts for nothing; once the file is writable
    // again the restarts complete it.
    void failedWriteFailsTheSegment()
    {
        QFETCH(QString, fault);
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
        const int logStart = logCount();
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

        auto notWritten = [&] {
            int count = 0;
            for (const QString &line : loggedSince(logStart))
                count += line.contains(QStringLiteral("not written")) ? 1 : 0;
            return count;
        };
        QTRY_VERIFY_WITH_TIMEOUT(notWritten() >= 6, 10000);   // each segment failed, restarted and failed again
        QCOMPARE(run.doneCount, 0);
        QVERIFY(!loggedSince(logStart).join('\n').contains(QStringLiteral("下载完成")));

        restore.dismiss();
        QCOMPARE(::setrlimit(RLIMIT_FSIZE, &previousLimit), 0);
        ::signal(SIGXFSZ, previousSignal);
        QCOMPARE(::dup2(saved, fd), fd);
        QVERIFY(run.waitForDone(15000));
        verifyComplete(run, package);
        ::close(saved);
        if (broken >= 0)
            ::close(broken);
        if (pipeEnds[0] >= 0)
            ::close(pipeEnds[0]);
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
        DownloadTimings timings = fastTimings();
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
        DownloadTimings timings = fastTimings();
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
