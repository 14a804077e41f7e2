/*
 * Exercises RecordStore end to end. Records are queued up to a limit and sent in batches to a
 * local TestHttpServer that records each request. They are also written to, or read from, a
 * staging file in a temporary directory. UploadDecoder turns a received body back into batch text
 * or records, and StreamCapture collects what the store prints, so each test checks requests,
 * queue, file and messages together. init gives every test a fresh server, a fresh directory and a
 * three-second send timeout. Tests that change the timeout or the server's answers do so
 * afterwards.
 */
#include "batchencoder.h"
#include "closedport.h"
#include "flushdeadlines.h"
#include "recordsender.h"
#include "recordstore.h"
#include "stderrcapture.h"
#include "testhttpserver.h"
#include "uploaddecoder.h"

#include <QtTest>

#include <thread>

using kavro::test::HttpRequest;
using kavro::test::HttpResponse;
using kavro::test::TestHttpServer;
using telemetry_analytics::BatchEncoder;
using telemetry_analytics::FlushDeadlines;
using telemetry_analytics::RecordSender;
using telemetry_analytics::RecordStore;

namespace {

// Builds a minimal record {"n":n} whose number lets a test tell records and their order apart
// after a round trip.
std::string Record(int n)
{
    return "{\"n\":" + std::to_string(n) + "}";
}

// Inclusive at both ends: Records(1, 5) holds five records.
std::vector<std::string> Records(int first, int last)
{
    std::vector<std::string> records;
    for (int n = first; n <= last; ++n)
        records.push_back(Record(n));
    return records;
}

QList<int> Numbers(const QJsonArray &records)
{
    QList<int> numbers;
    for (const auto &record : records)
        numbers << record.toObject().value("n").toInt(-1);
    return numbers;
}

// Inclusive like Records, so Range(31, 60) lists thirty numbers.
QList<int> Range(int first, int last)
{
    QList<int> numbers;
    for (int n = first; n <= last; ++n)
        numbers << n;
    return numbers;
}

// A port nothing listens on.
} // namespace

// The record queue, its staging file and the batch uploads against a real
// local server whose received bodies are decoded back into records.
class TestRecordStore : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void encoding();
    void fiveRecordsMakeOnePost();
    void sixtyOneRecordsMakeThreePosts();
    void onlyStatus200Succeeds_data();
    void onlyStatus200Succeeds();
    void closedPortFailsFastAndKeepsBatch();
    void silentServerTimesOut();
    void cookieHeader();
    void putBackTable_data();
    void putBackTable();
    void droppedWhenAsked();
    void limitDropsOldest();
    void logLines();
    void stagingFileLoadsNewestValidLines();
    void stagingFileFillsOnlyTheRoomLeft();
    void missingStagingFileIsCreatedEmpty();
    void destructionStagesQueue();
    void unwritableStagingFile();
    void fullDisk();
    void stagingFileThatCannotBeEmptied();
    void stagedLinesThatAreNotRecords_data();
    void stagedLinesThatAreNotRecords();
    void storeThatNeverLoadedAddsToTheFile_data();
    void storeThatNeverLoadedAddsToTheFile();
    void stagedRecordsLeaveTheQueue();
    void deadlinesStopNewBatches();
    void deadlinesAbandonTheUploadInFlight();
    void stagingWithoutWaitingKeepsTheBatchInFlight();

private:
    // The query string is part of the URL the store posts to, and fiveRecordsMakeOnePost expects
    // it back unchanged in the request path.
    std::string url() const { return m_server->url(QStringLiteral("/sa?project=test")).toString().toStdString(); }
    std::string stagingPath() const { return QString(m_dir->path() + "/telemetry_data").toStdString(); }
    void writeStagingFile(const QByteArray &content);
    QByteArray readStagingFile() const;

    std::unique_ptr<TestHttpServer> m_server;
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestRecordStore::init()
{
    // A new server per test keeps queued responses, handlers and recorded requests from carrying
    // over between tests.
    m_server.reset(new TestHttpServer);
    QVERIFY(m_server->start());
    m_dir.reset(new QTemporaryDir);
    QVERIFY(m_dir->isValid());
    // Three seconds bounds every upload, and closedPortFailsFastAndKeepsBatch measures against it.
    // Tests that need a shorter timeout set it after this.
    RecordSender::SetTimeoutForTesting(3);
}

