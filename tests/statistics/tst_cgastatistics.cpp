/*
 * Tests the milestone reporter CGAStatistics against a local TestHttpServer, reached through the
 * collect_url of a temporary config.ini. initTestCase starts the server, writes that config and
 * fixes the tracking id and client id, so every later body carries known v, tid and cid fields.
 * init clears the recorded requests and resets the handler before each test. Each test sends
 * through the one process-wide instance, calls flush with a limit, then reads what the server
 * recorded through fields and labels.
 */
#include "appconfig.h"
#include "cgastatistics.h"
#include "sandboxconfig.h"
#include "testhttpserver.h"

#include <QFile>
#include <QHostInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QUrlQuery>

using kavro::test::HttpRequest;
using kavro::test::HttpResponse;
using kavro::test::TestHttpServer;

// Milestone reports against a real HTTP server on 127.0.0.1, reached through
// the collect_url override of config.ini.
class CGAStatisticsTest : public QObject {
    Q_OBJECT

    TestHttpServer m_server;
    // Holds config.ini for the whole run and is removed with it when the test object goes.
    QTemporaryDir m_dir;

    // Keeps the order and repeats of the body's pairs, fully decoded, so comparing with a list
    // also checks field order; "cid=%7Bmachine%7D" comes back as "{machine}".
    static QList<QPair<QString, QString>> fields(const HttpRequest &request)
    {
        return QUrlQuery(QString::fromUtf8(request.body)).queryItems(QUrl::FullyDecoded);
    }

