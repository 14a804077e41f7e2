// The demo application shipped in the demo package as "Kavro.exe".
#include "demowindow.h"
#include "runningmarker.h"
#include "terminationwatcher.h"

#include <QApplication>

#include <cstdio>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(true);

    TerminationWatcher watcher;
    QObject::connect(&watcher, &TerminationWatcher::terminationRequested, &app, &QCoreApplication::quit);

    RunningMarker marker;
    if (!marker.acquire()) {
        std::fprintf(stderr, "cannot mark the application as running: %s\n",
                     qPrintable(marker.errorString()));
        return 1;
    }

    const DemoInfo info = DemoInfo::read(QCoreApplication::applicationDirPath());
    DemoWindow window(info);
    window.show();

    // Scripts and tests wait for this line: from here on the uninstaller sees
    // the application as running.
    std::printf("running %s\n", qPrintable(info.summary()));
    std::fflush(stdout);

    const int code = app.exec();
    marker.release();
    std::printf("stopped\n");
    std::fflush(stdout);
    return code;
}