void TestRecordStore::cleanup()
{
    // Resetting both makes the next init start with an empty server and a directory that has no
    // staging file.
    m_server.reset();
    m_dir.reset();
}

void TestRecordStore::writeStagingFile(const QByteArray &content)
{
    QFile file(QString::fromStdString(stagingPath()));
    // Truncate replaces any earlier content, so the file holds exactly the bytes passed in.
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
}

QByteArray TestRecordStore::readStagingFile() const
{
    QFile file(QString::fromStdString(stagingPath()));
    // A missing file reads as "<missing>" rather than as empty bytes, so tests can tell an emptied
    // file from one that was never created.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

void TestRecordStore::encoding()
{
    // An empty batch still encodes as a JSON array.
    QCOMPARE(BatchEncoder::BatchText({}), std::string("[]"));
    QCOMPARE(BatchEncoder::BatchText({"{\"a\":1}", "{\"b\":2}"}), std::string("[{\"a\":1},{\"b\":2}]"));
    QCOMPARE(BatchEncoder::Base64(""), std::string(""));
    QCOMPARE(BatchEncoder::Base64("f"), std::string("Zg=="));
    QCOMPARE(BatchEncoder::Base64("fo"), std::string("Zm8="));
    QCOMPARE(BatchEncoder::Base64("foo"), std::string("Zm9v"));
    // These three bytes give the six-bit indices 62, 63, 62, 63. This shows the standard alphabet
    // with + and / and no padding for a full group.
    QCOMPARE(BatchEncoder::Base64("\xfb\xff\xbf"), std::string("+/+/"));
    // Only letters, digits, -, _, . and ~ stay as they are. Every other byte becomes %XX with
    // uppercase hex, including the +, / and = that Base64 can produce.
    QCOMPARE(BatchEncoder::PercentEncode("aZ09-_.~+/= %\xff"), std::string("aZ09-_.~%2B%2F%3D%20%25%FF"));

    std::string gz;
    QVERIFY(BatchEncoder::Gzip("hello hello hello", &gz));
    // gzip magic, deflate method, and the maximum-compression flag of level 9.
    QCOMPARE(static_cast<unsigned char>(gz[0]), 0x1f);
    QCOMPARE(static_cast<unsigned char>(gz[1]), 0x8b);
    QCOMPARE(static_cast<unsigned char>(gz[2]), 0x08);
    QCOMPARE(static_cast<unsigned char>(gz[8]), 0x02);
    QCOMPARE(UploadDecoder::gunzip(QByteArray::fromStdString(gz)), QByteArray("hello hello hello"));

    // Larger than one 32 KiB output chunk even after compression.
    std::string noise;
    // The top byte of each step of a fixed-seed recurrence gives 200000 reproducible bytes, so the
    // round trip can be compared byte for byte on every run.
    quint32 seed = 12345;
    for (int i = 0; i < 200000; ++i) {
        seed = seed * 1103515245u + 12345u;
        noise += static_cast<char>(seed >> 24);
    }
    QVERIFY(BatchEncoder::Gzip(noise, &gz));
    QVERIFY(gz.size() > 32768);
    QCOMPARE(UploadDecoder::gunzip(QByteArray::fromStdString(gz)), QByteArray::fromStdString(noise));
}

void TestRecordStore::fiveRecordsMakeOnePost()
{
    RecordStore store(url(), stagingPath(), 100);
    for (int n = 1; n <= 5; ++n)
        store.AddRecord(Record(n));
    // Flush returns true only when every batch was accepted, and the queue is then empty.
    QVERIFY(store.Flush());
    QCOMPARE(store.QueuedCount(), size_t(0));

    const QList<HttpRequest> requests = m_server->requests();
    QCOMPARE(requests.size(), 1);
    const HttpRequest &request = requests.first();
    QCOMPARE(request.method, QByteArray("POST"));
    QCOMPARE(request.path, QByteArray("/sa?project=test"));
    QCOMPARE(request.header("Content-Type"), QByteArray("application/x-www-form-urlencoded"));
    // Without SetCookie the request has no Cookie header at all, which reads back as empty bytes.
    QCOMPARE(request.header("Cookie"), QByteArray());
    QCOMPARE(UploadDecoder::batchText(request.body),
             QByteArray("[{\"n\":1},{\"n\":2},{\"n\":3},{\"n\":4},{\"n\":5}]"));
    // The body wraps the encoded batch in a 10-byte prefix and a 7-byte suffix. What remains must
    // already be percent-encoded, since raw +, / or = would be misread in a form-encoded body.
    const QByteArray encoded = request.body.mid(10, request.body.size() - 17);
    QVERIFY(!encoded.contains('+') && !encoded.contains('/') && !encoded.contains('='));
}

void TestRecordStore::sixtyOneRecordsMakeThreePosts()
{
    RecordStore store(url(), stagingPath(), 100);
    for (int n = 1; n <= 61; ++n)
        store.AddRecord(Record(n));
    // Batches hold at most 30 records, so 61 records go out as 30, 30 and 1, in queue order.
    QVERIFY(store.Flush());
    const QList<HttpRequest> requests = m_server->requests();
    QCOMPARE(requests.size(), 3);
    QCOMPARE(Numbers(UploadDecoder::records(requests[0].body)), Range(1, 30));
    QCOMPARE(Numbers(UploadDecoder::records(requests[1].body)), Range(31, 60));
    QCOMPARE(Numbers(UploadDecoder::records(requests[2].body)), Range(61, 61));
    QCOMPARE(store.QueuedCount(), size_t(0));
}

void TestRecordStore::onlyStatus200Succeeds_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("success");
    QTest::newRow("200") << 200 << true;
    QTest::newRow("204") << 204 << false;
    QTest::newRow("302 not followed") << 302 << false;
    QTest::newRow("500") << 500 << false;
}

