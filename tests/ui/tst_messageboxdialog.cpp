/*
 * Exercises MessageBoxDialog through its setters, its two click signals and the child widgets it
 * exposes by object name. Each test builds its own dialog, finds children with findChild and
 * checks their text, cursor, geometry or visibility. Tests that send real mouse or key input first
 * show the box and wait until it is exposed or active, so the input reaches a mapped window.
 * QSignalSpy counts the blue and gray signals, so one test can check which answer came, how many
 * times, and that the box is still visible afterwards.
 */
#include "messageboxdialog.h"

#include <QApplication>
#include <QGraphicsDropShadowEffect>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

class TestMessageBoxDialog : public QObject {
    Q_OBJECT
private slots:
    // Checks a newly built box before any setter runs: a drop shadow on centralWidget,
    // pointing-hand cursors on both buttons, no text in the label or buttons, and a frameless
    // window with a translucent background.
    void startsEmptyAndFrameless()
    {
        MessageBoxDialog box;
        auto *central = box.findChild<QWidget *>(QStringLiteral("centralWidget"));
        QVERIFY(central);
        QVERIFY(qobject_cast<QGraphicsDropShadowEffect *>(central->graphicsEffect()));
        auto *content = box.findChild<QLabel *>(QStringLiteral("lblContent"));
        auto *blue = box.findChild<QPushButton *>(QStringLiteral("btnBlue"));
        auto *gray = box.findChild<QPushButton *>(QStringLiteral("btnGray"));
        // findChild returns null when no child carries the name, so all three pointers are checked
        // before the lines below dereference them.
        QVERIFY(content && blue && gray);
        QCOMPARE(blue->cursor().shape(), Qt::PointingHandCursor);
        QCOMPARE(gray->cursor().shape(), Qt::PointingHandCursor);
        QVERIFY(content->text().isEmpty() && blue->text().isEmpty() && gray->text().isEmpty());
        QVERIFY(box.windowFlags().testFlag(Qt::FramelessWindowHint));
        QVERIFY(box.testAttribute(Qt::WA_TranslucentBackground));
    }

    void settersReachTheWidgets()
    {
        MessageBoxDialog box;
        // 112x96 is the size the resource test requires of the message box icons, and the check
        // below expects lblIcon to report that size unchanged.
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
        // The box must be exposed before the clicks, so that they land on a shown window.
        QVERIFY(QTest::qWaitForWindowExposed(&box));
        QSignalSpy blue(&box, &MessageBoxDialog::sigBlueButtonClicked);
        QSignalSpy gray(&box, &MessageBoxDialog::sigGrayButtonClicked);
        // One blue click and two gray clicks give the counts 1 and 2, which shows that each click
        // emits exactly once and that no click closes the box.
        QTest::mouseClick(box.findChild<QPushButton *>(QStringLiteral("btnBlue")), Qt::LeftButton);
        QTest::mouseClick(box.findChild<QPushButton *>(QStringLiteral("btnGray")), Qt::LeftButton);
        QTest::mouseClick(box.findChild<QPushButton *>(QStringLiteral("btnGray")), Qt::LeftButton);
        QCOMPARE(blue.count(), 1);
        QCOMPARE(gray.count(), 2);
        QVERIFY(box.isVisible());
    }

    // Enter answers with the blue button (or the focused one); Esc with the
    // blue one, or the gray one where that is the way out. The box never
    // just disappears without an answer, which would leave its owner waiting.
    void keysAnswerAndNeverDropTheBox_data()
    {
        QTest::addColumn<bool>("escapeOnGray");
        QTest::addColumn<int>("key");
        QTest::addColumn<bool>("focusGray");
        QTest::addColumn<QString>("answer");
        QTest::newRow("Enter") << false << int(Qt::Key_Return) << false << QStringLiteral("blue");
        // focusGray moves focus to btnGray before the key is sent, so in this row Enter goes to
        // the focused gray button and not to the blue one.
        QTest::newRow("Enter on the focused gray button")
            << false << int(Qt::Key_Return) << true << QStringLiteral("gray");
        QTest::newRow("Esc") << false << int(Qt::Key_Escape) << false << QStringLiteral("blue");
        QTest::newRow("Esc where gray is the way out")
            << true << int(Qt::Key_Escape) << false << QStringLiteral("gray");
    }

