/*
 * Drives the telemetry_analytics SDK end to end against a local test HTTP server, and decodes each
 * upload body into its records' event names. init gives every test a fresh server, a new temporary
 * staging path and an upload URL. cleanup shuts the SDK down before it destroys the server and
 * directory. One test checks that records tracked before a shutdown are sent after the next Init,
 * ahead of new ones and in a single request. The other runs four recording threads against a
 * flusher while the server refuses every other batch, then checks that each record was accepted
 * exactly once.
 */
#include "analytics.h"
#include "stderrcapture.h"
#include "testhttpserver.h"
#include "uploaddecoder.h"

#include <QtTest>

#include <atomic>
#include <mutex>
#include <thread>

using kavro::test::HttpRequest;
using kavro::test::HttpResponse;
using kavro::test::TestHttpServer;
namespace ta = telemetry_analytics;

namespace {

// Collects the "event" field of each record in order; a record without one adds an empty string.
QStringList EventNames(const QJsonArray &records)
{
    QStringList names;
    for (const auto &record : records)
        names << record.toObject().value("event").toString();
    return names;
}

} // namespace

// The SDK end to end: records survive a restart through the staging file,
// and recording threads never lose records to a concurrent flusher.
class TestAnalyticsUpload : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void restartSendsStagedRecordsFirst();
    void concurrentRecordingAndFlushing();

private:
    std::unique_ptr<TestHttpServer> m_server;
    std::unique_ptr<QTemporaryDir> m_dir;
    std::string m_staging;
    std::string m_url;
};

void TestAnalyticsUpload::init()
{
    m_server.reset(new TestHttpServer);
    QVERIFY(m_server->start());
    m_dir.reset(new QTemporaryDir);
    m_staging = QString(m_dir->path() + "/telemetry_data").toStdString();
    m_url = m_server->url(QStringLiteral("/sa?project=kavroglobalproduct")).toString().toStdString();
}

void TestAnalyticsUpload::cleanup()
{
    // The SDK is shut down first, while its server and staging directory still exist.
    ta::Shutdown();
    m_server.reset();
    m_dir.reset();
}

void TestAnalyticsUpload::restartSendsStagedRecordsFirst()
{
    QVERIFY(ta::Init(m_staging, m_url, "machine-1", false, 100));
    ta::Track("first");
    ta::Track("second");
    ta::Track("third");
    ta::Shutdown();
    // Nothing has been uploaded, so the three records can reach the server only through the
    // staging file on the next Init.
    QCOMPARE(m_server->requestCount(), 0);

    QVERIFY(ta::Init(m_staging, m_url, "machine-1", false, 100));
    ta::Track("after_restart");
    QVERIFY(ta::Flush());
    const QList<HttpRequest> requests = m_server->requests();
    QCOMPARE(requests.size(), 1);
    // Staged records come first and keep their tracking order, in the same batch as the new
    // record.
    QCOMPARE(EventNames(UploadDecoder::records(requests.first().body)),
             QStringList({"first", "second", "third", "after_restart"}));
    ta::Shutdown();
    QFile staging(QString::fromStdString(m_staging));
    QVERIFY(staging.open(QIODevice::ReadOnly));
    // After a successful upload the staging file is still there but empty.
    QCOMPARE(staging.size(), 0);
}

void TestAnalyticsUpload::concurrentRecordingAndFlushing()
{
    constexpr int kThreads = 4;
    constexpr int kPerThread = 25;   // 100 records: exactly the limit

    // A slow server that fails every other batch; what it accepts is kept.
    std::mutex acceptedLock;
    QStringList accepted;
    std::atomic<int> answered{0};
    m_server->setHandler([&](const HttpRequest &request) {
        // The 40 ms delay keeps a flush in flight while the recorders go on adding records.
        QThread::msleep(40);
        // answered counts requests across all server calls, so requests 0, 2, 4, ... are refused
        // with 500 and 1, 3, 5, ... are accepted.
        if (answered++ % 2 == 0)
            return HttpResponse::withStatus(500, "busy");
        const QStringList names = EventNames(UploadDecoder::records(request.body));
        std::lock_guard<std::mutex> guard(acceptedLock);
        accepted << names;
        return HttpResponse::ok("");
    });

    QVERIFY(ta::Init(m_staging, m_url, "machine-1", false, 100));
    StreamCapture capture;   // the failed batches report on standard error
    QElapsedTimer timer;
    timer.start();

    std::atomic<bool> stop{false};
    std::thread flusher([&] {
        while (!stop) {
            ta::Flush();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    std::vector<std::thread> recorders;
    for (int t = 0; t < kThreads; ++t) {
        // Each thread names its records t<thread>_<index>, so the expected list below can be
        // rebuilt without shared state.
        recorders.emplace_back([t] {
            for (int i = 0; i < kPerThread; ++i) {
                ta::PropertiesNode properties;
                properties.SetNumber("seq", i);
                ta::Track("t" + std::to_string(t) + "_" + std::to_string(i), properties);
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        });
    }
    for (auto &recorder : recorders)
        recorder.join();
    stop = true;
    flusher.join();

    bool drained = false;
    // A single Flush may meet a refused request, so up to 20 are tried; drained turns true at the
    // first Flush that reports success.
    for (int attempt = 0; attempt < 20 && !drained; ++attempt)
        drained = ta::Flush();
    QVERIFY(drained);
    QVERIFY2(timer.elapsed() < 30000, "uploads stalled");

    QStringList expected;
    for (int t = 0; t < kThreads; ++t)
        for (int i = 0; i < kPerThread; ++i)
            expected << QString("t%1_%2").arg(t).arg(i);
    // accepted is read under the same lock the handler writes it with.
    std::lock_guard<std::mutex> guard(acceptedLock);
    QCOMPARE(accepted.size(), expected.size());   // nothing twice
    QStringList sorted = accepted;
    sorted.sort();
    expected.sort();
    QCOMPARE(sorted, expected);                   // nothing lost
    QVERIFY(m_server->requestCount() >= 4 * 2 - 1);
}

QTEST_GUILESS_MAIN(TestAnalyticsUpload)
#include "tst_analyticsupload.moc"
