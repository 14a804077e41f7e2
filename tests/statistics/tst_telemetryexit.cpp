#include "closedport.h"
#include "testhttpserver.h"
#include "uploaddecoder.h"

#include <QtTest>

using kavro::test::HttpRequest;
using kavro::test::HttpResponse;
using kavro::test::TestHttpServer;

namespace {

const QByteArray kTrackPath = "/sa?project=kavroglobalproduct";
const QByteArray kAbPath = "/api/v2/abtest/online/results";
// The analytics of a program end within this, whatever the network does.
constexpr int kExitBoundMs = 3000;
// A host name whose lookup the preloaded resolver never answers.
const QString kUnansweredHost = QStringLiteral("collector.unanswered.test");

// What a record says about the probe run that made it: "tag/n", or the
// event name for records of an earlier run.
QString recordIdentity(const QJsonObject &record)
{
    const QJsonObject properties = record.value("properties").toObject();
    if (!properties.contains("probe_tag"))
        return record.value("event").toString();
    return properties.value("probe_tag").toString() + "/"
        + QString::number(properties.value("probe_event").toInt());
}

QStringList identities(const QList<QJsonObject> &records)
{
    QStringList result;
    for (const QJsonObject &record : records)
        result << recordIdentity(record);
    result.sort();
    return result;
}

// Records of an earlier run, as that run staged them.
QByteArray earlierRunLines(int count)
{
    QByteArray lines;
    for (int n = 1; n <= count; ++n) {
        lines += "{\"_track_id\":" + QByteArray::number(900000000 + n)
            + ",\"distinct_id\":\"earlier\",\"event\":\"earlier_run_" + QByteArray::number(n)
            + "\",\"lib\":{\"$lib\":\"cpp\",\"$lib_method\":\"code\",\"$lib_version\":\"1.0.1\"},"
              "\"properties\":{\"$lib\":\"cpp\"},\"time\":1700000000000,\"type\":\"track\"}\n";
    }
    return lines;
}

} // namespace

// The end of the analytics seen from outside: a small program that reports
// through the statistics facade (telemetryexitprobe) runs against local
// services that misbehave, and the test watches how long its end takes, what
// reaches the collector and what is staged for the next start.
class TestTelemetryExit : public QObject {
    Q_OBJECT

private slots:
    void init();
    void exitsPromptlyWithSilentServices_data();
    void exitsPromptlyWithSilentServices();
    void nameLookupThatNeverAnswers_data();
    void nameLookupThatNeverAnswers();
    void twoInstancesShareTheStagingFile_data();
    void twoInstancesShareTheStagingFile();
    void lastEventsArriveInTheirRun_data();
    void lastEventsArriveInTheirRun();
    void slowCollectorReceivesNothingTwice();

private:
    QString writeConfig(const QString &trackingServer, const QString &abServer);
    QString cacheDir(const QString &name) const { return m_dir->filePath(name); }
    static QString stagingFile(const QString &cacheDir)
    {
        return cacheDir + "/Kavro Photo Editor/telemetry_data";
    }
    static void writeStagingFile(const QString &cacheDir, const QByteArray &content);
    static QList<QJsonObject> stagedRecords(const QString &cacheDir);
    std::unique_ptr<QProcess> startProbe(const QString &config, const QString &cacheDir,
        const QStringList &arguments, const QProcessEnvironment &extra = QProcessEnvironment());
    // The records the collector received in its uploads, in order.
    static QList<QJsonObject> uploadedRecords(const TestHttpServer &server);
    // How long the probe said its analytics took to end; -1 when it did not say.
    static int analyticsEndMs(const QByteArray &output);

    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_probe;
};

void TestTelemetryExit::init()
{
    if (QSysInfo::machineUniqueId().isEmpty())
        QSKIP("this machine has no machine id; the analytics SDK refuses to start without one");
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_probe = QCoreApplication::applicationDirPath() + "/telemetryexitprobe";
}

