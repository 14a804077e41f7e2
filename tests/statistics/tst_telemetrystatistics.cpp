/*
 * Tests the telemetry statistics singleton against one local HTTP server that plays both the event
 * collector (paths under kTrackPrefix) and the A/B service (every other path). Before each test,
 * init removes the staging file, builds a fresh server and points config.ini at it. Each test then
 * starts the facade with startFacade, tracks events and reads back what the collector accepted
 * through uploadedRecords. Afterwards cleanup shuts the facade down and clears the flush-loop
 * hooks so the singleton can be started again. Key order is checked on the raw text by small
 * scanners, because QJsonObject sorts its keys, and the back-off tests replace real time with
 * VirtualClock hooks so retry gaps can be compared exactly.
 */
#include "telemetrystatistics.h"

#include "appconfig.h"
#include "sandboxconfig.h"
#include "testhttpserver.h"
#include "uploaddecoder.h"

#include <QtTest>
#include <QGuiApplication>
#include <QScreen>

#include <atomic>
#include <mutex>

using kavro::test::HttpRequest;
using kavro::test::HttpResponse;
using kavro::test::TestHttpServer;

namespace {

// The handler in init routes by this prefix: matching requests are uploads, and anything else,
// including kAbPath, gets the A/B success body.
const QByteArray kTrackPrefix = "/sa?project=";
const QByteArray kAbPath = "/api/v2/abtest/online/results";

// The keys of a JSON object as they are written in its text, in order. The
// SDK's writer puts no blanks anywhere, so a key is a string followed by ":"
// at nesting depth 1.
QStringList keysInOrder(const QByteArray &objectText)
{
    QStringList keys;
    int depth = 0;
    bool inString = false;
    int stringStart = -1;
    // Depth counts braces and brackets alike, so the outer object's own brace brings it to 1 and
    // keys of nested objects or arrays sit deeper and are skipped; for {"a":{"b":1},"c":[{"d":2}]}
    // the result is a, c.
    for (int i = 0; i < objectText.size(); ++i) {
        const char c = objectText.at(i);
        if (inString) {
            // Skipping the escaped character keeps an escaped quote from ending the string; braces
            // inside strings never change depth because the inString branch is taken first.
            if (c == '\\') {
                ++i;
            } else if (c == '"') {
                inString = false;
                // A string counts as a key only when a colon follows it directly; string values
                // are followed by a comma or closing brace instead.
                if (depth == 1 && i + 1 < objectText.size() && objectText.at(i + 1) == ':')
                    keys << QString::fromUtf8(objectText.mid(stringStart + 1, i - stringStart - 1));
            }
        } else if (c == '"') {
            inString = true;
            stringStart = i;
        } else if (c == '{' || c == '[') {
            ++depth;
        } else if (c == '}' || c == ']') {
            --depth;
        }
    }
    return keys;
}

// Splits a batch text "[{..},{..}]" into the records' texts.
QList<QByteArray> recordTexts(const QByteArray &batch)
{
    QList<QByteArray> records;
    // Only braces are counted, so the batch's outer bracket leaves depth at 0 and each top-level
    // brace opens a new record.
    int depth = 0;
    bool inString = false;
    int start = -1;
    for (int i = 0; i < batch.size(); ++i) {
        const char c = batch.at(i);
        if (inString) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '{') {
            // The post-increment tests the depth before entering, so only a record's own brace
            // sets start and nested objects stay inside it.
            if (depth++ == 0)
                start = i;
        } else if (c == '}' && --depth == 0) {
            // Example: [{"a":{"b":1}},{"c":2}] yields {"a":{"b":1}} and {"c":2}.
            records << batch.mid(start, i - start + 1);
        }
    }
    return records;
}

// The text of the object value of key inside an object's text.
QByteArray objectValueText(const QByteArray &objectText, const QByteArray &key)
{
    // The search is for the exact text "key":{, so a key whose value is not an object gives an
    // empty result.
    const int at = objectText.indexOf(QByteArray("\"" + key + "\":{"));
    if (at < 0)
        return {};
    // The value is the first whole object from its opening brace on.
    return recordTexts(objectText.mid(at + key.size() + 3)).value(0);
}

