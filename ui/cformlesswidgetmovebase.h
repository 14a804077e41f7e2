#pragma once

#include <QPainterPath>
#include <QPoint>

class QMouseEvent;
class QWidget;

// Lets a window without a system frame be dragged with the left mouse button.
// The owning widget forwards its mouse events to the handle* functions.
class CFormlessWidgetMoveBase {
public:
    CFormlessWidgetMoveBase() = default;
    virtual ~CFormlessWidgetMoveBase() = default;

    // A drag starts only with the left button and no modifier at all.
    virtual bool canStartMove(QMouseEvent *event) const;
    // Where, in the owning widget's coordinates, a press may start a drag.
    virtual QPainterPath moveArea() const = 0;

    void handleMousePress(QWidget *widget, QMouseEvent *event);
    void handleMouseMove(QWidget *widget, QMouseEvent *event);
    void handleMouseRelease(QWidget *widget, QMouseEvent *event);

    void setMoveEnabled(bool enabled) { moveEnabled = enabled; }
    bool isMoveEnabled() const { return moveEnabled; }
    bool isDragging() const { return dragging; }

protected:
    QPoint widgetStartPos { 0, 0 };
    QPoint globalPressPos { 0, 0 };
    QPoint pressPos { 0, 0 };
    bool dragging = false;
    bool moveEnabled = false;
    bool updateOnMove = true;
};
