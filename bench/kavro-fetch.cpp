// kavro-fetch URL [--timeout SECONDS]
//
// Runs the installer's own downloader, as the installer does, on one URL:
// app.7z lands beside this program. Prints one line with the wall time from
// start() to downloadDone(), the throughput and the peak memory, and exits
// 0; exits 1 when the download failed (the reason goes to standard error)
// or has not completed within the time limit (default 600 s), 2 on a bad
// command line.

#include "downloader.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTimer>
#include <QUrl>

#include <cstdio>

#include <sys/resource.h>

namespace {

double peakMemoryMiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024.0;   // KiB on Linux
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Downloads URL to app.7z beside this program with the installer's downloader."));
    parser.addHelpOption();
    parser.addPositionalArgument(QStringLiteral("URL"), QStringLiteral("the package to fetch"));
    const QCommandLineOption timeoutOption(QStringLiteral("timeout"), QStringLiteral("give up after SECONDS (600)"),
                                           QStringLiteral("SECONDS"), QStringLiteral("600"));
    parser.addOption(timeoutOption);
    parser.process(app);

    const QStringList positional = parser.positionalArguments();
    bool timeoutOk = false;
    const double timeoutSeconds = parser.value(timeoutOption).toDouble(&timeoutOk);
    const QUrl url(positional.value(0));
    if (positional.size() != 1 || !url.isValid() || url.scheme().isEmpty() || !timeoutOk || timeoutSeconds <= 0) {
        std::fprintf(stderr, "usage: kavro-fetch URL [--timeout SECONDS]\n");
        return 2;
    }

    DownLoader *downloader = DownLoader::instance();
    downloader->setUrl(url.toString());

    QElapsedTimer clock;
    QObject::connect(downloader, &DownLoader::downloadDone, &app, [&] {
        const double seconds = clock.nsecsElapsed() / 1e9;
        const double mib = QFileInfo(downloader->packagePath()).size() / (1024.0 * 1024.0);
        std::printf("kavro-fetch: %.2f MiB in %.3f s, %.1f MiB/s, peak memory %.1f MiB\n", mib, seconds,
                    mib / seconds, peakMemoryMiB());
        std::fflush(stdout);
        app.exit(0);
    });
    QObject::connect(downloader, &DownLoader::downloadFailed, &app, [&](const QString &reason) {
        std::fprintf(stderr, "kavro-fetch: the download failed: %s\n", qPrintable(reason));
        app.exit(1);
    });
    QTimer::singleShot(qRound(timeoutSeconds * 1000), &app, [&] {
        std::fprintf(stderr, "kavro-fetch: nothing completed within %g s\n", timeoutSeconds);
        downloader->stop();
        app.exit(1);
    });

    clock.start();
    downloader->start();
    return app.exec();
}