// A monotonic clock that only moves when the flush thread sleeps on it.
struct VirtualClock {
    // Virtual milliseconds, starting at 0 and advanced only by sleepMs.
    std::atomic<qint64> now {0};
    std::mutex lock;
    // Appended from the flush thread and read from the test thread, so both go through lock.
    QList<QPair<qint64, bool>> attempts;   // time and result of every Flush
    // -1 disables the interruption; otherwise the first sleep that reaches or passes this time
    // interrupts the sleeping thread and stores that time in interruptedAt.
    std::atomic<qint64> interruptAt {-1};
    std::atomic<qint64> interruptedAt {-1};

    TelemetryStatistics::FlushLoopHooks hooks()
    {
        TelemetryStatistics::FlushLoopHooks hooks;
        hooks.nowMs = [this] { return now.load(); };
        hooks.sleepMs = [this](int ms) {
            // The atomic += returns the new time, so the comparison below uses the value this
            // sleep produced.
            const qint64 after = now += ms;
            // interruptedAt < 0 makes the interruption happen once even if later sleeps also pass
            // interruptAt.
            if (interruptAt >= 0 && after >= interruptAt && interruptedAt < 0) {
                interruptedAt = after;
                QThread::currentThread()->requestInterruption();
            }
            // A real pause of a few microseconds per step, so the virtual schedule advances
            // quickly while the loop still yields between steps.
            QThread::usleep(30);
        };
        hooks.flushed = [this](bool ok) {
            std::lock_guard<std::mutex> guard(lock);
            // Each attempt is stamped with the virtual time current when the flush reports, which
            // is what backOffSchedule subtracts to get the gaps.
            attempts.append({now.load(), ok});
        };
        return hooks;
    }
    QList<QPair<qint64, bool>> taken()
    {
        std::lock_guard<std::mutex> guard(lock);
        // Returns a copy taken under the lock so callers can inspect it while the flush thread
        // keeps appending.
        return attempts;
    }
};

} // namespace

// The statistics facade against a local collector and a local A/B service.
class TestTelemetryStatistics : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void emptyTrackCarriesLibraryAndCommonProperties();
    void licencePageExampleKeysInOrder();
    void appIdIsReplaced();
    void propertyConversion_data();
    void propertyConversion();
    void projectUrls_data();
    void projectUrls();
    void builtInServersWithoutOverride();
    void abTestClientIsStarted();
    void stagedAtShutdownAndSentFirst();
    void secondInitStartsNothingNew();
    void backOffSchedule();
    void interruptionEndsWaitWithinOneStep();
    void shutdownDuringLongWaitIsPrompt();
    void shutdownAbandonsSilentUpload();
    void finalFlushSendsTheLastEvents();

private:
    void writeConfig(const QString &trackingUrl, const QString &abtestUrl);
    void startFacade(bool develop = false);
    // The records of the successful uploads so far, oldest first.
    QList<QByteArray> uploadedRecords() const;
    QByteArray waitForOneRecord();

    QTemporaryDir m_dir;
    // Held by pointer so init can build a new server with an empty request log for every test and
    // cleanup can destroy it.
    std::unique_ptr<TestHttpServer> m_server;
    // Read by the server handler on each upload and switched by tests to simulate an outage.
    std::atomic<bool> m_collectorUp {true};
    // Mutable so the const uploadedRecords can lock it.
    mutable std::mutex m_acceptedLock;
    QList<QByteArray> m_accepted;   // bodies of the uploads the collector took
    // The value every record is expected to carry as distinct_id and device_id.
    QString m_machineId;
};

void TestTelemetryStatistics::initTestCase()
{
    m_machineId = QString::fromLatin1(QSysInfo::machineUniqueId());
    // Without a machine id every test is skipped, since no facade can be started.
    if (m_machineId.isEmpty())
        QSKIP("this machine has no machine id; the analytics SDK refuses to start without one");
    QVERIFY(m_dir.isValid());
    // The downloader reads its channels and version once, from this file.
    writeConfig(QString(), QString());
}

