#pragma once

#include <QMutex>
#include <QString>

// Writes the machine-readable lines of a silent run to standard output:
//   log PATH            first line: this run's log file (when there is one)
//   progress N          overall percentage, 0 to 100, never decreasing
//   state NAME          downloading, installing, uninstalling, done, failed
//   kept PATH           uninstall: an item the installation did not place
//                       stays (one line each, before "state done")
//   result ok PATH      the run succeeded; PATH is the installed Kavro.exe
//                       (install) or the removed installation directory
//   result failed WHY   the run failed; WHY is a short English reason
// Every line is flushed at once so that a reading process sees it in time.
class SilentReporter {
public:
    void logFile(const QString &path);
    // Safe from any thread; repeats and smaller values print nothing.
    void progress(int percent);
    void state(const QString &name);
    void kept(const QString &path);
    void succeeded(const QString &path);
    void failed(const QString &reason);

private:
    void writeLine(const QString &line); // caller holds m_mutex

    QMutex m_mutex;
    int m_lastProgress = -1;
};
