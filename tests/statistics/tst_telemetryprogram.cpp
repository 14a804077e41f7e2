#include "testhttpserver.h"
#include "uploaddecoder.h"

#include <QtTest>

using kavro::test::HttpRequest;
using kavro::test::HttpResponse;
using kavro::test::TestHttpServer;

namespace {
const QByteArray kTrackingPath = "/sa?project=kavroglobalproduct";
const QByteArray kAbPath = "/api/v2/abtest/online/results";
const QByteArray kCollectPath = "/collect";
} // namespace

// The real program (kavro-setup, its boxes answered and its wizard closed
// by the preloaded setup driver) in processes of its own, reporting to local services that
// config.ini names: an install-mode run while the event-tracking collector
// is down, then an uninstall run with everything up. What the install run
// could not send is staged at its exit and sent by the uninstall run; both
// runs ask the A/B service for experiments and post their milestones.
class TestTelemetryProgram : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void eventsOfBothModesReachTheCollector();

private:
    QProcess *startProgram(const QStringList &arguments, const QString &answers);
    QList<QJsonObject> trackedRecords() const;
    QList<QByteArray> requestBodies(const QByteArray &pathPrefix) const;

    QTemporaryDir m_dir;
    QString m_program;
    TestHttpServer m_server;
    std::atomic<bool> m_trackingUp {false};
    mutable QMutex m_acceptedLock;
    QList<QByteArray> m_accepted;
};

void TestTelemetryProgram::initTestCase()
{
    if (QSysInfo::machineUniqueId().isEmpty())
        QSKIP("this machine has no machine id; the analytics SDK refuses to start without one");
    QVERIFY(m_dir.isValid());
    QVERIFY(m_server.start());
    m_server.setHandler([this](const HttpRequest &request) {
        if (request.path.startsWith(kAbPath))
            return HttpResponse::ok(R"({"status":"SUCCESS","results":[]})", "application/json");
        if (request.path.startsWith("/sa")) {
            if (!m_trackingUp)
                return HttpResponse::withStatus(503, "down");
            QMutexLocker lock(&m_acceptedLock);
            m_accepted << request.body;
        }
        return HttpResponse::ok("ok");
    });

    // The program beside its config.ini, as it is shipped.
    QVERIFY(QDir().mkpath(m_dir.filePath("program")));
    m_program = m_dir.filePath("program/kavro-setup");
    QVERIFY(QFile::copy(KAVRO_SETUP_EXE, m_program));
    QFile config(m_dir.filePath("program/config.ini"));
    QVERIFY(config.open(QIODevice::WriteOnly));
    const QByteArray server = m_server.url().toString().chopped(1).toUtf8();
    config.write("[app]\nurl=http://127.0.0.1:9/app.7z\npub_channel=pub-e2e\nsub_channel=sub-e2e\nversion=3.1.4\n"
                 "[telemetry]\ncollect_url=" + server + kCollectPath + "\ntracking_url=" + server
                 + "\nabtest_url=" + server + "\n");
}

