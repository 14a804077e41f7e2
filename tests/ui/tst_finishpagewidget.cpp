/*
 * Checks FinishPageWidget's visible texts, that both option boxes start ticked, and that each
 * click shows in isStartAppChecked and isCreateShortcutChecked. Every click on the Finish button
 * must emit sigNextClicked. Children are found by object name, so a renamed child makes findChild
 * return null.
 */
#include "finishpagewidget.h"
#include "stepwidget.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

class TestFinishPageWidget : public QObject {
    Q_OBJECT
private slots:
    void saysWhatItOffers()
    {
        FinishPageWidget page;
        QCOMPARE(page.findChild<QPushButton *>(QStringLiteral("btnNext"))->text(), QStringLiteral("Finish"));
        QVERIFY(!page.findChild<QLabel *>(QStringLiteral("lblCopyRight"))->text().isEmpty());
        QCOMPARE(page.findChild<QCheckBox *>(QStringLiteral("checkStartApp"))->text(), QStringLiteral("Open Kavro"));
        QCOMPARE(page.findChild<QCheckBox *>(QStringLiteral("checkCreateShortcut"))->text(),
            QStringLiteral("Add a shortcut to the Desktop"));
    }

    void bothOptionsTickedAtFirstAndAnswered()
    {
        FinishPageWidget page;
        QVERIFY(page.isStartAppChecked());
        QVERIFY(page.isCreateShortcutChecked());
        page.findChild<QCheckBox *>(QStringLiteral("checkStartApp"))->click();
        QVERIFY(!page.isStartAppChecked());
        // Unticking one box leaves the other as it was.
        QVERIFY(page.isCreateShortcutChecked());
        page.findChild<QCheckBox *>(QStringLiteral("checkCreateShortcut"))->click();
        QVERIFY(!page.isCreateShortcutChecked());
    }

    void everyFinishClickIsReported()
    {
        FinishPageWidget page;
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        QSignalSpy next(&page, &FinishPageWidget::sigNextClicked);
        QTest::mouseClick(page.findChild<QPushButton *>(QStringLiteral("btnNext")), Qt::LeftButton);
        QTest::mouseClick(page.findChild<QPushButton *>(QStringLiteral("btnNext")), Qt::LeftButton);
        // Two clicks must give two signals: repeated clicks are neither collapsed nor ignored
        // after the first.
        QCOMPARE(next.count(), 2);
    }
};

QTEST_MAIN(TestFinishPageWidget)
#include "tst_finishpagewidget.moc"
