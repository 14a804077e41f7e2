#include "runningmarker.h"

#include "sharedmemory.h"

#include <QSystemSemaphore>

namespace {
// Holds the guard semaphore for its lifetime; a failed acquire is reported,
// never taken for a held guard.
class GuardLock {
public:
    GuardLock()
        : m_semaphore(RunningMarker::semaphoreKey(), 1, QSystemSemaphore::Open)
    {
        m_held = m_semaphore.acquire();
    }
    ~GuardLock()
    {
        if (m_held)
            m_semaphore.release(1);
    }
    GuardLock(const GuardLock &) = delete;
    GuardLock &operator=(const GuardLock &) = delete;

    bool held() const { return m_held; }
    QString errorString() const
    {
        return QStringLiteral("the semaphore %1 cannot be taken: %2")
            .arg(RunningMarker::semaphoreKey(), m_semaphore.errorString());
    }

private:
    QSystemSemaphore m_semaphore;
    bool m_held = false;
};
} // namespace

QString RunningMarker::semaphoreKey()
{
    return QStringLiteral("KavroJAMKey");
}

QString RunningMarker::memoryKey()
{
    return QStringLiteral("KavroSystemObject");
}

RunningMarker::State RunningMarker::check(QString *reason)
{
    GuardLock guard;
    if (!guard.held()) {
        if (reason)
            *reason = guard.errorString();
        return State::Unknown;
    }
    // The application holds this segment while it runs; if we can create
    // it, nobody does. Our own segment goes again with the object.
    QSharedMemory probe(memoryKey());
    if (probe.create(1, QSharedMemory::ReadWrite))
        return State::NotRunning;
    if (probe.error() != QSharedMemory::AlreadyExists) {
        if (reason)
            *reason = QStringLiteral("the shared memory %1 cannot be probed: %2")
                          .arg(memoryKey(), probe.errorString());
        return State::Unknown;
    }
    // A segment nobody is attached to was left by an application that
    // crashed; it must not block the uninstall until the next reboot.
    if (SharedMemory::removeAbandoned(probe.nativeKey()) && probe.create(1, QSharedMemory::ReadWrite))
        return State::NotRunning;
    return State::Running;
}

RunningMarker::RunningMarker()
    : m_memory(memoryKey())
{
}

RunningMarker::~RunningMarker()
{
    release();
}

bool RunningMarker::acquire()
{
    if (m_held)
        return true;
    m_error.clear();
    GuardLock guard;
    if (!guard.held()) {
        m_error = guard.errorString();
        return false;
    }
    bool ok = m_memory.create(1, QSharedMemory::ReadWrite);
    // A segment left by a copy of the application that was killed (or by a
    // second copy that still runs) is attached instead of failing: holding it
    // keeps the uninstaller away, and our detach later removes a stale one.
    if (!ok && m_memory.error() == QSharedMemory::AlreadyExists)
        ok = m_memory.attach(QSharedMemory::ReadWrite);
    if (!ok)
        m_error = m_memory.errorString();
    m_held = ok;
    return ok;
}

void RunningMarker::release()
{
    if (!m_held)
        return;
    // Detached even when the guard cannot be taken: holding on would mark a
    // program that has ended as running. The checker's removal of abandoned
    // segments covers the race this leaves.
    GuardLock guard;
    m_memory.detach();
    m_held = false;
}