QProcess *TestTelemetryProgram::startProgram(const QStringList &arguments, const QString &answers)
{
    auto *process = new QProcess(this);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    const QString home = m_dir.filePath("home");
    for (const QString &folder : {QString("/.config"), QString("/.cache"), QString("/Desktop"), QString("/tmp")})
        QDir().mkpath(home + folder);
    QDir().mkpath(home + "/runtime");
    QFile::setPermissions(home + "/runtime", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    environment.insert("HOME", home);
    environment.insert("XDG_CONFIG_HOME", home + "/.config");
    environment.insert("XDG_CACHE_HOME", home + "/.cache");
    environment.insert("XDG_RUNTIME_DIR", home + "/runtime");
    environment.insert("TMPDIR", home + "/tmp");
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    environment.insert("LD_PRELOAD", KAVRO_SETUP_DRIVER);
    environment.insert("KAVRO_DRIVER_ANSWERS", answers);
    environment.insert("KAVRO_DRIVER_QUIT_WIZARD_MS", "1500");
    process->setProcessEnvironment(environment);
    process->setWorkingDirectory(m_dir.filePath("program"));
    process->setProcessChannelMode(QProcess::MergedChannels);
    process->start(m_program, arguments);
    return process;
}

QList<QJsonObject> TestTelemetryProgram::trackedRecords() const
{
    QMutexLocker lock(&m_acceptedLock);
    QList<QJsonObject> records;
    for (const QByteArray &body : m_accepted) {
        for (const QJsonValue &record : UploadDecoder::records(body))
            records << record.toObject();
    }
    return records;
}

QList<QByteArray> TestTelemetryProgram::requestBodies(const QByteArray &pathPrefix) const
{
    QList<QByteArray> bodies;
    for (const HttpRequest &request : m_server.requests()) {
        if (request.path.startsWith(pathPrefix))
            bodies << request.body;
    }
    return bodies;
}

void TestTelemetryProgram::eventsOfBothModesReachTheCollector()
{
    const QString staging = m_dir.filePath("home/.cache/Kavro Photo Editor/telemetry_data");

    // 1. Install mode, the event-tracking collector down.
    QProcess *install = startProgram({"--mode=install"}, QString());
    QVERIFY(install->waitForFinished(30000));
    const QByteArray installOutput = install->readAll();
    QVERIFY2(install->exitStatus() == QProcess::NormalExit && install->exitCode() == 0, installOutput.constData());
    QCOMPARE(requestBodies(kAbPath).size(), 1);
    QVERIFY(requestBodies(kCollectPath).join().contains("start_app_qelmarin"));
    QVERIFY(trackedRecords().isEmpty());
    // What the install run tracked waits in the staging file.
    QFile stagedFile(staging);
    QVERIFY(stagedFile.open(QIODevice::ReadOnly));
    const QList<QByteArray> staged = stagedFile.readAll().split('\n');
    stagedFile.close();

    // 2. Uninstall mode, everything up: confirm, then acknowledge the end.
    m_trackingUp = true;
    QProcess *uninstall = startProgram({"--mode=uninstall"}, "Yes,Ok");
    QVERIFY(uninstall->waitForFinished(30000));
    const QByteArray uninstallOutput = uninstall->readAll();
    QVERIFY2(uninstall->exitStatus() == QProcess::NormalExit && uninstall->exitCode() == 0,
             uninstallOutput.constData());
    QCOMPARE(requestBodies(kAbPath).size(), 2);
    const QByteArray expectedIdentity = "\"anonymous_id\":\"" + QSysInfo::machineUniqueId() + "\"";
    for (const QByteArray &body : requestBodies(kAbPath))
        QVERIFY(body.contains(expectedIdentity));
    const QByteArray milestones = requestBodies(kCollectPath).join();
    QVERIFY(milestones.contains("uninstall"));

    // Every record the install run staged reached the collector during the
    // uninstall run, with the common properties of the install run.
    const QList<QJsonObject> records = trackedRecords();
    int stagedRecords = 0;
    for (const QByteArray &line : staged)
        stagedRecords += line.startsWith('{') ? 1 : 0;
    QCOMPARE(records.size(), stagedRecords);
    for (const QJsonObject &record : records) {
        QCOMPARE(record["distinct_id"].toString(), QString::fromLatin1(QSysInfo::machineUniqueId()));
        const QJsonObject properties = record["properties"].toObject();
        QCOMPARE(properties["app_id"].toString(), QString("kavro"));
        QCOMPARE(properties["pub_channel"].toString(), QString("pub-e2e"));
        QCOMPARE(properties["app_version"].toString(), QString("3.1.4"));
        QCOMPARE(properties["os"].toString(), QString("linux"));
    }
    // The wizard reported its start when it was built.
    QVERIFY2(stagedRecords >= 1, installOutput.constData());
    QCOMPARE(records.first()["event"].toString(), QString("kavro_desktop$start_up$download_installer"));
    QVERIFY(records.first().value("properties").toObject().value("location").isUndefined());
    QFile after(staging);
    QVERIFY(after.open(QIODevice::ReadOnly));
    QCOMPARE(after.readAll(), QByteArray());
}

QTEST_GUILESS_MAIN(TestTelemetryProgram)
#include "tst_telemetryprogram.moc"