    void keysAnswerAndNeverDropTheBox()
    {
        QFETCH(bool, escapeOnGray);
        QFETCH(int, key);
        QFETCH(bool, focusGray);
        QFETCH(QString, answer);
        // The box is a top-level window with no parent, so it can be activated and can receive key
        // focus by itself.
        MessageBoxDialog box(nullptr);
        box.setBlueButtonText(QStringLiteral("Retry"));
        box.setGrayButtonText(QStringLiteral("Quit"));
        box.setEscapeOnGrayButton(escapeOnGray);
        box.show();
        box.activateWindow();
        // The test waits for activation rather than exposure, because key events go to the focus
        // widget and a window has no focus widget until it is active.
        QVERIFY(QTest::qWaitForWindowActive(&box));
        if (focusGray)
            box.findChild<QPushButton *>(QStringLiteral("btnGray"))->setFocus(Qt::TabFocusReason);
        QSignalSpy blue(&box, &MessageBoxDialog::sigBlueButtonClicked);
        QSignalSpy gray(&box, &MessageBoxDialog::sigGrayButtonClicked);
        // The key goes to the focus widget if there is one, otherwise to the box itself; in the
        // focused-gray row that widget is btnGray.
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : &box, Qt::Key(key));
        // The answer column becomes the expected counts: "blue" expects one blue signal and no
        // gray one, and "gray" expects the reverse.
        QCOMPARE(blue.count(), answer == QLatin1String("blue") ? 1 : 0);
        QCOMPARE(gray.count(), answer == QLatin1String("gray") ? 1 : 0);
        QVERIFY(box.isVisible());
    }

    void hiddenGrayButtonLeavesBlueInPlace()
    {
        MessageBoxDialog box;
        box.show();
        QVERIFY(QTest::qWaitForWindowExposed(&box));
        auto *blue = box.findChild<QPushButton *>(QStringLiteral("btnBlue"));
        // The geometry is taken after the window is exposed, so the layout has already placed the
        // button.
        const QRect place = blue->geometry();
        box.setGrayButtonVisible(false);
        // Hiding a widget only posts a layout request, so delivering the pending LayoutRequest
        // events makes the layout run now; the geometry comparison then reflects the layout
        // without the gray button.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QVERIFY(!box.findChild<QPushButton *>(QStringLiteral("btnGray"))->isVisible());
        QVERIFY(blue->isVisible());
        QCOMPARE(blue->geometry(), place);
        // The blue button can also be hidden, independently of the gray one.
        box.setBlueButtonVisible(false);
        QVERIFY(!blue->isVisible());
    }

    void longContentWrapsInsideTheLabel()
    {
        MessageBoxDialog box;
        // The sentence is repeated three times, so the text is far longer than one line of the
        // label.
        const QString text = QStringLiteral("Kavro.exe already exists in the directory, overwrite? ").repeated(3);
        box.setContent(text);
        auto *content = box.findChild<QLabel *>(QStringLiteral("lblContent"));
        QVERIFY(content->wordWrap());
        // The label keeps a width of 341 whatever its text; a height for that width greater than
        // two line heights means the text wrapped onto at least three lines.
        QCOMPARE(content->width(), 341);
        QVERIFY(content->heightForWidth(341) > content->fontMetrics().height() * 2);
    }
};

// QTEST_MAIN creates the application object and runs the private slots. The moc include is needed
// because the Q_OBJECT class is declared inside this .cpp file.
QTEST_MAIN(TestMessageBoxDialog)
#include "tst_messageboxdialog.moc"
