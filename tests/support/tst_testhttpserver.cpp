/*
 * Tests TestHttpServer end to end with QNetworkAccessManager. One slot checks that a queued
 * response is used before the handler and what is recorded of a POST and a GET. The other checks
 * that closeAfterBytes reaches the client as a network error with a truncated body.
 */
#include "testhttpserver.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTest>

using namespace kavro::test;

// The fixture server itself: later tests rely on what it records and on
// its faults being real, so both are checked against a real HTTP client.
class TestHttpServerTest : public QObject {
    Q_OBJECT

private:
    // A null body selects GET and any other body POST; after 5 seconds the reply is aborted, so a
    // silent server fails the test instead of hanging it.
    QByteArray fetch(QNetworkAccessManager &nam, const QNetworkRequest &request, const QByteArray &body,
                     int *status = nullptr, QNetworkReply::NetworkError *error = nullptr)
    {
        QNetworkReply *reply = body.isNull() ? nam.get(request) : nam.post(request, body);
        QSignalSpy finished(reply, &QNetworkReply::finished);
        if (!finished.wait(5000))
            reply->abort();
        if (status)
            *status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (error)
            *error = reply->error();
        const QByteArray data = reply->readAll();
        reply->deleteLater();
        return data;
    }

private slots:
    void recordsRequestsAndAnswersInOrder()
    {
        TestHttpServer server;
        QVERIFY(server.start());
        // The queue comes first, so the first request gets "first" and 200, and the second gets
        // the handler's 404 naming its path.
        server.enqueueResponse(HttpResponse::ok("first"));
        server.setHandler([](const HttpRequest &r) { return HttpResponse::withStatus(404, "handler " + r.path); });

        QNetworkAccessManager nam;
        QNetworkRequest request(server.url(QStringLiteral("/a?x=1")));
        request.setRawHeader("X-Probe", "42");
        request.setHeader(QNetworkRequest::ContentTypeHeader, "text/plain");
        int status = 0;
        QCOMPARE(fetch(nam, request, "payload", &status), QByteArray("first"));
        QCOMPARE(status, 200);
        QCOMPARE(fetch(nam, QNetworkRequest(server.url(QStringLiteral("/b"))), QByteArray(), &status),
                 QByteArray("handler /b"));
        QCOMPARE(status, 404);

        const QList<HttpRequest> requests = server.requests();
        QCOMPARE(requests.size(), 2);
        QCOMPARE(requests[0].method, QByteArray("POST"));
        QCOMPARE(requests[0].path, QByteArray("/a?x=1"));
        // The lowercase name matches because header() compares without regard to case.
        QCOMPARE(requests[0].header("x-probe"), QByteArray("42"));
        QCOMPARE(requests[0].body, QByteArray("payload"));
        QCOMPARE(requests[1].method, QByteArray("GET"));
    }

    void closeMidBodyIsAnErrorForTheClient()
    {
        TestHttpServer server;
        QVERIFY(server.start());
        // A body of 100000 bytes against a cut at 1000 makes the truncation certain.
        HttpResponse response = HttpResponse::ok(QByteArray(100000, 'x'));
        response.closeAfterBytes = 1000;
        server.enqueueResponse(response);
        QNetworkAccessManager nam;
        QNetworkReply::NetworkError error = QNetworkReply::NoError;
        const QByteArray data = fetch(nam, QNetworkRequest(server.url()), QByteArray(), nullptr, &error);
        QVERIFY(error != QNetworkReply::NoError);
        // No more than the 1000 bytes sent before the close can reach the client.
        QVERIFY(data.size() <= 1000);
    }
};

QTEST_GUILESS_MAIN(TestHttpServerTest)
#include "tst_testhttpserver.moc"