void TestRecordStore::onlyStatus200Succeeds()
{
    QFETCH(int, status);
    QFETCH(bool, success);
    // A 204 carries no body. The other statuses send text that must appear in the failure message.
    HttpResponse response = HttpResponse::withStatus(status, status == 204 ? QByteArray() : QByteArray("answer body"));
    // Every response names a redirect target on the same server, so following the 302 would show
    // up as a second request.
    response.headers.append({"Location", m_server->url(QStringLiteral("/elsewhere")).toEncoded()});
    m_server->enqueueResponse(response);

    RecordStore store(url(), stagingPath(), 100);
    for (int n = 1; n <= 5; ++n)
        store.AddRecord(Record(n));
    StreamCapture capture;
    QCOMPARE(store.Flush(), success);
    // Flush answers only once it is done, so a followed redirect would
    // already have reached the server.
    QCOMPARE(m_server->requestCount(), 1);
    if (success) {
        QCOMPARE(store.QueuedCount(), size_t(0));
        QCOMPARE(capture.text(), std::string());
    } else {
        // A failed batch goes back to the queue in its original order.
        QCOMPARE(store.QueuedRecords(), Records(1, 5));
        const std::string body = status == 204 ? "" : "answer body";
        // The failure line quotes the response body, so for a 204 the prefix is followed directly
        // by the newline.
        QCOMPARE(capture.text(), "TelemetryAnalytics SDK send failed: " + body + "\n");
    }
}

void TestRecordStore::closedPortFailsFastAndKeepsBatch()
{
    // closedPort gives a local port with no listener, so the connection is refused at once instead
    // of running into the timeout.
    RecordStore store("http://127.0.0.1:" + std::to_string(kavro::test::closedPort()) + "/sa", stagingPath(), 100);
    for (int n = 1; n <= 35; ++n)
        store.AddRecord(Record(n));
    StreamCapture capture;
    QElapsedTimer timer;
    timer.start();
    QVERIFY(!store.Flush());
    // 3500 ms is just above the three-second timeout from init, so a refused connection must not
    // be reported by way of the timeout.
    QVERIFY2(timer.elapsed() < 3500, qPrintable(QString::number(timer.elapsed())));
    // The first batch of 30 failed and came back, so all 35 records stay queued in order.
    QCOMPARE(store.QueuedRecords(), Records(1, 35));
    QCOMPARE(capture.text(), std::string("TelemetryAnalytics SDK send failed: Couldn't connect to server\n"));
}

