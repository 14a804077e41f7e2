#pragma once

#include <QSharedMemory>
#include <QString>

// Marks the application as running for as long as the object lives: it
// holds the shared memory "KavroSystemObject", created and released under
// the semaphore "KavroJAMKey", the same pair the uninstaller probes before it
// removes anything.
class RunningMarker {
public:
    RunningMarker();
    ~RunningMarker();

    RunningMarker(const RunningMarker &) = delete;
    RunningMarker &operator=(const RunningMarker &) = delete;

    // Takes the marker; false when the segment can be neither created nor
    // attached, in which case the uninstaller could not see us.
    bool acquire();
    // Gives the marker back; the last holder's detach removes the segment.
    void release();
    bool isHeld() const { return m_held; }
    QString errorString() const { return m_error; }

private:
    QSharedMemory m_memory;
    bool m_held = false;
    QString m_error;
};
