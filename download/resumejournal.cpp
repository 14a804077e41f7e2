/*
 * Keeps the .resume control file of a partial package. recordComplete queues ranges from any
 * thread under m_lock, and the worker started by start() takes the whole queue as one batch. It
 * runs the flush callback without holding the lock, then merges the batch into m_recorded and
 * saves a copy of m_state, also outside the lock. finish() lets the worker work through what is
 * pending, abandon() makes it exit without saving; after either one, recordComplete ignores new
 * ranges.
 */
#include "resumejournal.h"

#include "downloadlogging.h"

#include <QFile>
#include <QSaveFile>
#include <QThread>

QString ResumeJournal::pathFor(const QString &packagePath)
{
    return packagePath + QStringLiteral(".resume");
}

bool ResumeJournal::read(const QString &path, ResumeState *state, QString *why)
{
    QFile file(path);
    // An absent file is reported separately from one that cannot be read or parsed, so callers see
    // which case applies.
    if (!file.exists()) {
        *why = QStringLiteral("there is no control file");
        return false;
    }
    // A control file is a few hundred bytes; anything much larger is not one.
    if (!file.open(QIODevice::ReadOnly) || file.size() > 4 * 1024 * 1024) {
        *why = QStringLiteral("the control file cannot be read");
        return false;
    }
    return ResumeState::fromJson(file.readAll(), state, why);
}

bool ResumeJournal::remove(const QString &path)
{
    // An absent file already counts as success.
    return !QFile::exists(path) || QFile::remove(path);
}

ResumeJournal::ResumeJournal(const QString &path, const ResumeState &state, FlushPackage flush)
    : m_path(path)
    , m_flush(std::move(flush))
    , m_state(state)
    , m_recorded(state.size)
{
    // m_recorded starts from the ranges already on disk, so later batches merge with them rather
    // than replace them.
    for (const auto &range : state.complete)
        m_recorded.add(range.first, range.second);
}

ResumeJournal::~ResumeJournal()
{
    abandon();
}

bool ResumeJournal::writeNow(QString *why)
{
    ResumeState state;
    {
        QMutexLocker lock(&m_lock);
        // The copy is made under the lock; the write runs without it.
        state = m_state;
    }
    return save(state, why);
}

void ResumeJournal::start()
{
    if (m_thread)
        return;
    m_thread = QThread::create([this] { run(); });
    m_thread->start();
}

void ResumeJournal::recordComplete(qint64 start, qint64 length)
{
    QMutexLocker lock(&m_lock);
    if (m_stopping)
        return;
    m_pending.append({ start, length });
    m_wake.wakeAll();
}

void ResumeJournal::finish()
{
    stopWorker(true);
}

void ResumeJournal::abandon()
{
    stopWorker(false);
}

void ResumeJournal::stopWorker(bool writePending)
{
    {
        QMutexLocker lock(&m_lock);
        // The flags are set and the worker woken under the lock, so a worker waiting in run()
        // cannot miss the wake-up.
        m_stopping = true;
        if (!writePending)
            m_abandoned = true;
        m_wake.wakeAll();
    }
    if (m_thread) {
        m_thread->wait();
        delete m_thread;
        m_thread = nullptr;
    }
}

int ResumeJournal::writeCount() const
{
    return m_writes;
}

void ResumeJournal::run()
{
    QMutexLocker lock(&m_lock);
    for (;;) {
        // The worker sleeps until ranges are pending or a stop is requested.
        while (m_pending.isEmpty() && !m_stopping)
            m_wake.wait(&m_lock);
        // When finishing, the worker keeps looping while batches remain and exits only once the
        // queue is empty.
        if (m_abandoned || m_pending.isEmpty())
            return;
        const QList<QPair<qint64, qint64>> batch = std::exchange(m_pending, {});
        lock.unlock();
        // The data first: a record must never run ahead of the disk.
        QString why;
        const bool flushed = m_flush(&why);
        lock.relock();
        // After a failed flush the batch is not queued again, so its ranges are not written to the
        // record.
        if (!flushed) {
            qCWarning(lcDownload).noquote()
                << "Cannot flush the package to disk; not recorded for a later run:" << why;
            continue;
        }
        // Checked again because abandon() may have come during the flush, which ran without the
        // lock.
        if (m_abandoned)
            return;
        for (const auto &range : batch)
            m_recorded.add(range.first, range.second);
        m_state.complete = m_recorded.ranges();
        const ResumeState state = m_state;
        lock.unlock();
        if (!save(state, &why))
            qCWarning(lcDownload).noquote() << "Cannot update the control file" << m_path << ":" << why;
        lock.relock();
    }
}

bool ResumeJournal::save(const ResumeState &state, QString *why)
{
    // QSaveFile writes a new file, syncs it and renames it over the old one.
    QSaveFile file(m_path);
    if (!file.open(QIODevice::WriteOnly) || file.write(state.toJson()) < 0 || !file.commit()) {
        *why = file.errorString();
        return false;
    }
    // Counts successful writes only, both from writeNow and from the worker.
    ++m_writes;
    return true;
}
