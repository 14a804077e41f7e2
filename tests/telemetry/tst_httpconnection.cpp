/*
 * Exercises HttpConnection, a blocking POST client, against a local test server, and against
 * openssl and curl processes for TLS. Each test gets a fresh TestHttpServer from init, queues
 * responses with enqueueResponse and then compares the server's recorded requests with what was
 * sent. A failed request comes back as code -1 with libcurl's error text in the body, and several
 * tests match that text exactly. The last test also checks that the SDK's Flush reports the same
 * certificate failure on standard error and keeps its two records in the staging file.
 */
#include "analytics.h"
#include "httpconnection.h"
#include "stderrcapture.h"
#include "testhttpserver.h"

#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

using kavro::test::HttpRequest;
using kavro::test::HttpResponse;
using kavro::test::TestHttpServer;
using telemetry_analytics::HttpConnection;

namespace {

// Binds an ephemeral localhost port and returns its number; the probe closes when it goes out of
// scope, so nothing listens there unless another process takes the port in the meantime.
quint16 FreePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

} // namespace

// The libcurl client: request, headers both ways, no redirects, time-out,
// and certificate verification.
class TestHttpConnection : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void postsBodyAndHeaders();
    void parsesResponseHeaders();
    void doesNotFollowRedirects();
    void transportErrors();
    void timeout();
    void abortCheckEndsTheWaitPromptly();
    void selfSignedCertificateIsRefused();

private:
    std::unique_ptr<TestHttpServer> m_server;
};

void TestHttpConnection::init()
{
    m_server.reset(new TestHttpServer);
    QVERIFY(m_server->start());
}

void TestHttpConnection::cleanup()
{
    m_server.reset();
}

void TestHttpConnection::postsBodyAndHeaders()
{
    m_server->enqueueResponse(HttpResponse::ok("pong"));
    // Base URL without a path; the server then sees the path given to Post, here /api/v2?x=1.
    const std::string base = "http://127.0.0.1:" + std::to_string(m_server->port());
    HttpConnection connection(base);
    connection.SetTimeout(3);
    connection.SetHeader("Content-Type", "application/json");
    connection.SetHeader("project-key", "ABC");
    // Twelve bytes with an embedded NUL, so the body has to travel by length and not as a C
    // string.
    const std::string body = std::string("{\"a\":1}\0tail", 12);
    const HttpConnection::Response response = connection.Post("/api/v2?x=1", body);
    QCOMPARE(response.code, 200);
    QCOMPARE(response.body, std::string("pong"));

    const HttpRequest request = m_server->requests().first();
    QCOMPARE(request.method, QByteArray("POST"));
    QCOMPARE(request.path, QByteArray("/api/v2?x=1"));
    QCOMPARE(request.body, QByteArray::fromStdString(body));
    QCOMPARE(request.header("Content-Type"), QByteArray("application/json"));
    QCOMPARE(request.header("project-key"), QByteArray("ABC"));

    // The handle is reset after each request and can be used again.
    const HttpConnection::Response second = connection.Post("/again", "x");
    QCOMPARE(second.code, 200);
    QCOMPARE(m_server->requests().last().path, QByteArray("/again"));
}

void TestHttpConnection::parsesResponseHeaders()
{
    HttpResponse response = HttpResponse::withStatus(201, "made");
    response.reason = "Created";
    response.headers.append(qMakePair(QByteArray("X-Spaced"), QByteArray("  padded value  ")));
    response.headers.append(qMakePair(QByteArray("X-Colons"), QByteArray("a:b:c")));
    m_server->enqueueResponse(response);
    // Built with no base URL, so Post is given the full URL.
    HttpConnection connection;
    const HttpConnection::Response answer = connection.Post(m_server->url().toString().toStdString(), "");
    QCOMPARE(answer.code, 201);
    auto value = [&](const std::string &name) {
        const auto it = answer.headers.find(name);
        return it == answer.headers.end() ? std::string("<missing>") : it->second;
    };
    // Values lose their surrounding spaces and are split only at the first colon, so a:b:c stays
    // whole.
    QCOMPARE(value("X-Spaced"), std::string("padded value"));
    QCOMPARE(value("X-Colons"), std::string("a:b:c"));
    // The status line is stored as a key of its own with the value "present".
    QCOMPARE(value("HTTP/1.1 201 Created"), std::string("present"));
    QCOMPARE(answer.headers.count(""), size_t(0));   // the blank line ending the headers
}

