#pragma once

#include "cformlesswidgetmovebase.h"
#include "cusestylesheetbase.h"

#include <QPixmap>
#include <QWidget>

// Frameless widget that paints its style-sheet background (and an optional
// pixmap) and can be dragged when moving is enabled. Base of the main window,
// the pages and the wizard's own widgets.
class CUseStyleSheetWidgetBase : public QWidget, public CUseStyleSheetBase, public CFormlessWidgetMoveBase {
    Q_OBJECT
public:
    explicit CUseStyleSheetWidgetBase(QWidget *parent = nullptr);

    QPainterPath moveArea() const override;

    void setBackground(const QPixmap &pixmap);
    // Whether presses also reach QWidget's own handler (and so travel to the parent).
    void setPassMousePress(bool pass) { passMousePress = pass; }

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    QPixmap background;
    bool passMousePress = true;
};
