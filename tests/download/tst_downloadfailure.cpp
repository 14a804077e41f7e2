/*
 * Checks the download code's pure failure helpers against tables of inputs. These are
 * isPermanentHttpStatus and httpStatusReason for HTTP answers, networkErrorReason for Qt network
 * errors, and packageUrlProblem for package URLs. Each _data slot fills rows that Qt Test feeds
 * one at a time to the slot of the same name without the suffix. No server or event loop is
 * involved.
 */
#include "downloadfailure.h"

#include <QTest>

// How failures are sorted and worded, without a network: which HTTP answers
// end a download, and which package URLs cannot be used.
class DownloadFailureTest : public QObject {
    Q_OBJECT

private slots:
    void httpStatusIsPermanentOrPassing_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("permanent");
        // Client errors 400 to 416 count as permanent, while 408, 429 and the 5xx answers further
        // down are listed as not permanent.
        QTest::newRow("400 bad request") << 400 << true;
        QTest::newRow("401 unauthorised") << 401 << true;
        QTest::newRow("403 forbidden") << 403 << true;
        QTest::newRow("404 not found") << 404 << true;
        QTest::newRow("410 gone") << 410 << true;
        QTest::newRow("416 range not satisfiable") << 416 << true;
        QTest::newRow("408 request time-out") << 408 << false;
        QTest::newRow("429 too many requests") << 429 << false;
        QTest::newRow("500 server error") << 500 << false;
        QTest::newRow("502 bad gateway") << 502 << false;
        QTest::newRow("503 unavailable") << 503 << false;
        QTest::newRow("504 gateway time-out") << 504 << false;
    }

    void httpStatusIsPermanentOrPassing()
    {
        QFETCH(int, status);
        QFETCH(bool, permanent);
        // The wording does not depend on permanence: every row must read the same sentence with
        // its own number, e.g. 503 gives "HTTP 503 from the package server".
        QCOMPARE(isPermanentHttpStatus(status), permanent);
        QCOMPARE(httpStatusReason(status), QStringLiteral("HTTP %1 from the package server").arg(status));
    }

    void networkErrorsReadWell_data()
    {
        QTest::addColumn<int>("error");
        QTest::addColumn<QString>("reason");
        // The enum is stored as int because the column is declared int; the test slot casts it
        // back to QNetworkReply::NetworkError before the call.
        QTest::newRow("refused") << int(QNetworkReply::ConnectionRefusedError)
                                 << QStringLiteral("connection refused");
        QTest::newRow("reset") << int(QNetworkReply::RemoteHostClosedError)
                               << QStringLiteral("the server closed the connection");
        QTest::newRow("name not resolved")
            << int(QNetworkReply::HostNotFoundError)
            << QStringLiteral("the server name packages.example cannot be resolved");
        QTest::newRow("time-out") << int(QNetworkReply::TimeoutError)
                                  << QStringLiteral("the connection timed out");
        QTest::newRow("transfer time-out") << int(QNetworkReply::OperationCanceledError)
                                           << QStringLiteral("the server sent no data in time");
        // An error with no wording of its own falls back to the third argument, the text Qt gave
        // with the reply, unchanged.
        QTest::newRow("anything else keeps Qt's text")
            << int(QNetworkReply::ProtocolFailure) << QStringLiteral("Qt's own text");
    }

    void networkErrorsReadWell()
    {
        QFETCH(int, error);
        QFETCH(QString, reason);
        QCOMPARE(networkErrorReason(QNetworkReply::NetworkError(error), QStringLiteral("packages.example"),
                     QStringLiteral("Qt's own text")),
            reason);
    }

    void packageUrlProblems_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("problem");
        // A null QString means the URL is usable; any other value is the sentence that says why
        // not.
        QTest::newRow("http") << QStringLiteral("http://packages.example/file/app.7z") << QString();
        QTest::newRow("https with a port") << QStringLiteral("https://127.0.0.1:8443/app.7z") << QString();
        // The scheme is matched without regard to case.
        QTest::newRow("upper-case scheme") << QStringLiteral("HTTP://packages.example/app.7z") << QString();
        QTest::newRow("empty") << QString() << QStringLiteral("no URL is given");
        // Whitespace alone is treated the same as an empty or null string.
        QTest::newRow("blank") << QStringLiteral("  ") << QStringLiteral("no URL is given");
        QTest::newRow("relative") << QStringLiteral("file/app.7z")
                                  << QStringLiteral("\"file/app.7z\" is not an absolute URL");
        QTest::newRow("ftp") << QStringLiteral("ftp://packages.example/app.7z")
                             << QStringLiteral("the scheme \"ftp\" is not supported, only http and https");
        QTest::newRow("file") << QStringLiteral("file:///tmp/app.7z")
                              << QStringLiteral("the scheme \"file\" is not supported, only http and https");
        // A URL with a scheme but an empty host is refused with its own wording, apart from the
        // relative case.
        QTest::newRow("no server") << QStringLiteral("http:///app.7z")
                                   << QStringLiteral("\"http:///app.7z\" names no server");
    }

    void packageUrlProblems()
    {
        QFETCH(QString, url);
        QFETCH(QString, problem);
        QCOMPARE(packageUrlProblem(url), problem);
    }

    void brokenUrlIsNamedWithQtsReason()
    {
        // The unclosed bracket makes the URL unparseable. Only the start of the message is
        // compared because the part in parentheses comes from Qt's own error text.
        const QString problem = packageUrlProblem(QStringLiteral("http://[::1/app.7z"));
        QVERIFY2(problem.startsWith(QStringLiteral("\"http://[::1/app.7z\" is not a valid URL (")),
            qPrintable(problem));
    }
};

// QTEST_GUILESS_MAIN builds a QCoreApplication and runs the private slots in order.
QTEST_GUILESS_MAIN(DownloadFailureTest)
#include "tst_downloadfailure.moc"
