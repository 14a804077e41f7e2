// The process-wide Q7Zip made first on a worker that then ends, as the
// installation does: it must still answer its queued requests. In a program
// of its own, so that nothing made the object before.
#include "q7zip.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

class TestQ7ZipInstance : public QObject {
    Q_OBJECT

private slots:
    void madeOnAnEndedWorkerStillAnswersQueuedRequests()
    {
        Q7Zip *made = nullptr;
        QThread *worker = QThread::create([&made] { made = Q7Zip::instance(); });
        worker->start();
        QVERIFY(worker->wait(30000));
        delete worker;
        QVERIFY(made);
        QCOMPARE(made->thread(), QCoreApplication::instance()->thread());
        QCOMPARE(Q7Zip::instance(), made);

        // A queued request runs on the object's thread: it fails (no such
        // archive), and says so.
        QTemporaryDir dir;
        QSignalSpy results(made, &Q7Zip::operation_result_signal);
        const QString archive = dir.filePath(QStringLiteral("missing.7z"));
        emit made->operation_signal_extract(archive, dir.filePath(QStringLiteral("out")));
        QVERIFY(results.wait(30000));
        QCOMPARE(results.count(), 1);
        QCOMPARE(results.at(0).at(0).value<Q7Zip::Operation>(), Q7Zip::Q7ZIP_EXTRACT);
        QCOMPARE(results.at(0).at(1).toString(), archive);
        QCOMPARE(results.at(0).at(2).toInt(), 1);
    }
};

QTEST_GUILESS_MAIN(TestQ7ZipInstance)
#include "tst_q7zipinstance.moc"
