// Where the package comes from and how it is proven: several servers
// (the URL and its mirrors), the configured size and SHA-256, and If-Range
// against a package replaced on the server. Real HTTP servers on 127.0.0.1
// whose faults each row chooses.
#include "closedport.h"
#include "downloadrun.h"
#include "logcapture.h"
#include "packageservers.h"
#include "rangedfileserver.h"

#include <QSignalSpy>

#include <memory>

using namespace kavro::test;
using namespace downloadrun;

Q_DECLARE_METATYPE(kavro::test::FaultPlan)

namespace {

int segmentRequests(const RangedFileServer &server)
{
    int count = 0;
    for (const RangeRequest &r : server.rangeRequests())
        count += r.ranged && !r.isProbe() ? 1 : 0;
    return count;
}

} // namespace

class PackageSourcesTest : public QObject {
    Q_OBJECT

    // Every log line, so a test can see what the downloader reported and in
    // what order. Made once the test runs: Qt Test installs its own message
    // handler only then, and the capture passes every line on to it.
    std::unique_ptr<kavro::test::LogCapture> m_log;

private slots:
    void initTestCase() { m_log = std::make_unique<kavro::test::LogCapture>(); }
    void cleanupTestCase() { m_log.reset(); }

    // Two servers of one package; each row breaks the first, the second or
    // both. The download ends byte-identical from what is healthy, or fails
    // with the reason once every server is dropped.
    void mirrors_data()
    {
        QTest::addColumn<QString>("first"); // honest, refused, 404, stalls, larger
        QTest::addColumn<QString>("second"); // honest, 403
        QTest::addColumn<qint64>("configuredSize"); // -1: none
        QTest::addColumn<QString>("outcome"); // "package", "larger package", or the failure reason
        QTest::addColumn<bool>("firstDropped");

        const qint64 none = -1;
        const qint64 size = 5 * MiB + 17;
        QTest::newRow("both healthy: the segments are spread") << "honest"
                                                               << "honest" << none << "package" << false;
        QTest::newRow("the first refuses connections") << "refused"
                                                       << "honest" << none << "package" << false;
        QTest::newRow("the first answers 404") << "404"
                                               << "honest" << none << "package" << true;
        QTest::newRow("the first stalls mid-download") << "stalls"
                                                       << "honest" << none << "package" << false;
        QTest::newRow("sizes disagree, config.ini names the size") << "larger"
                                                                   << "honest" << size << "package" << true;
        QTest::newRow("sizes disagree, the first server's size counts")
            << "larger"
            << "honest" << none << "larger package" << false;
        QTest::newRow("every server fails")
            << "404"
            << "403" << none << "every package server failed, the last: HTTP 403 from the package server"
            << true;
    }

    void mirrors()
    {
        QFETCH(QString, first);
        QFETCH(QString, second);
        QFETCH(qint64, configuredSize);
        QFETCH(QString, outcome);
        QFETCH(bool, firstDropped);
        const QByteArray package = packageOf(5 * MiB + 17, 61);
        const QByteArray larger = package + QByteArray(4096, 'L');

        RangedFileServer a(first == QLatin1String("larger") ? larger : package);
        a.setFaultPolicy([first](const RangeRequest &r) {
            if (first == QLatin1String("404"))
                return FaultPlan::of(RangeFault::NotFound);
            if (first == QLatin1String("stalls") && !r.isProbe())
                return FaultPlan::of(RangeFault::StallAfterBytes, 64 * 1024);
            return FaultPlan::honest();
        });
        RangedFileServer b(package);
        b.setFaultPolicy([second](const RangeRequest &) {
            return second == QLatin1String("403") ? FaultPlan::withStatus(403) : FaultPlan::honest();
        });
        QVERIFY(a.start());
        QVERIFY(b.start());
        QString firstUrl = a.url().toString();
        if (first == QLatin1String("refused")) {
            const quint16 port = closedPort();
            QVERIFY(port != 0);
            firstUrl = QStringLiteral("http://127.0.0.1:%1/file/app.7z").arg(port);
        }
        QTemporaryDir dir;
        Run run(dir.path(), { firstUrl, b.url().toString() });
        if (configuredSize > 0)
            run.downloader.setExpectedSize(configuredSize);
        run.downloader.start();
        const bool done = run.wait(30000);

        if (outcome == QLatin1String("package") || outcome == QLatin1String("larger package")) {
            QVERIFY2(done, qPrintable(run.failures.join('\n')));
            QVERIFY(run.contentAtDone == (outcome == QLatin1String("package") ? package : larger));
            QVERIFY(!run.controlAtDone);
            QCOMPARE(run.progress.last(), 80.0);
        } else {
            QVERIFY(!done);
            QCOMPARE(run.failures, QStringList { outcome });
            QVERIFY(!run.packageAtFailure);
            QVERIFY(!run.controlAtFailure);
        }
        QCOMPARE(run.downloader.servers().at(0).state == PackageServer::State::Dropped, firstDropped);
        if (first == QLatin1String("honest") && second == QLatin1String("honest")) {
            // One download over two servers: each served its share.
            QVERIFY(segmentRequests(a) >= 2);
            QVERIFY(segmentRequests(b) >= 2);
        }
        if (first == QLatin1String("refused") || first == QLatin1String("404"))
            QCOMPARE(segmentRequests(a), 0);
        if (first == QLatin1String("stalls"))
            QVERIFY(segmentRequests(b) > 2); // the stalled segments came from the second server
    }

