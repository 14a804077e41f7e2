/*
 * Runs the A/B-testing client against a local HTTP server whose handler each test sets, with the
 * analytics SDK started first because the client refuses to start without it. init() gives every
 * test fresh file paths and a new server, and cleanup() stops the client, then the analytics SDK,
 * then the server. Results are read three ways: the requests the server recorded, the one-line
 * cache file the client writes, and the staged analytics records that stagedRecords reads after
 * shutting both SDKs down. Callbacks may arrive on another thread, so CallbackProbe guards its
 * list with a mutex.
 */
#include "abtesting.h"
#include "analytics.h"
#include "stderrcapture.h"
#include "testhttpserver.h"

#include <QtNetwork>
#include <QtTest>

#include <atomic>
#include <mutex>

namespace ab = telemetry_abtesting;
namespace ta = telemetry_analytics;
using telemetry_json::json;
using kavro::test::HttpRequest;
using kavro::test::HttpResponse;
using kavro::test::TestHttpServer;

namespace {

// The path the client must post to; urlRules checks that the request arrives at exactly this path,
// with the query stripped off.
const char kPath[] = "/api/v2/abtest/online/results";
// Passed in the URL's query; the client must send it back as the "project-key" header.
const char kKey[] = "5A0E3C9B7D21F4686C0B9E2A47D5F13E8B6C0A94";
// The default distinct id. It appears as "anonymous_id" in request bodies and as "user_id" in the
// cache file.
const char kUser[] = "machine-7";

// Values are always sent as text, whatever their type; converting them to the type is up to the
// client, as typeTable shows.
json variable(const std::string &name, const std::string &type, const std::string &value)
{
    return json {{"name", name}, {"type", type}, {"value", value}};
}

// Every experiment here is marked as not a control group. whiteList sets "is_white_list", which
// stops the trigger record in whiteListedExperimentIsNotReported.
json experiment(const std::string &id, const std::string &group, const json &variables, bool whiteList = false)
{
    return json {{"abtest_experiment_id", id},
                 {"abtest_experiment_group_id", group},
                 {"is_control_group", false},
                 {"is_white_list", whiteList},
                 {"variables", variables}};
}

// Any status other than "SUCCESS" counts as a failed answer, and the client keeps its earlier
// experiments; see nonSuccessKeepsOldExperiments.
QByteArray answer(const json &results, const std::string &status = "SUCCESS")
{
    return QByteArray::fromStdString(json {{"status", status}, {"results", results}}.dump());
}

// Counts the callback's calls and keeps the last value; safe across threads.
struct CallbackProbe {
    std::mutex lock;
    std::vector<json> values;

    // The lambda captures this, so the probe has to outlive every call into it. Each test keeps
    // its probe in scope until it has read the values.
    ab::Callback callback()
    {
        return [this](const json &value) {
            std::lock_guard<std::mutex> guard(lock);
            values.push_back(value);
        };
    }
    // Returns a copy taken under the lock, so that QTRY polling and later comparisons see a
    // consistent list.
    std::vector<json> taken()
    {
        std::lock_guard<std::mutex> guard(lock);
        return values;
    }
};

} // namespace

// The A/B-testing client against a local experiments service.
class TestAbTesting : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void urlRules_data();
    void urlRules();
    void refusesWithoutAnalyticsSdk();
    void requestCarriesIdentityHeadersAndBody();
    void loginIdentityIsSentAsLoginId();
    void successIsCachedAsOneLine();
    void cacheOfSameUserIsLoaded();
    void cacheOfAnotherUserIsTruncated();
    void nonSuccessKeepsOldExperiments();
    void startupMakesThreeAttempts();
    void startupStopsAfterSuccess();
    void refreshAsksAgain();
    void typeTable_data();
    void typeTable();
    void firstVariableNameWins();
    void fetchArgumentErrors();
    void fetchModes();
    void notStartedAnswersDefault();
    void triggerOncePerExperimentAndUser();
    void whiteListedExperimentIsNotReported();
    void identityChangeRequestsAgain();
    void tlsCertificateIsVerified();
    void shutdownAbandonsSilentRequest();
    void fetchNeverThrows();

private:
    void startSdk(const std::string &id = kUser, bool login = false);
    std::string serviceUrl() const;
    bool startClient();
    // Serves these experiments, starts the client and waits for its start-up fetch.
    bool startClientServing(const json &results);
    // Waits until the start-up request has been answered and processed.
    void waitForStartup(int requests = 1);
    QStringList stagedRecords();
    QString cacheText() const;
    void writeCache(const QByteArray &text);

    // Shared by all tests. The staging and cache paths inside it are recreated and emptied by
    // init().
    QTemporaryDir m_dir;
    QString m_stagingPath;
    QString m_cachePath;
    // Recreated for each test and reset only after both SDKs are shut down, so a running worker
    // never loses its server.
    std::unique_ptr<TestHttpServer> m_server;
};

