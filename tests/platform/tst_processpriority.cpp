#include "comapartment.h"
#include "processpriority.h"

#include <QTest>

#include <cerrno>
#include <sched.h>
#include <sys/resource.h>

// The raise is best effort: it never lowers our priority and never switches
// to a real-time scheduling class.
class ProcessPriorityTest : public QObject {
    Q_OBJECT

private slots:
    void raiseNeverLowersAndNeverGoesRealTime()
    {
        errno = 0;
        const int before = ::getpriority(PRIO_PROCESS, 0);
        QCOMPARE(errno, 0);
        ProcessPriority::raiseProcess();
        ProcessPriority::raiseCurrentThread();
        errno = 0;
        const int after = ::getpriority(PRIO_PROCESS, 0);
        QCOMPARE(errno, 0);
        QVERIFY(after <= before);
        QCOMPARE(::sched_getscheduler(0), SCHED_OTHER);
    }

    void comApartmentIsHarmlessWithoutCom()
    {
        ComApartment::enter();
        ComApartment::leave();
        ComApartment::leave(); // unbalanced calls must not hurt either
        QCOMPARE(::sched_getscheduler(0), SCHED_OTHER);
    }
};

QTEST_GUILESS_MAIN(ProcessPriorityTest)
#include "tst_processpriority.moc"
