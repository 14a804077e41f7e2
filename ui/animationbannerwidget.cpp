/*
 * Shows one image at a time from a list of child labels stacked over the widget, cutting to the
 * next on each timer tick. setImages rebuilds the labels and keeps the visible one at the front of
 * the list. The timer made by start calls showNext, which rotates that list, and resizeEvent keeps
 * every label the widget's size. Every banner shares one rotation period.
 */
#include "animationbannerwidget.h"

#include "uilogging.h"

#include <QLabel>
#include <QResizeEvent>
#include <QTimer>

#include <atomic>

namespace {
std::atomic<int> rotationPeriodMs { 3000 };
}

AnimationBannerWidget::AnimationBannerWidget(QWidget *parent)
    : CUseStyleSheetWidgetBase(parent)
{
    setObjectName(QStringLiteral("AnimationBannerWidget"));
    setStyleSheet(QStringLiteral("QWidget{ background-color: #ff0000; }"));
}

AnimationBannerWidget::~AnimationBannerWidget()
{
    stop();
}

void AnimationBannerWidget::setRotationInterval(int milliseconds)
{
    rotationPeriodMs = milliseconds;
}

int AnimationBannerWidget::rotationInterval()
{
    return rotationPeriodMs;
}

void AnimationBannerWidget::setImages(const QStringList &paths)
{
    const bool wasRunning = isRunning();
    // Stopping here and starting again at the end gives the new first image a full period before
    // the first cut.
    stop();
    for (QLabel *label : std::as_const(labels)) {
        label->hide();
        // Hiding first makes the old image vanish at once, since deleteLater only destroys the
        // label once control returns to the event loop.
        label->deleteLater();
    }
    labels.clear();
    if (paths.isEmpty())
        return;
    for (const QString &path : paths) {
        auto *label = new QLabel(this);
        label->setPixmap(QPixmap(path));
        label->setScaledContents(true);
        label->resize(size());
        qCDebug(lcUi) << "banner image" << path << label->geometry();
        label->hide();
        labels.append(label);
    }
    labels.first()->show();
    if (wasRunning)
        start();
}

void AnimationBannerWidget::start()
{
    if (!timer) {
        timer = new QTimer(this);
        // The period is read only when the timer is created, so a later setRotationInterval
        // reaches only banners that have not started yet.
        timer->setInterval(rotationPeriodMs);
        connect(timer, &QTimer::timeout, this, &AnimationBannerWidget::showNext);
    }
    if (!timer->isActive())
        timer->start();
}

void AnimationBannerWidget::stop()
{
    if (timer && timer->isActive())
        timer->stop();
}

bool AnimationBannerWidget::isRunning() const
{
    return timer && timer->isActive();
}

void AnimationBannerWidget::showNext()
{
    // With zero or one image there is nothing to cut to.
    if (labels.size() < 2)
        return;
    // Moving the front label to the back keeps the visible one at index 0: with A, B, C showing A,
    // the list becomes B, C, A and B shows.
    QLabel *current = labels.takeFirst();
    labels.append(current);
    current->hide();
    labels.first()->show();
}

void AnimationBannerWidget::resizeEvent(QResizeEvent *event)
{
    for (QLabel *label : std::as_const(labels)) {
        label->resize(event->size());
        label->move(0, 0);
    }
    CUseStyleSheetWidgetBase::resizeEvent(event);
}