// The 150 ms value is what spaces the start-up attempts at least 140 ms apart in
// startupMakesThreeAttempts. The 10 min refresh keeps later requests out of the counts of the
// ordinary tests.
void TestAbTesting::initTestCase()
{
    // Waits short enough for a test; the program keeps 30 s and 10 min.
    ab::setTimingForTesting(std::chrono::milliseconds(150), std::chrono::minutes(10));
}

// Removing both files means no test sees a cache or records left by an earlier one. Tests that
// need a cache write it themselves after this runs.
void TestAbTesting::init()
{
    QVERIFY(m_dir.isValid());
    m_stagingPath = m_dir.path() + "/telemetry_data";
    m_cachePath = m_dir.path() + "/telemetry_abtesting_experiments";
    QFile::remove(m_stagingPath);
    QFile::remove(m_cachePath);
    m_server = std::make_unique<TestHttpServer>();
    QVERIFY(m_server->start());
}

void TestAbTesting::cleanup()
{
    ab::shutdown();
    ta::Shutdown();
    m_server.reset();
    // refreshAsksAgain shortens the refresh interval, so the defaults are restored for the next
    // test.
    ab::setTimingForTesting(std::chrono::milliseconds(150), std::chrono::minutes(10));
}

// Port 9 is closed, so nothing is uploaded, and every record stays in the queue that Shutdown
// writes to the staging file.
void TestAbTesting::startSdk(const std::string &id, bool login)
{
    // Uploads go to a closed port; records stay queued and are staged.
    QVERIFY(ta::Init(m_stagingPath.toStdString(), "http://127.0.0.1:9/sa", id, login, 100));
    ta::EnableLog(true);
}

std::string TestAbTesting::serviceUrl() const
{
    return m_server->url(QString::fromLatin1(kPath)).toString().toStdString() + "?project-key=" + kKey;
}

bool TestAbTesting::startClient()
{
    return ab::init(serviceUrl());
}

// results is captured by value, so the handler keeps working after the caller's array is gone. If
// init refuses, this returns false without waiting.
bool TestAbTesting::startClientServing(const json &results)
{
    m_server->setHandler([results](const HttpRequest &) { return HttpResponse::ok(answer(results)); });
    if (!startClient())
        return false;
    waitForStartup();
    return true;
}

// requests counts every request the server has received so far, including earlier ones, not only
// new ones.
void TestAbTesting::waitForStartup(int requests)
{
    QVERIFY(m_server->waitForRequests(requests, 5000));
    // The worker takes the experiments over and then writes the cache file;
    // on a busy machine that may take a moment.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(m_cachePath).size() > 0, 5000);
}

// The staging file is written only at ta::Shutdown, so both SDKs are stopped first. A test cannot
// use the SDK after calling this. cleanup's second shutdown then does nothing.
QStringList TestAbTesting::stagedRecords()
{
    ab::shutdown();
    ta::Shutdown();
    QFile file(m_stagingPath);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // SkipEmptyParts drops the empty piece that the final newline would leave, so an empty file
    // gives no records.
    return QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
}

QString TestAbTesting::cacheText() const
{
    QFile file(m_cachePath);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Writes one line ending in a newline, the same layout the client itself writes (see
// successIsCachedAsOneLine).
void TestAbTesting::writeCache(const QByteArray &text)
{
    QFile file(m_cachePath);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text + '\n');
}

// "{base}" stands for the served URL without a query. urlRules fills it in because the server's
// port is known only at run time.
void TestAbTesting::urlRules_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QString>("expectedPath");

    QTest::newRow("base and key") << "{base}?project-key=KEY" << true << QString(kPath);
    QTest::newRow("key among other items") << "{base}?a=1&project-key=KEY&b=2" << true << QString(kPath);
    QTest::newRow("no query") << "{base}" << false << QString();
    QTest::newRow("other query item only") << "{base}?key=KEY" << false << QString();
    QTest::newRow("empty key") << "{base}?project-key=" << false << QString();
    QTest::newRow("no base") << "?project-key=KEY" << false << QString();
    QTest::newRow("empty url") << "" << false << QString();
}

