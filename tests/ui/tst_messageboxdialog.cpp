#include "messageboxdialog.h"

#include <QGraphicsDropShadowEffect>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

class TestMessageBoxDialog : public QObject {
    Q_OBJECT
private slots:
    void formHasTheFixedLayout()
    {
        MessageBoxDialog box;
        QCOMPARE(box.objectName(), QStringLiteral("MessageBoxDialog"));
        QCOMPARE(box.windowTitle(), QStringLiteral("Dialog"));
        QCOMPARE(box.size(), QSize(638, 229));
        auto *central = box.findChild<QWidget *>(QStringLiteral("centralWidget"));
        QVERIFY(central);
        QCOMPARE(central->minimumSize(), QSize(460, 160));
        QCOMPARE(central->maximumSize(), QSize(460, 160));
        QVERIFY(qobject_cast<QGraphicsDropShadowEffect *>(central->graphicsEffect()));

        auto *content = box.findChild<QLabel *>(QStringLiteral("lblContent"));
        auto *icon = box.findChild<QLabel *>(QStringLiteral("lblIcon"));
        auto *blue = box.findChild<QPushButton *>(QStringLiteral("btnBlue"));
        auto *gray = box.findChild<QPushButton *>(QStringLiteral("btnGray"));
        QVERIFY(content && icon && blue && gray);
        QCOMPARE(content->geometry(), QRect(96, 24, 341, 48));
        QCOMPARE(icon->geometry(), QRect(32, 24, 56, 48));
        QCOMPARE(blue->geometry(), QRect(328, 96, 100, 32));
        QCOMPARE(gray->geometry(), QRect(220, 96, 100, 32));
        QVERIFY(icon->hasScaledContents());
        QCOMPARE(blue->cursor().shape(), Qt::PointingHandCursor);
        QCOMPARE(gray->cursor().shape(), Qt::PointingHandCursor);
        QVERIFY(content->text().isEmpty() && blue->text().isEmpty() && gray->text().isEmpty());
        QCOMPARE(blue->property("btnType").toString(), QStringLiteral("blue"));
        QCOMPARE(gray->property("btnType").toString(), QStringLiteral("gray"));
        QVERIFY(box.windowFlags().testFlag(Qt::FramelessWindowHint));
        QVERIFY(box.testAttribute(Qt::WA_TranslucentBackground));
    }

    void settersReachTheWidgets()
    {
        MessageBoxDialog box;
        QPixmap pixmap(112, 96);
        pixmap.fill(Qt::blue);
        box.setIcon(pixmap);
        box.setContent(QStringLiteral("Installation failed"));
        box.setBlueButtonText(QStringLiteral("Ok"));
        box.setGrayButtonText(QStringLiteral("Cancel"));
        QCOMPARE(box.findChild<QLabel *>(QStringLiteral("lblIcon"))->pixmap().size(), QSize(112, 96));
        QCOMPARE(box.findChild<QLabel *>(QStringLiteral("lblContent"))->text(), QStringLiteral("Installation failed"));
        QCOMPARE(box.findChild<QPushButton *>(QStringLiteral("btnBlue"))->text(), QStringLiteral("Ok"));
        QCOMPARE(box.findChild<QPushButton *>(QStringLiteral("btnGray"))->text(), QStringLiteral("Cancel"));
    }

    void clicksAreReportedAndTheBoxStaysOpen()
    {
        MessageBoxDialog box;
        box.show();
        QVERIFY(QTest::qWaitForWindowExposed(&box));
        QSignalSpy blue(&box, &MessageBoxDialog::sigBlueButtonClicked);
        QSignalSpy gray(&box, &MessageBoxDialog::sigGrayButtonClicked);
        QTest::mouseClick(box.findChild<QPushButton *>(QStringLiteral("btnBlue")), Qt::LeftButton);
        QTest::mouseClick(box.findChild<QPushButton *>(QStringLiteral("btnGray")), Qt::LeftButton);
        QTest::mouseClick(box.findChild<QPushButton *>(QStringLiteral("btnGray")), Qt::LeftButton);
        QCOMPARE(blue.count(), 1);
        QCOMPARE(gray.count(), 2);
        QVERIFY(box.isVisible());
    }

    void hiddenGrayButtonLeavesBlueInPlace()
    {
        MessageBoxDialog box;
        box.setGrayButtonVisible(false);
        box.show();
        QVERIFY(QTest::qWaitForWindowExposed(&box));
        auto *blue = box.findChild<QPushButton *>(QStringLiteral("btnBlue"));
        QVERIFY(!box.findChild<QPushButton *>(QStringLiteral("btnGray"))->isVisible());
        QVERIFY(blue->isVisible());
        QCOMPARE(blue->geometry(), QRect(328, 96, 100, 32));
        box.setBlueButtonVisible(false);
        QVERIFY(!blue->isVisible());
    }

    void longContentWrapsInsideTheLabel()
    {
        MessageBoxDialog box;
        const QString text = QStringLiteral("Kavro.exe already exists in the directory, overwrite? ").repeated(3);
        box.setContent(text);
        auto *content = box.findChild<QLabel *>(QStringLiteral("lblContent"));
        QVERIFY(content->wordWrap());
        QCOMPARE(content->width(), 341);
        QVERIFY(content->heightForWidth(341) > content->fontMetrics().height() * 2);
    }
};

QTEST_MAIN(TestMessageBoxDialog)
#include "tst_messageboxdialog.moc"
