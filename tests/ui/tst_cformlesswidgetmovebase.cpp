/*
 * Drives the drag-to-move behaviour shared by CUseStyleSheetWidgetBase and
 * CUseStyleSheetDialogBase with synthetic mouse events, then compares window positions. sendMouse
 * and drag build each QMouseEvent by hand and deliver it synchronously with sendEvent, so the
 * position can be read back immediately. A drag here is always a press, one move by a delta, and a
 * release at the grip point. The tests check that only a plain left press with moving enabled
 * drags, that moves outside a press do nothing, that a press on a child moves its window, and the
 * frameless defaults of both bases.
 */
#include "cusestylesheetdialogbase.h"
#include "cusestylesheetwidgetbase.h"

#include <QApplication>
#include <QMouseEvent>
#include <QtTest>

namespace {

void sendMouse(QWidget *widget, QEvent::Type type, QPoint local, Qt::MouseButton button,
               Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    const QPointF global = QPointF(widget->mapToGlobal(local));
    // A release reports no buttons held and a press reports its own button; for a move the
    // changing button is NoButton while the held buttons still include the pressed one, as Qt
    // describes a move during a press.
    const Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button);
    QMouseEvent event(type, QPointF(local), global, type == QEvent::MouseMove ? Qt::NoButton : button, buttons, modifiers);
    QApplication::sendEvent(widget, &event);
}

// Drags by (dx, dy) with the given press and reports how far the window moved.
QPoint drag(QWidget *window, Qt::MouseButton button, Qt::KeyboardModifiers modifiers, QPoint delta)
{
    const QPoint start = window->pos();
    // Press and release use the same local point and only the move is offset, so the whole
    // displacement comes from the move: from (100, 100) with delta (30, 15) the window should end
    // at (130, 115), returned as (30, 15).
    const QPoint grip(20, 20);
    sendMouse(window, QEvent::MouseButtonPress, grip, button, modifiers);
    // The global position of the move must not depend on where the window already went.
    const QPointF global = QPointF(window->mapToGlobal(grip) + delta);
    QMouseEvent move(QEvent::MouseMove, QPointF(grip + delta), global, Qt::NoButton, Qt::MouseButtons(button), modifiers);
    QApplication::sendEvent(window, &move);
    sendMouse(window, QEvent::MouseButtonRelease, grip, button, modifiers);
    return window->pos() - start;
}

// Shows the window 200 x 100 at (100, 100) with dragging on or off; true once
// it is on screen.
template <class Window>
bool showPlaced(Window &window, bool movable)
{
    window.resize(200, 100);
    window.move(100, 100);
    window.setMoveEnabled(movable);
    window.show();
    return QTest::qWaitForWindowExposed(&window);
}

}

class TestCFormlessWidgetMoveBase : public QObject {
    Q_OBJECT
private slots:
    void onlyAPlainLeftPressDrags_data()
    {
        // Button and modifiers are stored as int columns and cast back to their Qt types in the
        // test.
        QTest::addColumn<int>("button");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<bool>("moves");
        QTest::newRow("left button, no modifier: drags") << int(Qt::LeftButton) << int(Qt::NoModifier) << true;
        QTest::newRow("right button: stays") << int(Qt::RightButton) << int(Qt::NoModifier) << false;
        QTest::newRow("left with shift: stays") << int(Qt::LeftButton) << int(Qt::ShiftModifier) << false;
        QTest::newRow("left with ctrl: stays") << int(Qt::LeftButton) << int(Qt::ControlModifier) << false;
        QTest::newRow("left with alt: stays") << int(Qt::LeftButton) << int(Qt::AltModifier) << false;
    }

    void onlyAPlainLeftPressDrags()
    {
        QFETCH(int, button);
        QFETCH(int, modifiers);
        QFETCH(bool, moves);
        CUseStyleSheetWidgetBase window;
        QVERIFY(showPlaced(window, true));
        const QPoint moved = drag(&window, Qt::MouseButton(button), Qt::KeyboardModifiers(modifiers), QPoint(30, 15));
        QCOMPARE(moved, moves ? QPoint(30, 15) : QPoint(0, 0));
        // Checked in every row: after the release no drag state remains, whether or not the window
        // moved.
        QVERIFY(!window.isDragging());
    }