// Rows that are accepted get an empty but successful answer. Rows that are refused must leave no
// running worker and make no request.
void TestAbTesting::urlRules()
{
    QFETCH(QString, url);
    QFETCH(bool, accepted);
    QFETCH(QString, expectedPath);
    startSdk();
    m_server->setHandler([](const HttpRequest &) { return HttpResponse::ok(answer(json::array())); });
    url.replace("{base}", m_server->url(QString::fromLatin1(kPath)).toString());

    StreamCapture errors(std::cerr);
    // A URL is accepted only with a non-empty base and a non-empty "project-key" item, which may
    // sit anywhere among the query items.
    QCOMPARE(ab::init(url.toStdString()), accepted);
    QCOMPARE(ab::isRunning(), accepted);
    if (accepted) {
        QVERIFY(m_server->waitForRequests(1, 5000));
        // The request goes to the URL without its query.
        QCOMPARE(QString::fromLatin1(m_server->requests().first().path), expectedPath);
        // The key comes from the query and leaves as a header.
        QCOMPARE(m_server->requests().first().header("project-key"), QByteArray("KEY"));
    } else {
        QVERIFY(QString::fromStdString(errors.text()).contains("Initialize the SDK with the valid URL"));
        // Not running means no worker that could still ask.
        QCOMPARE(m_server->requestCount(), 0);
    }
}

// In this test the analytics SDK is never started before the first attempt, because init() here
// starts only the server.
void TestAbTesting::refusesWithoutAnalyticsSdk()
{
    const QString message = "You must initialize telemetry analytics SDK before using A/B Testing SDK !";
    {
        StreamCapture errors(std::cerr);
        QVERIFY(!startClient());
        QVERIFY(QString::fromStdString(errors.text()).contains(message));
    }
    {
        // An SDK that refused its empty distinct id (no machine id) is not started either.
        StreamCapture errors(std::cerr);
        // Init refuses an empty distinct id, as initRules in the analytics tests also shows. The
        // client then still finds no analytics SDK.
        QVERIFY(!ta::Init(m_stagingPath.toStdString(), "http://127.0.0.1:9/sa", "", false, 100));
        QVERIFY(!startClient());
        QVERIFY(QString::fromStdString(errors.text()).contains(message));
    }
    // Not running means no worker that could still ask.
    QVERIFY(!ab::isRunning());
    QCOMPARE(m_server->requestCount(), 0);
}

// The body's keys appear in byte order. Since startSdk passes login=false, the id travels as
// "anonymous_id".
void TestAbTesting::requestCarriesIdentityHeadersAndBody()
{
    startSdk();
    m_server->setHandler([](const HttpRequest &) { return HttpResponse::ok(answer(json::array())); });
    QVERIFY(startClient());
    QVERIFY(m_server->waitForRequests(1, 5000));
    const HttpRequest request = m_server->requests().first();
    QCOMPARE(request.method, QByteArray("POST"));
    QCOMPARE(request.header("Content-Type"), QByteArray("application/json"));
    QCOMPARE(request.header("project-key"), QByteArray(kKey));
    QCOMPARE(request.body,
             QByteArray(R"({"abtest_lib_version":"0.0.1","anonymous_id":"machine-7","platform":"cpp"})"));
}

// With login set to true, the same body carries the id under "login_id" instead.
void TestAbTesting::loginIdentityIsSentAsLoginId()
{
    startSdk("member-42", true);
    m_server->setHandler([](const HttpRequest &) { return HttpResponse::ok(answer(json::array())); });
    QVERIFY(startClient());
    QVERIFY(m_server->waitForRequests(1, 5000));
    QCOMPARE(m_server->requests().first().body,
             QByteArray(R"({"abtest_lib_version":"0.0.1","login_id":"member-42","platform":"cpp"})"));
}

// The cache stores "user_id" next to the service's answer, so a later start can tell whose
// experiments the file holds.
void TestAbTesting::successIsCachedAsOneLine()
{
    startSdk();
    const json results = json::array({experiment("e1", "g1", json::array({variable("color", "STRING", "red")}))});
    QVERIFY(startClientServing(results));

    // The answer with "user_id" added, keys in byte order, no blanks, one line.
    const json expected = {{"results", results}, {"status", "SUCCESS"}, {"user_id", kUser}};
    QCOMPARE(cacheText(), QString::fromStdString(expected.dump() + "\n"));
    // "red" comes from the cached experiment, not from the default "none".
    QCOMPARE(ab::fetchFromCache("color", "none"), json("red"));
}

// The server answers 503, so the value 12 can only come from the disk cache. Its "user_id" matches
// kUser, which startSdk uses, and the INTEGER text "12" comes back as the number 12.
void TestAbTesting::cacheOfSameUserIsLoaded()
{
    writeCache(QByteArray::fromStdString(
        json {{"status", "SUCCESS"},
              {"user_id", kUser},
              {"results", json::array({experiment("e1", "g1", json::array({variable("size", "INTEGER", "12")}))})}}
            .dump()));
    startSdk();
    m_server->setHandler([](const HttpRequest &) { return HttpResponse::withStatus(503); });
    StreamCapture out(std::cout);
    QVERIFY(startClient());
    // The success message goes to std::cout, not std::cerr, which is why cout is captured here.
    QVERIFY(QString::fromStdString(out.text()).contains("load experiments success from disk!"));
    QCOMPARE(ab::fetchFromCache("size", 1), json(12));
}

