/*
 * Tests SingleInstanceLock across processes: the test takes or releases the lock while a helper
 * program, started by startHolder on the same name, reports on its first output line whether it
 * got the lock or found it busy. init gives every test function a fresh random name, so no
 * function sees a marker left by another. stop closes the helper's input and waits for it to end,
 * killing it after five seconds. The tests cover the Acquired, HeldElsewhere and Failed results,
 * release, a holder killed outright, and programs started while the lock is held.
 */
#include "singleinstancelock.h"

#include <QProcess>
#include <QTest>
#include <QUuid>

#include <csignal>

// The marker is shared by separate processes: a helper process takes or
// probes it while the test holds or probes it.
class SingleInstanceLockTest : public QObject {
    Q_OBJECT

    QString m_name;

    // Starts the helper on the marker; returns its first word.
    QByteArray startHolder(QProcess &holder)
    {
        holder.start(QStringLiteral(KAVRO_LOCKHOLDER), { m_name });
        // Returning an empty array on a start or read timeout makes the caller's QCOMPARE fail
        // instead of hanging.
        if (!holder.waitForStarted(5000) || !holder.waitForReadyRead(5000))
            return {};
        return holder.readLine().trimmed();
    }

    static void stop(QProcess &holder)
    {
        holder.closeWriteChannel();
        if (!holder.waitForFinished(5000))
            holder.kill();
        // After a kill this second wait collects the ended process, so the QProcess is not
        // destroyed while it still runs.
        holder.waitForFinished(5000);
    }

private slots:
    void init()
    {
        // A UUID per function keeps names apart across functions and across repeated runs.
        m_name = QStringLiteral("kavro-test-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    }

    void secondHolderInAnotherProcessIsRefused()
    {
        QProcess holder;
        QCOMPARE(startHolder(holder), QByteArray("ACQUIRED"));
        SingleInstanceLock lock;
        QCOMPARE(lock.acquire(m_name), SingleInstanceLock::Result::HeldElsewhere);
        QVERIFY(!lock.isHeld());
        stop(holder);
        // Once the helper has ended, the same object succeeds after its refused attempt.
        QCOMPARE(lock.acquire(m_name), SingleInstanceLock::Result::Acquired);
        QVERIFY(lock.isHeld());
    }

    void holderInThisProcessKeepsOthersOutUntilReleased()
    {
        SingleInstanceLock lock;
        QCOMPARE(lock.acquire(m_name), SingleInstanceLock::Result::Acquired);
        {
            QProcess probe;
            QCOMPARE(startHolder(probe), QByteArray("BUSY"));
            stop(probe);
        }
        lock.release();
        QVERIFY(!lock.isHeld());
        QProcess next;
        QCOMPARE(startHolder(next), QByteArray("ACQUIRED"));
        stop(next);
    }

    void killedHolderDoesNotBlockTheNextStart()
    {
        QProcess holder;
        QCOMPARE(startHolder(holder), QByteArray("ACQUIRED"));
        ::kill(static_cast<pid_t>(holder.processId()), SIGKILL);
        QVERIFY(holder.waitForFinished(5000));
        QCOMPARE(holder.exitStatus(), QProcess::CrashExit);
        SingleInstanceLock lock;
        QCOMPARE(lock.acquire(m_name), SingleInstanceLock::Result::Acquired);
    }

    void markerIsNotInheritedByStartedPrograms()
    {
        // A program this process starts (the residual script, say) must not
        // keep the marker alive once we let it go.
        SingleInstanceLock lock;
        QCOMPARE(lock.acquire(m_name), SingleInstanceLock::Result::Acquired);
        QProcess child;
        // The child starts while the lock is held, so any inheritable handle of the marker would
        // pass to it.
        child.start(QStringLiteral("/bin/sleep"), { QStringLiteral("5") });
        QVERIFY(child.waitForStarted(5000));
        lock.release();
        QProcess next;
        // ACQUIRED while sleep is still running shows the child holds nothing of the marker.
        QCOMPARE(startHolder(next), QByteArray("ACQUIRED"));
        stop(next);
        child.kill();
        child.waitForFinished(5000);
    }

    void unusableLockFolderIsAFailureNotABusyMarker()
    {
        const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
        qputenv("XDG_RUNTIME_DIR", "/nonexistent/kavro-runtime");
        SingleInstanceLock lock;
        const auto result = lock.acquire(m_name);
        // The variable is restored before the checks, because a failing QCOMPARE returns at once
        // and would leave it pointing at the missing folder.
        qputenv("XDG_RUNTIME_DIR", saved);
        QCOMPARE(result, SingleInstanceLock::Result::Failed);
        QVERIFY(!lock.isHeld());
    }
};

QTEST_GUILESS_MAIN(SingleInstanceLockTest)
#include "tst_singleinstancelock.moc"
