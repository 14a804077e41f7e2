/*
 * A frameless, translucent QDialog that passes its mouse events through the shared drag helpers
 * and paints its style-sheet background with an optional pixmap. Each event handler calls the
 * helper first and then QDialog's own handler.
 */
#include "cusestylesheetdialogbase.h"

#include <QPainterPath>

CUseStyleSheetDialogBase::CUseStyleSheetDialogBase(QWidget *parent)
    : QDialog(parent, Qt::FramelessWindowHint)
{
    // This lets the style sheet's transparent parts show what lies beneath the dialog, instead of
    // a filled window background.
    setAttribute(Qt::WA_TranslucentBackground, true);
}

QPainterPath CUseStyleSheetDialogBase::moveArea() const
{
    return wholeArea(this);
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
    paintStyledBackground(this, background);
    QDialog::paintEvent(event);
}
