// Helper process standing in for the running application: it holds the
// shared memory "KavroSystemObject", created under the semaphore
// "KavroJAMKey", prints HELD, and lets go when its standard input closes.
#include <QCoreApplication>
#include <QSharedMemory>
#include <QSystemSemaphore>

#include <cstdio>
#include <iostream>
#include <string>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QSharedMemory memory(QStringLiteral("KavroSystemObject"));
    {
        QSystemSemaphore guard(QStringLiteral("KavroJAMKey"), 1, QSystemSemaphore::Open);
        guard.acquire();
        const bool held = memory.create(1, QSharedMemory::ReadWrite);
        guard.release();
        std::printf("%s\n", held ? "HELD" : "FAILED");
        std::fflush(stdout);
        if (!held)
            return 1;
    }
    std::string line;
    while (std::getline(std::cin, line)) { }
    QSystemSemaphore guard(QStringLiteral("KavroJAMKey"), 1, QSystemSemaphore::Open);
    guard.acquire();
    memory.detach();
    guard.release();
    return 0;
}
