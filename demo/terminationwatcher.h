#pragma once

#include <QObject>

// Turns the system's polite requests to end the process (SIGTERM and SIGINT
// here, console close events on Windows) into terminationRequested() on the
// main thread, so the application can quit through its event loop and
// release what it holds instead of dying with it.
class TerminationWatcher : public QObject {
    Q_OBJECT
public:
    explicit TerminationWatcher(QObject *parent = nullptr);
    ~TerminationWatcher() override;

signals:
    void terminationRequested();

private:
    class Private;
    Private *m_private;
};
