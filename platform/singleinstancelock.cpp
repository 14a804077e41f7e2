/*
 * Maps native lock results onto Result and keeps the native handle in m_handle, where 0 means
 * nothing is held; acquire gives back any earlier marker first.
 */
#include "singleinstancelock.h"

#include "nativestring_p.h"

SingleInstanceLock::~SingleInstanceLock()
{
    release();
}

SingleInstanceLock::Result SingleInstanceLock::acquire(const QString &name)
{
    release();
    switch (native::acquireInstanceLock(native::fromQString(name), &m_handle)) {
    case native::LockResult::Acquired:
        return Result::Acquired;
    case native::LockResult::HeldElsewhere:
        // Reset so isHeld() stays false after a refusal or failure.
        m_handle = 0;
        return Result::HeldElsewhere;
    case native::LockResult::Failed:
        break;
    }
    m_handle = 0;
    return Result::Failed;
}

void SingleInstanceLock::release()
{
    if (m_handle == 0)
        return;
    native::releaseInstanceLock(m_handle);
    m_handle = 0;
}
