#pragma once

#include <QDeadlineTimer>
#include <QMutex>
#include <QString>
#include <QWaitCondition>

// What the download of a package that is being unpacked while it arrives
// came to, for the install worker that must not place a single item before
// it knows: the package is proven (every byte there, and the checksum right
// when one is configured), or it never will be (the download failed, ran
// out of time or was stopped; with the reason). Decided once, on the GUI
// thread; waited for on the worker. Safe from any thread.
class PackageVerdict {
public:
    enum class State { Pending, Proven, Refused };

    // The first decision counts; later ones are ignored.
    void prove();
    void refuse(const QString &reason);

    // Blocks until the verdict is in or the deadline passes (then Pending).
    State wait(QDeadlineTimer deadline = QDeadlineTimer(QDeadlineTimer::Forever)) const;
    State state() const;
    // Why the package was refused; empty otherwise.
    QString reason() const;

private:
    void decide(State state, const QString &reason);

    mutable QMutex m_mutex;
    mutable QWaitCondition m_decided;
    State m_state = State::Pending;
    QString m_reason;
};
