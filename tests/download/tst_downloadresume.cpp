// A download that goes on where an earlier one stopped: the control file
// beside the package, what a later downloader keeps of it, and when it
// starts over instead. Real HTTP servers on 127.0.0.1.
#include "completedranges.h"
#include "downloadrun.h"
#include "logcapture.h"
#include "rangedfileserver.h"
#include "resumejournal.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QThread>

#include <atomic>
#include <memory>

using namespace kavro::test;
using namespace downloadrun;

namespace {

qint64 recordedBytes(const QString &controlFile)
{
    ResumeState state;
    QString why;
    return ResumeJournal::read(controlFile, &state, &why) ? state.completeBytes() : -1;
}

// The segment requests a server got from number on.
QSet<QPair<qint64, qint64>> segmentsAskedSince(const RangedFileServer &server, int number)
{
    QSet<QPair<qint64, qint64>> asked;
    for (const RangeRequest &r : server.rangeRequests()) {
        if (r.number >= number && r.ranged && !r.isProbe())
            asked.insert({ r.start, r.end - r.start + 1 });
    }
    return asked;
}

} // namespace

class DownloadResumeTest : public QObject {
    Q_OBJECT

    // Every log line, so a test can see what the downloader reported and in
    // what order. Made once the test runs: Qt Test installs its own message
    // handler only then, and the capture passes every line on to it.
    std::unique_ptr<kavro::test::LogCapture> m_log;

private:
    // The first run: segments 0 and 2 arrive, the rest never do; the run is
    // stopped once the control file records both. Returns the bytes kept.
    static qint64 stopHalfWay(
        RangedFileServer &server, const QString &programDir, const QByteArray &sha256 = {})
    {
        std::atomic<bool> open { false };
        server.setFaultPolicy([&open](const RangeRequest &r) {
            const bool arrives = r.isProbe() || r.start == 0 || r.start == 2 * MiB;
            return arrives || open ? FaultPlan::honest() : FaultPlan::of(RangeFault::NeverAnswer);
        });
        DownloadTimings timings = fastTimings();
        timings.stallCheckIntervalMs = 60 * 60 * 1000;
        timings.restartIntervalMs = 60 * 60 * 1000;
        Run first(programDir, { server.url().toString() }, timings);
        first.downloader.setExpectedSha256(sha256);
        first.downloader.start();
        const QString control = first.downloader.resumePath();
        // Kept only once flushed and recorded.
        static_cast<void>(QTest::qWaitFor([&control] { return recordedBytes(control) == 2 * MiB; }, 20000));
        first.downloader.stop();
        server.setFaultPolicy({});
        return recordedBytes(control);
    }

private slots:
    void initTestCase() { m_log = std::make_unique<kavro::test::LogCapture>(); }
    void cleanupTestCase() { m_log.reset(); }

    // Stopped half-way, started again: only the missing segments are asked
    // for, progress starts from what is there, and the package is
    // byte-identical; the control file goes with the end.
    void stoppedDownloadGoesOnWhereItStopped_data()
    {
        QTest::addColumn<int>("validator");
        QTest::addColumn<bool>("checksum");
        QTest::newRow("ETag") << int(Validator::StrongETag) << false;
        QTest::newRow("Last-Modified, checked") << int(Validator::LastModified) << true;
        QTest::newRow("no validator, but the checksum vouches") << int(Validator::None) << true;
    }