void TestRecordStore::silentServerTimesOut()
{
    // One second keeps the test short. It lasts only until the next init resets it to three.
    RecordSender::SetTimeoutForTesting(1);
    HttpResponse silent;
    silent.neverAnswer = true;
    m_server->enqueueResponse(silent);
    RecordStore store(url(), stagingPath(), 100);
    store.AddRecord(Record(1));
    StreamCapture capture;
    QElapsedTimer timer;
    timer.start();
    QVERIFY(!store.Flush());
    // The lower bound shows the store waited for the timeout, and the upper bound leaves room for
    // a loaded machine.
    QVERIFY(timer.elapsed() >= 900 && timer.elapsed() < 5000);
    QCOMPARE(store.QueuedRecords(), Records(1, 1));
    QVERIFY2(capture.text().find("Timeout was reached") != std::string::npos, capture.text().c_str());
}

void TestRecordStore::cookieHeader()
{
    RecordStore store(url(), stagingPath(), 100);
    store.SetCookie("sid=abc");
    store.AddRecord(Record(1));
    QVERIFY(store.Flush());
    QCOMPARE(m_server->requests().first().header("Cookie"), QByteArray("sid=abc"));
}

void TestRecordStore::putBackTable_data()
{
    QTest::addColumn<int>("arrivingDuringUpload");
    QTest::addColumn<QList<int>>("batchBack");
    // With a limit of 100 and the batch of 30 out, the arriving records decide how much of the
    // batch fits back. 70 leave room for all 30. 90 leave room for 10, so only the newest part of
    // the batch, 21 to 30, returns. 100 leave no room at all.
    QTest::newRow("70 queued: whole batch back") << 70 << Range(1, 30);
    QTest::newRow("90 queued: last 10 back") << 90 << Range(21, 30);
    QTest::newRow("100 queued: batch dropped") << 100 << QList<int>();
}

void TestRecordStore::putBackTable()
{
    QFETCH(int, arrivingDuringUpload);
    QFETCH(QList<int>, batchBack);
    RecordStore store(url(), stagingPath(), 100);
    // Records arrive while the batch is on the wire, then the server fails.
    m_server->setHandler([&](const HttpRequest &) {
        for (int n = 1; n <= arrivingDuringUpload; ++n)
            store.AddRecord(Record(1000 + n));
        return HttpResponse::withStatus(500);
    });
    for (int n = 1; n <= 30; ++n)
        store.AddRecord(Record(n));
    StreamCapture capture;
    // Passing false keeps a failed batch for another try; droppedWhenAsked passes true.
    QVERIFY(!store.FlushPart(30, false));

    std::vector<std::string> expected;
    for (int n : batchBack)
        expected.push_back(Record(n));
    for (int n = 1; n <= arrivingDuringUpload; ++n)
        expected.push_back(Record(1000 + n));
    // Returned batch records sit ahead of the records that arrived during the upload.
    QCOMPARE(store.QueuedRecords(), expected);
}

void TestRecordStore::droppedWhenAsked()
{
    m_server->setHandler([](const HttpRequest &) { return HttpResponse::withStatus(500); });
    RecordStore store(url(), stagingPath(), 100);
    for (int n = 1; n <= 40; ++n)
        store.AddRecord(Record(n));
    StreamCapture capture;
    // With the drop flag set, the failed batch of 1 to 30 is discarded and only 31 to 40 remain.
    QVERIFY(!store.FlushPart(30, true));
    QCOMPARE(store.QueuedRecords(), Records(31, 40));
    // A part of size zero sends no request and counts as success.
    QVERIFY(store.FlushPart(0, false));   // an empty batch sends nothing
    QCOMPARE(m_server->requestCount(), 1);
}

