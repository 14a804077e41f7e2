#include "processpriority.h"

#include <QTest>

#include <algorithm>
#include <cerrno>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace {

// On Linux the nice value belongs to each thread, addressed by its id.
int niceOf(pid_t thread)
{
    errno = 0;
    const int value = ::getpriority(PRIO_PROCESS, static_cast<id_t>(thread));
    return errno == 0 ? value : 100;
}

pid_t currentThread()
{
    return static_cast<pid_t>(::syscall(SYS_gettid));
}

// The lowest nice value this process may set: -20 with the right to raise
// priorities (root), else what RLIMIT_NICE allows, never above the start.
int raisedNice(int start)
{
    if (::geteuid() == 0)
        return -20;
    rlimit limit {};
    if (::getrlimit(RLIMIT_NICE, &limit) != 0 || limit.rlim_cur == 0)
        return start;
    const int lowest = 20 - static_cast<int>(std::min<rlim_t>(limit.rlim_cur, 40));
    return std::min(start, lowest);
}

} // namespace

// The raise goes as far as the user's rights allow (on a CI machine, as
// root, all the way), reaches exactly the thread or process it names, and
// never switches to a real-time scheduling class, which could freeze a
// desktop.
class ProcessPriorityTest : public QObject {
    Q_OBJECT

private slots:
    void raiseReachesTheCallingThreadOnly()
    {
        const int mainBefore = niceOf(currentThread());
        int start = 0;
        int raised = 0;
        int policy = -1;
        std::thread worker([&] {
            // A lowered worker first, so that even a user without rights can
            // raise it back (to where it started, at least).
            if (::setpriority(PRIO_PROCESS, static_cast<id_t>(currentThread()), 5) != 0)
                return;
            start = niceOf(currentThread());
            ProcessPriority::raiseCurrentThread();
            raised = niceOf(currentThread());
            policy = ::sched_getscheduler(0);
        });
        worker.join();
        QCOMPARE(start, 5);
        QCOMPARE(raised, raisedNice(start));
        QCOMPARE(policy, SCHED_OTHER);
        QCOMPARE(niceOf(currentThread()), mainBefore);
    }

    void raiseReachesTheProcess()
    {
        const int before = niceOf(::getpid());
        QVERIFY(before != 100);
        ProcessPriority::raiseProcess();
        QCOMPARE(niceOf(::getpid()), raisedNice(before));
        QCOMPARE(::sched_getscheduler(0), SCHED_OTHER);
    }
};

QTEST_GUILESS_MAIN(ProcessPriorityTest)
#include "tst_processpriority.moc"
