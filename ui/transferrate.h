#pragma once

#include <QList>
#include <QtGlobal>

// The speed of a download as a moving average over the last few seconds,
// from samples of the bytes received so far taken at regular times (the
// samples go on while nothing arrives, so a stall brings the speed to 0).
// A speed is only given once the samples span settleMs: the first moments
// of a download say little about the rest.
class TransferRate {
public:
    static constexpr qint64 kWindowMs = 5000;
    static constexpr qint64 kSettleMs = 3000;

    explicit TransferRate(qint64 windowMs = kWindowMs, qint64 settleMs = kSettleMs);

    void reset();
    // bytes received so far at atMs (any clock that only moves forward). A
    // smaller figure than before counts as no progress.
    void addSample(qint64 atMs, qint64 bytes);
    // Bytes per second over the window; below 0 while not yet settled.
    double bytesPerSecond() const;
    bool isSettled() const { return bytesPerSecond() >= 0; }

private:
    struct Sample {
        qint64 atMs;
        qint64 bytes;
    };

    qint64 m_windowMs;
    qint64 m_settleMs;
    qint64 m_firstMs = -1;
    QList<Sample> m_samples;
};
