#pragma once

#include "cusestylesheetwidgetbase.h"

#include <QList>
#include <QStringList>

class QLabel;
class QTimer;

// Carousel of images that fills the widget, switching to the next image
// every three seconds with a hard cut. Red shows while no image covers it.
class AnimationBannerWidget : public CUseStyleSheetWidgetBase {
    Q_OBJECT
public:
    explicit AnimationBannerWidget(QWidget *parent = nullptr);
    ~AnimationBannerWidget() override;

    // Replaces the images; the first one shows at once. A running rotation restarts.
    void setImages(const QStringList &paths);
    void start();
    void stop();
    bool isRunning() const;

    // Rotation period of banners started afterwards; tests shorten it.
    static void setRotationInterval(int milliseconds);
    static int rotationInterval();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void showNext();

    QList<QLabel *> labels;
    QTimer *timer = nullptr;
};