void TestTelemetryStatistics::init()
{
    // Records staged by the previous test's shutdown would otherwise be sent first and shift the
    // records every test expects to see.
    QFile::remove(TelemetryStatistics::stagingFilePath());
    m_collectorUp = true;
    m_accepted.clear();
    m_server = std::make_unique<TestHttpServer>();
    QVERIFY(m_server->start());
    m_server->setHandler([this](const HttpRequest &request) {
        if (!request.path.startsWith(kTrackPrefix))
            return HttpResponse::ok(R"({"status":"SUCCESS","results":[]})");
        // A 503 makes the upload fail, so the record stays queued and is retried; the body is not
        // recorded as accepted.
        if (!m_collectorUp)
            return HttpResponse::withStatus(503, "down");
        std::lock_guard<std::mutex> guard(m_acceptedLock);
        m_accepted << request.body;
        return HttpResponse::ok("ok");
    });
    // url() ends in a slash; builtInServersWithoutOverride checks that the facade does not double
    // it when joining paths.
    writeConfig(m_server->url().toString(), m_server->url().toString());
}

void TestTelemetryStatistics::cleanup()
{
    // Shutdown runs before the server is destroyed, so a final flush still has a collector to
    // reach.
    TelemetryStatistics::instance()->shutdown();
    // Clearing the hooks returns the next test's flush loop to real time.
    TelemetryStatistics::setFlushLoopHooksForTesting({});
    m_server.reset();
}

void TestTelemetryStatistics::writeConfig(const QString &trackingUrl, const QString &abtestUrl)
{
    QByteArray text = "[app]\npub_channel=pub-7\nsub_channel=sub-3\nversion=2.5.0\n";
    text += "[telemetry]\n";
    // An empty URL leaves its key out entirely, which makes the facade fall back to its built-in
    // servers.
    if (!trackingUrl.isEmpty())
        text += "tracking_url=" + trackingUrl.toUtf8() + "\n";
    if (!abtestUrl.isEmpty())
        text += "abtest_url=" + abtestUrl.toUtf8() + "\n";
    QVERIFY(kavro::test::useConfigFile(m_dir.filePath("config.ini"), text));
}

void TestTelemetryStatistics::startFacade(bool develop)
{
    TelemetryStatistics::instance()->setDevelop(develop);
    TelemetryStatistics::instance()->init();
}

QList<QByteArray> TestTelemetryStatistics::uploadedRecords() const
{
    std::lock_guard<std::mutex> guard(m_acceptedLock);
    QList<QByteArray> records;
    // Bodies are decoded in the order the collector accepted them, so records come out oldest
    // first.
    for (const QByteArray &body : m_accepted)
        records << recordTexts(UploadDecoder::batchText(body));
    return records;
}

QByteArray TestTelemetryStatistics::waitForOneRecord()
{
    QElapsedTimer clock;
    clock.start();
    // Polls every 20 ms while the event loop runs, for up to 5 s; on timeout an empty array comes
    // back and the caller's checks fail on it.
    while (uploadedRecords().isEmpty() && clock.elapsed() < 5000)
        QTest::qWait(20);
    const QList<QByteArray> records = uploadedRecords();
    return records.isEmpty() ? QByteArray() : records.first();
}