    // One "el" value per request, in the order the server recorded them; a request without "el"
    // gives an empty string.
    static QStringList labels(const QList<HttpRequest> &requests)
    {
        QStringList result;
        for (const HttpRequest &request : requests)
            result << QUrlQuery(QString::fromUtf8(request.body)).queryItemValue(QStringLiteral("el"));
        return result;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_server.start());
        QVERIFY(kavro::test::useConfigFile(m_dir.filePath(QStringLiteral("config.ini")),
            "[telemetry]\ncollect_url=" + m_server.url(QStringLiteral("/collect")).toEncoded() + "\n"));
        CGAStatistics::setTrackingId(QStringLiteral("UA-48151623-42"));
        CGAStatistics::setClientId(QStringLiteral("{machine}"));
        // The endpoint must be the config override, not the built-in kDefaultEndpoint, or every
        // later test would post elsewhere.
        QCOMPARE(CGAStatistics::endpoint(), m_server.url(QStringLiteral("/collect")).toString());
    }

    void init()
    {
        m_server.clearRequests();
        // An empty handler replaces any set by an earlier test, such as the never-answering one
        // below.
        m_server.setHandler({});
    }

    void builtInEndpointIsAPlainHttpCollectUrl()
    {
        const QUrl url(QLatin1String(CGAStatistics::kDefaultEndpoint));
        QCOMPARE(url.scheme(), QStringLiteral("http"));
        QCOMPARE(url.path(), QStringLiteral("/collect"));
        QVERIFY(!url.host().isEmpty());
    }

    void eventIsPostedAsForm()
    {
        CGAStatistics::instance()->sendEvent(QStringLiteral("installerEvent"), QStringLiteral("uninstall"),
            QStringLiteral("start_app_qelmarin"), 1);
        QVERIFY(CGAStatistics::instance()->flush(5000));
        const QList<HttpRequest> requests = m_server.requests();
        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests[0].method, QByteArray("POST"));
        QCOMPARE(requests[0].path, QByteArray("/collect"));
        QCOMPARE(requests[0].header("content-type"), QByteArray("application/x-www-form-urlencoded"));
        // Exact bytes: fields in the order v, tid, cid, t, ec, ea, el, ev, with the braces of the
        // client id percent-encoded.
        QCOMPARE(requests[0].body,
            QByteArray("v=1&tid=UA-48151623-42&cid=%7Bmachine%7D&t=event&ec=installerEvent"
                       "&ea=uninstall&el=start_app_qelmarin&ev=1"));
    }

    void pageViewCarriesTheHostName()
    {
        CGAStatistics::instance()->sendPageView(QStringLiteral("/setup"), QStringLiteral("Setup page"));
        QVERIFY(CGAStatistics::instance()->flush(5000));
        const QList<HttpRequest> requests = m_server.requests();
        QCOMPARE(requests.size(), 1);
        // If the domain name is empty, the expected host ends with a bare dot.
        const QString host = QHostInfo::localHostName() + QLatin1Char('.') + QHostInfo::localDomainName();
        QCOMPARE(CGAStatistics::documentHostName(), host);
        const QList<QPair<QString, QString>> expected { { QStringLiteral("v"), QStringLiteral("1") },
            { QStringLiteral("tid"), QStringLiteral("UA-48151623-42") },
            { QStringLiteral("cid"), QStringLiteral("{machine}") },
            { QStringLiteral("t"), QStringLiteral("pageview") }, { QStringLiteral("dh"), host },
            { QStringLiteral("dp"), QStringLiteral("/setup") },
            { QStringLiteral("dt"), QStringLiteral("Setup page") } };
        QCOMPARE(fields(requests[0]), expected);
    }

    void valuesArePrettyDecoded()
    {
        const QByteArray body = CGAStatistics::eventBody(
            QStringLiteral("installerEvent"), QStringLiteral("install"), QStringLiteral("a label"), 42);
        // eventBody builds the body without sending it; the label's space stays literal in the raw
        // bytes.
        QVERIFY(body.contains("&el=a label&"));
        QVERIFY(body.endsWith("&ev=42"));
    }

    void eventsArriveInTheOrderTheyWereSent()
    {
        QStringList sent;
        for (int i = 0; i < 8; ++i) {
            sent << QStringLiteral("event_%1").arg(i);
            CGAStatistics::instance()->sendEvent(
                QStringLiteral("installerEvent"), QStringLiteral("install"), sent.last(), 1);
        }
        QVERIFY(CGAStatistics::instance()->flush(10000));
        QCOMPARE(labels(m_server.requests()), sent);
    }

    void eventsFromOtherThreadsArePostedFromTheOwnThread()
    {
        // The worker sends and ends, and is deleted before flush, so delivery must not depend on
        // that thread still existing.
        QThread *worker = QThread::create([] {
            CGAStatistics::instance()->sendEvent(QStringLiteral("installerEvent"), QStringLiteral("install"),
                QStringLiteral("finish_install_qelmarin"), 1);
        });
        worker->start();
        QVERIFY(worker->wait(5000));
        delete worker;
        QVERIFY(CGAStatistics::instance()->flush(5000));
        QCOMPARE(labels(m_server.requests()), QStringList { QStringLiteral("finish_install_qelmarin") });
    }

    void queuedEventIsPostedByFlushWithoutAnEventLoop()
    {
        // What a flow does right before the program ends: send, then return
        // without running an event loop. flush() alone must deliver it.
        CGAStatistics::instance()->sendEvent(QStringLiteral("installerEvent"), QStringLiteral("uninstall"),
            QStringLiteral("cancel_uninstall_qelmarin"), 1);
        // Nothing is posted before flush, since no event loop has run since sendEvent.
        QCOMPARE(m_server.requestCount(), 0);
        QVERIFY(CGAStatistics::instance()->flush(2000));
        QCOMPARE(labels(m_server.requests()), QStringList { QStringLiteral("cancel_uninstall_qelmarin") });
    }

    void silentCollectorDoesNotHoldFlushBeyondItsLimit()
    {
        m_server.setHandler([](const HttpRequest &) {
            HttpResponse response;
            response.neverAnswer = true;
            return response;
        });
        CGAStatistics::instance()->sendEvent(
            QStringLiteral("installerEvent"), QStringLiteral("install"), QStringLiteral("stalled"), 1);
        QElapsedTimer timer;
        timer.start();
        // A flush limit of 300 ms against a collector that never answers must return false and
        // come back well under 5 s; the request itself must still reach the server.
        QVERIFY(!CGAStatistics::instance()->flush(300));
        QVERIFY(timer.elapsed() < 5000);
        QVERIFY(m_server.waitForRequests(1, 5000));
    }
};

QTEST_GUILESS_MAIN(CGAStatisticsTest)
#include "tst_cgastatistics.moc"
