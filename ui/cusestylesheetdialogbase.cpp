#include "cusestylesheetdialogbase.h"

#include <QPainter>
#include <QStyleOption>

CUseStyleSheetDialogBase::CUseStyleSheetDialogBase(QWidget *parent)
    : QDialog(parent, Qt::FramelessWindowHint)
{
    setAttribute(Qt::WA_TranslucentBackground, true);
}

QPainterPath CUseStyleSheetDialogBase::moveArea() const
{
    QPainterPath path;
    path.addRect(rect());
    return path;
}

void CUseStyleSheetDialogBase::setBackground(const QPixmap &pixmap)
{
    background = pixmap;
    update();
}

void CUseStyleSheetDialogBase::mousePressEvent(QMouseEvent *event)
{
    handleMousePress(this, event);
    QDialog::mousePressEvent(event);
}

void CUseStyleSheetDialogBase::mouseReleaseEvent(QMouseEvent *event)
{
    handleMouseRelease(this, event);
    QDialog::mouseReleaseEvent(event);
}

void CUseStyleSheetDialogBase::mouseMoveEvent(QMouseEvent *event)
{
    handleMouseMove(this, event);
    QDialog::mouseMoveEvent(event);
}

void CUseStyleSheetDialogBase::paintEvent(QPaintEvent *event)
{
    {
        QPainter painter(this);
        QStyleOption option(1);
        option.initFrom(this);
        style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
        if (!background.isNull())
            painter.drawPixmap(rect(), background);
    }
    QDialog::paintEvent(event);
}