void TestRecordStore::limitDropsOldest()
{
    RecordStore store(url(), stagingPath(), 100);
    store.EnableLog(true);
    // Log lines are read from std::cout, so this capture names that stream explicitly.
    StreamCapture out(std::cout);
    for (int n = 1; n <= 101; ++n)
        store.AddRecord(Record(n));
    // With room for 100, the 101st record pushes out record 1, the oldest.
    QCOMPARE(store.QueuedRecords(), Records(2, 101));
    const QByteArray log = QByteArray::fromStdString(out.text());
    QCOMPARE(log.count("record is full, delete record\n"), 1);
    // The add line comes first and the deletion after it, and only the 101st add triggers the full
    // message.
    QVERIFY(log.endsWith("add record:{\"n\":101}\nrecord is full, delete record\n"));
    QCOMPARE(log.count("add record:"), 101);
}

void TestRecordStore::logLines()
{
    RecordStore store(url(), stagingPath(), 100);
    // A record added while the log is off is still queued; only its add line is missing, so the
    // flush line below lists both records.
    store.AddRecord(Record(1));   // log off: silent
    store.EnableLog(true);
    QVERIFY(store.IsEnableLog());
    StreamCapture out(std::cout);
    store.AddRecord(Record(2));
    QVERIFY(store.Flush());
    QCOMPARE(out.text(), std::string("add record:{\"n\":2}\nflush record : [{\"n\":1},{\"n\":2}]\n"));
}

void TestRecordStore::stagingFileLoadsNewestValidLines()
{
    QByteArray content;
    for (int n = 1; n <= 150; ++n) {
        content += QByteArray::fromStdString(Record(n)) + "\n";
        if (n == 140)
            content += "\n[{\"n\":-1}]\n{\"n\":-2\n";   // empty, array, no closing brace
    }
    writeStagingFile(content);
    m_server->setHandler([](const HttpRequest &) { return HttpResponse::withStatus(500); });
    // Flush loads the staging file first. Of the 150 valid lines, only the newest 100, 51 to 150,
    // fit the limit.
    RecordStore store(url(), stagingPath(), 100);
    StreamCapture capture;
    QVERIFY(!store.Flush());
    // The first batch went out and came back; the file was emptied.
    QCOMPARE(Numbers(UploadDecoder::records(m_server->requests().first().body)), Range(51, 80));
    QCOMPARE(store.QueuedRecords(), Records(51, 150));
    // Loading empties the file even though the upload failed, so its records now live only in the
    // queue.
    QCOMPARE(readStagingFile(), QByteArray());
}

void TestRecordStore::stagingFileFillsOnlyTheRoomLeft()
{
    writeStagingFile("{\"n\":1}\n{\"n\":2}\n{\"n\":3}\n{\"n\":4}\n");
    RecordStore store(url(), stagingPath(), 5);
    store.AddRecord(Record(10));
    store.AddRecord(Record(11));
    store.LoadStagedRecords();
    // Staged records go ahead of the records that were already queued.
    QCOMPARE(store.QueuedRecords(), (std::vector<std::string>{Record(2), Record(3), Record(4), Record(10), Record(11)}));
    QCOMPARE(readStagingFile(), QByteArray());
    // Only once per store.
    writeStagingFile("{\"n\":7}\n");
    // A second load in the same store takes nothing, so the count stays at five.
    store.LoadStagedRecords();
    QCOMPARE(store.QueuedCount(), size_t(5));
}

void TestRecordStore::missingStagingFileIsCreatedEmpty()
{
    RecordStore store(url(), stagingPath(), 100);
    store.AddRecord(Record(1));
    // Without a file the load adds nothing, yet readStagingFile returns empty bytes rather than
    // "<missing>", showing the file now exists.
    store.LoadStagedRecords();
    QCOMPARE(store.QueuedRecords(), Records(1, 1));
    QCOMPARE(readStagingFile(), QByteArray());
}