// The cache's "user_id" differs from the current id, so the client empties the file instead of
// loading it, and it answers with the default 1.
void TestAbTesting::cacheOfAnotherUserIsTruncated()
{
    writeCache(QByteArray::fromStdString(
        json {{"status", "SUCCESS"},
              {"user_id", "someone-else"},
              {"results", json::array({experiment("e1", "g1", json::array({variable("size", "INTEGER", "12")}))})}}
            .dump()));
    startSdk();
    m_server->setHandler([](const HttpRequest &) { return HttpResponse::withStatus(503); });
    StreamCapture out(std::cout);
    QVERIFY(startClient());
    QVERIFY(QString::fromStdString(out.text())
                .contains("clear experiments from disk because of current user changed!"));
    // The file is kept but truncated to zero bytes.
    QVERIFY(QFileInfo::exists(m_cachePath));
    QCOMPARE(QFileInfo(m_cachePath).size(), 0);
    QCOMPARE(ab::fetchFromCache("size", 1), json(1));
}

// The first request, the start-up one, gets the good experiments. Every later request gets other
// experiments marked "FAILED". The counter is atomic because the handler may run on the server's
// thread.
void TestAbTesting::nonSuccessKeepsOldExperiments()
{
    startSdk();
    const json good = json::array({experiment("e1", "g1", json::array({variable("size", "INTEGER", "12")}))});
    const json other = json::array({experiment("e2", "g2", json::array({variable("size", "INTEGER", "99")}))});
    std::atomic<int> served {0};
    m_server->setHandler([&](const HttpRequest &) {
        return HttpResponse::ok(served++ == 0 ? answer(good) : answer(other, "FAILED"));
    });
    QVERIFY(startClient());
    waitForStartup();
    const QString cached = cacheText();

    CallbackProbe probe;
    StreamCapture errors(std::cerr);
    // fetchWithRequest returns the default at once. Its real answer arrives later through the
    // callback, after a new request.
    QCOMPARE(ab::fetchWithRequest("size", 0, probe.callback(), 30000), json(0));
    QTRY_COMPARE_WITH_TIMEOUT(probe.taken().size(), size_t(1), 5000);
    // The failed answer is logged, and the caller gets the old value.
    QVERIFY(QString::fromStdString(errors.text()).contains("request experiments failed!!!"));
    // 12 is from the start-up experiments, not the 99 of the failed answer. The cache file stays
    // byte for byte as it was.
    QCOMPARE(probe.taken().front(), json(12));
    QCOMPARE(ab::fetchFromCache("size", 0), json(12));
    QCOMPARE(cacheText(), cached);
}

// Each attempt gets 503 with body "busy". The client logs that body after "request experiments
// failed:", so three attempts give three such lines.
void TestAbTesting::startupMakesThreeAttempts()
{
    startSdk();
    m_server->setHandler([](const HttpRequest &) { return HttpResponse::withStatus(503, "busy"); });
    StreamCapture errors(std::cerr);
    QVERIFY(startClient());
    QVERIFY(m_server->waitForRequests(3, 5000));
    // No fourth attempt: later failures wait for the refresh.
    QTest::qWait(600);
    // The wait was 600 ms, four times the 150 ms delay, which is long enough for a fourth attempt
    // to have shown up.
    QCOMPARE(m_server->requestCount(), 3);
    const QList<HttpRequest> requests = m_server->requests();
    for (int i = 1; i < requests.size(); ++i)
        QVERIFY2(requests[i].receivedAtMs - requests[i - 1].receivedAtMs >= 140, "attempts are spaced by the delay");
    QCOMPARE(QString::fromStdString(errors.text()).count("request experiments failed:busy"), 3);
}

// The first attempt gets 500 and the second succeeds. With a 10 min refresh, any third request
// within the next 500 ms would have to be a further start-up attempt.
void TestAbTesting::startupStopsAfterSuccess()
{
    startSdk();
    std::atomic<int> served {0};
    m_server->setHandler([&](const HttpRequest &) {
        return served++ == 0 ? HttpResponse::withStatus(500) : HttpResponse::ok(answer(json::array()));
    });
    QVERIFY(startClient());
    QVERIFY(m_server->waitForRequests(2, 5000));
    QTest::qWait(500);
    QCOMPARE(m_server->requestCount(), 2);
}

