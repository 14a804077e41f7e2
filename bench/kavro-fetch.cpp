// kavro-fetch [URL [MIRROR...]] [--sha256 HEX] [--size BYTES] [--timeout SECONDS]
//
// Runs the installer's own downloader, as the installer does: with the
// config.ini beside this program (url, mirrors, sha256, size, stall_seconds)
// and the system's proxy settings; URLs and options given here replace the
// configured ones. app.7z lands beside this program; a download stopped by
// the time limit leaves it and its control file, as a quit installer does,
// and the next run resumes it. Prints one line with the wall time from
// start() to downloadDone(), the throughput, the peak memory, what was kept
// from an earlier run, and what the checksum cost; exits 0. Exits 1 when the
// download failed (the reason goes to standard error) or has not completed
// within the time limit (default 600 s), 2 on a bad command line.

#include "downloader.h"
#include "systemproxy.h"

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
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024.0; // KiB on Linux
}

bool isUsableUrl(const QString &text)
{
    const QUrl url(text);
    return url.isValid() && !url.scheme().isEmpty();
}

} // namespace

int main(int argc, char *argv[])
{
    SystemProxy::apply();
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Downloads the package to app.7z beside this program with the installer's downloader."));
    parser.addHelpOption();
    parser.addPositionalArgument(
        QStringLiteral("URL"), QStringLiteral("the package (default: config.ini's url)"));
    parser.addPositionalArgument(QStringLiteral("MIRROR"),
        QStringLiteral("further servers of the same package"), QStringLiteral("[MIRROR...]"));
    const QCommandLineOption timeoutOption(QStringLiteral("timeout"),
        QStringLiteral("give up after SECONDS (600)"), QStringLiteral("SECONDS"), QStringLiteral("600"));
    const QCommandLineOption sha256Option(
        QStringLiteral("sha256"), QStringLiteral("the SHA-256 the package must have"), QStringLiteral("HEX"));
    const QCommandLineOption sizeOption(
        QStringLiteral("size"), QStringLiteral("the size the package must have"), QStringLiteral("BYTES"));
    parser.addOption(timeoutOption);
    parser.addOption(sha256Option);
    parser.addOption(sizeOption);
    parser.process(app);

    const QStringList positional = parser.positionalArguments();
    bool timeoutOk = false;
    const double timeoutSeconds = parser.value(timeoutOption).toDouble(&timeoutOk);
    bool urlsOk = true;
    for (const QString &url : positional)
        urlsOk = urlsOk && isUsableUrl(url);
    const QByteArray sha256 = DownloadConfig::parseSha256(parser.value(sha256Option));
    bool sizeOk = true;
    const qint64 size = parser.isSet(sizeOption) ? parser.value(sizeOption).toLongLong(&sizeOk) : -1;
    if (!urlsOk || !timeoutOk || timeoutSeconds <= 0 || (parser.isSet(sha256Option) && sha256.isEmpty())
        || !sizeOk) {
        std::fprintf(stderr,
            "usage: kavro-fetch [URL [MIRROR...]] [--sha256 HEX] [--size BYTES] [--timeout SECONDS]\n");
        return 2;
    }

    DownLoader *downloader = DownLoader::instance();
    if (!positional.isEmpty()) {
        downloader->setUrl(positional.first());
        downloader->setMirrors(positional.mid(1));
    }
    if (!sha256.isEmpty())
        downloader->setExpectedSha256(sha256);
    if (size > 0)
        downloader->setExpectedSize(size);

    QElapsedTimer clock;
    qint64 lastByteNs = 0;
    QObject::connect(
        downloader, &DownLoader::segmentCompleted, &app, [&] { lastByteNs = clock.nsecsElapsed(); });
    QObject::connect(downloader, &DownLoader::downloadDone, &app, [&] {
        const double seconds = clock.nsecsElapsed() / 1e9;
        const double mib = QFileInfo(downloader->packagePath()).size() / (1024.0 * 1024.0);
        std::printf("kavro-fetch: %.2f MiB in %.3f s, %.1f MiB/s, peak memory %.1f MiB", mib, seconds,
            mib / seconds, peakMemoryMiB());
        std::printf(", kept from an earlier run %.2f MiB", downloader->resumedBytes() / (1024.0 * 1024.0));
        if (!downloader->expectedSha256().isEmpty())
            std::printf(
                ", SHA-256 checked %.3f s after the last byte (%.1f MiB hashed from memory, %.1f MiB read "
                "back)",
                (clock.nsecsElapsed() - lastByteNs) / 1e9, downloader->hashedFromMemory() / (1024.0 * 1024.0),
                downloader->hashedFromFile() / (1024.0 * 1024.0));
        std::printf(", control file written %d times\n", downloader->controlFileWrites());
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