void TestTelemetryStatistics::emptyTrackCarriesLibraryAndCommonProperties()
{
    // The time property has whole seconds only, so an event tracked at 12:00:00.700 is written as
    // 12:00:00; without the one-second margin, a start time of 12:00:00.400 would place it too
    // late.
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    startFacade();
    TelemetryStatistics::instance()->track("kavro_desktop$start_up$download_installer", QJsonObject());
    const QByteArray record = waitForOneRecord();
    QVERIFY(!record.isEmpty());
    const QJsonObject properties = QJsonDocument::fromJson(objectValueText(record, "properties")).object();

    // The keys are expected in byte order, with $ before lowercase letters.
    const QStringList expectedKeys {"$lib", "$lib_version", "app_id", "app_version", "city", "device_id",
                                    "distinct_id", "is_login", "is_visitor", "os", "os_version", "province",
                                    "pub_channel", "screen_height", "screen_width", "sub_channel", "time",
                                    "vip_status"};
    QCOMPARE(keysInOrder(objectValueText(record, "properties")), expectedKeys);

    // The offscreen platform may report no primary screen, in which case the size 0 by 0 is
    // expected.
    const QSize screen = QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->size() : QSize(0, 0);
    QCOMPARE(properties["$lib"], QJsonValue("cpp"));
    QCOMPARE(properties["$lib_version"], QJsonValue("1.0.1"));
    QCOMPARE(properties["app_id"], QJsonValue("kavro"));
    QCOMPARE(properties["app_version"], QJsonValue("2.5.0"));
    QCOMPARE(properties["city"], QJsonValue(""));
    QCOMPARE(properties["device_id"], QJsonValue(m_machineId));
    QCOMPARE(properties["distinct_id"], QJsonValue(m_machineId));
    QCOMPARE(properties["is_login"], QJsonValue(false));
    QCOMPARE(properties["is_visitor"], QJsonValue(2));
    QCOMPARE(properties["os"], QJsonValue("linux"));
    QVERIFY2(QRegularExpression(R"(^\d+\.\d+\.\d+$)").match(properties["os_version"].toString()).hasMatch(),
             qPrintable(properties["os_version"].toString()));
    QCOMPARE(properties["province"], QJsonValue(""));
    QCOMPARE(properties["pub_channel"], QJsonValue("pub-7"));
    QCOMPARE(properties["screen_height"], QJsonValue(screen.height()));
    QCOMPARE(properties["screen_width"], QJsonValue(screen.width()));
    QCOMPARE(properties["sub_channel"], QJsonValue("sub-3"));
    const QDateTime time = QDateTime::fromString(properties["time"].toString(), "yyyy-MM-dd hh:mm:ss");
    QVERIFY2(time.isValid() && time >= before && time <= QDateTime::currentDateTime(),
             qPrintable(properties["time"].toString()));
    QCOMPARE(properties["vip_status"], QJsonValue(0));
    // Integers are written as integers.
    QVERIFY(record.contains("\"is_visitor\":2,"));
}

void TestTelemetryStatistics::licencePageExampleKeysInOrder()
{
    startFacade();
    TelemetryStatistics::instance()->track("kavro_desktop$click$download_installer",
                                           QJsonObject {{"location", "start_page"}, {"button_position", "next"}});
    const QByteArray record = waitForOneRecord();
    // Top-level keys follow byte order too, so _track_id (underscore sorts before lowercase) comes
    // first.
    QCOMPARE(keysInOrder(record),
             QStringList({"_track_id", "distinct_id", "event", "lib", "properties", "time", "type"}));
    const QJsonObject object = QJsonDocument::fromJson(record).object();
    QCOMPARE(object["distinct_id"], QJsonValue(m_machineId));
    QCOMPARE(object["event"], QJsonValue("kavro_desktop$click$download_installer"));
    QCOMPARE(object["type"], QJsonValue("track"));

    const QByteArray propertiesText = objectValueText(record, "properties");
    // The caller's keys are merged into the common ones in sorted position: button_position
    // between app_version and city, location between is_visitor and os.
    QCOMPARE(keysInOrder(propertiesText),
             QStringList({"$lib", "$lib_version", "app_id", "app_version", "button_position", "city", "device_id",
                          "distinct_id", "is_login", "is_visitor", "location", "os", "os_version", "province",
                          "pub_channel", "screen_height", "screen_width", "sub_channel", "time", "vip_status"}));
    const QJsonObject properties = QJsonDocument::fromJson(propertiesText).object();
    QCOMPARE(properties["button_position"], QJsonValue("next"));
    QCOMPARE(properties["location"], QJsonValue("start_page"));
}

