// The download speed as a moving average over a few seconds: nothing until
// it has settled, steady figures from regular samples, and 0 after a stall.

#include "transferrate.h"

#include <QtTest>

namespace {
using Samples = QList<QPair<qint64, qint64>>; // (ms, bytes received so far)

// Samples every 500 ms from 0 to untilMs, bytes growing at bytesPerSecond.
Samples steady(qint64 untilMs, qint64 bytesPerSecond, qint64 startMs = 0, qint64 startBytes = 0)
{
    Samples samples;
    for (qint64 at = startMs; at <= untilMs; at += 500)
        samples.append({ at, startBytes + bytesPerSecond * (at - startMs) / 1000 });
    return samples;
}
} // namespace

class TestTransferRate : public QObject {
    Q_OBJECT
private slots:
    void averagesOverTheWindow_data()
    {
        QTest::addColumn<Samples>("samples");
        QTest::addColumn<double>("bytesPerSecond"); // < 0: no figure yet

        QTest::newRow("no samples") << Samples() << -1.0;
        QTest::newRow("one sample") << Samples { { 0, 0 } } << -1.0;
        QTest::newRow("not settled after 2.5 s") << steady(2500, 1'000'000) << -1.0;
        QTest::newRow("settled after 3 s") << steady(3000, 1'000'000) << 1'000'000.0;
        QTest::newRow("steady for a minute") << steady(60000, 8'100'000) << 8'100'000.0;

        // 10 s at 1 MB/s, then 4 MB/s: after 5 s more only the new speed counts.
        Samples faster = steady(10000, 1'000'000);
        faster += steady(15000, 4'000'000, 10500, 10'000'000 + 2'000'000);
        QTest::newRow("follows a change within the window") << faster << 4'000'000.0;

        // A burst, then nothing for longer than the window: a stall reads 0.
        Samples stalled = steady(4000, 2'000'000);
        for (qint64 at = 4500; at <= 10000; at += 500)
            stalled.append({ at, 8'000'000 });
        QTest::newRow("stall brings it to 0") << stalled << 0.0;

        // Half of the window stalled: half the speed.
        Samples halfStalled = steady(10000, 2'000'000);
        for (qint64 at = 10500; at <= 12500; at += 500)
            halfStalled.append({ at, 20'000'000 });
        QTest::newRow("partial stall halves it") << halfStalled << 1'000'000.0;

        // A restarted segment gives bytes back for a moment; not a negative speed.
        Samples dip = steady(6000, 1'000'000);
        dip.append({ 6500, 2'000'000 });
        QTest::newRow("a dip in the figure counts as no progress") << dip << 900'000.0;
    }

    void averagesOverTheWindow()
    {
        QFETCH(Samples, samples);
        QFETCH(double, bytesPerSecond);
        TransferRate rate;
        for (const auto &[at, bytes] : samples)
            rate.addSample(at, bytes);
        if (bytesPerSecond < 0) {
            QVERIFY(!rate.isSettled());
            QVERIFY(rate.bytesPerSecond() < 0);
        } else {
            QVERIFY(rate.isSettled());
            QCOMPARE(qRound64(rate.bytesPerSecond()), qRound64(bytesPerSecond));
        }
    }

    void resetStartsOver()
    {
        TransferRate rate;
        for (const auto &[at, bytes] : steady(8000, 1'000'000))
            rate.addSample(at, bytes);
        QVERIFY(rate.isSettled());
        rate.reset();
        rate.addSample(9000, 0);
        rate.addSample(10000, 500'000);
        QVERIFY(!rate.isSettled());
    }
};

QTEST_APPLESS_MAIN(TestTransferRate)
#include "tst_transferrate.moc"
