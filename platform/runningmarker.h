#pragma once

#include <QSharedMemory>
#include <QString>

// How the installed application tells the uninstaller that it runs: it holds
// the shared memory "KavroSystemObject" for as long as it runs, created and
// released under the system semaphore "KavroJAMKey"; the uninstaller checks
// under the same semaphore by trying to create the segment itself. Both keys
// are Qt keys, so the native names follow Qt's own derivation, which the
// real application uses too. The application, the installer and the test
// helpers all go through this class.
class RunningMarker {
public:
    enum class State {
        NotRunning,
        Running,
        Unknown, // the semaphore or the segment could not be used; see reason
    };

    static QString semaphoreKey();
    static QString memoryKey();

    // Checks whether some process holds the marker. A segment that nobody is
    // attached to any more (left by an application that was killed) is
    // removed and does not count. Our own probe segment goes again at once.
    static State check(QString *reason = nullptr);

    RunningMarker();
    ~RunningMarker();
    RunningMarker(const RunningMarker &) = delete;
    RunningMarker &operator=(const RunningMarker &) = delete;

    // Takes the marker; false (with errorString()) when the semaphore cannot
    // be taken or the segment can be neither created nor attached, in which
    // case the uninstaller could not see us.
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