void TestRecordStore::destructionStagesQueue()
{
    writeStagingFile("{\"n\":1}\n{\"n\":2}\n");
    {
        // Never flushed: the staged lines are merged ahead of the new ones.
        RecordStore store(url(), stagingPath(), 100);
        store.AddRecord(Record(3));
    }
    QCOMPARE(readStagingFile(), QByteArray("{\"n\":1}\n{\"n\":2}\n{\"n\":3}\n"));
    {
        RecordStore store(url(), stagingPath(), 100);
        // Flush reads all three lines back into one batch and empties the file again.
        QVERIFY(store.Flush());
    }
    QCOMPARE(Numbers(UploadDecoder::records(m_server->requests().first().body)), Range(1, 3));
    QCOMPARE(readStagingFile(), QByteArray());
}

void TestRecordStore::unwritableStagingFile()
{
    // A path below a regular file cannot be opened, not even by root.
    writeStagingFile("not a directory");
    // stagingPath() is now a regular file, so any path inside it fails to open.
    const std::string path = stagingPath() + "/telemetry_data";
    StreamCapture capture;
    {
        RecordStore store(url(), path, 100);
        store.AddRecord(Record(1));
        store.AddRecord(Record(2));
        store.LoadStagedRecords();
        // Staging fails but keeps the records queued, so nothing is lost and the Flush below still
        // sends both.
        QVERIFY(!store.StageAllRecords());
        QCOMPARE(store.QueuedRecords(), Records(1, 2));
        QVERIFY(store.Flush());
    }
    const std::string expected = "TelemetryAnalytics SDK couldn't open the staging file: " + path + "\n";
    // The open failure is reported exactly twice across the load, the explicit staging and the
    // destruction with an empty queue.
    QCOMPARE(capture.text(), expected + expected);
    QCOMPARE(Numbers(UploadDecoder::records(m_server->requests().first().body)), Range(1, 2));
}

void TestRecordStore::fullDisk()
{
    // /dev/full accepts opens but fails every write for lack of space, so systems without it skip
    // the test.
    if (!QFile::exists("/dev/full"))
        QSKIP("no /dev/full here");
    StreamCapture capture;
    {
        // A full queue never reads the staging file, so only the write runs.
        RecordStore store(url(), "/dev/full", 2);
        store.AddRecord(Record(1));
        store.AddRecord(Record(2));
        QVERIFY(!store.StageAllRecords());
        // The records stay queued after the failed write.
        QCOMPARE(store.QueuedRecords(), Records(1, 2));
    }
    const std::string expected = "TelemetryAnalytics SDK couldn't write the staging file: /dev/full\n";
    // Two write failures are expected: one from the explicit staging and one from the destruction,
    // which still holds both records.
    QCOMPARE(capture.text(), expected + expected);
}

void TestRecordStore::stagingFileThatCannotBeEmptied()
{
    // A directory in place of the file: it opens for reading but can be
    // neither emptied nor written.
    const std::string path = stagingPath() + ".d";
    QVERIFY(QDir().mkpath(QString::fromStdString(path)));
    StreamCapture capture;
    {
        RecordStore store(url(), path, 100);
        store.AddRecord(Record(1));
        store.LoadStagedRecords();
        QCOMPARE(store.QueuedRecords(), Records(1, 1));
    }
    // Loading reports that the directory could not be emptied, and destruction reports that it
    // could not be opened for writing. The record stays queued throughout.
    QCOMPARE(capture.text(), "TelemetryAnalytics SDK couldn't empty the staging file: " + path + "\n"
                                 + "TelemetryAnalytics SDK couldn't open the staging file: " + path + "\n");
}

