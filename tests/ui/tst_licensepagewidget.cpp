#include "licensepagewidget.h"
#include "stepwidget.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTextBrowser>
#include <QtTest>

class TestLicensePageWidget : public QObject {
    Q_OBJECT
private slots:
    void formHasTheFixedLayout()
    {
        LicensePageWidget page;
        QCOMPARE(page.size(), QSize(594, 397));
        QCOMPARE(page.windowTitle(), QStringLiteral("Form"));
        QCOMPARE(page.findChild<QLabel *>(QStringLiteral("lblLogo"))->geometry(), QRect(32, 17, 61, 24));
        auto *copyright = page.findChild<QLabel *>(QStringLiteral("lblCopyright"));
        QCOMPARE(copyright->geometry(), QRect(251, 17, 311, 24));
        QVERIFY(!copyright->text().isEmpty());
        QCOMPARE(copyright->alignment(), Qt::AlignRight | Qt::AlignVCenter);
        auto *browser = page.findChild<QTextBrowser *>(QStringLiteral("textBrowser"));
        QCOMPARE(browser->geometry(), QRect(32, 56, 530, 236));
        QVERIFY(!browser->openLinks());
        auto *check = page.findChild<QCheckBox *>(QStringLiteral("checkBox"));
        QCOMPARE(check->geometry(), QRect(32, 310, 531, 18));
        QCOMPARE(check->text(), QStringLiteral("I have read and accept the user license agreement."));
        QVERIFY(!check->isChecked());
        auto *next = page.findChild<QPushButton *>(QStringLiteral("btnNext"));
        QCOMPARE(next->geometry(), QRect(462, 341, 100, 32));
        QCOMPARE(next->text(), QStringLiteral("Next"));
        QCOMPARE(next->property("btnType").toString(), QStringLiteral("blue"));
        QCOMPARE(page.findChild<StepWidget *>(QStringLiteral("stepWidget"))->geometry(), QRect(32, 341, 411, 32));
        auto *tips = page.findChild<QLabel *>(QStringLiteral("lblErrorTips"));
        QCOMPARE(tips->geometry(), QRect(53, 330, 531, 16));
        QCOMPARE(tips->text(), QStringLiteral("Please agree to the user agreement"));
        QVERIFY(tips->isHidden());
        QCOMPARE(page.findChild<QLabel *>(QStringLiteral("lblStep1"))->property("stepType").toString(), QStringLiteral("finished"));
        QCOMPARE(page.findChild<QLabel *>(QStringLiteral("lblStep2"))->property("stepType").toString(), QStringLiteral("normal"));
    }

    void licenceDocumentIsShown()
    {
        LicensePageWidget page;
        const QString text = page.findChild<QTextBrowser *>(QStringLiteral("textBrowser"))->toPlainText();
        QVERIFY2(text.size() > 1000, qPrintable(QStringLiteral("licence text has %1 characters").arg(text.size())));
        QVERIFY(text.contains(QStringLiteral("Kavro")));
    }

    void nextWithoutAgreementShowsHintAndEmitsNothing()
    {
        LicensePageWidget page;
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        QSignalSpy next(&page, &LicensePageWidget::sigNextClicked);
        auto *tips = page.findChild<QLabel *>(QStringLiteral("lblErrorTips"));
        QTest::mouseClick(page.findChild<QPushButton *>(QStringLiteral("btnNext")), Qt::LeftButton);
        QCOMPARE(next.count(), 0);
        QVERIFY(tips->isVisible());
    }

    void tickingHidesHintUntickingShowsIt()
    {
        LicensePageWidget page;
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        auto *check = page.findChild<QCheckBox *>(QStringLiteral("checkBox"));
        auto *tips = page.findChild<QLabel *>(QStringLiteral("lblErrorTips"));
        QSignalSpy next(&page, &LicensePageWidget::sigNextClicked);
        QTest::mouseClick(page.findChild<QPushButton *>(QStringLiteral("btnNext")), Qt::LeftButton);
        QVERIFY(tips->isVisible());
        check->click();
        QVERIFY(!tips->isVisible());
        check->click();
        QVERIFY(tips->isVisible());
        check->click();
        QTest::mouseClick(page.findChild<QPushButton *>(QStringLiteral("btnNext")), Qt::LeftButton);
        QCOMPARE(next.count(), 1);
        QVERIFY(!tips->isVisible());
    }
};

QTEST_MAIN(TestLicensePageWidget)
#include "tst_licensepagewidget.moc"