QString TestTelemetryExit::writeConfig(const QString &trackingServer, const QString &abServer)
{
    const QString path = m_dir->filePath("config.ini");
    QFile config(path);
    if (!config.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return QString();
    config.write(
        "[telemetry]\ntracking_url=" + trackingServer.toUtf8() + "\nabtest_url=" + abServer.toUtf8() + "\n");
    return path;
}

void TestTelemetryExit::writeStagingFile(const QString &cacheDir, const QByteArray &content)
{
    QVERIFY(QDir().mkpath(QFileInfo(stagingFile(cacheDir)).absolutePath()));
    QFile file(stagingFile(cacheDir));
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(content), content.size());
}

QList<QJsonObject> TestTelemetryExit::stagedRecords(const QString &cacheDir)
{
    QList<QJsonObject> records;
    QFile file(stagingFile(cacheDir));
    if (!file.open(QIODevice::ReadOnly))
        return records;
    for (const QByteArray &line : file.readAll().split('\n')) {
        if (!line.isEmpty())
            records << QJsonDocument::fromJson(line).object();
    }
    return records;
}

std::unique_ptr<QProcess> TestTelemetryExit::startProbe(const QString &config, const QString &cacheDir,
    const QStringList &arguments, const QProcessEnvironment &extra)
{
    auto process = std::make_unique<QProcess>();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("XDG_CACHE_HOME", cacheDir);
    for (const QString &key : extra.keys())
        environment.insert(key, extra.value(key));
    process->setProcessEnvironment(environment);
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process->start(m_probe, QStringList { config } + arguments);
    return process;
}

QList<QJsonObject> TestTelemetryExit::uploadedRecords(const TestHttpServer &server)
{
    QList<QJsonObject> records;
    for (const HttpRequest &request : server.requests()) {
        if (request.path != kTrackPath)
            continue;
        for (const QJsonValue &record : UploadDecoder::records(request.body))
            records << record.toObject();
    }
    return records;
}

int TestTelemetryExit::analyticsEndMs(const QByteArray &output)
{
    const QRegularExpressionMatch match
        = QRegularExpression("analytics ended after (\\d+) ms").match(QString::fromUtf8(output));
    return match.hasMatch() ? match.captured(1).toInt() : -1;
}

// Services that accept the connection and never answer, or refuse it: the
// A/B request (30 s time-out) and the upload in flight are given up at exit.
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
    const QString address
        = mode == "silent" ? server.url().toString() : QString("http://127.0.0.1:%1").arg(kavro::test::closedPort());
    const QString config = writeConfig(address, address);

    constexpr int kRuns = 12;
    constexpr int kParallel = 2;
    for (int first = 0; first < kRuns; first += kParallel) {
        std::vector<std::unique_ptr<QProcess>> processes;
        for (int run = first; run < first + kParallel; ++run) {
            // Ends at different moments: during the start-up requests, during
            // an upload, while the flush thread waits.
            const int linger = (run * 97) % 900;
            processes.push_back(startProbe(
                config, cacheDir(QString("cache-%1").arg(run)), { "--linger", QString::number(linger) }));
            QVERIFY2(processes.back()->waitForStarted(), qPrintable(processes.back()->errorString()));
        }
        for (const auto &process : processes) {
            QVERIFY2(process->waitForFinished(30000), "the program did not end");
            QCOMPARE(process->exitStatus(), QProcess::NormalExit);
            QCOMPARE(process->exitCode(), 0);
            const QByteArray output = process->readAllStandardOutput();
            QVERIFY(output.contains("leaving"));
            const int endMs = analyticsEndMs(output);
            QVERIFY2(endMs >= 0 && endMs <= kExitBoundMs, output.constData());
        }
    }
}

// A name lookup that never answers (a captive portal, a dead resolver, a
// firewall dropping DNS), for the collector or for the A/B service: the
// program still ends within the bound, and no record is lost, neither its own
// nor those an earlier run staged.
void TestTelemetryExit::nameLookupThatNeverAnswers_data()
{
    QTest::addColumn<bool>("trackingUnanswered");
    QTest::newRow("tracking server") << true;
    QTest::newRow("A/B service") << false;
}

