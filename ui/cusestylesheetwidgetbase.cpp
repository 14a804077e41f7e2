#include "cusestylesheetwidgetbase.h"

#include <QPainter>
#include <QStyleOption>

CUseStyleSheetWidgetBase::CUseStyleSheetWidgetBase(QWidget *parent)
    : QWidget(parent)
{
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint);
}

QPainterPath CUseStyleSheetWidgetBase::moveArea() const
{
    QPainterPath path;
    path.addRect(rect());
    return path;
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
    {
        // A plain QWidget subclass draws no style-sheet background unless asked to.
        QPainter painter(this);
        QStyleOption option(1);
        option.initFrom(this);
        style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
        if (!background.isNull())
            painter.drawPixmap(rect(), background);
    }
    QWidget::paintEvent(event);
}