// With a 200 ms refresh, four requests within 5 s are the start-up request plus three refreshes.
void TestAbTesting::refreshAsksAgain()
{
    ab::setTimingForTesting(std::chrono::milliseconds(150), std::chrono::milliseconds(200));
    startSdk();
    m_server->setHandler([](const HttpRequest &) { return HttpResponse::ok(answer(json::array())); });
    QVERIFY(startClient());
    // The start-up request, then one per refresh interval.
    QVERIFY(m_server->waitForRequests(4, 5000));
}

// Each row pairs the service's text value and type with a default given as JSON text. The
// default's JSON type must match the variable's type, or the default is returned and an error is
// logged. Only the exact text "true" gives true for BOOLEAN, so "True", "TRUE" and "1" all give
// false even with a true default. Unparsable INTEGER or JSON text also gives the default.
void TestAbTesting::typeTable_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("defaultValue");   // JSON text
    QTest::addColumn<QString>("expected");       // JSON text
    QTest::addColumn<QString>("message");        // part of an error, or empty

    const QString mismatch = "is not same for default value";
    QTest::newRow("integer") << "INTEGER" << "42" << "0" << "42" << "";
    QTest::newRow("negative integer") << "INTEGER" << "-7" << "0" << "-7" << "";
    // This row checks the whole message: the name, the raw value, the type and the default as
    // dumped JSON.
    QTest::newRow("integer with string default")
        << "INTEGER" << "42" << R"("d")" << R"("d")"
        << R"(param_name [p] :result value [42] of type [INTEGER] is not same for default value ["d"] !)";
    QTest::newRow("integer text not a number") << "INTEGER" << "4x" << "5" << "5" << "can not be converted";
    QTest::newRow("boolean true") << "BOOLEAN" << "true" << "false" << "true" << "";
    QTest::newRow("boolean True") << "BOOLEAN" << "True" << "true" << "false" << "";
    QTest::newRow("boolean TRUE") << "BOOLEAN" << "TRUE" << "true" << "false" << "";
    QTest::newRow("boolean 1") << "BOOLEAN" << "1" << "true" << "false" << "";
    QTest::newRow("boolean with int default") << "BOOLEAN" << "true" << "3" << "3" << mismatch;
    QTest::newRow("string") << "STRING" << "blue" << R"("x")" << R"("blue")" << "";
    QTest::newRow("string with bool default") << "STRING" << "blue" << "true" << "true" << mismatch;
    QTest::newRow("json") << "JSON" << R"({"a":[1,2]})" << "{}" << R"({"a":[1,2]})" << "";
    QTest::newRow("json with string default") << "JSON" << "{}" << R"("s")" << R"("s")" << mismatch;
    QTest::newRow("json not parsable") << "JSON" << "{oops" << R"({"d":1})" << R"({"d":1})"
                                       << "can not be converted";
    // FLOAT is not one of the four types, so it is reported as a mismatch and the default 1 is
    // returned.
    QTest::newRow("unknown type") << "FLOAT" << "1.5" << "1" << "1" << mismatch;
}

// The default is parsed from JSON text, so a row can give any JSON type. The result is compared as
// dumped text; for example, the "integer" row dumps 42 as "42".
void TestAbTesting::typeTable()
{
    QFETCH(QString, type);
    QFETCH(QString, value);
    QFETCH(QString, defaultValue);
    QFETCH(QString, expected);
    QFETCH(QString, message);
    startSdk();
    const json results = json::array(
        {experiment("e1", "g1", json::array({variable("p", type.toStdString(), value.toStdString())}))});
    QVERIFY(startClientServing(results));

    StreamCapture errors(std::cerr);
    const json result = ab::fetchFromCache("p", json::parse(defaultValue.toStdString()));
    QCOMPARE(QString::fromStdString(result.dump()), expected);
    // When no message is expected, std::cerr must have stayed entirely silent.
    if (message.isEmpty())
        QCOMPARE(QString::fromStdString(errors.text()), QString());
    else
        QVERIFY2(QString::fromStdString(errors.text()).contains(message), errors.text().c_str());
}

// Both experiments define "v". The one listed first in the results (e1, value 1) is the one used.
void TestAbTesting::firstVariableNameWins()
{
    startSdk();
    const json results = json::array({experiment("e1", "g1", json::array({variable("v", "INTEGER", "1")})),
                                      experiment("e2", "g2", json::array({variable("v", "INTEGER", "2")}))});
    QVERIFY(startClientServing(results));
    QCOMPARE(ab::fetchFromCache("v", 0), json(1));
}

