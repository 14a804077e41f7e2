// The install page's status line: one table of what it says for the stage,
// the bytes received of the package's size, and the settled speed.

#include "installstatus.h"

#include <QtTest>

using Stage = InstallSession::Stage;

namespace {
// A negative speed marks an average that has not settled. Rows using it expect neither a speed nor
// a time left, even while downloading.
constexpr double kNotSettled = -1;
}

// Only InstallStatus::text is under test. It is checked on a bare struct, with no widget, so
// QTEST_APPLESS_MAIN is enough.
class TestInstallStatus : public QObject {
    Q_OBJECT
private slots:
    void textSaysWhatIsHappening_data()
    {
        // The stage column holds an int, and the test function casts it back with Stage(stage).
        QTest::addColumn<int>("stage");
        QTest::addColumn<qint64>("received");
        QTest::addColumn<qint64>("total");
        QTest::addColumn<double>("speed");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<QString>("text");

        // The parameters put text before reason so reason can default to empty. The stream still
        // follows the column order, reason before text.
        auto row = [](const char *name, Stage stage, qint64 received, qint64 total, double speed,
                       const QString &text, const QString &reason = QString()) {
            QTest::newRow(name) << int(stage) << received << total << speed << reason << text;
        };
        // Idle has nothing to say, so the expected text is empty.
        row("before the start", Stage::Idle, 0, 0, kNotSettled, QString());
        row("start: size not known yet", Stage::Downloading, 0, 0, kNotSettled,
            QStringLiteral("Downloading…"));
        row("size known, nothing yet", Stage::Downloading, 0, 114'000'000, kNotSettled,
            QStringLiteral("Downloading 0 of 114 MB"));
        row("speed not settled: no speed, no time left", Stage::Downloading, 1'500'000, 114'000'000,
            kNotSettled, QStringLiteral("Downloading 1.5 of 114 MB"));
        // Time left is (114,000,000 − 12,400,000) / 8,100,000 ≈ 12.5 s, shown as about 13 s.
        row("mid-download", Stage::Downloading, 12'400'000, 114'000'000, 8'100'000,
            QStringLiteral("Downloading 12.4 of 114 MB · 8.1 MB/s · about 13 s left"));
        // 12,499,999 shows as 12.4 and 114,999,999 as 114. The remaining 102,500,000 bytes at 8.1
        // MB/s still give about 13 s.
        row("figures are cut, not rounded up", Stage::Downloading, 12'499'999, 114'999'999, 8'100'000,
            QStringLiteral("Downloading 12.4 of 114 MB · 8.1 MB/s · about 13 s left"));
        row("stall: the average fell to nothing", Stage::Downloading, 56'700'000, 114'000'000, 0,
            QStringLiteral("Downloading 56.7 of 114 MB · waiting for the server"));
        // 57,300,000 bytes left at 250,000 B/s is about 229 s, so the text switches to minutes:
        // about 4 min.
        row("slow: kilobytes and minutes", Stage::Downloading, 56'700'000, 114'000'000, 250'000,
            QStringLiteral("Downloading 56.7 of 114 MB · 250 kB/s · about 4 min left"));
        // 113,000,000 / 20,000 = 5,650 s, which is about 94 min, shown as 1 h 34 min.
        row("very slow: hours", Stage::Downloading, 1'000'000, 114'000'000, 20'000,
            QStringLiteral("Downloading 1.0 of 114 MB · 20.0 kB/s · about 1 h 34 min left"));
        // Both figures take the total's unit, kilobytes here: 600,000 bytes left at 100,000 B/s is
        // 6 s.
        row("small package in kilobytes", Stage::Downloading, 300'000, 900'000, 100'000,
            QStringLiteral("Downloading 300 of 900 kB · 100 kB/s · about 6 s left"));
        // 1,150,000,000 bytes left at 95,000,000 B/s is about 12.1 s, yet the text says 13 s.
        // Seconds are therefore rounded up, not to nearest.
        row("large package in gigabytes", Stage::Downloading, 1'250'000'000, 2'400'000'000, 95'000'000,
            QStringLiteral("Downloading 1.2 of 2.4 GB · 95.0 MB/s · about 13 s left"));
        // With nothing left to receive, the speed stays but the time left is dropped.
        row("last bytes in: no time left to tell", Stage::Downloading, 114'000'000, 114'000'000, 8'100'000,
            QStringLiteral("Downloading 114 of 114 MB · 8.1 MB/s"));
        // A total of zero drops the "of" part and the time left, because there is no size to count
        // down from.
        row("size never announced", Stage::Downloading, 3'200'000, 0, 1'000'000,
            QStringLiteral("Downloading 3.2 MB · 1.0 MB/s"));
        row("switch to installing", Stage::Installing, 114'000'000, 114'000'000, 8'100'000,
            QStringLiteral("Installing…"));
        row("done", Stage::Done, 114'000'000, 114'000'000, kNotSettled,
            QStringLiteral("Installation complete"));
        row("failed with its reason", Stage::Failed, 0, 114'000'000, kNotSettled,
            QStringLiteral("Installation failed: HTTP 404 from the package server"),
            QStringLiteral("HTTP 404 from the package server"));
        row("failed without a reason", Stage::Failed, 0, 0, kNotSettled,
            QStringLiteral("Installation failed"));
        row("cancelled", Stage::Cancelled, 5'000'000, 114'000'000, 1'000'000,
            QStringLiteral("Installation cancelled"));
    }

    // Each row's values are written straight into the struct's fields, and text() alone is
    // compared.
    void textSaysWhatIsHappening()
    {
        QFETCH(int, stage);
        QFETCH(qint64, received);
        QFETCH(qint64, total);
        QFETCH(double, speed);
        QFETCH(QString, reason);
        QFETCH(QString, text);
        InstallStatus status;
        status.stage = Stage(stage);
        status.received = received;
        status.total = total;
        status.bytesPerSecond = speed;
        status.failureReason = reason;
        QCOMPARE(status.text(), text);
    }
};

QTEST_APPLESS_MAIN(TestInstallStatus)
#include "tst_installstatus.moc"