    void stoppedDownloadGoesOnWhereItStopped()
    {
        QFETCH(int, validator);
        QFETCH(bool, checksum);
        const QByteArray package = packageOf(5 * MiB + 3, 81);
        RangedFileServer server(package);
        server.setValidator(Validator(validator));
        QVERIFY(server.start());
        QTemporaryDir dir;
        const QByteArray sha256 = checksum ? sha256Hex(package) : QByteArray();
        QCOMPARE(stopHalfWay(server, dir.path(), sha256), 2 * MiB);
        QVERIFY(QFile::exists(dir.filePath(QStringLiteral("app.7z"))));

        const int requestsBefore = server.rangeRequests().size();
        const int logStart = m_log->count();
        Run second(dir.path(), { server.url().toString() });
        second.downloader.setExpectedSha256(sha256);
        second.downloader.start();
        QVERIFY2(second.wait(30000), qPrintable(second.failures.join('\n')));
        QVERIFY(second.contentAtDone == package);
        QVERIFY(!second.controlAtDone);
        QVERIFY(!QFile::exists(second.downloader.resumePath()));
        QCOMPARE(second.downloader.resumedBytes(), 2 * MiB);
        QCOMPARE(second.progress.first(), 2.0 * MiB * 80.0 / package.size());
        const QSet<QPair<qint64, qint64>> asked = segmentsAskedSince(server, requestsBefore);
        QCOMPARE(
            asked, (QSet<QPair<qint64, qint64>> { { MiB, MiB }, { 3 * MiB, MiB }, { 4 * MiB, MiB + 3 } }));
        QVERIFY(m_log->since(logStart).contains(
            QStringLiteral("Resuming the download: 2 of 5 segments (%1 of %2 bytes) are already here")
                .arg(2 * MiB)
                .arg(package.size())));
    }

