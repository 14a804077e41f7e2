#include "runningmarker.h"

#include <QSystemSemaphore>

namespace {
const QString kSemaphoreKey = QStringLiteral("KavroJAMKey");
const QString kMemoryKey = QStringLiteral("KavroSystemObject");
}

RunningMarker::RunningMarker() : m_memory(kMemoryKey) {}

RunningMarker::~RunningMarker()
{
    release();
}

bool RunningMarker::acquire()
{
    if (m_held)
        return true;
    QSystemSemaphore guard(kSemaphoreKey, 1, QSystemSemaphore::Open);
    guard.acquire();
    bool ok = m_memory.create(1, QSharedMemory::ReadWrite);
    // A segment left by a copy of the application that was killed (or by a
    // second copy that still runs) is attached instead of failing: holding it
    // keeps the uninstaller away, and our detach later removes a stale one.
    if (!ok && m_memory.error() == QSharedMemory::AlreadyExists)
        ok = m_memory.attach(QSharedMemory::ReadWrite);
    if (!ok)
        m_error = m_memory.errorString();
    guard.release();
    m_held = ok;
    return ok;
}

void RunningMarker::release()
{
    if (!m_held)
        return;
    QSystemSemaphore guard(kSemaphoreKey, 1, QSystemSemaphore::Open);
    guard.acquire();
    m_memory.detach();
    guard.release();
    m_held = false;
}
