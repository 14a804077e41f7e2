/*
 * Tests SharedFileLock by building locks on paths inside one temporary directory, each with a wait
 * budget, and reading back which of isLocked, timedOut and failed holds. The constructor tries to
 * take the lock and destruction gives it up, so scopes and a unique_ptr reset decide when each
 * lock is released. One test shows that a held lock makes a second one wait its whole budget,
 * another that a lock creates an absent file and leaves existing content alone, and a data-driven
 * one that a path that cannot be opened fails at once instead of waiting.
 */
#include "sharedfilelock.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QtTest>

using namespace std::chrono_literals;

// The advisory lock that processes sharing the analytics staging file take
// around each read and write. Two locks of one process exclude each other as
// two processes' do, since each lock opens the file anew.
class TestSharedFileLock : public QObject {
    Q_OBJECT

private slots:
    void excludesAnotherHolderUntilReleased();
    void createsAMissingFileAndKeepsItsContent();
    void unusablePathHoldsNothing_data();
    void unusablePathHoldsNothing();

private:
    // Made once for the whole test object, so files from earlier functions and rows are still
    // present; the second data row repeats mkpath and reopens "regular" for writing, and neither
    // harms the test.
    QTemporaryDir m_dir;
};

void TestSharedFileLock::excludesAnotherHolderUntilReleased()
{
    const std::filesystem::path path = m_dir.filePath("shared").toStdString();
    // A zero wait takes the lock only if it is free right away; the unique_ptr lets the test
    // release it partway through by reset.
    auto holder = std::make_unique<SharedFileLock>(path, 0ms);
    QVERIFY(holder->isLocked());

    QElapsedTimer clock;
    clock.start();
    const SharedFileLock waiting(path, 200ms);
    QVERIFY(!waiting.isLocked());
    QVERIFY(waiting.timedOut());
    QVERIFY(!waiting.failed());
    // The waiting lock gives up only after its full 200 ms, so the elapsed time cannot be below
    // it.
    QVERIFY(clock.elapsed() >= 200);

    // Destroying the holder releases the lock, so the next zero-wait attempt succeeds.
    holder.reset();
    const SharedFileLock next(path, 0ms);
    QVERIFY(next.isLocked());
}

void TestSharedFileLock::createsAMissingFileAndKeepsItsContent()
{
    const QString missing = m_dir.filePath("missing");
    {
        const SharedFileLock lock(missing.toStdString(), 0ms);
        QVERIFY(lock.isLocked());
    }
    QVERIFY(QFileInfo(missing).isFile());

    const QString kept = m_dir.filePath("kept");
    QFile file(kept);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("{\"n\":1}\n");
    file.close();
    {
        const SharedFileLock lock(kept.toStdString(), 0ms);
        QVERIFY(lock.isLocked());
        // Others may read and write the content while the lock is held.
        QVERIFY(file.open(QIODevice::Append));
        file.write("{\"n\":2}\n");
        file.close();
    }
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("{\"n\":1}\n{\"n\":2}\n"));
}

void TestSharedFileLock::unusablePathHoldsNothing_data()
{
    QTest::addColumn<QString>("relativePath");
    QTest::newRow("a directory in its place") << "directory";
    QTest::newRow("below a regular file") << "regular/file";
}

void TestSharedFileLock::unusablePathHoldsNothing()
{
    QFETCH(QString, relativePath);
    QVERIFY(QDir(m_dir.path()).mkpath("directory"));
    QFile regular(m_dir.filePath("regular"));
    QVERIFY(regular.open(QIODevice::WriteOnly));
    regular.close();

    QElapsedTimer clock;
    clock.start();
    const SharedFileLock lock(m_dir.filePath(relativePath).toStdString(), 5000ms);
    QVERIFY(!lock.isLocked());
    QVERIFY(lock.failed());
    QVERIFY(!lock.timedOut());
    // A bound of 4000 ms, below the 5000 ms budget, tells an immediate failure apart from a wait
    // that ran out.
    QVERIFY2(clock.elapsed() < 4000, "a path that cannot be opened is not waited for");
}

QTEST_GUILESS_MAIN(TestSharedFileLock)
#include "tst_sharedfilelock.moc"