    // A control file that does not fit the server or the configuration is
    // not trusted: the download starts over, says why, and fetches it all.
    void unfittingControlFileStartsOver_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("why");
        QTest::newRow("the package changed, same size") << "content"
                                                        << "the package on ";
        QTest::newRow("the package changed size") << "size"
                                                  << "the package on the server is now ";
        QTest::newRow("other URLs") << "url"
                                    << "it was made for other package URLs";
        QTest::newRow("another checksum") << "sha256"
                                          << "it was made for another package checksum";
        QTest::newRow("damaged control file") << "damaged"
                                              << "the control file is not readable";
        QTest::newRow("package gone") << "no package"
                                      << "the package file is not the one recorded";
        QTest::newRow("control file gone") << "no control"
                                           << "there is no control file";
        QTest::newRow("nothing vouches for the bytes") << "no validator"
                                                       << "the server names no ETag or Last-Modified";
    }

    void unfittingControlFileStartsOver()
    {
        QFETCH(QString, change);
        QFETCH(QString, why);
        const QByteArray package = packageOf(5 * MiB + 3, 82);
        QByteArray now = package;
        if (change == QLatin1String("content"))
            now = packageOf(package.size(), 83);
        else if (change == QLatin1String("size"))
            now = package + "more";
        RangedFileServer server(package);
        server.setValidator(
            change == QLatin1String("no validator") ? Validator::None : Validator::StrongETag);
        QVERIFY(server.start());
        RangedFileServer other(now);
        QVERIFY(other.start());
        QTemporaryDir dir;
        QCOMPARE(stopHalfWay(server, dir.path()), 2 * MiB);
        const QString control = dir.filePath(QStringLiteral("app.7z.resume"));
        server.setContent(now);
        QString url = server.url().toString();
        QByteArray sha256;
        if (change == QLatin1String("url"))
            url = other.url().toString();
        else if (change == QLatin1String("sha256"))
            sha256 = sha256Hex(now);
        else if (change == QLatin1String("damaged")) {
            QFile file(control);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("{ \"format\": 1, \"urls\": [");
        } else if (change == QLatin1String("no package"))
            QVERIFY(QFile::remove(dir.filePath(QStringLiteral("app.7z"))));
        else if (change == QLatin1String("no control"))
            QVERIFY(QFile::remove(control));

        const int requestsBefore = server.rangeRequests().size();
        const int logStart = m_log->count();
        Run second(dir.path(), { url });
        second.downloader.setExpectedSha256(sha256);
        second.downloader.start();
        QVERIFY2(second.wait(30000), qPrintable(second.failures.join('\n')));
        QVERIFY(second.contentAtDone == now);
        QCOMPARE(second.downloader.resumedBytes(), qint64(0));
        bool saidWhy = false;
        for (const QString &line : m_log->since(logStart))
            saidWhy = saidWhy
                || (line.startsWith(QStringLiteral("Starting the download over:")) && line.contains(why));
        QVERIFY2(saidWhy, qPrintable(m_log->since(logStart).join('\n')));
        const RangedFileServer &used = change == QLatin1String("url") ? other : server;
        qint64 fetched = 0;
        for (const auto &range :
            segmentsAskedSince(used, change == QLatin1String("url") ? 0 : requestsBefore))
            fetched += range.second;
        QCOMPARE(fetched, qint64(now.size()));
    }

    // Killed after the last segment but before the end: nothing is left to
    // fetch; the check reads the package and the download ends.
    void everySegmentAlreadyHereOnlyChecks()
    {
        const QByteArray package = packageOf(3 * MiB, 84);
        RangedFileServer server(package);
        server.setValidator(Validator::StrongETag);
        QVERIFY(server.start());
        QTemporaryDir dir;
        {
            QFile file(dir.filePath(QStringLiteral("app.7z")));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(package);
        }
        ResumeState state;
        state.urls = QStringList { server.url().toString() };
        state.size = package.size();
        state.sha256 = sha256Hex(package);
        state.segmentUnit = MiB;
        state.validators.insert(server.url().toString(), server.validatorOf(package));
        state.complete = { { 0, package.size() } };
        {
            QFile file(dir.filePath(QStringLiteral("app.7z.resume")));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(state.toJson());
        }
        Run run(dir.path(), { server.url().toString() });
        run.downloader.setExpectedSha256(state.sha256);
        run.downloader.start();
        QVERIFY2(run.wait(20000), qPrintable(run.failures.join('\n')));
        QVERIFY(run.contentAtDone == package);
        QCOMPARE(segmentsAskedSince(server, 0).size(), 0);
        QCOMPARE(run.downloader.hashedFromFile(), package.size());
    }

    // A failure ends the installation: package and control file both go.
    void failureRemovesPackageAndControlFile()
    {
        const QByteArray package = packageOf(5 * MiB + 3, 85);
        RangedFileServer server(package);
        server.setValidator(Validator::StrongETag);
        QVERIFY(server.start());
        QTemporaryDir dir;
        QCOMPARE(stopHalfWay(server, dir.path()), 2 * MiB);
        server.setFaultPolicy([](const RangeRequest &r) {
            return r.isProbe() ? FaultPlan::honest() : FaultPlan::of(RangeFault::NotFound);
        });
        Run second(dir.path(), { server.url().toString() });
        second.downloader.start();
        QVERIFY(!second.wait(20000));
        QCOMPARE(second.failures, QStringList { QStringLiteral("HTTP 404 from the package server") });
        QVERIFY(!second.packageAtFailure);
        QVERIFY(!second.controlAtFailure);
    }

    // The ranges a reader of the growing package sees, and its wait.
    void completedRangesMergeAndWake()
    {
        CompletedRanges ranges(100);
        ranges.add(10, 10);
        ranges.add(30, 10);
        QCOMPARE(ranges.completeFrom(0), qint64(0));
        QCOMPARE(ranges.completeFrom(15), qint64(5));
        ranges.add(20, 10); // bridges the gap
        QCOMPARE(ranges.ranges(), (QList<QPair<qint64, qint64>> { { 10, 30 } }));
        QVERIFY(ranges.contains(12, 28));
        QVERIFY(!ranges.contains(5, 10));
        ranges.add(90, 50); // clipped at the end
        QCOMPARE(ranges.completeBytes(), qint64(40));

        // The wait listener hears of a reader only once it has to block.
        std::atomic<bool> blocked { false };
        ranges.setWaitListener([&blocked](qint64 offset) { blocked = offset == 0; });
        std::atomic<bool> woke { false };
        QThread *reader = QThread::create([&] { woke = ranges.waitFor(0, 10); });
        reader->start();
        QTRY_VERIFY_WITH_TIMEOUT(blocked, 5000);
        QVERIFY(!woke);
        ranges.add(0, 10);
        QVERIFY(reader->wait(5000));
        QVERIFY(woke);
        delete reader;

        reader = QThread::create([&] { woke = ranges.waitFor(50, 10); });
        reader->start();
        ranges.close(); // the download stopped: the reader returns empty-handed
        QVERIFY(reader->wait(5000));
        QVERIFY(!woke);
        delete reader;
        QVERIFY(ranges.waitFor(0, 40)); // what is complete stays readable
        ranges.add(50, 10);
        QVERIFY(!ranges.contains(50, 10));
    }
};

QTEST_GUILESS_MAIN(DownloadResumeTest)
#include "tst_downloadresume.moc"
