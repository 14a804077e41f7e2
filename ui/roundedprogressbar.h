#pragma once

#include <QProgressBar>

// A progress bar whose filled part is never narrower than its rounded ends.
// A style sheet's chunk with a border radius loses its rounding when it is
// narrower than twice the radius and is drawn as a square block that sticks
// out of the rounded track; this bar draws any progress above the minimum at
// least minimumChunkWidth wide. The value itself is untouched.
//
// The style sheet gives the width beside the radius it belongs to:
//   QProgressBar::chunk { border-radius: 9px; }
//   QProgressBar#progressBar { qproperty-minimumChunkWidth: 18; }
class RoundedProgressBar : public QProgressBar {
    Q_OBJECT
    Q_PROPERTY(int minimumChunkWidth READ minimumChunkWidth WRITE setMinimumChunkWidth)
public:
    explicit RoundedProgressBar(QWidget *parent = nullptr);

    int minimumChunkWidth() const { return m_minimumChunk; }
    void setMinimumChunkWidth(int width);

    // The progress, on a finer scale, that fills at least the minimum width
    // of a groove this wide: what the bar draws for value.
    static void chunkProgress(int value, int minimum, int maximum, int grooveWidth, int minimumChunk,
        int *drawnProgress, int *drawnMaximum);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int m_minimumChunk = 0;
};