void TestTelemetryStatistics::appIdIsReplaced()
{
    startFacade();
    TelemetryStatistics::instance()->track("kavro_desktop$click$download_installer",
                                           QJsonObject {{"app_id", "someone-else"}});
    const QByteArray record = waitForOneRecord();
    QCOMPARE(QJsonDocument::fromJson(objectValueText(record, "properties")).object()["app_id"],
             QJsonValue("kavro"));
    // The whole record holds exactly one app_id key, so the caller's value was replaced rather
    // than written beside the fixed one.
    QCOMPARE(record.count("\"app_id\""), 1);
}

void TestTelemetryStatistics::propertyConversion_data()
{
    QTest::addColumn<QJsonValue>("value");
    QTest::addColumn<QByteArray>("written");   // "v":… as written, empty when dropped

    // The rows show that values in 32-bit int range are kept, while larger integers, nested
    // objects and null are dropped without losing the event.
    QTest::newRow("int") << QJsonValue(5) << QByteArray("\"v\":5");
    QTest::newRow("negative int") << QJsonValue(-12) << QByteArray("\"v\":-12");
    QTest::newRow("largest int") << QJsonValue(2147483647) << QByteArray("\"v\":2147483647");
    QTest::newRow("64-bit integer") << QJsonValue(qint64(1) << 40) << QByteArray();
    QTest::newRow("just beyond int") << QJsonValue(qint64(2147483648LL)) << QByteArray();
    QTest::newRow("double") << QJsonValue(1.5) << QByteArray("\"v\":1.5");
    QTest::newRow("bool") << QJsonValue(true) << QByteArray("\"v\":true");
    QTest::newRow("string") << QJsonValue("text") << QByteArray("\"v\":\"text\"");
    // Each element of a list is written as a string: 2 becomes "2" and true becomes "true".
    QTest::newRow("list") << QJsonValue(QJsonArray {"a", 2, true}) << QByteArray("\"v\":[\"a\",\"2\",\"true\"]");
    QTest::newRow("nested object") << QJsonValue(QJsonObject {{"x", 1}}) << QByteArray();
    QTest::newRow("null") << QJsonValue(QJsonValue::Null) << QByteArray();
}

void TestTelemetryStatistics::propertyConversion()
{
    QFETCH(QJsonValue, value);
    QFETCH(QByteArray, written);
    startFacade();
    TelemetryStatistics::instance()->track("kavro_desktop$click$download_installer",
                                           QJsonObject {{"v", value}, {"location", "start_page"}});
    const QByteArray properties = objectValueText(waitForOneRecord(), "properties");
    // The rest of the event is sent either way.
    QVERIFY(properties.contains("\"location\":\"start_page\""));
    // A dropped value is checked by key rather than by text, so an empty written column means the
    // key v must be absent.
    if (written.isEmpty())
        QVERIFY2(!keysInOrder(properties).contains("v"), properties.constData());
    else
        QVERIFY2(properties.contains(QByteArray(written + ",")) || properties.contains(QByteArray(written + "}")), properties.constData());
}

void TestTelemetryStatistics::projectUrls_data()
{
    QTest::addColumn<bool>("develop");
    QTest::addColumn<QByteArray>("path");
    QTest::newRow("production") << false << QByteArray("/sa?project=kavroglobalproduct");
    QTest::newRow("develop") << true << QByteArray("/sa?project=kavroglobaldefault");
}

void TestTelemetryStatistics::projectUrls()
{
    QFETCH(bool, develop);
    QFETCH(QByteArray, path);
    startFacade(develop);
    // chopped(1) removes the trailing slash of url() before the project path is appended.
    QCOMPARE(TelemetryStatistics::instance()->serverUrl(), m_server->url().toString().chopped(1) + path);
    // The experiments URL is the same in both environments.
    QCOMPARE(TelemetryStatistics::experimentsUrl(),
             m_server->url().toString().chopped(1) + kAbPath
                 + "?project-key=5A0E3C9B7D21F4686C0B9E2A47D5F13E8B6C0A94");
    TelemetryStatistics::instance()->track("kavro_desktop$callback$download_success");
    waitForOneRecord();
    // Only checked once a record has arrived, so the collector has seen at least one POST to the
    // exact project path.
    bool posted = false;
    for (const HttpRequest &request : m_server->requests())
        posted = posted || (request.method == "POST" && request.path == path);
    QVERIFY(posted);
}

