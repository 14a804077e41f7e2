// Helper process for the single-instance tests: takes the marker named on
// the command line, prints ACQUIRED, BUSY or FAILED, and holds it until its
// standard input closes (or it is killed).
#include "singleinstancelock.h"

#include <QCoreApplication>

#include <cstdio>
#include <iostream>
#include <string>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (argc < 2)
        return 2;
    SingleInstanceLock lock;
    const SingleInstanceLock::Result result = lock.acquire(QString::fromLocal8Bit(argv[1]));
    const char *word = result == SingleInstanceLock::Result::Acquired ? "ACQUIRED"
        : result == SingleInstanceLock::Result::HeldElsewhere         ? "BUSY"
                                                                      : "FAILED";
    std::printf("%s\n", word);
    std::fflush(stdout);
    std::string line;
    while (std::getline(std::cin, line)) { }
    return 0;
}
