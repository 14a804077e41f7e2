/*
 * The QWidget counterpart of the dialog base: frameless, dragged over its whole area through the
 * shared helpers, and painted with its style-sheet background and optional pixmap before QWidget
 * paints the rest.
 */
#include "cusestylesheetwidgetbase.h"

#include <QPainterPath>

CUseStyleSheetWidgetBase::CUseStyleSheetWidgetBase(QWidget *parent)
    : QWidget(parent)
{
    // The frameless flag is added to the widget's existing flags instead of replacing them.
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint);
}

QPainterPath CUseStyleSheetWidgetBase::moveArea() const
{
    return wholeArea(this);
}

void CUseStyleSheetWidgetBase::setBackground(const QPixmap &pixmap)
{
    background = pixmap;
    update();
}

void CUseStyleSheetWidgetBase::mousePressEvent(QMouseEvent *event)
{
    handleMousePress(this, event);
    if (passMousePress)
        QWidget::mousePressEvent(event);
}

void CUseStyleSheetWidgetBase::mouseReleaseEvent(QMouseEvent *event)
{
    handleMouseRelease(this, event);
    QWidget::mouseReleaseEvent(event);
}

void CUseStyleSheetWidgetBase::mouseMoveEvent(QMouseEvent *event)
{
    handleMouseMove(this, event);
    QWidget::mouseMoveEvent(event);
}

void CUseStyleSheetWidgetBase::paintEvent(QPaintEvent *event)
{
    paintStyledBackground(this, background);
    QWidget::paintEvent(event);
}
