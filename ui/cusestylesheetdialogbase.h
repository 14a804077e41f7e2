#pragma once

#include "cformlesswidgetmovebase.h"
#include "cusestylesheetbase.h"

#include <QDialog>
#include <QPixmap>

// Frameless, translucent dialog with the same style-sheet and dragging
// support as CUseStyleSheetWidgetBase. Base of the wizard's message box.
class CUseStyleSheetDialogBase : public QDialog, public CUseStyleSheetBase, public CFormlessWidgetMoveBase {
    Q_OBJECT
public:
    explicit CUseStyleSheetDialogBase(QWidget *parent = nullptr);

    QPainterPath moveArea() const override;

    void setBackground(const QPixmap &pixmap);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    QPixmap background;
};
