// Helper process standing in for the running application: it takes the
// application's running marker as the application does, prints HELD, and
// lets go when its standard input closes.
#include "runningmarker.h"

#include <QCoreApplication>

#include <cstdio>
#include <iostream>
#include <string>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    RunningMarker marker;
    const bool held = marker.acquire();
    std::printf("%s\n", held ? "HELD" : "FAILED");
    std::fflush(stdout);
    if (!held) {
        std::fprintf(stderr, "%s\n", qPrintable(marker.errorString()));
        return 1;
    }
    std::string line;
    while (std::getline(std::cin, line)) { }
    marker.release();
    return 0;
}
