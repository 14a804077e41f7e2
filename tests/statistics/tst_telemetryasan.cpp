#include "testhttpserver.h"
#include "uploaddecoder.h"

#include <QtTest>

using kavro::test::HttpRequest;
using kavro::test::HttpResponse;
using kavro::test::TestHttpServer;

// The end of the analytics among the exit handlers (the facade's destructor,
// without an explicit shutdown()), under AddressSanitizer: the flush thread
// is uploading to a collector that answers while the static objects of the
// program are destroyed, and it must touch none of them after their end.
// A test of the sanitizer suite only (scripts/test-sanitizers.sh), where the
// probe is built with -fsanitize=address like everything else.
class TestTelemetryAsan : public QObject {
    Q_OBJECT

private slots:
    void exitThroughTheDestructorIsClean();
};

void TestTelemetryAsan::exitThroughTheDestructorIsClean()
{
    if (QSysInfo::machineUniqueId().isEmpty())
        QSKIP("this machine has no machine id; the analytics SDK refuses to start without one");
    QVERIFY2(QFileInfo(KAVRO_ASAN_PROBE).isExecutable(), KAVRO_ASAN_PROBE);
    TestHttpServer server;
    QVERIFY(server.start());
    server.setHandler([](const HttpRequest &request) {
        if (request.path.startsWith("/api/v2/abtest"))
            return HttpResponse::ok(R"({"status":"SUCCESS","results":[]})", "application/json");
        return HttpResponse::ok("ok");
    });
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QFile config(dir.filePath("config.ini"));
    QVERIFY(config.open(QIODevice::WriteOnly));
    config.write("[telemetry]\ntracking_url=" + server.url().toString().toUtf8()
        + "\nabtest_url=" + server.url().toString().toUtf8() + "\n");
    config.close();

    constexpr int kRuns = 6;
    constexpr int kEvents = 40;
    for (int run = 0; run < kRuns; ++run) {
        server.clearRequests();
        QProcess probe;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("XDG_CACHE_HOME", dir.filePath(QString("cache-%1").arg(run)));
        // Any report, a leak included, fails the run (beside the suite's
        // own options).
        const QString options = environment.value("ASAN_OPTIONS");
        environment.insert("ASAN_OPTIONS", options + (options.isEmpty() ? "" : ":") + "exitcode=86");
        probe.setProcessEnvironment(environment);
        // Ends at different moments: at once, while batches are on the wire,
        // while the flush thread waits between them.
        probe.start(KAVRO_ASAN_PROBE,
            { config.fileName(), "--events", QString::number(kEvents), "--tag", QString::number(run),
                "--linger", QString::number(run * 60), "--by-destructor" });
        QVERIFY2(probe.waitForFinished(60000), "the program did not end");
        const QByteArray errors = probe.readAllStandardError();
        QVERIFY2(!errors.contains("AddressSanitizer"), errors.right(6000).constData());
        QCOMPARE(probe.exitStatus(), QProcess::NormalExit);
        QCOMPARE(probe.exitCode(), 0);
        // And the destructor's final flush delivered every record of the run.
        int delivered = 0;
        for (const HttpRequest &request : server.requests()) {
            if (request.path.startsWith("/sa?"))
                delivered += UploadDecoder::records(request.body).size();
        }
        QCOMPARE(delivered, kEvents);
    }
}

QTEST_GUILESS_MAIN(TestTelemetryAsan)
#include "tst_telemetryasan.moc"