void TestTelemetryStatistics::builtInServersWithoutOverride()
{
    // Neither init nor a new server is needed: the URLs follow whatever config.ini holds when they
    // are read.
    writeConfig(QString(), QString());
    TelemetryStatistics::instance()->setDevelop(false);
    QCOMPARE(TelemetryStatistics::instance()->serverUrl(),
             QString("https://tracking.kavrophoto.com/sa?project=kavroglobalproduct"));
    QCOMPARE(TelemetryStatistics::experimentsUrl(),
             QString("https://abtest.kavrophoto.com/api/v2/abtest/online/results"
                     "?project-key=5A0E3C9B7D21F4686C0B9E2A47D5F13E8B6C0A94"));
    // A trailing slash of an override does not double the separator.
    writeConfig("http://127.0.0.1:8/", "http://127.0.0.1:9/prefix/");
    TelemetryStatistics::instance()->setDevelop(true);
    QCOMPARE(TelemetryStatistics::instance()->serverUrl(), QString("http://127.0.0.1:8/sa?project=kavroglobaldefault"));
    QVERIFY(TelemetryStatistics::experimentsUrl().startsWith("http://127.0.0.1:9/prefix/api/v2/abtest/online/results?"));
}

void TestTelemetryStatistics::abTestClientIsStarted()
{
    startFacade();
    // The lambda is invoked inside the macro's expression, so it is re-run on every poll; the
    // first request to kAbPath decides the result.
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            for (const HttpRequest &request : m_server->requests()) {
                if (request.path == kAbPath)
                    return request.header("project-key") == "5A0E3C9B7D21F4686C0B9E2A47D5F13E8B6C0A94"
                        && request.body.contains(("\"anonymous_id\":\"" + m_machineId + "\"").toUtf8());
            }
            return false;
        }(),
        5000);
    // Its cache lies beside the staging file.
    QTRY_VERIFY_WITH_TIMEOUT(
        QFileInfo::exists(QFileInfo(TelemetryStatistics::stagingFilePath()).absolutePath()
                          + "/telemetry_abtesting_experiments"),
        5000);
}