// Each bad argument returns the default unchanged and logs its own error: an empty name, a double
// default (only int, string, bool and JSON are accepted), and an empty callback for
// fetchFromCacheOrRequest.
void TestAbTesting::fetchArgumentErrors()
{
    startSdk();
    const json results = json::array({experiment("e1", "g1", json::array({variable("v", "INTEGER", "1")}))});
    QVERIFY(startClientServing(results));

    StreamCapture errors(std::cerr);
    QCOMPARE(ab::fetchFromCache("", 5), json(5));
    QVERIFY(QString::fromStdString(errors.text())
                .contains(QString::fromUtf8("param_name:  error\xEF\xBC\x8Cparam_name must be a valid string!")));
    QCOMPARE(ab::fetchFromCache("v", 2.5), json(2.5));
    QVERIFY(QString::fromStdString(errors.text())
                .contains("fetch param_name [v] failed, default_value type must be int/string/bool/json !"));
    QCOMPARE(ab::fetchFromCacheOrRequest("v", 7, ab::Callback(), 1000), json(7));
    QVERIFY(QString::fromStdString(errors.text()).contains("fetch param_name [v] failed, handler must be exist!"));
}

// After start-up the server has seen one request, and each step below checks how the count grows.
void TestAbTesting::fetchModes()
{
    startSdk();
    const json results = json::array({experiment("e1", "g1", json::array({variable("v", "INTEGER", "1")}))});
    QVERIFY(startClientServing(results));

    // Cache or request, known: the value at once and through the callback.
    CallbackProbe known;
    // When the value is known, the callback has already run by the time the call returns, and no
    // request is made, so the count stays at 1.
    QCOMPARE(ab::fetchFromCacheOrRequest("v", 0, known.callback(), 1000), json(1));
    QCOMPARE(known.taken(), std::vector<json> {json(1)});
    QCOMPARE(m_server->requestCount(), 1);

    // Cache or request, unknown: the default now, a request, the default later.
    CallbackProbe unknown;
    // For an unknown name, a request goes out and the count becomes 2. The service doesn't know
    // "w" either, so the callback gets the default 9.
    QCOMPARE(ab::fetchFromCacheOrRequest("w", 9, unknown.callback(), 1000), json(9));
    QTRY_COMPARE_WITH_TIMEOUT(unknown.taken().size(), size_t(1), 5000);
    QCOMPARE(unknown.taken().front(), json(9));
    QCOMPARE(m_server->requestCount(), 2);

    // Request: the default now, the service's value through the callback.
    CallbackProbe requested;
    // fetchWithRequest always asks the service, even for a known name, so the count becomes 3.
    QCOMPARE(ab::fetchWithRequest("v", 0, requested.callback(), 1000), json(0));
    QTRY_COMPARE_WITH_TIMEOUT(requested.taken().size(), size_t(1), 5000);
    QCOMPARE(requested.taken().front(), json(1));
    QCOMPARE(m_server->requestCount(), 3);

    // A failing service answers the callback with the default.
    m_server->setHandler([](const HttpRequest &) { return HttpResponse::withStatus(500); });
    CallbackProbe failed;
    // Every answer from now on is 500.
    ab::fetchWithRequest("v", 4, failed.callback(), 1000);
    QTRY_COMPARE_WITH_TIMEOUT(failed.taken().size(), size_t(1), 5000);
    QCOMPARE(failed.taken().front(), json(4));
}

// Neither SDK is started here. Every fetch returns its default, no callback ever runs, and no
// request is sent.
void TestAbTesting::notStartedAnswersDefault()
{
    CallbackProbe probe;
    QCOMPARE(ab::fetchFromCache("v", 3), json(3));
    QCOMPARE(ab::fetchWithRequest("v", 3, probe.callback(), 1000), json(3));
    QCOMPARE(ab::fetchFromCacheOrRequest("v", 3, probe.callback(), 1000), json(3));
    // No worker runs that could answer later.
    QVERIFY(!ab::isRunning());
    QVERIFY(probe.taken().empty());
    QCOMPARE(m_server->requestCount(), 0);
}

