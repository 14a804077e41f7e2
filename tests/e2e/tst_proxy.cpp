// The real installer in an office that reaches the web only through a
// proxy: made-up host names that only a logging proxy on 127.0.0.1 can
// reach (it forwards them to the test's nginx and analytics collector),
// http_proxy in the installer's environment. The package segments (Qt) and
// an analytics batch (libcurl) pass through it; with the hosts in no_proxy,
// written as people write it, neither does.
#include "e2efixture.h"
#include "loggingproxy.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QtTest>

using kavro::test::LoggingProxy;
using kavro::test::ProxiedRequest;

namespace {
const QByteArray kPackageHost = "packages.kavro.test";
const QByteArray kCollectorHost = "collector.kavro.test";
} // namespace

class TestProxy : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY2(m_fixture.setUp(), qPrintable(m_fixture.error())); }
    void cleanupTestCase() { m_fixture.tearDown(); }
    void installThroughTheProxy_data();
    void installThroughTheProxy();

private:
    E2eFixture m_fixture;
};

void TestProxy::installThroughTheProxy_data()
{
    QTest::addColumn<QString>("noProxyName");
    QTest::addColumn<QString>("noProxy");
    QTest::newRow("through the proxy") << QString() << QString();
    QTest::newRow("no_proxy names the domain") << QStringLiteral("no_proxy") << QStringLiteral("kavro.test");
    QTest::newRow("NO_PROXY, *. and blanks")
        << QStringLiteral("NO_PROXY") << QStringLiteral("intranet.example *.kavro.test");
}

void TestProxy::installThroughTheProxy()
{
    QFETCH(QString, noProxyName);
    QFETCH(QString, noProxy);
    const bool proxied = noProxyName.isEmpty();
    LoggingProxy proxy;
    proxy.route(kPackageHost);
    proxy.route(kCollectorHost);
    QVERIFY(proxy.start());

    const QString caseDir
        = m_fixture.workDir() + QStringLiteral("/proxy-") + QString::number(QTest::currentDataTag()[0]);
    const QString setupDir = caseDir + QStringLiteral("/setup");
    QDir(caseDir).removeRecursively();
    const QUrl packageUrl(QStringLiteral("http://%1:%2/app.7z")
                              .arg(QString::fromLatin1(kPackageHost))
                              .arg(m_fixture.packageUrl().port()));
    const QString setup = m_fixture.prepareSetup(setupDir, packageUrl);
    QVERIFY(!setup.isEmpty());
    {
        QSettings config(setupDir + QStringLiteral("/config.ini"), QSettings::IniFormat);
        const QUrl collector(config.value(QStringLiteral("telemetry/tracking_url")).toString());
        config.setValue(QStringLiteral("telemetry/tracking_url"),
            QStringLiteral("http://%1:%2%3")
                .arg(QString::fromLatin1(kCollectorHost))
                .arg(collector.port())
                .arg(collector.path()));
        config.setValue(QStringLiteral("download/stall_seconds"), 3);
    }
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const QString &name :
        { QStringLiteral("no_proxy"), QStringLiteral("NO_PROXY"), QStringLiteral("https_proxy"),
            QStringLiteral("HTTPS_PROXY"), QStringLiteral("all_proxy"), QStringLiteral("ALL_PROXY") })
        environment.remove(name);
    environment.insert(QStringLiteral("http_proxy"), QString::fromLatin1(proxy.url()));
    if (proxied)
        environment.remove(QStringLiteral("no_proxy"));
    else
        environment.insert(noProxyName, noProxy);
    m_fixture.clearMilestones();
    QFile::remove(E2eFixture::stagingFile());

    const QString installDir = caseDir + QStringLiteral("/Kavro Photo Editor");
    const ProcessOutcome outcome = E2eFixture::run(setup,
        { QStringLiteral("--mode=install"), QStringLiteral("--silent"),
            QStringLiteral("--dir=") + installDir },
        120000, environment);
    QVERIFY2(outcome.finished, qPrintable(outcome.describe()));

    const QList<ProxiedRequest> package = proxy.requestsFor(kPackageHost);
    const QList<ProxiedRequest> analytics = proxy.requestsFor(kCollectorHost);
    if (proxied) {
        QVERIFY2(outcome.exitCode == 0, qPrintable(outcome.describe()));
        const QString difference = m_fixture.compareWithPackage(installDir);
        QVERIFY2(difference.isEmpty(), qPrintable(difference));
        // The size probe and every segment, ranged, through the proxy.
        int probes = 0;
        int segments = 0;
        for (const ProxiedRequest &request : package) {
            QCOMPARE(request.path, QByteArray("/app.7z"));
            probes += request.range == "bytes=0-1" ? 1 : 0;
            segments += request.range.startsWith("bytes=") && request.range != "bytes=0-1" ? 1 : 0;
        }
        QVERIFY(probes >= 1);
        QVERIFY2(segments >= 4, qPrintable(QString::number(segments)));
        // An analytics batch too, and it reached the collector.
        bool batch = false;
        for (const ProxiedRequest &request : analytics)
            batch = batch || (request.method == "POST" && request.path.startsWith("/track/sa"));
        QVERIFY(batch);
        QVERIFY(!m_fixture.trackedEvents().isEmpty());
        return;
    }
    // Past the proxy: the made-up names resolve nowhere, so the package
    // cannot come and the analytics batch waits in the staging file.
    QVERIFY2(outcome.exitCode == 3, qPrintable(outcome.describe()));
    QVERIFY2(outcome.stdoutLines.last().contains(QStringLiteral("cannot be resolved")),
        qPrintable(outcome.describe()));
    QCOMPARE(package.size(), 0);
    QCOMPARE(analytics.size(), 0);
    QVERIFY(m_fixture.trackedEvents().isEmpty());
    QVERIFY(QFileInfo(E2eFixture::stagingFile()).size() > 0);
}

QTEST_GUILESS_MAIN(TestProxy)
#include "tst_proxy.moc"
