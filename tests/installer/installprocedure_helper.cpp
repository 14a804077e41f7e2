// A stand-in for the installer program in the install-procedure tests: it
// runs the real procedure on its worker thread, in a process of its own, so
// that its own executable file is the one moved to uninstall.exe. It prints
// what the signals carried, one "key=value" per line.

#include "cgastatistics.h"
#include "installer.h"

#include <QCoreApplication>
#include <QMutex>
#include <QStringList>
#include <QThread>

#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s TARGET_DIR\n", argv[0]);
        return 2;
    }
    const QString target = QString::fromLocal8Bit(argv[1]);
    Installer *installer = Installer::instance();
    installer->init();

    QMutex mutex;
    QStringList progress;
    QStringList finished;
    QStringList threads;
    const auto mainThread = QThread::currentThread();
    QObject::connect(
        installer, &Installer::installProgress, installer,
        [&](int value) {
            QMutexLocker lock(&mutex);
            progress << QString::number(value);
            if (QThread::currentThread() == mainThread)
                threads << QStringLiteral("progress on the main thread");
        },
        Qt::DirectConnection);
    QObject::connect(
        installer, &Installer::installFinished, installer,
        [&](bool ok) {
            QMutexLocker lock(&mutex);
            finished << (ok ? QStringLiteral("true") : QStringLiteral("false"));
            if (QThread::currentThread() == mainThread)
                threads << QStringLiteral("finished on the main thread");
        },
        Qt::DirectConnection);

    installer->startInstall(target);
    if (!installer->installWorker()->wait(120000)) {
        std::fprintf(stderr, "install worker did not finish\n");
        return 3;
    }
    // The milestone events go out from this thread.
    CGAStatistics::instance()->flush(5000);

    QMutexLocker lock(&mutex);
    // As the finish page does, on the main thread, once installFinished is in.
    if (argc > 2 && qstrcmp(argv[2], "--shortcut") == 0 && finished == QStringList { QStringLiteral("true") })
        installer->createShortcut();
    const QString report
        = QStringLiteral("finished=%1\nprogress=%2\nexePath=%3\nthreads=%4\nreason=%5\nextraFiles=%6\n")
              .arg(finished.join(QLatin1Char(',')), progress.join(QLatin1Char(',')), installer->appExePath(),
                  threads.join(QLatin1Char(',')), installer->lastFailureReason(),
                  installer->extraInstalledFiles().join(QLatin1Char(',')));
    std::fputs(report.toUtf8().constData(), stdout);
    installer->cleanup();
    return finished == QStringList { QStringLiteral("true") } ? 0 : 1;
}
