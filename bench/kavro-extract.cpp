// kavro-extract [--growing] ARCHIVE DIR: the installer's extraction alone,
// for the archive benchmark. Loads the 7-Zip library with Q7Zip::init and
// unpacks with Q7Zip::extract, with the same kind of direct, thread-safe
// progress handlers the install procedure connects; prints one line with the
// wall seconds and the peak memory and exits with the result (0 or 1).
// --growing reads the archive through the stream that reads a package while
// it downloads (every byte is there): what that stream costs, and how the
// library reads (QT_LOGGING_RULES="kavro.archive.debug=true").

#include "q7zip.h"

#include "nativefile.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>

#include <atomic>
#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QStringList arguments = app.arguments().mid(1);
    const bool growing = arguments.removeAll(QStringLiteral("--growing")) > 0;
    if (arguments.size() != 2) {
        std::fprintf(stderr, "usage: kavro-extract [--growing] ARCHIVE DIR\n");
        return 2;
    }
    const QString archive = arguments.at(0);
    const QString target = arguments.at(1);

    QElapsedTimer timer;
    timer.start();
    Q7Zip *zip = Q7Zip::instance();
    int result = zip->init();
    std::atomic<quint64> total { 0 };
    std::atomic<int> progress { 0 };
    std::atomic<int> items { 0 };
    if (result == 0) {
        QObject::connect(
            zip, &Q7Zip::extract_filesize_signal, zip, [&](qulonglong size) { total = size; },
            Qt::DirectConnection);
        QObject::connect(
            zip, &Q7Zip::extract_completeValue_signal, zip,
            [&](qulonglong value) {
                const quint64 all = total;
                progress
                    = all ? static_cast<int>(static_cast<double>(value) * 10 / static_cast<double>(all)) : 10;
            },
            Qt::DirectConnection);
        QObject::connect(
            zip, &Q7Zip::extracting_filename_signal, zip, [&](const QString &) { ++items; },
            Qt::DirectConnection);
        Q7Zip::ExtractOptions options;
        if (growing) {
            options.archiveSize = QFileInfo(archive).size();
            options.waitForBytes = [size = options.archiveSize](qint64 offset) { return size - offset; };
        }
        result = zip->extract(archive, target, options);
    }
    const double seconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;
    const double peakMiB
        = static_cast<double>(kavro::platform::peakResidentMemoryBytes()) / (1024.0 * 1024.0);
    std::printf(
        "kavro-extract: %.3f s wall, %.1f MiB peak memory, %d items, %llu bytes, progress %d, result %d\n",
        seconds, peakMiB, items.load(), static_cast<unsigned long long>(total.load()), progress.load(),
        result);
    return result == 0 ? 0 : 1;
}