void TestTelemetryExit::nameLookupThatNeverAnswers()
{
    QFETCH(bool, trackingUnanswered);
    TestHttpServer abService;
    QVERIFY(abService.start());
    abService.setHandler([](const HttpRequest &) {
        return HttpResponse::ok(R"({"status":"SUCCESS","results":[]})", "application/json");
    });
    const QString unanswered = QString("http://%1:%2").arg(kUnansweredHost).arg(kavro::test::closedPort());
    // The other service does its part at once: the A/B service answers, the
    // collector refuses, so the records are left to be staged.
    const QString config = trackingUnanswered
        ? writeConfig(unanswered, abService.url().toString())
        : writeConfig(QString("http://127.0.0.1:%1").arg(kavro::test::closedPort()), unanswered);
    const QString cache = cacheDir("cache");
    writeStagingFile(cache, earlierRunLines(3));

    const QString blocked = m_dir->filePath("lookup-blocked");
    const QString leave = m_dir->filePath("leave");
    QProcessEnvironment environment;
    environment.insert("LD_PRELOAD", KAVRO_UNANSWERED_RESOLVER);
    environment.insert("KAVRO_TEST_UNANSWERED_HOST", kUnansweredHost);
    environment.insert("KAVRO_TEST_UNANSWERED_MARK", blocked);
    const auto probe
        = startProbe(config, cache, { "--events", "2", "--tag", "now", "--until", leave }, environment);
    QVERIFY2(probe->waitForStarted(), qPrintable(probe->errorString()));
    // The program ends while its lookup hangs.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(blocked), 20000);
    QFile(leave).open(QIODevice::WriteOnly);

    QVERIFY2(probe->waitForFinished(30000), "the program did not end");
    QCOMPARE(probe->exitStatus(), QProcess::NormalExit);
    QCOMPARE(probe->exitCode(), 0);
    const QByteArray output = probe->readAllStandardOutput();
    const int endMs = analyticsEndMs(output);
    QVERIFY2(endMs >= 0 && endMs <= kExitBoundMs, output.constData());
    qInfo("the analytics ended after %d ms", endMs);

    QCOMPARE(identities(stagedRecords(cache)),
        QStringList({ "earlier_run_1", "earlier_run_2", "earlier_run_3", "now/0", "now/1" }));
}

// The staging file is shared: a second instance refused by the
// single-instance check starts its analytics all the same and ends while the
// first one still runs, or after it. Either way every record, those of an
// earlier run included, is staged exactly once.
void TestTelemetryExit::twoInstancesShareTheStagingFile_data()
{
    QTest::addColumn<bool>("refusedEndsLast");
    QTest::newRow("refused instance ends last") << true;
    QTest::newRow("refused instance ends first") << false;
}

void TestTelemetryExit::twoInstancesShareTheStagingFile()
{
    QFETCH(bool, refusedEndsLast);
    // The collector is down: every upload fails, so everything is staged.
    TestHttpServer server;
    QVERIFY(server.start());
    server.setHandler([](const HttpRequest &request) {
        if (request.path.startsWith(kAbPath))
            return HttpResponse::ok(R"({"status":"SUCCESS","results":[]})", "application/json");
        return HttpResponse::withStatus(503, "down");
    });
    const QString config = writeConfig(server.url().toString(), server.url().toString());
    const QString cache = cacheDir("shared-cache");
    writeStagingFile(cache, earlierRunLines(3));
    const auto attempted = [&](const QString &tag) {
        for (const HttpRequest &request : server.requests()) {
            for (const QJsonValue &record : UploadDecoder::records(request.body)) {
                if (record["properties"]["probe_tag"].toString() == tag)
                    return true;
            }
        }
        return false;
    };

    const QString firstLeaves = m_dir->filePath("first-leaves");
    const QString refusedLeaves = m_dir->filePath("refused-leaves");
    const auto first
        = startProbe(config, cache, { "--events", "2", "--tag", "first", "--until", firstLeaves });
    // An upload of the first instance means it has taken the earlier run's records.
    QTRY_VERIFY_WITH_TIMEOUT(attempted("first"), 20000);
    QCOMPARE(QFileInfo(stagingFile(cache)).size(), 0);
    const auto refused
        = startProbe(config, cache, { "--events", "2", "--tag", "refused", "--until", refusedLeaves });
    QTRY_VERIFY_WITH_TIMEOUT(attempted("refused"), 20000);

    const auto end = [](QProcess &process, const QString &leave) {
        QFile(leave).open(QIODevice::WriteOnly);
        return process.waitForFinished(30000) && process.exitStatus() == QProcess::NormalExit
            && process.exitCode() == 0;
    };
    if (refusedEndsLast) {
        QVERIFY(end(*first, firstLeaves));
        QVERIFY(end(*refused, refusedLeaves));
    } else {
        QVERIFY(end(*refused, refusedLeaves));
        QVERIFY(end(*first, firstLeaves));
    }
    QCOMPARE(identities(stagedRecords(cache)),
        QStringList({ "earlier_run_1", "earlier_run_2", "earlier_run_3", "first/0", "first/1", "refused/0",
            "refused/1" }));
}