void TestHttpConnection::doesNotFollowRedirects()
{
    HttpResponse redirect = HttpResponse::withStatus(302, "moved");
    redirect.headers.append({"Location", m_server->url(QStringLiteral("/target")).toEncoded()});
    m_server->enqueueResponse(redirect);
    HttpConnection connection;
    const HttpConnection::Response answer = connection.Post(m_server->url().toString().toStdString(), "b");
    QCOMPARE(answer.code, 302);
    // The 302's own body is returned, not the target's.
    QCOMPARE(answer.body, std::string("moved"));
    // Post answers only once it is done, so a followed redirect would
    // already have reached the server.
    QCOMPARE(m_server->requestCount(), 1);
}

void TestHttpConnection::transportErrors()
{
    HttpConnection connection;
    // FreePort leaves a port with no listener, so the connection is refused.
    const std::string closed = "http://127.0.0.1:" + std::to_string(FreePort()) + "/";
    const HttpConnection::Response refused = connection.Post(closed, "b");
    QCOMPARE(refused.code, -1);
    QCOMPARE(refused.body, std::string("Couldn't connect to server"));

    // Only HTTP and HTTPS are spoken.
    const HttpConnection::Response file = connection.Post("file:///etc/hostname", "b");
    QCOMPARE(file.code, -1);
    QVERIFY(!file.body.empty());
}

void TestHttpConnection::timeout()
{
    HttpResponse silent;
    // neverAnswer makes the server take the request and never reply, so only the one-second
    // time-out can end Post.
    silent.neverAnswer = true;
    m_server->enqueueResponse(silent);
    HttpConnection connection;
    connection.SetTimeout(1);
    QElapsedTimer timer;
    timer.start();
    const HttpConnection::Response answer = connection.Post(m_server->url().toString().toStdString(), "b");
    QCOMPARE(answer.code, -1);
    QCOMPARE(answer.body, std::string("Timeout was reached"));
    // The 5 s bound leaves slack over the 1 s time-out.
    QVERIFY(timer.elapsed() < 5000);
}

// A program that is ending gives up a request to a silent server within a
// few tens of milliseconds of deciding so, not at libcurl's own pace (its
// progress callback runs about once a second while nothing arrives).
void TestHttpConnection::abortCheckEndsTheWaitPromptly()
{
    HttpResponse silent;
    silent.neverAnswer = true;
    m_server->enqueueResponse(silent);
    HttpConnection connection;
    // Ten seconds, so a return within a second can only come from the abort check.
    connection.SetTimeout(10);
    QElapsedTimer timer;
    timer.start();
    std::atomic<qint64> askedAt { -1 };
    // For the first 300 ms the check says go on; askedAt keeps the moment it first says abort, and
    // it returns true from then on.
    connection.SetAbortCheck([&] {
        if (timer.elapsed() < 300)
            return false;
        if (askedAt < 0)
            askedAt = timer.elapsed();
        return true;
    });
    const HttpConnection::Response answer = connection.Post(m_server->url().toString().toStdString(), "b");
    QCOMPARE(answer.code, -1);
    QCOMPARE(answer.body, std::string("Operation was aborted by an application callback"));
    QVERIFY(askedAt >= 300);
    // A first abort before 800 ms shows the check is polled more often than once a second; the
    // next check bounds the time from that decision until Post returns.
    QVERIFY2(askedAt < 800, QByteArray::number(askedAt.load()).constData());
    QVERIFY2(timer.elapsed() - askedAt < 300, QByteArray::number(timer.elapsed() - askedAt).constData());
    // The aborted request had already reached the server.
    QCOMPARE(m_server->requestCount(), 1);

    // A check that is true from the start sends nothing at all.
    connection.SetAbortCheck([] { return true; });
    QCOMPARE(connection.Post(m_server->url().toString().toStdString(), "b").code, -1);
    // Waits so that a late request would have been counted.
    QTest::qWait(100);
    QCOMPARE(m_server->requestCount(), 1);
}