// Reading a cached variable stages a "$ABTestTrigger" record through the analytics SDK. This
// happens once for each pair of experiment and distinct id, and an unknown name stages nothing.
// After Identify the client asks again, and e1 is reported once more for machine-8. That makes
// three records in all: e1 and e2 for machine-7, then e1 for machine-8.
void TestAbTesting::triggerOncePerExperimentAndUser()
{
    startSdk();
    const json results = json::array({experiment("e1", "g1", json::array({variable("a", "INTEGER", "1")})),
                                      experiment("e2", "g2", json::array({variable("b", "STRING", "x")}))});
    QVERIFY(startClientServing(results));

    QCOMPARE(ab::fetchFromCache("a", 0), json(1));
    QCOMPARE(ab::fetchFromCache("a", 0), json(1));   // same experiment, same user: no second report
    QCOMPARE(ab::fetchFromCache("b", ""), json("x"));
    QCOMPARE(ab::fetchFromCache("missing", 0), json(0));   // unknown: no report

    ta::Identify("machine-8", false);   // a new user: requests again
    QVERIFY(m_server->waitForRequests(2, 5000));
    // Cached once the client answers for the new user.
    QTRY_VERIFY_WITH_TIMEOUT(cacheText().contains(R"("user_id":"machine-8")"), 5000);
    QCOMPARE(ab::fetchFromCache("a", 0), json(1));
    QCOMPARE(ab::fetchFromCache("a", 0), json(1));

    // Shutting down through stagedRecords flushes every trigger record to the file. The filter
    // keeps only those lines.
    const QStringList records = stagedRecords().filter("$ABTestTrigger");
    QCOMPARE(records.size(), 3);
    QVERIFY(records[0].contains(R"("distinct_id":"machine-7")"));
    // Properties are written in key byte order, so the group id comes before the experiment id.
    QVERIFY(records[0].contains(R"("$abtest_experiment_group_id":"g1","$abtest_experiment_id":"e1")"));
    // Only the first trigger record of the run carries "$lib_plugin_version". It is absent even
    // from the record made for the new user.
    QVERIFY(records[0].contains(R"("$lib_plugin_version":["cpp_abtesting:0.0.1"])"));
    QVERIFY(records[1].contains(R"("$abtest_experiment_id":"e2")"));
    QVERIFY(!records[1].contains("$lib_plugin_version"));
    QVERIFY(records[2].contains(R"("distinct_id":"machine-8")"));
    QVERIFY(records[2].contains(R"("$abtest_experiment_id":"e1")"));
    QVERIFY(!records[2].contains("$lib_plugin_version"));
}

// Here the variable is still returned, but a white-listed experiment stages no trigger record.
void TestAbTesting::whiteListedExperimentIsNotReported()
{
    startSdk();
    const json results
        = json::array({experiment("e1", "g1", json::array({variable("a", "INTEGER", "1")}), true)});
    QVERIFY(startClientServing(results));
    QCOMPARE(ab::fetchFromCache("a", 0), json(1));
    QVERIFY(stagedRecords().filter("$ABTestTrigger").isEmpty());
}

// The handler builds an experiment from the id found in the request body. The value of "who"
// therefore shows which identity the client asked with.
void TestAbTesting::identityChangeRequestsAgain()
{
    startSdk();
    m_server->setHandler([](const HttpRequest &request) {
        // Each user gets an experiment of their own.
        const json body = json::parse(request.body.toStdString());
        // value() returns its fallback when the key is absent: "anonymous_id" is tried first, then
        // "login_id", then an empty string.
        const std::string who = body.value("anonymous_id", body.value("login_id", std::string()));
        return HttpResponse::ok(
            answer(json::array({experiment("e-" + who, "g", json::array({variable("who", "STRING", who)}))})));
    });
    StreamCapture out(std::cout);
    QVERIFY(startClient());
    waitForStartup();
    QCOMPARE(ab::fetchFromCache("who", ""), json(kUser));

    // Login switches to a login id, which makes the client print a message to std::cout and send a
    // second request under "login_id".
    ta::Login("member-1");
    QVERIFY(m_server->waitForRequests(2, 5000));
    QVERIFY(QString::fromStdString(out.text()).contains("current user id did alternated!"));
    QCOMPARE(m_server->requests().at(1).body,
             QByteArray(R"({"abtest_lib_version":"0.0.1","login_id":"member-1","platform":"cpp"})"));
    // Polled, because the new experiments are taken over only after the second answer has been
    // processed.
    QTRY_COMPARE_WITH_TIMEOUT(ab::fetchFromCache("who", ""), json("member-1"), 5000);
}