void TestTelemetryStatistics::stagedAtShutdownAndSentFirst()
{
    QVERIFY(TelemetryStatistics::stagingFilePath().endsWith("/Kavro Photo Editor/telemetry_data"));
    m_collectorUp = false;
    startFacade();
    TelemetryStatistics::instance()->track("kavro_desktop$click$download_installer",
                                           QJsonObject {{"location", "start_page"}, {"button_position", "next"}});
    // Wait for at least one failed upload so the record has been in flight once.
    QTRY_VERIFY_WITH_TIMEOUT(m_server->requestCount() >= 2, 5000);
    TelemetryStatistics::instance()->shutdown();

    QFile staged(TelemetryStatistics::stagingFilePath());
    QVERIFY(staged.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = staged.readAll().split('\n');
    staged.close();
    // Splitting "record\n" on newlines gives the record and an empty tail.
    QCOMPARE(lines.size(), 2);   // one record and the final newline
    QVERIFY(lines[0].contains("\"button_position\":\"next\""));

    m_collectorUp = true;
    startFacade();
    TelemetryStatistics::instance()->track("kavro_desktop$callback$download_success");
    // The staged record from the first run must be accepted before the event tracked in the second
    // run.
    QTRY_VERIFY_WITH_TIMEOUT(uploadedRecords().size() >= 2, 5000);
    const QList<QByteArray> records = uploadedRecords();
    QVERIFY(records[0].contains("\"button_position\":\"next\""));
    QVERIFY(records[1].contains("kavro_desktop$callback$download_success"));
    // After sending, the staging file is left empty, so the record is not sent again on a later
    // start.
    QCOMPARE(QFileInfo(TelemetryStatistics::stagingFilePath()).size(), 0);
}

void TestTelemetryStatistics::secondInitStartsNothingNew()
{
    startFacade();
    TelemetryStatistics::instance()->init();
    TelemetryStatistics::instance()->track("kavro_desktop$callback$download_success");
    waitForOneRecord();
    // The extra 300 ms gives a second flush thread or A/B client time to send duplicates before
    // they are counted.
    QTest::qWait(300);
    // One flush thread and one A/B client: one upload, one start-up request.
    QCOMPARE(uploadedRecords().size(), 1);
    int abRequests = 0;
    for (const HttpRequest &request : m_server->requests())
        abRequests += request.path == kAbPath ? 1 : 0;
    QCOMPARE(abRequests, 1);
}

void TestTelemetryStatistics::backOffSchedule()
{
    VirtualClock clock;
    // Installed before startFacade so the flush thread runs on virtual time from its first step.
    TelemetryStatistics::setFlushLoopHooksForTesting(clock.hooks());
    m_collectorUp = false;
    startFacade();
    TelemetryStatistics::instance()->track("kavro_desktop$callback$download_success");
    // The collector is down for ten attempts at least, then up again.
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            int failures = 0;
            for (const auto &attempt : clock.taken())
                failures += attempt.second ? 0 : 1;
            return failures >= 10;
        }(),
        20000);
    m_collectorUp = true;
    // A success at both the last and the third-to-last attempt guarantees at least two gaps after
    // recovery for the 20 ms check below.
    QTRY_VERIFY_WITH_TIMEOUT(clock.taken().size() >= 3 && clock.taken().constLast().second
                                 && clock.taken().at(clock.taken().size() - 3).second,
                             20000);
    TelemetryStatistics::instance()->shutdown();

    const QList<QPair<qint64, bool>> attempts = clock.taken();
    // Attempts made before the event was queued succeed with nothing to send;
    // the schedule starts at the first failure.
    int first = 0;
    while (first < attempts.size() && attempts[first].second)
        ++first;
    QVERIFY(first < attempts.size());
    // The gap leading into the first failure is the 20 ms idle step, unless the failure was the
    // very first attempt.
    QVERIFY(first == 0 || attempts[first].first - attempts[first - 1].first == 20);
    // Gaps grow with each consecutive failure: 100 after the first, 1000 after the second, and so
    // on, with every gap past the seventh staying at 60000 through value's default.
    const QList<qint64> growing {100, 1000, 3000, 5000, 10000, 30000, 60000};
    int i = first + 1;
    // The loop stops at the first successful attempt, from where the idle spacing is checked
    // instead.
    for (; i < attempts.size() && !attempts[i - 1].second; ++i) {
        const qint64 expected = growing.value(i - first - 1, 60000);
        QCOMPARE(attempts[i].first - attempts[i - 1].first, expected);
    }
    QVERIFY2(i - first >= 10, "ten failed attempts at least");
    // After the first success the spacing is 20 ms again.
    for (; i < attempts.size(); ++i) {
        QVERIFY(attempts[i - 1].second);
        QCOMPARE(attempts[i].first - attempts[i - 1].first, qint64(20));
    }
}

void TestTelemetryStatistics::interruptionEndsWaitWithinOneStep()
{
    VirtualClock clock;
    // Interrupt in the middle of the 3-second wait after the third failure.
    clock.interruptAt = 20 + 100 + 1000 + 1500;
    TelemetryStatistics::setFlushLoopHooksForTesting(clock.hooks());
    m_collectorUp = false;
    // With nothing listening, uploads fail on the connection itself rather than with the server's
    // 503.
    writeConfig("http://127.0.0.1:9", m_server->url().toString());   // nothing listens there
    startFacade();
    TelemetryStatistics::instance()->track("kavro_desktop$callback$download_success");
    QTRY_VERIFY_WITH_TIMEOUT(clock.interruptedAt >= 0, 10000);
    QTest::qWait(100);
    // The thread has returned: the clock stands at most one step past the request.
    const qint64 stoppedAt = clock.now.load();
    QTest::qWait(100);
    // An unchanged clock over 100 ms shows no further sleep calls, so the flush thread has
    // stopped.
    QCOMPARE(clock.now.load(), stoppedAt);
    // At most one 20 ms step may pass between the interruption and the thread's return.
    QVERIFY2(stoppedAt - clock.interruptedAt <= 20, QByteArray::number(stoppedAt - clock.interruptedAt).constData());
}

