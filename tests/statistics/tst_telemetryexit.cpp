#include "testhttpserver.h"

#include <QtTest>

using kavro::test::HttpRequest;
using kavro::test::HttpResponse;
using kavro::test::TestHttpServer;

// A program that reports through the statistics facade ends within a few
// seconds and without a crash, even when the collector and the A/B service
// accept the connection and never answer: the A/B request (30 s time-out)
// and the upload in flight are abandoned at exit.
class TestTelemetryExit : public QObject {
    Q_OBJECT

private slots:
    void exitsPromptlyWithSilentServices_data();
    void exitsPromptlyWithSilentServices();
};

void TestTelemetryExit::exitsPromptlyWithSilentServices_data()
{
    QTest::addColumn<QString>("mode");
    QTest::newRow("never answers") << "silent";
    QTest::newRow("refuses") << "closed";
}

void TestTelemetryExit::exitsPromptlyWithSilentServices()
{
    QFETCH(QString, mode);
    TestHttpServer server;
    QVERIFY(server.start());
    server.setHandler([](const HttpRequest &) {
        HttpResponse silent;
        silent.neverAnswer = true;
        return silent;
    });
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString address = mode == "silent" ? server.url().toString() : QString("http://127.0.0.1:9");
    QFile config(dir.filePath("config.ini"));
    QVERIFY(config.open(QIODevice::WriteOnly));
    config.write("[telemetry]\ntracking_url=" + address.toUtf8() + "\nabtest_url=" + address.toUtf8() + "\n");
    config.close();

    const QString probe = QCoreApplication::applicationDirPath() + "/telemetryexitprobe";
    constexpr int kRuns = 12;
    constexpr int kParallel = 2;
    for (int first = 0; first < kRuns; first += kParallel) {
        std::vector<std::unique_ptr<QProcess>> processes;
        QList<int> lingers;
        QElapsedTimer clock;
        clock.start();
        for (int run = first; run < first + kParallel; ++run) {
            // Ends at different moments: during the start-up requests, during
            // an upload, while the flush thread waits.
            const int linger = (run * 97) % 900;
            auto process = std::make_unique<QProcess>();
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            environment.insert("XDG_CACHE_HOME", dir.filePath(QString("cache-%1").arg(run)));
            process->setProcessEnvironment(environment);
            process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
            process->start(probe, {config.fileName(), QString::number(linger)});
            QVERIFY2(process->waitForStarted(), qPrintable(process->errorString()));
            lingers << linger;
            processes.push_back(std::move(process));
        }
        for (int i = 0; i < kParallel; ++i) {
            QProcess &process = *processes[i];
            QVERIFY2(process.waitForFinished(15000), "the program did not end");
            const qint64 elapsed = clock.elapsed();
            QCOMPARE(process.exitStatus(), QProcess::NormalExit);
            QCOMPARE(process.exitCode(), 0);
            QVERIFY(process.readAllStandardOutput().contains("leaving"));
            // Start-up plus the linger plus the exit itself: the exit takes
            // well under 5 s (the requests would otherwise hold it 30 s).
            QVERIFY2(elapsed < lingers[i] + 5000, qPrintable(QString("run ended after %1 ms, linger %2 ms")
                                                                 .arg(elapsed)
                                                                 .arg(lingers[i])));
        }
    }
}

QTEST_GUILESS_MAIN(TestTelemetryExit)
#include "tst_telemetryexit.moc"
