#include "animationbannerwidget.h"
#include "installpagewidget.h"
#include "stepwidget.h"

#include <QDateTime>
#include <QFontMetrics>
#include <QImage>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

class TestInstallPageWidget : public QObject {
    Q_OBJECT
private slots:
    void startsAtNothingDone()
    {
        InstallPageWidget page;
        auto *back = page.findChild<QPushButton *>(QStringLiteral("btnBack"));
        auto *next = page.findChild<QPushButton *>(QStringLiteral("btnNext"));
        QVERIFY(back->isHidden());
        QCOMPARE(next->text(), QStringLiteral("installing"));
        QVERIFY(!next->isEnabled());
        auto *bar = page.findChild<QProgressBar *>(QStringLiteral("progressBar"));
        QCOMPARE(bar->minimum(), 0);
        QCOMPARE(bar->maximum(), 100);
        QCOMPARE(bar->value(), 0);
        QVERIFY(!bar->isTextVisible());
        auto *label = page.findChild<QLabel *>(QStringLiteral("lblProgress"));
        QCOMPARE(label->text(), QStringLiteral("0%"));
        // The status line is empty until something happens; screen readers
        // know what the bar and line are.
        auto *status = page.findChild<QLabel *>(QStringLiteral("lblStatus"));
        QVERIFY(status);
        QVERIFY(status->text().isEmpty());
        QCOMPARE(status->accessibleName(), QStringLiteral("Installation status"));
        QCOMPARE(bar->accessibleName(), QStringLiteral("Installation progress"));
        auto *banner = page.findChild<AnimationBannerWidget *>(QStringLiteral("bannerWidget"));
        QVERIFY(banner);
        QVERIFY(banner->isRunning());
        QCOMPARE(banner->findChildren<QLabel *>().size(), 5);
    }

    void barMovesOnlyForward()
    {
        InstallPageWidget page;
        auto *bar = page.findChild<QProgressBar *>(QStringLiteral("progressBar"));
        auto *label = page.findChild<QLabel *>(QStringLiteral("lblProgress"));
        QSignalSpy changes(bar, &QProgressBar::valueChanged);
        QStringList shown;
        for (int value : { 5, 3, 7 }) {
            emit page.sigProgress(value);
            shown << label->text();
        }
        QCOMPARE(shown, QStringList({ QStringLiteral("5%"), QStringLiteral("5%"), QStringLiteral("7%") }));
        QCOMPARE(bar->value(), 7);
        QCOMPARE(changes.count(), 2);
        QCOMPARE(changes.at(0).at(0).toInt(), 5);
        QCOMPARE(changes.at(1).at(0).toInt(), 7);
    }

    void equalValueChangesNothing()
    {
        InstallPageWidget page;
        auto *bar = page.findChild<QProgressBar *>(QStringLiteral("progressBar"));
        page.onProgress(40);
        QSignalSpy changes(bar, &QProgressBar::valueChanged);
        page.onProgress(40);
        QCOMPARE(changes.count(), 0);
        QCOMPARE(page.findChild<QLabel *>(QStringLiteral("lblProgress"))->text(), QStringLiteral("40%"));
    }

    void progressFromAnotherThreadArrivesOnTheGuiThread()
    {
        InstallPageWidget page;
        auto *bar = page.findChild<QProgressBar *>(QStringLiteral("progressBar"));
        QThread *sender = QThread::create([&page] { emit page.sigProgress(42); });
        sender->start();
        QVERIFY(sender->wait(5000));
        delete sender;
        QCOMPARE(bar->value(), 0); // queued, not yet delivered
        QTRY_COMPARE(bar->value(), 42);
    }

