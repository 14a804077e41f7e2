// The proxy rules the installer keeps for the package (Qt) and the
// analytics (libcurl) alike: the variables it reads, and, through a real
// logging proxy on 127.0.0.1, that both libraries send a request through
// the proxy, or past it, for the same no_proxy, whatever form it takes.
#include "loggingproxy.h"
#include "proxyrules.h"
#include "systemproxy.h"
#include "testhttpserver.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTest>
#include <QTimer>

#include <curl/curl.h>

using namespace kavro::test;

// Registers the proxy type with Qt's meta-type system, so proxyForUrl_data can use it as a column
// and QFETCH can read it back.
Q_DECLARE_METATYPE(QNetworkProxy::ProxyType)

namespace {

using Variables = QList<QPair<QString, QString>>;

// Every variable setEnvironment clears before it sets a row's own. HTTP_PROXY is cleared too, so
// the row that proves it is not read starts with nothing else set.
const QStringList kProxyVariables { QStringLiteral("http_proxy"), QStringLiteral("https_proxy"),
    QStringLiteral("HTTPS_PROXY"), QStringLiteral("all_proxy"), QStringLiteral("ALL_PROXY"),
    QStringLiteral("HTTP_PROXY"), QStringLiteral("no_proxy"), QStringLiteral("NO_PROXY") };

// Clearing comes first, so a variable set only by an earlier row never reaches the next one. An
// empty list leaves none of these variables set, which is how cleanupTestCase restores the
// process.
void setEnvironment(const Variables &variables)
{
    for (const QString &name : kProxyVariables)
        qunsetenv(qPrintable(name));
    for (const auto &variable : variables)
        qputenv(qPrintable(variable.first), variable.second.toUtf8());
}

// libcurl write callback: returning size * count reports every byte as taken, so the body is
// thrown away without libcurl ending the transfer early.
size_t discard(char *, size_t size, size_t count, void *)
{
    return size * count;
}

// One GET through libcurl, as the analytics make them (the environment's proxy).
void curlGet(const QByteArray &url)
{
    // No proxy option is set on the handle, so libcurl picks the proxy from the environment
    // variables. The result of curl_easy_perform is ignored, because only the logging proxy's
    // record is checked. The 5000 ms timeout bounds each row.
    CURL *curl = curl_easy_init();
    curl_easy_setopt(curl, CURLOPT_URL, url.constData());
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, 5000L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, discard);
    curl_easy_perform(curl);
    curl_easy_cleanup(curl);
}

// One GET through Qt, as the package requests are made.
void qtGet(const QByteArray &url)
{
    // The manager uses whatever application proxy is in effect when it is created. The 8000 ms
    // single-shot quits the loop if finished never comes, on top of the 5000 ms transfer timeout.
    // The reply is deleted only after the loop returns.
    QNetworkAccessManager manager;
    manager.setTransferTimeout(5000);
    QNetworkReply *reply = manager.get(QNetworkRequest(QUrl(QString::fromLatin1(url))));
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(8000, &loop, &QEventLoop::quit);
    loop.exec();
    delete reply;
}

} // namespace

class ProxyRulesTest : public QObject {
    Q_OBJECT

private slots:
    // libcurl's global set-up runs once, before any easy handle is made, and is undone in
    // cleanupTestCase.
    void initTestCase() { curl_global_init(CURL_GLOBAL_DEFAULT); }
    void cleanupTestCase()
    {
        // Leaves no proxy variable behind once the last row has set some.
        setEnvironment({});
        curl_global_cleanup();
    }

    void proxyForUrl_data()
    {
        QTest::addColumn<Variables>("variables");
        QTest::addColumn<QString>("url");
        QTest::addColumn<QNetworkProxy::ProxyType>("type");
        QTest::addColumn<QString>("host");
        QTest::addColumn<int>("port");
        const auto http = QNetworkProxy::HttpProxy;
        const auto none = QNetworkProxy::NoProxy;
        const QString plain = QStringLiteral("http://pkg.example/app.7z");
        const QString secure = QStringLiteral("https://pkg.example/app.7z");
        QTest::newRow("http_proxy for http")
            << Variables { { "http_proxy", "http://proxy:3128" } } << plain << http << "proxy" << 3128;
        QTest::newRow("http_proxy does not serve https")
            << Variables { { "http_proxy", "http://proxy:3128" } } << secure << none << "" << 0;
        QTest::newRow("HTTPS_PROXY for https")
            << Variables { { "HTTPS_PROXY", "proxy:8443" } } << secure << http << "proxy" << 8443;
        QTest::newRow("all_proxy as the fallback")
            << Variables { { "ALL_PROXY", "http://all:9" } } << plain << http << "all" << 9;
        QTest::newRow("HTTP_PROXY is not read")
            << Variables { { "HTTP_PROXY", "http://proxy:3128" } } << plain << none << "" << 0;
        QTest::newRow("no scheme, no port: HTTP on 1080")
            << Variables { { "http_proxy", "proxy.lan" } } << plain << http << "proxy.lan" << 1080;
        QTest::newRow("SOCKS 5") << Variables { { "http_proxy", "socks5h://sock:1081" } } << plain
                                 << QNetworkProxy::Socks5Proxy << "sock" << 1081;
        QTest::newRow("loopback is never proxied") << Variables { { "http_proxy", "http://proxy:3128" } }
                                                   << "http://127.0.0.1:8080/app.7z" << none << "" << 0;
        QTest::newRow("localhost is never proxied") << Variables { { "http_proxy", "http://proxy:3128" } }
                                                    << "http://localhost/app.7z" << none << "" << 0;
        QTest::newRow("an address in a no_proxy network")
            << Variables { { "http_proxy", "http://proxy:3128" }, { "no_proxy", "10.0.0.0/8" } }
            << "http://10.1.2.3/app.7z" << none << "" << 0;
        QTest::newRow("an address outside it")
            << Variables { { "http_proxy", "http://proxy:3128" }, { "no_proxy", "10.0.0.0/8" } }
            << "http://11.1.2.3/app.7z" << http << "proxy" << 3128;
    }

