/*
 * Tests RangedFileServer at two levels: parseRange() and respond() are called directly on a
 * 20-byte content with various FaultPlans, and a started server is queried over the network to
 * check content policies and per-range request counting. The data-driven slots pair each input row
 * with the status, Content-Range and body it must produce, so a change to any fault shows up as a
 * precise mismatch.
 */
#include "rangedfileserver.h"

#include <QMutex>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTest>

using namespace kavro::test;

// Lets FaultPlan be a QTest data column in answersEachFault_data.
Q_DECLARE_METATYPE(kavro::test::FaultPlan)

// The ranged file server's answers: the download tests trust that each
// fault is what its name says, so each is checked here byte for byte.
class RangedFileServerTest : public QObject {
    Q_OBJECT

private:
    // Case-insensitive, first match wins, in the same way as HttpRequest::header for requests.
    static QByteArray header(const HttpResponse &response, const QByteArray &name)
    {
        for (const auto &h : response.headers) {
            if (h.first.compare(name, Qt::CaseInsensitive) == 0)
                return h.second;
        }
        return {};
    }

    // Each expected body is a slice of this string; the digits match their own indexes, so bytes
    // 2-5 are "2345".
    const QByteArray m_content = "0123456789abcdefghij";   // 20 bytes

private slots:
    void parsesRanges_data()
    {
        QTest::addColumn<QByteArray>("header");
        QTest::addColumn<bool>("ranged");
        QTest::addColumn<qint64>("start");
        QTest::addColumn<qint64>("end");
        QTest::newRow("closed") << QByteArray("bytes=2-5") << true << qint64(2) << qint64(5);
        // An open range ends at the last index, 20 - 1 = 19.
        QTest::newRow("open") << QByteArray("bytes=7-") << true << qint64(7) << qint64(19);
        // A two-byte range at the start comes back as asked, 0 to 1.
        QTest::newRow("probe past the end keeps what was asked") << QByteArray("bytes=0-1") << true << qint64(0)
                                                                  << qint64(1);
        QTest::newRow("none") << QByteArray() << false << qint64(-1) << qint64(-1);
        // Both the suffix form and a start after the end must be treated as no range, with -1
        // bounds.
        QTest::newRow("suffix form is not served") << QByteArray("bytes=-5") << false << qint64(-1) << qint64(-1);
        QTest::newRow("backwards") << QByteArray("bytes=5-2") << false << qint64(-1) << qint64(-1);
    }

    void parsesRanges()
    {
        QFETCH(QByteArray, header);
        const RangeRequest r = RangedFileServer::parseRange(header, m_content.size());
        QTEST(r.ranged, "ranged");
        QTEST(r.start, "start");
        QTEST(r.end, "end");
    }

    void answersEachFault_data()
    {
        QTest::addColumn<FaultPlan>("plan");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("contentRange");
        QTest::addColumn<QByteArray>("body");

        // Every row answers bytes=2-5 of the 20-byte content.
        QTest::newRow("honest") << FaultPlan::honest() << 206 << QByteArray("bytes 2-5/20") << QByteArray("2345");
        // With the range ignored the whole file comes back as 200 with no Content-Range.
        QTest::newRow("ignore range") << FaultPlan::of(RangeFault::IgnoreRange) << 200 << QByteArray()
                                      << QByteArray("0123456789abcdefghij");
        QTest::newRow("omit Content-Range") << FaultPlan::of(RangeFault::OmitContentRange) << 206 << QByteArray()
                                            << QByteArray("2345");
        QTest::newRow("unknown total") << FaultPlan::of(RangeFault::UnknownTotal) << 206
                                       << QByteArray("bytes 2-5/*") << QByteArray("2345");
        QTest::newRow("404") << FaultPlan::of(RangeFault::NotFound) << 404 << QByteArray() << QByteArray("not found");
        QTest::newRow("500") << FaultPlan::of(RangeFault::ServerError) << 500 << QByteArray()
                             << QByteArray("server error");
        // The number sizes the fault: ShortBody 3 leaves "234", LongBody 2 appends two 'X',
        // WrongRange 1 shifts the range to 3-6, and ClaimedTotal 1000 replaces the total of 20.
        QTest::newRow("short body") << FaultPlan::of(RangeFault::ShortBody, 3) << 206 << QByteArray("bytes 2-5/20")
                                    << QByteArray("234");
        QTest::newRow("long body") << FaultPlan::of(RangeFault::LongBody, 2) << 206 << QByteArray("bytes 2-5/20")
                                   << QByteArray("2345XX");
        QTest::newRow("wrong range") << FaultPlan::of(RangeFault::WrongRange, 1) << 206
                                     << QByteArray("bytes 3-6/20") << QByteArray("3456");
        // A chosen status comes with no body and no Content-Range.
        QTest::newRow("chosen status") << FaultPlan::withStatus(410) << 410 << QByteArray() << QByteArray();
        QTest::newRow("claimed total") << FaultPlan::of(RangeFault::ClaimedTotal, 1000) << 206
                                       << QByteArray("bytes 2-5/1000") << QByteArray("2345");
    }

    // A whole-file answer that claims another size: the claimed
    // Content-Length replaces the real one, and the connection closes after
    // the real body.
    void claimedTotalOfAWholeFile()
    {
        // An empty Range header gives an unranged request, so the answer is the whole file as 200.
        const RangeRequest request = RangedFileServer::parseRange(QByteArray(), m_content.size());
        const HttpResponse response
            = RangedFileServer::respond(m_content, request, FaultPlan::of(RangeFault::ClaimedTotal, 1000));
        QCOMPARE(response.status, 200);
        QCOMPARE(header(response, "Content-Length"), QByteArray("1000"));
        // With sendContentLength false the HTTP server writes no length of its own, so the claimed
        // 1000 is the only one the client sees, and it adds Connection: close.
        QVERIFY(!response.sendContentLength);
        QCOMPARE(response.body, m_content);
    }