    // The line follows the stages; the download's figures come with the
    // size at once, the speed and time left once the average has settled.
    void statusLineFollowsTheInstallation()
    {
        InstallPageWidget page;
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        auto *status = page.findChild<QLabel *>(QStringLiteral("lblStatus"));

        qint64 now = 0;
        page.setClock([&now] { return now; });
        page.setStage(InstallSession::Stage::Downloading);
        QCOMPARE(status->text(), QStringLiteral("Downloading…"));
        page.setDownloadBytes(0, 114'000'000);
        QCOMPARE(status->text(), QStringLiteral("Downloading 0 of 114 MB"));
        // 8.1 MB/s, sampled as the page does: no speed until it has settled.
        for (now = 500; now <= 2500; now += 500) {
            page.setDownloadBytes(now * 8'100, 114'000'000);
            page.sampleDownload();
        }
        QCOMPARE(status->text(), QStringLiteral("Downloading 20.2 of 114 MB"));
        for (; now <= 5000; now += 500) {
            page.setDownloadBytes(now * 8'100, 114'000'000);
            page.sampleDownload();
        }
        QCOMPARE(status->text(), QStringLiteral("Downloading 40.5 of 114 MB · 8.1 MB/s · about 10 s left"));
        QCOMPARE(status->accessibleDescription(), status->text());
        // A segment restarted: the figure shown does not go back.
        page.setDownloadBytes(30'000'000, 114'000'000);
        page.sampleDownload();
        QVERIFY2(status->text().startsWith(QStringLiteral("Downloading 40.5 of 114 MB")),
            qPrintable(status->text()));
        // Nothing for the whole window: a stall, and no time left to tell.
        for (now = 5500; now <= 10500; now += 500)
            page.sampleDownload();
        QCOMPARE(status->text(), QStringLiteral("Downloading 40.5 of 114 MB · waiting for the server"));
        // The real clock samples by itself.
        page.setClock([] { return QDateTime::currentMSecsSinceEpoch(); });
        page.setStage(InstallSession::Stage::Installing);
        page.setStage(InstallSession::Stage::Downloading);
        page.setDownloadBytes(1'000'000, 114'000'000);
        QTRY_VERIFY_WITH_TIMEOUT(status->text().contains(QStringLiteral(" left")), 10000);

        page.setStage(InstallSession::Stage::Installing);
        QCOMPARE(status->text(), QStringLiteral("Installing…"));
        page.setStage(InstallSession::Stage::Done);
        QCOMPARE(status->text(), QStringLiteral("Installation complete"));

        // A new attempt starts the figures from nothing.
        page.setStage(InstallSession::Stage::Downloading);
        QCOMPARE(status->text(), QStringLiteral("Downloading…"));
        const QString reason = QStringLiteral("cannot reach the download server: connection refused after "
                                              "trying for 60 s on every mirror that config.ini names");
        page.setStage(InstallSession::Stage::Failed, reason);
        // Too long for the line: shortened, the whole text in its tool tip.
        QVERIFY(status->text().endsWith(QChar(0x2026)));
        QVERIFY(status->text().startsWith(QStringLiteral("Installation failed: cannot reach")));
        QCOMPARE(status->toolTip(), QStringLiteral("Installation failed: ") + reason);
        QVERIFY(QFontMetrics(status->font()).horizontalAdvance(status->text()) <= status->width());
    }

    // Below twice its 9 px radius a rounded chunk would be drawn as a square
    // block sticking out of the rounded track: any progress is drawn at
    // least that wide, so the chunk's corners stay round.
    void chunkKeepsItsRoundedEnds_data()
    {
        QTest::addColumn<int>("value");
        for (int value : { 1, 2, 3, 4, 10, 50 })
            QTest::addRow("%d %%", value) << value;
    }

    void chunkKeepsItsRoundedEnds()
    {
        QFETCH(int, value);
        InstallPageWidget page;
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        auto *bar = page.findChild<QProgressBar *>(QStringLiteral("progressBar"));
        page.onProgress(value);
        QCOMPARE(bar->value(), value);
        const QImage image = bar->grab().toImage();
        const auto isChunk = [&image](int x, int y) {
            const QColor c = QColor::fromRgb(image.pixel(x, y));
            return c.blue() > 200 && c.red() < 120;
        };
        // Corners of the rounded ends are not filled; the middle is.
        QVERIFY(!isChunk(2, 2));
        QVERIFY(!isChunk(2, bar->height() - 3));
        QVERIFY(isChunk(10, bar->height() / 2));
        // At least the rounded ends' width, and as far as the value reaches.
        QVERIFY(isChunk(17, bar->height() / 2));
        const int reach = std::max(18, (bar->width() - 2) * value / 100);
        QVERIFY(isChunk(reach - 2, bar->height() / 2));
        QVERIFY(!isChunk(reach + 3, bar->height() / 2));
    }

    void doneEnablesTheForwardButton()
    {
        InstallPageWidget page;
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        QSignalSpy next(&page, &InstallPageWidget::sigNextClicked);
        auto *button = page.findChild<QPushButton *>(QStringLiteral("btnNext"));
        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(next.count(), 0);
        page.setNextEnabled(true);
        page.showDone();
        QCOMPARE(button->text(), QStringLiteral("Done"));
        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(next.count(), 1);
    }
};

QTEST_MAIN(TestInstallPageWidget)
#include "tst_installpagewidget.moc"