void TestAbTesting::tlsCertificateIsVerified()
{
    // A TLS service with a self-signed certificate: the request must fail.
    const QString openssl = QStandardPaths::findExecutable("openssl");
    if (openssl.isEmpty())
        QSKIP("openssl is not installed");
    const QString key = m_dir.path() + "/key.pem";
    const QString cert = m_dir.path() + "/cert.pem";
    QCOMPARE(QProcess::execute(openssl, {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out",
                                         cert, "-days", "1", "-subj", "/CN=127.0.0.1", "-addext",
                                         "subjectAltName=IP:127.0.0.1"}),
             0);
    // Listening on any port and reading it back finds one that is free. The listener is closed
    // again so that s_server can take the port.
    QTcpServer probe;
    QVERIFY(probe.listen(QHostAddress::LocalHost));
    const quint16 port = probe.serverPort();
    probe.close();
    QProcess server;
    server.setProgram(openssl);
    server.setArguments({"s_server", "-accept", QString("127.0.0.1:%1").arg(port), "-cert", cert, "-key", key,
                         "-www", "-quiet"});
    server.start();
    QVERIFY(server.waitForStarted());
    // The guard kills the server on every way out of the function, including the early return of a
    // failed QVERIFY.
    auto stopServer = qScopeGuard([&] {
        server.kill();
        server.waitForFinished();
    });
    QTcpSocket socket;
    // The comma operator makes each try start a new connection. QTRY repeats it for up to 5 s
    // until s_server accepts.
    QTRY_VERIFY_WITH_TIMEOUT(
        (socket.connectToHost(QHostAddress::LocalHost, port), socket.waitForConnected(100)), 5000);
    socket.close();

    startSdk();
    StreamCapture errors(std::cerr);
    QVERIFY(ab::init(QString("https://127.0.0.1:%1%2?project-key=%3").arg(port).arg(kPath).arg(kKey).toStdString()));
    QTRY_VERIFY_WITH_TIMEOUT(QString::fromStdString(errors.text()).contains("request experiments failed:"), 5000);
    QVERIFY2(QString::fromStdString(errors.text()).contains("certificate", Qt::CaseInsensitive), errors.text().c_str());
    // Without a successful answer, no cache file may exist, or it must be empty.
    QVERIFY(!QFileInfo::exists(m_cachePath) || QFileInfo(m_cachePath).size() == 0);
}

// The handler never answers, so the first request stays open. shutdown must return in well under 5
// s anyway. A new init afterwards must send a fresh request, which makes 2 in total because the
// abandoned one is counted too.
void TestAbTesting::shutdownAbandonsSilentRequest()
{
    startSdk();
    m_server->setHandler([](const HttpRequest &) {
        HttpResponse silent;
        silent.neverAnswer = true;
        return silent;
    });
    QVERIFY(startClient());
    QVERIFY(m_server->waitForRequests(1, 5000));
    QElapsedTimer clock;
    clock.start();
    ab::shutdown();
    // The request would wait 30 s for its time-out; shutting down does not.
    QVERIFY2(clock.elapsed() < 5000, QByteArray::number(clock.elapsed()).constData());
    QVERIFY(!ab::isRunning());
    // A new start after a stop works.
    m_server->setHandler([](const HttpRequest &) { return HttpResponse::ok(answer(json::array())); });
    QVERIFY(startClient());
    // The count of 2 includes the request that was never answered.
    QVERIFY(m_server->waitForRequests(2, 5000));
}

// Whatever the caller hands over, the public functions answer: a default
// value that is not valid UTF-8 ends up in a log message, a callback throws.
void TestAbTesting::fetchNeverThrows()
{
    startSdk();
    QVERIFY(startClientServing(
        json::array({ experiment("e1", "g1", json::array({ variable("count", "INTEGER", "7") })) })));
    // A lone byte that is not valid UTF-8. As a string default it also mismatches the INTEGER
    // variable.
    const json invalidText = std::string("caf\xe9");
    StreamCapture errors(std::cerr);
    json value;
    try {
        value = ab::fetchFromCache("count", invalidText);
    } catch (...) {
        QFAIL("fetchFromCache threw");
    }
    // Because of the type mismatch, the default comes back exactly as passed in.
    QCOMPARE(value, invalidText);
    // In the logged default, the invalid byte appears as the replacement bytes shown, not as the
    // raw byte.
    QVERIFY2(errors.text().find("is not same for default value [\"caf\xef\xbf\xbd\"]") != std::string::npos,
        errors.text().c_str());

    // fetchFromCacheOrRequest calls this callback before it returns when the name is known, as
    // fetchModes shows. fetchWithRequest calls it later from the worker. Neither throw may reach
    // the caller.
    const ab::Callback throwing = [](const json &) { throw 42; };
    try {
        QCOMPARE(ab::fetchFromCacheOrRequest("count", json(0), throwing, 1000), json(0));
        ab::fetchWithRequest("count", json(0), throwing, 1000);
    } catch (...) {
        QFAIL("a fetch threw");
    }
    // The worker survived the callback that threw on it and still asks.
    CallbackProbe probe;
    ab::fetchWithRequest("count", json(0), probe.callback(), 1000);
    QTRY_COMPARE_WITH_TIMEOUT(probe.taken().size(), size_t(1), 5000);
    // 7 can only come from a fresh answer, so the worker is still alive after the callback threw.
    QCOMPARE(probe.taken().front(), json(7));
}

// The tests need no GUI, but they do need an application object and an event loop, so that QTRY
// and qWait can process events.
QTEST_GUILESS_MAIN(TestAbTesting)
#include "tst_abtesting.moc"
