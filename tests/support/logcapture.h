#pragma once

#include <QMutex>
#include <QStringList>
#include <QtGlobal>

namespace kavro::test {

// Records every message while it lives and still passes each one on to the
// handler that was installed before it. Messages may come from any thread.
// One capture at a time: a second one replaces the first until it goes.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    QStringList lines() const;
    bool contains(const QString &line) const { return lines().contains(line); }
    // How many lines so far; since() takes such a count to give what came
    // after it.
    int count() const;
    QStringList since(int from) const;

private:
    static void handler(QtMsgType type, const QMessageLogContext &context, const QString &message);

    mutable QMutex m_mutex;
    QStringList m_lines;
    QtMessageHandler m_previous = nullptr;
    LogCapture *m_outer = nullptr;
};

} // namespace kavro::test
