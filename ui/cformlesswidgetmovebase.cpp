/*
 * Moves a frameless widget by dragging with the left mouse button from inside moveArea. A press
 * arms the drag by recording the widget and cursor positions, each move applies it, and release
 * disarms it.
 */
#include "cformlesswidgetmovebase.h"

#include <QMouseEvent>
#include <QWidget>

namespace {
const QPoint disarmed(-1, -1);
}

bool CFormlessWidgetMoveBase::canStartMove(QMouseEvent *event) const
{
    return event->button() == Qt::LeftButton && event->modifiers() == Qt::NoModifier;
}

void CFormlessWidgetMoveBase::handleMousePress(QWidget *widget, QMouseEvent *event)
{
    const QPoint position = event->position().toPoint();
    const bool inside = moveArea().contains(QPointF(position));
    if (inside && widget && canStartMove(event) && moveEnabled) {
        widgetStartPos = widget->pos();
        pressPos = position;
        globalPressPos = event->globalPosition().toPoint();
    } else {
        // The disarmed point makes later moves do nothing until a new valid press.
        pressPos = disarmed;
    }
}

void CFormlessWidgetMoveBase::handleMouseMove(QWidget *widget, QMouseEvent *event)
{
    // (0, 0) is the state before any press; (-1, -1) lies outside every move area.
    if (!moveArea().contains(QPointF(pressPos)) || !widget || !moveEnabled || pressPos == QPoint(0, 0))
        return;
    dragging = true;
    // Global coordinates are used because local ones shift as the widget moves. Start (100,50),
    // press at global (300,200), cursor at (310,195): the widget moves to (110,45).
    widget->move(widgetStartPos + (event->globalPosition().toPoint() - globalPressPos));
    if (updateOnMove)
        widget->update();
}

void CFormlessWidgetMoveBase::handleMouseRelease(QWidget *, QMouseEvent *)
{
    dragging = false;
    pressPos = disarmed;
}
