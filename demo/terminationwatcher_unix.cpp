/*
 * Unix side of TerminationWatcher. The SIGTERM and SIGINT handler writes one byte into a socket
 * pair, and a QSocketNotifier on the other end turns it into terminationRequested() on the
 * watcher's thread. The pair is global because a signal handler can reach nothing else.
 */
#include "terminationwatcher.h"

#include <QSocketNotifier>

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
// Written by the signal handler, read on the main thread: the self-pipe trick,
// because a handler may call nothing but async-signal-safe functions.
int g_signalFds[2] = {-1, -1};

void onSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] ssize_t written = ::write(g_signalFds[0], &byte, 1);
}
}

class TerminationWatcher::Private {
public:
    QSocketNotifier *notifier = nullptr;
};

TerminationWatcher::TerminationWatcher(QObject *parent)
    : QObject(parent)
    , m_private(new Private)
{
    // If socketpair fails, no handler is installed and both signals keep their default action.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_signalFds) != 0)
        return;
    ::fcntl(g_signalFds[0], F_SETFL, O_NONBLOCK);
    ::fcntl(g_signalFds[1], F_SETFL, O_NONBLOCK);
    m_private->notifier = new QSocketNotifier(g_signalFds[1], QSocketNotifier::Read, this);
    connect(m_private->notifier, &QSocketNotifier::activated, this, [this] {
        char byte;
        // Draining every pending byte makes several quick signals give one emission.
        while (::read(g_signalFds[1], &byte, 1) == 1) {
        }
        emit terminationRequested();
    });
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    // SA_RESTART makes system calls interrupted by the signal resume instead of failing.
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
}

TerminationWatcher::~TerminationWatcher()
{
    ::signal(SIGTERM, SIG_DFL);
    ::signal(SIGINT, SIG_DFL);
    delete m_private;
}
