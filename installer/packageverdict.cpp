/*
 * A once-only decision shared between threads: prove() and refuse() both go through decide(),
 * which under the mutex keeps only the first state set and wakes every waiter.
 */
#include "packageverdict.h"

void PackageVerdict::prove()
{
    decide(State::Proven, QString());
}

void PackageVerdict::refuse(const QString &reason)
{
    decide(State::Refused, reason);
}

void PackageVerdict::decide(State state, const QString &reason)
{
    QMutexLocker lock(&m_mutex);
    if (m_state != State::Pending)
        return;
    m_state = state;
    m_reason = reason;
    m_decided.wakeAll();
}

PackageVerdict::State PackageVerdict::wait(QDeadlineTimer deadline) const
{
    QMutexLocker lock(&m_mutex);
    while (m_state == State::Pending) {
        // A timed-out wait returns Pending; a spurious wake-up loops again.
        if (!m_decided.wait(&m_mutex, deadline))
            break;
    }
    return m_state;
}

PackageVerdict::State PackageVerdict::state() const
{
    QMutexLocker lock(&m_mutex);
    return m_state;
}

QString PackageVerdict::reason() const
{
    QMutexLocker lock(&m_mutex);
    return m_reason;
}