void TestTelemetryStatistics::shutdownDuringLongWaitIsPrompt()
{
    m_collectorUp = false;
    startFacade();
    TelemetryStatistics::instance()->track("kavro_desktop$callback$download_success");
    // After the failures at 20 ms, 120 ms and 1.1 s the thread waits 3 s.
    QTRY_VERIFY_WITH_TIMEOUT(m_server->requestCount() >= 4, 5000);   // 1 A/B + 3 uploads
    // The pause places the shutdown well inside the 3 s wait that starts after the failure near
    // 1.1 s.
    QTest::qWait(300);
    QElapsedTimer clock;
    clock.start();
    TelemetryStatistics::instance()->shutdown();
    // One 20 ms step plus staging the record; far below the wait's 3 s.
    QVERIFY2(clock.elapsed() < 1000, QByteArray::number(clock.elapsed()).constData());
}

void TestTelemetryStatistics::shutdownAbandonsSilentUpload()
{
    // Neither the upload nor the A/B request is ever answered, so shutdown must give up on them
    // itself.
    m_server->setHandler([](const HttpRequest &) {
        HttpResponse silent;
        silent.neverAnswer = true;
        return silent;
    });
    startFacade();
    TelemetryStatistics::instance()->track("kavro_desktop$callback$download_success");
    QTRY_VERIFY_WITH_TIMEOUT(m_server->requestCount() >= 2, 5000);   // the upload and the A/B request hang
    QElapsedTimer clock;
    clock.start();
    TelemetryStatistics::instance()->shutdown();
    // The upload is given its grace, then given up; the bound holds.
    QVERIFY2(clock.elapsed() >= TelemetryStatistics::kAbandonUploadMs && clock.elapsed() < 3000,
        QByteArray::number(clock.elapsed()).constData());
    // It waits once: a second call (the destructor's) returns at once.
    clock.restart();
    TelemetryStatistics::instance()->shutdown();
    QVERIFY2(clock.elapsed() < 100, QByteArray::number(clock.elapsed()).constData());
    // The abandoned batch is not lost.
    QFile staged(TelemetryStatistics::stagingFilePath());
    QVERIFY(staged.open(QIODevice::ReadOnly));
    QVERIFY(staged.readAll().contains("kavro_desktop$callback$download_success"));
}

// Events tracked just before the flow ends are sent in the same run, not at
// the program's next start.
void TestTelemetryStatistics::finalFlushSendsTheLastEvents()
{
    startFacade();
    TelemetryStatistics::instance()->track("kavro_desktop$callback$download_success");
    TelemetryStatistics::instance()->track("kavro_desktop$callback$install_success");
    TelemetryStatistics::instance()->shutdown();
    // Read straight after shutdown with no polling, so the final upload must already have been
    // accepted when shutdown returns.
    const QList<QByteArray> records = uploadedRecords();
    QCOMPARE(records.size(), 2);
    QVERIFY(records[0].contains("kavro_desktop$callback$download_success"));
    QVERIFY(records[1].contains("kavro_desktop$callback$install_success"));
    // Nothing is left staged, so the next start has nothing to resend.
    QCOMPARE(QFileInfo(TelemetryStatistics::stagingFilePath()).size(), 0);
}

// QTEST_MAIN creates a GUI application here, which QGuiApplication::primaryScreen needs.
QTEST_MAIN(TestTelemetryStatistics)
#include "tst_telemetrystatistics.moc"
