/*
 * Checks the licence page on its own. It covers the controls' first state and the loaded licence
 * document. It also checks that Next emits sigNextClicked only while the agreement box is ticked,
 * and otherwise shows the hint label.
 */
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
    // The hint's text is already set while the label stays hidden. It is shown only after Next is
    // refused.
    void startsUnagreed()
    {
        LicensePageWidget page;
        QVERIFY(!page.findChild<QLabel *>(QStringLiteral("lblCopyright"))->text().isEmpty());
        // Links open nowhere from inside the installer.
        QVERIFY(!page.findChild<QTextBrowser *>(QStringLiteral("textBrowser"))->openLinks());
        auto *check = page.findChild<QCheckBox *>(QStringLiteral("checkBox"));
        QCOMPARE(check->text(), QStringLiteral("I have read and accept the user license agreement."));
        QVERIFY(!check->isChecked());
        QCOMPARE(page.findChild<QPushButton *>(QStringLiteral("btnNext"))->text(), QStringLiteral("Next"));
        auto *tips = page.findChild<QLabel *>(QStringLiteral("lblErrorTips"));
        QCOMPARE(tips->text(), QStringLiteral("Please agree to the user agreement"));
        QVERIFY(tips->isHidden());
    }

    // The size check only shows that a real document was loaded into the browser rather than
    // nothing. The failure message reports how many characters were found.
    void licenceDocumentIsShown()
    {
        LicensePageWidget page;
        const QString text = page.findChild<QTextBrowser *>(QStringLiteral("textBrowser"))->toPlainText();
        QVERIFY2(text.size() > 1000, qPrintable(QStringLiteral("licence text has %1 characters").arg(text.size())));
        QVERIFY(text.contains(QStringLiteral("Kavro")));
    }

    // The page is shown and exposed first because isVisible is true only for a widget whose
    // ancestors are shown too.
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

    // Once the hint has appeared, it follows the box: ticking hides it and unticking brings it
    // back. The final tick plus Next emits exactly once and leaves the hint hidden.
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