    // The content policy decides, per request, what the file is.
    void contentPolicyServesEachRequestItsFile()
    {
        RangedFileServer server(m_content);
        server.setContentPolicy([](const RangeRequest &r) {
            // Request number 0 gets the 20-byte file and the next one the 26-letter alphabet.
            return r.number == 0 ? QByteArray("0123456789abcdefghij")
                                 : QByteArray("ABCDEFGHIJKLMNOPQRSTUVWXYZ");
        });
        QVERIFY(server.start());
        QNetworkAccessManager nam;
        QList<QByteArray> ranges;
        for (int i = 0; i < 2; ++i) {
            QNetworkRequest request(server.url());
            request.setRawHeader("Range", "bytes=0-1");
            QNetworkReply *reply = nam.get(request);
            // QTRY_VERIFY_WITH_TIMEOUT spins the event loop, which the reply needs in order to
            // finish.
            QTRY_VERIFY_WITH_TIMEOUT(reply->isFinished(), 5000);
            // Content-Range and body are joined so one comparison checks both for each request.
            ranges << reply->rawHeader("Content-Range") + ' ' + reply->readAll();
            reply->deleteLater();
        }
        // Both requests asked for bytes 0-1, yet the total follows the policy: 20, then 26.
        QCOMPARE(ranges, (QList<QByteArray> { "bytes 0-1/20 01", "bytes 0-1/26 AB" }));
    }

    void answersEachFault()
    {
        QFETCH(FaultPlan, plan);
        const RangeRequest request = RangedFileServer::parseRange("bytes=2-5", m_content.size());
        const HttpResponse response = RangedFileServer::respond(m_content, request, plan);
        QTEST(response.status, "status");
        QTEST(header(response, "Content-Range"), "contentRange");
        QTEST(response.body, "body");
    }

    void stallCloseDelayAndThrottleReachTheResponse()
    {
        const RangeRequest request = RangedFileServer::parseRange("bytes=0-9", m_content.size());
        FaultPlan stall = FaultPlan::of(RangeFault::StallAfterBytes, 4);
        // Delay and throttle set on the plan must pass straight into the HttpResponse fields.
        stall.delayMs = 250;
        stall.bytesPerSecond = 1000;
        const HttpResponse stalled = RangedFileServer::respond(m_content, request, stall);
        QCOMPARE(stalled.stallAfterBytes, qint64(4));
        QCOMPARE(stalled.delayBeforeHeadersMs, 250);
        QCOMPARE(stalled.bytesPerSecond, 1000);
        QCOMPARE(RangedFileServer::respond(m_content, request, FaultPlan::of(RangeFault::CloseMidBody, 3))
                     .closeAfterBytes,
                 qint64(3));
        QVERIFY(RangedFileServer::respond(m_content, request, FaultPlan::of(RangeFault::NeverAnswer)).neverAnswer);
    }

    void rangePastTheEndIs416()
    {
        const RangeRequest request = RangedFileServer::parseRange("bytes=20-30", m_content.size());
        const HttpResponse response = RangedFileServer::respond(m_content, request, FaultPlan::honest());
        QCOMPARE(response.status, 416);
        QCOMPARE(header(response, "Content-Range"), QByteArray("bytes */20"));
    }

    // Each request is numbered and counted per range, which is what the
    // download tests key their faults on.
    void countsAttemptsPerRange()
    {
        // Declared before the server so they are destroyed after it; the policy runs on the
        // server's thread, hence the mutex.
        QList<RangeRequest> seen;   // outlive the server whose thread fills them
        QMutex seenLock;
        RangedFileServer server(m_content);
        server.setFaultPolicy([&](const RangeRequest &r) {
            QMutexLocker lock(&seenLock);
            seen.append(r);
            return FaultPlan::honest();
        });
        QVERIFY(server.start());
        QNetworkAccessManager nam;
        // The range 2-5 is asked twice so that the repeat is counted.
        for (const QByteArray &range : {QByteArray("bytes=0-1"), QByteArray("bytes=2-5"), QByteArray("bytes=2-5")}) {
            QNetworkRequest request(server.url());
            request.setRawHeader("Range", range);
            QNetworkReply *reply = nam.get(request);
            QTRY_VERIFY_WITH_TIMEOUT(reply->isFinished(), 5000);
            QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 206);
            reply->deleteLater();
        }
        QCOMPARE(server.requestsFor(2, 5), 2);
        const QList<RangeRequest> requests = server.rangeRequests();
        QCOMPARE(requests.size(), 3);
        // The first request, bytes 0-1, counts as a probe.
        QVERIFY(requests.at(0).isProbe());
        // number counts every request from 0, while attempt counts repeats of one range from 0:
        // the first 2-5 is attempt 0, the second attempt 1.
        QCOMPARE(requests.at(2).number, 2);
        QCOMPARE(requests.at(1).attempt, 0);
        QCOMPARE(requests.at(2).attempt, 1);
        QMutexLocker lock(&seenLock);
        QCOMPARE(seen.size(), 3);
        // The fault policy saw the same attempt number, so faults can be keyed on it.
        QCOMPARE(seen.at(2).attempt, 1);
    }
};

// The test gets a QCoreApplication and its event loop, which the network replies need.
QTEST_GUILESS_MAIN(RangedFileServerTest)
#include "tst_rangedfileserver.moc"
