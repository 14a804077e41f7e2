#pragma once

#include "completedranges.h"
#include "resumestate.h"

#include <QMutex>
#include <QString>
#include <QWaitCondition>

#include <atomic>
#include <functional>

class QThread;

// Keeps the control file beside a partial package up to date, on a thread of
// its own so that waiting for the disk never holds up the program: after a
// segment is written, the package is flushed to disk and only then is the
// segment recorded, so the file never claims a byte the disk may not hold.
// Each update writes a whole new file and renames it over the old one; a
// process killed at any moment leaves either the old or the new record.
class ResumeJournal {
public:
    // Flushes the package to disk; false with the reason.
    using FlushPackage = std::function<bool(QString *why)>;

    // "app.7z" -> "app.7z.resume".
    static QString pathFor(const QString &packagePath);
    // Reads the record at path; false, with the reason, when there is none
    // or it cannot be used.
    static bool read(const QString &path, ResumeState *state, QString *why);
    // True when nothing is left at path.
    static bool remove(const QString &path);

    ResumeJournal(const QString &path, const ResumeState &state, FlushPackage flush);
    ~ResumeJournal(); // abandon()
    ResumeJournal(const ResumeJournal &) = delete;
    ResumeJournal &operator=(const ResumeJournal &) = delete;

    // Writes the record as it stands now, before the worker starts.
    bool writeNow(QString *why);
    void start();
    // [start, start + length) has been written to the package.
    void recordComplete(qint64 start, qint64 length);
    // Records everything reported so far and stops the worker: the next run
    // resumes from here.
    void finish();
    // Stops the worker without writing more: the record is about to go.
    void abandon();

    // How many times the record was written (the benchmark shows it).
    int writeCount() const;

private:
    void run();
    void stopWorker(bool writePending);
    bool save(const ResumeState &state, QString *why);

    const QString m_path;
    const FlushPackage m_flush;
    QThread *m_thread = nullptr;

    mutable QMutex m_lock;
    QWaitCondition m_wake;
    ResumeState m_state;
    CompletedRanges m_recorded;
    QList<QPair<qint64, qint64>> m_pending;
    bool m_stopping = false;
    bool m_abandoned = false;
    std::atomic<int> m_writes { 0 };
};