    // The segments rotate over the usable servers; a segment that failed
    // goes to the next one, back to the same only when it is alone.
    void nextServerTakesTurns()
    {
        PackageServers servers;
        servers.reset({ QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c") });
        QCOMPARE(servers.next(0), -1);
        servers.makeUsable(0, 10, {});
        servers.makeUsable(2, 10, {});
        QCOMPARE(servers.next(-1), 0);
        QCOMPARE(servers.next(0), 2);
        QCOMPARE(servers.next(2), 0);
        QCOMPARE(servers.next(1), 2);
        servers.drop(2, QStringLiteral("gone"));
        QCOMPARE(servers.next(0), 0);
        QCOMPARE(servers.notDropped(), (QList<int> { 0, 1 }));
        servers.forgetProbes();
        QVERIFY(!servers.hasUsable());
        QVERIFY(!servers.allDropped());
    }

    // The configured size and checksum, and a package replaced on the
    // server while it downloads.
    void integrity_data()
    {
        QTest::addColumn<QString>("change"); // "", "same size", "same size after the first segment"
        QTest::addColumn<int>("validator"); // kavro::test::Validator
        QTest::addColumn<QString>("sha256"); // "", "right", "wrong", "old"
        QTest::addColumn<qint64>("sizeDelta"); // configured size minus the real one; 0: none configured
        QTest::addColumn<QString>("outcome"); // "new", or the failure reason

        const int none = int(Validator::None);
        const int etag = int(Validator::StrongETag);
        QTest::newRow("right sha256 and size") << "" << none << "right" << qint64(0) << "new";
        QTest::newRow("wrong sha256") << "" << none << "wrong" << qint64(0) << "package checksum mismatch";
        QTest::newRow("wrong size")
            << "" << none << "" << qint64(1)
            << "the package on the server is %1 bytes, not the %2 bytes config.ini gives";
        QTest::newRow("replaced, ETag: If-Range gets 200, planned again")
            << "same size" << etag << "" << qint64(0) << "new";
        QTest::newRow("replaced, Last-Modified: If-Range gets 200, planned again")
            << "same size" << int(Validator::LastModified) << "right" << qint64(0) << "new";
        QTest::newRow("replaced after a segment, ETag")
            << "same size after the first segment" << etag << "right" << qint64(0) << "new";
        QTest::newRow("replaced, no validator: the checksum catches the mix")
            << "same size after the first segment" << none << "old" << qint64(0)
            << "package checksum mismatch";
        QTest::newRow("weak ETag is no validator")
            << "" << int(Validator::WeakETag) << "right" << qint64(0) << "new";
    }

    void integrity()
    {
        QFETCH(QString, change);
        QFETCH(int, validator);
        QFETCH(QString, sha256);
        QFETCH(qint64, sizeDelta);
        QFETCH(QString, outcome);
        const QByteArray before = packageOf(4 * MiB + 3, 71);
        QByteArray after = before;
        if (!change.isEmpty())
            after = packageOf(before.size(), 72);

        RangedFileServer server(before);
        auto served = std::make_shared<std::atomic<int>>(0);
        server.setContentPolicy([=](const RangeRequest &r) {
            if (change == QLatin1String("same size"))
                return r.number == 0 ? before : after;
            if (change == QLatin1String("same size after the first segment")) {
                // The first segment request gets the old package, everything later the new one.
                if (r.isProbe() && r.number == 0)
                    return before;
                return served->fetch_add(1) == 0 ? before : after;
            }
            return before;
        });
        // Serialise the segments so "the first segment" is one request.
        server.setFaultPolicy([change](const RangeRequest &r) {
            FaultPlan plan;
            if (change == QLatin1String("same size after the first segment") && !r.isProbe() && r.start > 0)
                plan.delayMs = 300;
            return plan;
        });
        server.setValidator(Validator(validator));
        QVERIFY(server.start());
        QTemporaryDir dir;
        Run run(dir.path(), { server.url().toString() });
        if (sha256 == QLatin1String("right"))
            run.downloader.setExpectedSha256(sha256Hex(after));
        else if (sha256 == QLatin1String("old"))
            run.downloader.setExpectedSha256(sha256Hex(before));
        else if (sha256 == QLatin1String("wrong"))
            run.downloader.setExpectedSha256(QByteArray(64, 'a'));
        if (sizeDelta != 0)
            run.downloader.setExpectedSize(before.size() + sizeDelta);
        const int logStart = m_log->count();
        run.downloader.start();
        const bool done = run.wait(30000);

        if (outcome == QLatin1String("new")) {
            QVERIFY2(done, qPrintable(run.failures.join('\n')));
            QVERIFY(run.contentAtDone == after);
            QVERIFY(!run.controlAtDone);
            if (change == QLatin1String("same size") || (change.startsWith("same size") && validator != 0)) {
                bool replanned = false;
                for (const QString &line : m_log->since(logStart))
                    replanned = replanned || line.endsWith(QStringLiteral("): planning the download again"));
                QVERIFY(replanned);
                bool ifRangeSent = false;
                for (const RangeRequest &r : server.rangeRequests())
                    ifRangeSent = ifRangeSent || r.ifRange == server.validatorOf(before);
                QVERIFY(ifRangeSent);
            }
            if (validator == int(Validator::WeakETag)) {
                for (const RangeRequest &r : server.rangeRequests())
                    QVERIFY(r.ifRange.isEmpty());
            }
        } else {
            QVERIFY(!done);
            QCOMPARE(run.failures.size(), 1);
            QCOMPARE(run.failures.first(), outcome.arg(before.size()).arg(before.size() + sizeDelta));
            QVERIFY(!run.packageAtFailure);
            QVERIFY(!run.controlAtFailure);
            QVERIFY(!QFile::exists(run.downloader.packagePath()));
        }
    }

    // Segments that land in order are hashed from memory: the package is
    // not read a second time for its checksum.
    void checksumOfSegmentsInOrderNeedsNoSecondRead()
    {
        const QByteArray package = packageOf(6 * MiB + 1, 73);
        RangedFileServer server(package);
        QVERIFY(server.start());
        QTemporaryDir dir;
        DownloadTimings timings = fastTimings();
        timings.stallLimitMs = 60 * 60 * 1000;
        Run run(dir.path(), { server.url().toString() }, timings);
        run.downloader.setExpectedSha256(sha256Hex(package));
        run.downloader.start();
        QVERIFY(run.wait(30000));
        QVERIFY(run.contentAtDone == package);
        QCOMPARE(run.downloader.hashedFromMemory() + run.downloader.hashedFromFile(), package.size());
        QVERIFY2(run.downloader.hashedFromMemory() > 0, "every byte was read back");
    }

    // An unusable sha256 or size in config.ini stops the download before it
    // begins: a check the release asked for is never skipped quietly.
    void unusableChecksInTheConfigurationEndTheDownload_data()
    {
        QTest::addColumn<QByteArray>("config");
        QTest::addColumn<QString>("reason");
        QTest::newRow("sha256 too short")
            << QByteArray("sha256=abc\n") << "config.ini: [app] sha256 \"abc\" is not 64 hexadecimal digits";
        QTest::newRow("size not a number") << QByteArray(
            "size=12MB\n") << "config.ini: [app] size \"12MB\" is not a positive number of bytes";
    }

    void unusableChecksInTheConfigurationEndTheDownload()
    {
        QFETCH(QByteArray, config);
        QFETCH(QString, reason);
        RangedFileServer server(packageOf(MiB));
        QVERIFY(server.start());
        QTemporaryDir dir;
        QFile file(dir.filePath(QStringLiteral("config.ini")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("[app]\nurl=" + server.url().toString().toLatin1() + "\n" + config);
        file.close();
        DownLoader downloader(dir.path());
        QSignalSpy failed(&downloader, &DownLoader::downloadFailed);
        downloader.start();
        QVERIFY(failed.wait(5000));
        QCOMPARE(failed.at(0).at(0).toString(), reason);
        QCOMPARE(server.rangeRequests().size(), 0);
    }

    // config.ini's mirrors, sha256 and size; --env=develop drops them, as
    // they describe the release's package, not the development server's.
    void configurationNamesMirrorsAndChecks()
    {
        QTemporaryDir dir;
        QFile file(dir.filePath(QStringLiteral("config.ini")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(
            "[app]\nurl=http://a.example/app.7z\nmirrors=http://b.example/app.7z   http://c.example/app.7z\n"
            "sha256="
            + QByteArray(64, 'A') + "\nsize= 1234 \n");
        file.close();
        DownLoader downloader(dir.path());
        QCOMPARE(downloader.mirrors(),
            (QStringList {
                QStringLiteral("http://b.example/app.7z"), QStringLiteral("http://c.example/app.7z") }));
        QCOMPARE(downloader.expectedSha256(), QByteArray(64, 'a'));
        QCOMPARE(downloader.expectedSize(), qint64(1234));

        DownLoader copy(QDir::tempPath() + QStringLiteral("/nonexistent-kavro-dir"));
        copy.adoptSettingsOf(downloader);
        QCOMPARE(copy.url(), downloader.url());
        QCOMPARE(copy.mirrors(), downloader.mirrors());
        QCOMPARE(copy.expectedSha256(), downloader.expectedSha256());

        downloader.setDevelopEnvironment(true);
        QVERIFY(downloader.mirrors().isEmpty());
        QVERIFY(downloader.expectedSha256().isEmpty());
        QCOMPARE(downloader.expectedSize(), qint64(-1));
    }
};

QTEST_GUILESS_MAIN(PackageSourcesTest)
#include "tst_packagesources.moc"