// Only records reach the collector: a line that is not a JSON object, or
// is too long to be a record, is dropped with a message when the file is
// loaded, instead of being sent with every batch to a collector that refuses
// the whole batch for it.
void TestRecordStore::stagedLinesThatAreNotRecords_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<bool>("kept");
    const QByteArray longest
        = "{\"s\":\"" + QByteArray(int(RecordStore::kMaxStagedRecordBytes) - 8, 'x') + "\"}";
    QTest::newRow("not JSON") << QByteArray("{n:3}") << false;
    QTest::newRow("array") << QByteArray("[{\"n\":3}]") << false;
    QTest::newRow("no closing brace") << QByteArray("{\"n\":3") << false;
    QTest::newRow("two objects") << QByteArray("{\"n\":3}{\"n\":4}") << false;
    // The only closing brace is inside an unterminated string, so it must not count as the end of
    // the object.
    QTest::newRow("brace inside a string only") << QByteArray("{\"n\":\"}") << false;
    QTest::newRow("invalid UTF-8") << QByteArray("{\"s\":\"\xff\"}") << false;
    // The explicit size keeps the trailing NUL, which the C-string constructor would cut off.
    QTest::newRow("NUL byte") << QByteArray("{\"n\":3}\0", 8) << false;
    QTest::newRow("one byte too long") << QByteArray(longest).insert(6, 'x') << false;
    QTest::newRow("longest record") << longest << true;
    // Whitespace around and inside the object is allowed.
    QTest::newRow("object with blanks") << QByteArray(" { \"n\" : 3 } ") << true;
}

void TestRecordStore::stagedLinesThatAreNotRecords()
{
    QFETCH(QByteArray, line);
    QFETCH(bool, kept);
    writeStagingFile("{\"n\":1}\n" + line + "\n{\"n\":2}\n");
    RecordStore store(url(), stagingPath(), 100);
    StreamCapture capture;
    QVERIFY(store.Flush());
    const QJsonArray sent = UploadDecoder::records(m_server->requests().first().body);
    if (kept) {
        QCOMPARE(sent.size(), 3);
        QCOMPARE(capture.text(), std::string());
    } else {
        QCOMPARE(Numbers(sent), QList<int>({ 1, 2 }));
        // rfind at position 0 checks that the capture starts with this prefix; the rest of the
        // message is not fixed here.
        QVERIFY2(capture.text().rfind("TelemetryAnalytics SDK dropped line 2 of the staging file, ", 0) == 0,
            capture.text().c_str());
    }
    // Whether the line was kept or dropped, nothing remains in the file after the upload.
    QCOMPARE(readStagingFile(), QByteArray());
}

// A store that never took the staging file's records (a second instance of
// the program that was refused) adds its own to the file at its end instead
// of writing over it, whichever store ends first.
void TestRecordStore::storeThatNeverLoadedAddsToTheFile_data()
{
    QTest::addColumn<bool>("refusedEndsLast");
    QTest::newRow("refused store ends last") << true;
    QTest::newRow("refused store ends first") << false;
}

void TestRecordStore::storeThatNeverLoadedAddsToTheFile()
{
    QFETCH(bool, refusedEndsLast);
    writeStagingFile("{\"n\":1}\n{\"n\":2}\n");
    // The running store loads the file, which takes records 1 and 2 and empties it.
    auto running = std::make_unique<RecordStore>(url(), stagingPath(), 100);
    running->AddRecord(Record(10));
    running->LoadStagedRecords();
    QCOMPARE(running->QueuedRecords(), (std::vector<std::string> { Record(1), Record(2), Record(10) }));
    // This second store opens the same path after the running one has loaded and never loads
    // itself, so it holds only record 20.
    auto refused = std::make_unique<RecordStore>(url(), stagingPath(), 100);
    refused->AddRecord(Record(20));
    if (refusedEndsLast) {
        running.reset();
        refused.reset();
    } else {
        refused.reset();
        running.reset();
    }
    // If the running store ends first, it writes 1, 2 and 10 to the emptied file and the refused
    // store appends 20. If the refused store ends first, 20 goes into the empty file and the
    // running store's records follow it.
    const QByteArray expected = refusedEndsLast ? "{\"n\":1}\n{\"n\":2}\n{\"n\":10}\n{\"n\":20}\n"
                                                : "{\"n\":20}\n{\"n\":1}\n{\"n\":2}\n{\"n\":10}\n";
    QCOMPARE(readStagingFile(), expected);
}

void TestRecordStore::stagedRecordsLeaveTheQueue()
{
    {
        RecordStore store(url(), stagingPath(), 100);
        store.AddRecord(Record(1));
        // StageAllRecords removes what it writes from the queue, so the destructor writes only
        // record 2, appended after record 1.
        QVERIFY(store.StageAllRecords());
        QCOMPARE(store.QueuedCount(), size_t(0));
        store.AddRecord(Record(2));
    }
    // Staged once each, the explicit staging and the one at the end together.
    QCOMPARE(readStagingFile(), QByteArray("{\"n\":1}\n{\"n\":2}\n"));
}

