// The process-wide milestone reporter made first by a report from a worker
// that then ends, as the installation's worker does when it reports the
// start of an installation that unpacks after the download: the report must
// still reach the collector. In a program of its own, so that nothing made
// the reporter before.
#include "cgastatistics.h"
#include "sandboxconfig.h"
#include "testhttpserver.h"

#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QUrlQuery>

using kavro::test::HttpRequest;
using kavro::test::TestHttpServer;

class TestCGAStatisticsInstance : public QObject {
    Q_OBJECT

private slots:
    void firstReportFromAnEndedWorkerIsSent()
    {
        TestHttpServer server;
        QVERIFY(server.start());
        QTemporaryDir dir;
        QVERIFY(kavro::test::useConfigFile(dir.filePath(QStringLiteral("config.ini")),
            "[telemetry]\ncollect_url=" + server.url(QStringLiteral("/collect")).toEncoded() + "\n"));

        QThread *worker = QThread::create([] {
            CGAStatistics::instance()->sendEvent(QStringLiteral("installerEvent"), QStringLiteral("install"),
                QStringLiteral("start_install_qelmarin"), 1);
        });
        worker->start();
        QVERIFY(worker->wait(30000));
        delete worker;

        CGAStatistics *reporter = CGAStatistics::instance();
        QCOMPARE(reporter->thread(), QCoreApplication::instance()->thread());
        QVERIFY(reporter->flush(10000));
        const QList<HttpRequest> requests = server.requests();
        QCOMPARE(requests.size(), 1);
        QCOMPARE(QUrlQuery(QString::fromUtf8(requests[0].body)).queryItemValue(QStringLiteral("el")),
            QStringLiteral("start_install_qelmarin"));
    }
};

QTEST_GUILESS_MAIN(TestCGAStatisticsInstance)
#include "tst_cgastatisticsinstance.moc"
