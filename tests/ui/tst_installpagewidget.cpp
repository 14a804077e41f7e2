#include "animationbannerwidget.h"
#include "installpagewidget.h"
#include "stepwidget.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

class TestInstallPageWidget : public QObject {
    Q_OBJECT
private slots:
    void formHasTheFixedLayout()
    {
        InstallPageWidget page;
        QCOMPARE(page.size(), QSize(594, 397));
        QCOMPARE(page.windowTitle(), QStringLiteral("Form"));
        QCOMPARE(page.findChild<StepWidget *>(QStringLiteral("stepWidget"))->geometry(), QRect(32, 341, 291, 32));
        auto *back = page.findChild<QPushButton *>(QStringLiteral("btnBack"));
        auto *next = page.findChild<QPushButton *>(QStringLiteral("btnNext"));
        QCOMPARE(back->geometry(), QRect(354, 341, 100, 32));
        QVERIFY(back->isHidden());
        QCOMPARE(back->property("btnType").toString(), QStringLiteral("gray"));
        QCOMPARE(next->geometry(), QRect(462, 341, 100, 32));
        QCOMPARE(next->text(), QStringLiteral("installing"));
        QVERIFY(!next->isEnabled());
        QCOMPARE(next->property("btnType").toString(), QStringLiteral("blue"));
        auto *bar = page.findChild<QProgressBar *>(QStringLiteral("progressBar"));
        QCOMPARE(bar->geometry(), QRect(32, 280, 495, 20));
        QCOMPARE(bar->minimum(), 0);
        QCOMPARE(bar->maximum(), 100);
        QCOMPARE(bar->value(), 0);
        QVERIFY(!bar->isTextVisible());
        auto *label = page.findChild<QLabel *>(QStringLiteral("lblProgress"));
        QCOMPARE(label->geometry(), QRect(535, 282, 54, 20));
        QCOMPARE(label->text(), QStringLiteral("0%"));
        auto *banner = page.findChild<AnimationBannerWidget *>(QStringLiteral("bannerWidget"));
        QVERIFY(banner);
        QCOMPARE(banner->geometry(), QRect(0, 0, 594, 240));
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