    void proxyForUrl()
    {
        QFETCH(Variables, variables);
        QFETCH(QString, url);
        QFETCH(QNetworkProxy::ProxyType, type);
        QFETCH(QString, host);
        QFETCH(int, port);
        // The rules are built from the row's list, not the process environment, so this slot never
        // touches the environment.
        const QNetworkProxy proxy = ProxyRules::fromVariables(variables).proxyFor(QUrl(url));
        QCOMPARE(proxy.type(), type);
        // For NoProxy rows the "" host and 0 port are placeholders and are never compared.
        if (type != QNetworkProxy::NoProxy) {
            QCOMPARE(proxy.hostName(), host);
            QCOMPARE(int(proxy.port()), port);
        }
    }

    // The same no_proxy in the forms people write it; a request for each
    // host through Qt and through libcurl after the start-up set-up. The
    // logging proxy tells which went through it: both, or neither.
    void qtAndLibcurlAgree_data()
    {
        // "avro.test" must not spare "a.kavro.test": the name matches only whole labels, not the
        // tail of a string. An empty no_proxy still counts as set, so NO_PROXY is ignored and the
        // request is proxied.
        QTest::addColumn<Variables>("noProxy");
        QTest::addColumn<QByteArray>("host");
        QTest::addColumn<bool>("proxied");
        QTest::newRow("no no_proxy") << Variables {} << QByteArray("a.kavro.test") << true;
        QTest::newRow("a name spares the names below it")
            << Variables { { "no_proxy", "kavro.test" } } << QByteArray("a.kavro.test") << false;
        QTest::newRow("a name spares itself")
            << Variables { { "no_proxy", "kavro.test" } } << QByteArray("kavro.test") << false;
        QTest::newRow("a leading dot spares the name itself too")
            << Variables { { "no_proxy", ".kavro.test" } } << QByteArray("kavro.test") << false;
        QTest::newRow("*. as a leading dot")
            << Variables { { "no_proxy", "*.kavro.test" } } << QByteArray("a.kavro.test") << false;
        QTest::newRow("blank-separated") << Variables { { "no_proxy", "other.example  a.kavro.test" } }
                                         << QByteArray("a.kavro.test") << false;
        QTest::newRow("* among others")
            << Variables { { "no_proxy", "other.example, *" } } << QByteArray("a.kavro.test") << false;
        QTest::newRow("not a suffix of another name")
            << Variables { { "no_proxy", "avro.test" } } << QByteArray("a.kavro.test") << true;
        QTest::newRow("NO_PROXY when no_proxy is not set")
            << Variables { { "NO_PROXY", "kavro.test" } } << QByteArray("a.kavro.test") << false;
        QTest::newRow("an empty no_proxy hides NO_PROXY")
            << Variables { { "no_proxy", "" }, { "NO_PROXY", "kavro.test" } } << QByteArray("a.kavro.test")
            << true;
    }

    void qtAndLibcurlAgree()
    {
        QFETCH(Variables, noProxy);
        QFETCH(QByteArray, host);
        QFETCH(bool, proxied);
        TestHttpServer server;
        QVERIFY(server.start());
        LoggingProxy proxy;
        proxy.route(host);
        QVERIFY(proxy.start());
        // http_proxy points every row at the logging proxy; only the row's no_proxy or NO_PROXY
        // decides who bypasses it.
        setEnvironment(
            Variables { { QStringLiteral("http_proxy"), QString::fromLatin1(proxy.url()) } } + noProxy);
        // Applied after setEnvironment, so the set-up sees this row's variables, just as it would
        // at start-up.
        SystemProxy::apply();
        const QByteArray url = "http://" + host + ':' + QByteArray::number(server.port()) + "/probe";

        // The query string tells the proxy's log which library sent each request.
        qtGet(url + "?by=qt");
        curlGet(url + "?by=curl");

        int viaQt = 0;
        int viaCurl = 0;
        for (const ProxiedRequest &request : proxy.requestsFor(host)) {
            viaQt += request.path.endsWith("by=qt") ? 1 : 0;
            viaCurl += request.path.endsWith("by=curl") ? 1 : 0;
        }
        // Both comparisons against the same expectation are what make the two libraries agree:
        // both went through the proxy, or neither did.
        QCOMPARE(viaQt > 0, proxied);
        QCOMPARE(viaCurl > 0, proxied);
        // Only checked when proxied: the two logged requests must also have been passed on to the
        // server.
        if (proxied)
            QCOMPARE(server.requestCount(), 2); // and on to the server
        // Removes the application proxy factory, so the next row starts from Qt's default and not
        // from this row's set-up.
        QNetworkProxyFactory::setApplicationProxyFactory(nullptr);
    }
};

QTEST_GUILESS_MAIN(ProxyRulesTest)
#include "tst_proxyrules.moc"
