/*
 * Draws a progress bar whose filled part is never narrower than a set width. paintEvent passes the
 * bar's range through chunkProgress, which moves it to a finer scale and raises any nonzero
 * progress to the groove share that width takes. The style then draws that rescaled range in place
 * of the real one.
 */
#include "roundedprogressbar.h"

#include <QStyleOptionProgressBar>
#include <QStylePainter>

#include <algorithm>
#include <climits>
#include <cmath>

namespace {
// Steps of the finer scale per step of the value: enough for a pixel of any
// groove a window holds.
constexpr int kSubSteps = 1000;
} // namespace

RoundedProgressBar::RoundedProgressBar(QWidget *parent)
    : QProgressBar(parent)
{
}

void RoundedProgressBar::setMinimumChunkWidth(int width)
{
    m_minimumChunk = std::max(width, 0);
    update();
}

void RoundedProgressBar::chunkProgress(int value, int minimum, int maximum, int grooveWidth, int minimumChunk,
    int *drawnProgress, int *drawnMaximum)
{
    const qint64 span = qint64(maximum) - minimum;
    // The upper bound is kept at zero or more so the clamp's bounds stay ordered.
    const qint64 done = std::clamp<qint64>(qint64(value) - minimum, 0, std::max<qint64>(span, 0));
    // The finer scale must stay within an int.
    const qint64 subSteps = span > 0 ? std::min<qint64>(kSubSteps, INT_MAX / span) : 1;
    qint64 progress = done * subSteps;
    const qint64 scaledMaximum = span * subSteps;
    if (done > 0 && grooveWidth > 0 && minimumChunk > 0) {
        // Range 0 to 100, value 1, groove 200, minimum 18: the scale is 1000 and the maximum
        // 100000, so progress 1000 rises to ceil(18 × 100000 / 200) = 9000, eighteen pixels.
        const qint64 least
            = qint64(std::ceil(double(std::min(minimumChunk, grooveWidth)) * scaledMaximum / grooveWidth));
        progress = std::max(progress, std::min(least, scaledMaximum));
    }
    *drawnProgress = int(progress);
    *drawnMaximum = int(scaledMaximum);
}

void RoundedProgressBar::paintEvent(QPaintEvent *)
{
    QStylePainter painter(this);
    QStyleOptionProgressBar option;
    initStyleOption(&option);
    // An empty or reversed range keeps the option as initStyleOption filled it.
    if (maximum() > minimum()) {
        const QRect groove = style()->subElementRect(QStyle::SE_ProgressBarContents, &option, this);
        int progress = 0;
        int scaledMaximum = 0;
        chunkProgress(
            value(), minimum(), maximum(), groove.width(), m_minimumChunk, &progress, &scaledMaximum);
        option.minimum = 0;
        option.maximum = scaledMaximum;
        option.progress = progress;
    }
    painter.drawControl(QStyle::CE_ProgressBar, option);
}
