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
    void formHasTheFixedLayout()
    {
        FinishPageWidget page;
        QCOMPARE(page.size(), QSize(594, 397));
        QCOMPARE(page.windowTitle(), QStringLiteral("Form"));
        QCOMPARE(page.findChild<StepWidget *>(QStringLiteral("stepWidget"))->geometry(), QRect(32, 341, 351, 32));
        auto *next = page.findChild<QPushButton *>(QStringLiteral("btnNext"));
        QCOMPARE(next->geometry(), QRect(462, 341, 100, 32));
        QCOMPARE(next->text(), QStringLiteral("Finish"));
        QCOMPARE(next->property("btnType").toString(), QStringLiteral("blue"));
        QCOMPARE(page.findChild<QLabel *>(QStringLiteral("lblBanner"))->geometry(), QRect(0, 0, 594, 240));
        QCOMPARE(page.findChild<QLabel *>(QStringLiteral("lblLogo"))->geometry(), QRect(32, 17, 61, 24));
        auto *copyright = page.findChild<QLabel *>(QStringLiteral("lblCopyRight"));
        QCOMPARE(copyright->geometry(), QRect(362, 17, 200, 22));
        QVERIFY(!copyright->text().isEmpty());
        auto *start = page.findChild<QCheckBox *>(QStringLiteral("checkStartApp"));
        auto *shortcut = page.findChild<QCheckBox *>(QStringLiteral("checkCreateShortcut"));
        QCOMPARE(start->geometry(), QRect(32, 270, 131, 18));
        QCOMPARE(start->text(), QStringLiteral("Open Kavro"));
        QCOMPARE(shortcut->geometry(), QRect(32, 302, 261, 18));
        QCOMPARE(shortcut->text(), QStringLiteral("Add a shortcut to the Desktop"));
        QCOMPARE(page.findChild<QLabel *>(QStringLiteral("lblStep4"))->property("stepType").toString(), QStringLiteral("finished"));
    }

    void bothOptionsTickedAtFirstAndAnswered()
    {
        FinishPageWidget page;
        QVERIFY(page.isStartAppChecked());
        QVERIFY(page.isCreateShortcutChecked());
        page.findChild<QCheckBox *>(QStringLiteral("checkStartApp"))->click();
        QVERIFY(!page.isStartAppChecked());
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
        QCOMPARE(next.count(), 2);
    }
};

QTEST_MAIN(TestFinishPageWidget)
#include "tst_finishpagewidget.moc"
