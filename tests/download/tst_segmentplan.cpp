/*
 * Checks the downloader's pure functions, with no network and no state carried between slots.
 * planSegments cuts a size into contiguous, indexed segments. rangeHeaderValue turns a segment
 * into an inclusive Range value. ContentRange::parse and ContentRange::probedTotal read a server's
 * Content-Range. Each data-driven slot fetches one row and compares the result field by field.
 */
#include "contentrange.h"
#include "segmentplan.h"

#include <QTest>

// The pure pieces of the downloader: how a package is cut into segments,
// the Range header asked for, and how a Content-Range answer is read.
class SegmentPlanTest : public QObject {
    Q_OBJECT

private slots:
    // The rows fit this rule: count is fileSize / 1 MiB rounded down, at least one. Every segment
    // is fileSize / count long, and the last one absorbs the remainder. For example, 3 000 000
    // gives 2 segments of 1 500 000. 2 MiB - 1 gives 1, so the result stays one segment.
    void cutsThePackage_data()
    {
        QTest::addColumn<qint64>("fileSize");
        QTest::addColumn<int>("count");
        QTest::addColumn<qint64>("length");      // of every segment but the last
        QTest::addColumn<qint64>("lastLength");

        const qint64 MiB = 1024 * 1024;
        QTest::newRow("1 byte is one segment 0-0") << qint64(1) << 1 << qint64(1) << qint64(1);
        QTest::newRow("below 1 MiB is one segment") << qint64(700000) << 1 << qint64(700000) << qint64(700000);
        QTest::newRow("1 MiB - 1 is one segment") << MiB - 1 << 1 << MiB - 1 << MiB - 1;
        QTest::newRow("2 MiB - 1 is one segment") << 2 * MiB - 1 << 1 << 2 * MiB - 1 << 2 * MiB - 1;
        QTest::newRow("exactly 2 MiB is two of 1 MiB") << 2 * MiB << 2 << MiB << MiB;
        QTest::newRow("3 000 000 is the two halves") << qint64(3000000) << 2 << qint64(1500000) << qint64(1500000);
        QTest::newRow("10 MiB + 5: last absorbs the rest") << 10 * MiB + 5 << 10 << MiB << MiB + 5;
        QTest::newRow("115 MiB + 3 bytes") << 115 * MiB + 3 << 115 << MiB << MiB + 3;
    }

    void cutsThePackage()
    {
        QFETCH(qint64, fileSize);
        QFETCH(int, count);
        QFETCH(qint64, length);
        QFETCH(qint64, lastLength);

        const QList<SegmentInfo> segments = planSegments(fileSize, 1024 * 1024);
        QCOMPARE(segments.size(), count);
        qint64 expectedStart = 0;
        for (int i = 0; i < segments.size(); ++i) {
            const SegmentInfo &s = segments.at(i);
            QCOMPARE(s.index, i);
            QCOMPARE(s.start, expectedStart);   // contiguous, no gap, no overlap
            QCOMPARE(s.length(), i == count - 1 ? lastLength : length);
            // No segment is shorter than 1 MiB unless the whole package is, so a remainder is
            // never a tiny segment of its own.
            QVERIFY(s.length() >= qMin<qint64>(fileSize, 1024 * 1024));
            // end is inclusive, so the next segment must begin one byte after it.
            expectedStart = s.end + 1;
        }
        // The last inclusive end at fileSize - 1 proves every byte is covered.
        QCOMPARE(segments.last().end, fileSize - 1);
    }

    void emptyPackageHasNoSegments()
    {
        // A zero or negative size yields no segments, not a single empty one.
        QVERIFY(planSegments(0, 1024 * 1024).isEmpty());
        QVERIFY(planSegments(-1, 1024 * 1024).isEmpty());
    }

