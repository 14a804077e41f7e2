/*
 * Collects Qt log messages through one global handler that appends to whichever capture is
 * current. A new capture remembers the current one as outer and takes its place; its destructor
 * puts the outer one back. Only the outermost capture installs and later restores the earlier
 * handler, so captures must end in the reverse order of their creation.
 */
#include "logcapture.h"

#include <QAtomicPointer>

namespace kavro::test {

namespace {
QAtomicPointer<LogCapture> s_current;
} // namespace

LogCapture::LogCapture()
    : m_outer(s_current.loadAcquire())
{
    s_current.storeRelease(this);
    const QtMessageHandler previous = qInstallMessageHandler(&LogCapture::handler);
    // Inside another capture, messages go on where the outer one sends them.
    m_previous = m_outer ? m_outer->m_previous : previous;
}

LogCapture::~LogCapture()
{
    s_current.storeRelease(m_outer);
    if (!m_outer)
        qInstallMessageHandler(m_previous);
}

QStringList LogCapture::lines() const
{
    QMutexLocker lock(&m_mutex);
    return m_lines;
}

int LogCapture::count() const
{
    QMutexLocker lock(&m_mutex);
    return int(m_lines.size());
}

QStringList LogCapture::since(int from) const
{
    QMutexLocker lock(&m_mutex);
    return m_lines.mid(from);
}

void LogCapture::handler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    LogCapture *capture = s_current.loadAcquire();
    // With no current capture, a message is neither recorded nor passed on.
    if (!capture)
        return;
    {
        QMutexLocker lock(&capture->m_mutex);
        capture->m_lines << message;
    }
    if (capture->m_previous)
        capture->m_previous(type, context, message);
}

} // namespace kavro::test