// What a run tracks just before it ends reaches a healthy collector in that
// run, also when the end is left to the facade's destructor.
void TestTelemetryExit::lastEventsArriveInTheirRun_data()
{
    QTest::addColumn<QString>("ending");
    QTest::newRow("shutdown()") << "--linger";
    QTest::newRow("destructor") << "--by-destructor";
}

void TestTelemetryExit::lastEventsArriveInTheirRun()
{
    QFETCH(QString, ending);
    TestHttpServer server;
    QVERIFY(server.start());
    const QString config = writeConfig(server.url().toString(), server.url().toString());
    const QString cache = cacheDir("cache");
    QStringList arguments { "--events", "3", "--tag", "last", ending };
    if (ending == "--linger")
        arguments << "0";
    const auto probe = startProbe(config, cache, arguments);
    QVERIFY2(probe->waitForFinished(30000), "the program did not end");
    QCOMPARE(probe->exitCode(), 0);
    QCOMPARE(identities(uploadedRecords(server)), QStringList({ "last/0", "last/1", "last/2" }));
    QVERIFY(stagedRecords(cache).isEmpty());
}

// A collector that takes longer to answer than the final flush lasts, but
// not longer than the bound: the upload in flight is given the time to get
// its answer, so the next run does not send the same records again.
void TestTelemetryExit::slowCollectorReceivesNothingTwice()
{
    TestHttpServer server;
    QVERIFY(server.start());
    server.setHandler([](const HttpRequest &request) {
        if (request.path.startsWith(kAbPath))
            return HttpResponse::ok(R"({"status":"SUCCESS","results":[]})", "application/json");
        HttpResponse slow = HttpResponse::ok("ok");
        slow.delayBeforeHeadersMs = 1800;
        return slow;
    });
    const QString config = writeConfig(server.url().toString(), server.url().toString());
    const QString cache = cacheDir("cache");
    for (const QString &run : { QString("first"), QString("second") }) {
        const auto probe = startProbe(config, cache, { "--events", "3", "--tag", run, "--linger", "0" });
        QVERIFY2(probe->waitForFinished(30000), "the program did not end");
        QCOMPARE(probe->exitCode(), 0);
        const QByteArray output = probe->readAllStandardOutput();
        const int endMs = analyticsEndMs(output);
        QVERIFY2(endMs >= 0 && endMs <= kExitBoundMs, output.constData());
    }
    QList<qint64> trackIds;
    for (const QJsonObject &record : uploadedRecords(server))
        trackIds << record.value("_track_id").toInteger();
    const QSet<qint64> distinct(trackIds.begin(), trackIds.end());
    QCOMPARE(distinct.size(), trackIds.size());
    QCOMPARE(identities(uploadedRecords(server)),
        QStringList({ "first/0", "first/1", "first/2", "second/0", "second/1", "second/2" }));
    QVERIFY(stagedRecords(cache).isEmpty());
}

QTEST_GUILESS_MAIN(TestTelemetryExit)
#include "tst_telemetryexit.moc"
