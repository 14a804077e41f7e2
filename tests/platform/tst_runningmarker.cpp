#include "runningmarker.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

// The running marker of the application, through the one class that the
// installer, the demo application and the test helpers share.
class RunningMarkerTest : public QObject {
    Q_OBJECT

private slots:
    void heldWhileAMarkerLivesAndReleasedWithIt()
    {
        QCOMPARE(RunningMarker::check(), RunningMarker::State::NotRunning);
        {
            RunningMarker marker;
            QVERIFY2(marker.acquire(), qPrintable(marker.errorString()));
            QVERIFY(marker.isHeld());
            QVERIFY(marker.acquire()); // taken once
            QCOMPARE(RunningMarker::check(), RunningMarker::State::Running);
            // A second copy of the application holds it too.
            RunningMarker second;
            QVERIFY(second.acquire());
            marker.release();
            QCOMPARE(RunningMarker::check(), RunningMarker::State::Running);
        }
        // The checks' own segments never count as a running application.
        for (int i = 0; i < 3; ++i)
            QCOMPARE(RunningMarker::check(), RunningMarker::State::NotRunning);
    }

    void unusableGuardIsReportedNotIgnored()
    {
        // Qt keeps the semaphore's key file in the temporary folder; a
        // "folder" that is a file leaves the semaphore unusable, even to root.
        const QByteArray saved = qgetenv("TMPDIR");
        QTemporaryDir dir;
        const QString notAFolder = dir.filePath(QStringLiteral("plain file"));
        QFile file(notAFolder);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        qputenv("TMPDIR", QFile::encodeName(notAFolder));
        QString reason;
        const RunningMarker::State state = RunningMarker::check(&reason);
        RunningMarker marker;
        const bool acquired = marker.acquire();
        qputenv("TMPDIR", saved);
        QCOMPARE(state, RunningMarker::State::Unknown);
        QVERIFY2(reason.startsWith(QStringLiteral("the semaphore KavroJAMKey cannot be taken: ")),
            qPrintable(reason));
        QVERIFY(!acquired);
        QVERIFY(!marker.isHeld());
        QVERIFY2(
            marker.errorString().contains(QStringLiteral("KavroJAMKey")), qPrintable(marker.errorString()));
        QCOMPARE(RunningMarker::check(), RunningMarker::State::NotRunning);
    }
};

QTEST_GUILESS_MAIN(RunningMarkerTest)
#include "tst_runningmarker.moc"