    void rangeHeaderIsInclusive()
    {
        // SegmentInfo is given as index, start and end, and the end is inclusive: 0-1048575 is 1
        // MiB. The third row checks offsets past 32 bits.
        QCOMPARE(rangeHeaderValue(SegmentInfo{0, 0, 1048575}), QByteArray("bytes=0-1048575"));
        QCOMPARE(rangeHeaderValue(SegmentInfo{9, 9437184, 10485764}), QByteArray("bytes=9437184-10485764"));
        QCOMPARE(rangeHeaderValue(SegmentInfo{1, 5000000000LL, 5001048575LL}),
                 QByteArray("bytes=5000000000-5001048575"));
    }

    void parsesContentRange_data()
    {
        QTest::addColumn<QByteArray>("header");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<qint64>("start");
        QTest::addColumn<qint64>("end");
        QTest::addColumn<qint64>("total");

        QTest::newRow("complete") << QByteArray("bytes 0-1048575/3000000") << true << qint64(0) << qint64(1048575)
                                  << qint64(3000000);
        QTest::newRow("unknown total") << QByteArray("bytes 5-9/*") << true << qint64(5) << qint64(9) << qint64(-1);
        QTest::newRow("unit in capitals") << QByteArray("Bytes 1-2/3") << true << qint64(1) << qint64(2) << qint64(3);
        QTest::newRow("empty") << QByteArray() << false << qint64(-1) << qint64(-1) << qint64(-1);
        QTest::newRow("unsatisfied") << QByteArray("bytes */100") << false << qint64(-1) << qint64(-1) << qint64(-1);
        QTest::newRow("no total") << QByteArray("bytes 0-1") << false << qint64(-1) << qint64(-1) << qint64(-1);
        QTest::newRow("end before start") << QByteArray("bytes 9-5/100") << false << qint64(-1) << qint64(-1)
                                          << qint64(-1);
        QTest::newRow("end past total") << QByteArray("bytes 0-100/100") << false << qint64(-1) << qint64(-1)
                                        << qint64(-1);
        QTest::newRow("negative") << QByteArray("bytes -1-5/100") << false << qint64(-1) << qint64(-1) << qint64(-1);
        QTest::newRow("other unit") << QByteArray("items 0-1/2") << false << qint64(-1) << qint64(-1) << qint64(-1);
        QTest::newRow("garbage total") << QByteArray("bytes 0-1/1x") << false << qint64(-1) << qint64(-1)
                                       << qint64(-1);
    }

    void parsesContentRange()
    {
        QFETCH(QByteArray, header);
        QFETCH(bool, valid);
        const ContentRange range = ContentRange::parse(header);
        QCOMPARE(range.isValid(), valid);
        // An invalid row's -1 values are placeholders and are not checked.
        if (!valid)
            return;
        QTEST(range.start(), "start");
        QTEST(range.end(), "end");
        QTEST(range.total(), "total");
    }

    void probeReadsTheTotal_data()
    {
        QTest::addColumn<QByteArray>("header");
        QTest::addColumn<qint64>("size");
        // probedTotal tells cases apart that parse lumps as invalid: an unknown total gives 0,
        // while a missing or malformed header gives -1. The space before the slash makes "three
        // parts", which is rejected.
        QTest::newRow("size from the probe") << QByteArray("bytes 0-1/123456789") << qint64(123456789);
        QTest::newRow("unknown total reads as 0") << QByteArray("bytes 0-1/*") << qint64(0);
        QTest::newRow("no header") << QByteArray() << qint64(-1);
        QTest::newRow("no slash") << QByteArray("bytes 0-1") << qint64(-1);
        QTest::newRow("three parts") << QByteArray("bytes 0-1 /5") << qint64(-1);
    }

    void probeReadsTheTotal()
    {
        QFETCH(QByteArray, header);
        QTEST(ContentRange::probedTotal(header), "size");
    }
};

QTEST_GUILESS_MAIN(SegmentPlanTest)
#include "tst_segmentplan.moc"