void TestRecordStore::deadlinesStopNewBatches()
{
    RecordStore store(url(), stagingPath(), 100);
    for (int n = 1; n <= 5; ++n)
        store.AddRecord(Record(n));
    FlushDeadlines deadlines;
    QVERIFY(store.Flush(&deadlines)); // far away: an ordinary flush
    QCOMPARE(m_server->requestCount(), 1);

    store.AddRecord(Record(6));
    const auto now = FlushDeadlines::Clock::now();
    // With the first deadline already reached, Flush starts no batch and returns false. Record 6
    // stays queued and the server sees no second request.
    deadlines.Set(now, now + std::chrono::seconds(10));
    QVERIFY(!store.Flush(&deadlines));
    QCOMPARE(m_server->requestCount(), 1);
    QCOMPARE(store.QueuedRecords(), Records(6, 6));
}

void TestRecordStore::deadlinesAbandonTheUploadInFlight()
{
    HttpResponse silent;
    silent.neverAnswer = true;
    m_server->enqueueResponse(silent);
    RecordStore store(url(), stagingPath(), 100);
    store.AddRecord(Record(1));
    FlushDeadlines deadlines;
    const auto now = FlushDeadlines::Clock::now();
    // The second deadline is 300 ms away, well under the three-second timeout from init.
    deadlines.Set(now, now + std::chrono::milliseconds(300));
    StreamCapture capture;
    QElapsedTimer timer;
    timer.start();
    // Once a batch is on the wire, the batch deadline no longer applies to it.
    QVERIFY(!store.FlushPart(30, false, &deadlines));
    // The upload is aborted near 300 ms rather than at the timeout, so the second deadline cuts an
    // upload that is already on the wire.
    QVERIFY2(
        timer.elapsed() >= 300 && timer.elapsed() < 1000, QByteArray::number(timer.elapsed()).constData());
    // The aborted batch returns to the queue like any other failed batch.
    QCOMPARE(store.QueuedRecords(), Records(1, 1));
    QCOMPARE(capture.text(),
        std::string(
            "TelemetryAnalytics SDK send failed: Operation was aborted by an application callback\n"));
}

// At a program's deadline the records are staged while an upload still
// hangs, the batch on the wire included, and the upload's end no longer
// changes the file.
void TestRecordStore::stagingWithoutWaitingKeepsTheBatchInFlight()
{
    RecordSender::SetTimeoutForTesting(1);
    HttpResponse silent;
    silent.neverAnswer = true;
    m_server->enqueueResponse(silent);
    writeStagingFile("{\"n\":1}\n");
    {
        RecordStore store(url(), stagingPath(), 100);
        store.AddRecord(Record(2));
        StreamCapture capture;
        bool flushed = true;
        // Flush runs on its own thread because the silent server holds it until the one-second
        // timeout. flushed is read only after join.
        std::thread flushing([&] { flushed = store.Flush(); });
        // Waiting for the request ensures the batch with records 1 and 2 is on the wire before
        // staging starts.
        QVERIFY(m_server->waitForRequests(1, 5000));
        store.AddRecord(Record(3));
        // Staging writes the loaded record 1, the in-flight record 2 and the queued record 3
        // without waiting for the upload to end.
        QVERIFY(store.StageWithoutWaiting());
        QCOMPARE(readStagingFile(), QByteArray("{\"n\":1}\n{\"n\":2}\n{\"n\":3}\n"));
        flushing.join(); // the time-out ends the upload; its batch returns to the queue
        QVERIFY(!flushed);
        // This call returns false, and neither it nor the destructor changes the file, so the
        // batch returned by the time-out is not written a second time.
        QVERIFY(!store.StageAllRecords());
    }
    QCOMPARE(readStagingFile(), QByteArray("{\"n\":1}\n{\"n\":2}\n{\"n\":3}\n"));
}

QTEST_GUILESS_MAIN(TestRecordStore)
#include "tst_recordstore.moc"