    void dragNeedsMovingEnabled()
    {
        CUseStyleSheetWidgetBase window;
        QVERIFY(showPlaced(window, false));
        QCOMPARE(drag(&window, Qt::LeftButton, Qt::NoModifier, QPoint(30, 15)), QPoint(0, 0));
    }

    void movesAfterReleaseDoNothing()
    {
        CUseStyleSheetWidgetBase window;
        QVERIFY(showPlaced(window, true));
        QCOMPARE(drag(&window, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10)), QPoint(10, 10));
        const QPoint after = window.pos();
        // A move with no buttons held after the drag has ended; a window still tracking the old
        // press would jump here.
        QMouseEvent move(QEvent::MouseMove, QPointF(50, 50), QPointF(window.mapToGlobal(QPoint(50, 50))), Qt::NoButton,
                         Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(&window, &move);
        QCOMPARE(window.pos(), after);
    }

    void movesBeforeAnyPressDoNothing()
    {
        CUseStyleSheetWidgetBase window;
        QVERIFY(showPlaced(window, true));
        const QPoint before = window.pos();
        // The held-buttons field claims the left button although no press was ever sent, so a drag
        // must begin from a press event, not from the buttons state; the global point (500, 500)
        // lies far from the window, so any movement would show.
        QMouseEvent move(QEvent::MouseMove, QPointF(50, 50), QPointF(500, 500), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&window, &move);
        QCOMPARE(window.pos(), before);
    }

    void pressOnAPlainChildDragsTheWindow()
    {
        // A press on a label-like child travels up to the window, which drags.
        CUseStyleSheetWidgetBase window;
        // The child is itself a CUseStyleSheetWidgetBase, whose moving is off by default (see
        // dialogBaseIsFramelessAndTranslucent), so it does not drag itself.
        auto *child = new CUseStyleSheetWidgetBase(&window);
        child->setGeometry(0, 0, 100, 50);
        QVERIFY(showPlaced(window, true));
        const QPoint start = window.pos();
        QTest::mousePress(child, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
        QTest::mouseMove(child, QPoint(40, 30));
        // From (10, 10) to (40, 30) is a move of (30, 20); QTRY_COMPARE polls, so the check does
        // not rely on the move being handled before mouseMove returns.
        QTRY_COMPARE(window.pos(), start + QPoint(30, 20));
        QTest::mouseRelease(child, Qt::LeftButton, Qt::NoModifier, QPoint(40, 30));
        // The child keeps its place inside the window; only the top-level window moved.
        QCOMPARE(child->pos(), QPoint(0, 0));
    }

    void dialogBaseIsFramelessAndTranslucent()
    {
        CUseStyleSheetDialogBase dialog;
        QVERIFY(dialog.windowFlags().testFlag(Qt::FramelessWindowHint));
        QVERIFY(dialog.testAttribute(Qt::WA_TranslucentBackground));
        CUseStyleSheetWidgetBase widget;
        QVERIFY(widget.windowFlags().testFlag(Qt::FramelessWindowHint));
        // Moving stays off unless setMoveEnabled(true) is called, which showPlaced does for the
        // other tests.
        QVERIFY(!widget.isMoveEnabled());
    }

    void dialogDragsLikeTheWidget()
    {
        CUseStyleSheetDialogBase dialog;
        QVERIFY(showPlaced(dialog, true));
        QCOMPARE(drag(&dialog, Qt::LeftButton, Qt::NoModifier, QPoint(-20, 5)), QPoint(-20, 5));
        // This drag starts where the first one left the dialog, so the zero result is measured
        // from the new position.
        QCOMPARE(drag(&dialog, Qt::RightButton, Qt::NoModifier, QPoint(-20, 5)), QPoint(0, 0));
    }
};

QTEST_MAIN(TestCFormlessWidgetMoveBase)
#include "tst_cformlesswidgetmovebase.moc"