void TestHttpConnection::selfSignedCertificateIsRefused()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString cert = dir.filePath("cert.pem");
    const QString key = dir.filePath("key.pem");
    QProcess req;
    req.start("openssl", {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1", "-subj",
                          "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1", "-keyout", key,
                          "-out", cert});
    QVERIFY(req.waitForFinished(30000));
    QCOMPARE(req.exitCode(), 0);

    const quint16 port = FreePort();
    QProcess server;
    server.setProcessChannelMode(QProcess::MergedChannels);
    // -www answers a GET with a status page, which gives curl the 200 checked below.
    server.start("openssl", {"s_server", "-accept", QString("127.0.0.1:%1").arg(port), "-cert", cert,
                             "-key", key, "-www", "-quiet"});
    QVERIFY(server.waitForStarted(5000));
    // Kills s_server on every exit from the test, including a failed QVERIFY.
    auto stopServer = qScopeGuard([&] {
        server.kill();
        server.waitForFinished(5000);
    });
    bool listening = false;
    // s_server starts asynchronously, so its port is polled up to 50 times about 100 ms apart
    // until it accepts a connection.
    for (int attempt = 0; attempt < 50 && !listening; ++attempt) {
        QTcpSocket probe;
        probe.connectToHost(QHostAddress::LocalHost, port);
        listening = probe.waitForConnected(100);
        if (!listening)
            QTest::qWait(100);
    }
    // On failure, the merged openssl output shows why the server did not listen.
    QVERIFY2(listening, server.readAll().constData());

    const std::string url = "https://127.0.0.1:" + std::to_string(port) + "/sa";
    // The server itself is sound: a client that trusts this certificate gets an answer.
    QProcess trusting;
    trusting.start("curl", {"-s", "-o", "/dev/null", "-w", "%{http_code}", "--cacert", cert,
                            QString::fromStdString(url)});
    QVERIFY(trusting.waitForFinished(10000));
    QCOMPARE(trusting.readAllStandardOutput(), QByteArray("200"));

    HttpConnection connection;
    connection.SetTimeout(3);
    // This client has not been told to trust the certificate, so the same server must be refused.
    const HttpConnection::Response answer = connection.Post(url, "b");
    QCOMPARE(answer.code, -1);
    QCOMPARE(answer.body, std::string("SSL peer certificate or SSH remote key was not OK"));

    // The SDK's upload is refused the same way and keeps its batch.
    namespace ta = telemetry_analytics;
    const std::string staging = dir.filePath("telemetry_data").toStdString();
    QVERIFY(ta::Init(staging, url, "user-1", false, 100));
    ta::Track("e");
    ta::Track("f");
    {
        StreamCapture capture;
        // Flush returns false when the send fails.
        QVERIFY(!ta::Flush());
        QCOMPARE(capture.text(),
                 std::string("TelemetryAnalytics SDK send failed: SSL peer certificate or SSH remote key was not OK\n"));
    }
    ta::Shutdown();
    QFile file(QString::fromStdString(staging));
    QVERIFY(file.open(QIODevice::ReadOnly));
    // Both records are still staged, one line each.
    QCOMPARE(file.readAll().count('\n'), 2);
}

QTEST_GUILESS_MAIN(TestHttpConnection)
#include "tst_httpconnection.moc"
