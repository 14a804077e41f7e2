#pragma once

#include "downloader.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFile>
#include <QList>
#include <QMutex>
#include <QRandomGenerator>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

// What the download tests share: packages of random bytes, the waits
// shortened, and a downloader in a program folder of its own with the record
// of everything it signalled.
namespace downloadrun {

constexpr qint64 MiB = 1024 * 1024;

inline QByteArray packageOf(qint64 size, quint32 seed = 7)
{
    QByteArray data(size, Qt::Uninitialized);
    QRandomGenerator generator(seed);
    for (qint64 i = 0; i < size; ++i)
        data[i] = char(generator.generate() & 0xff);
    return data;
}

inline QByteArray fileContent(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline QByteArray sha256Hex(const QByteArray &data)
{
    return QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex();
}

// Short waits; nothing fails unless the test arranges it.
inline DownloadTimings fastTimings()
{
    DownloadTimings t;
    t.stallLimitMs = 500;
    t.stallCheckIntervalMs = 1000;
    t.transferTimeoutMs = 5000;
    t.restartIntervalMs = 200;
    t.probeTimeoutMs = 2000;
    t.startRetryMs = 200;
    return t;
}

struct Run {
    explicit Run(
        const QString &programDir, const QStringList &urls, const DownloadTimings &timings = fastTimings())
        : downloader(programDir)
    {
        downloader.setUrl(urls.value(0));
        downloader.setMirrors(urls.mid(1));
        downloader.setTimings(timings);
        downloader.setStallSeconds(3600);
        QObject::connect(&downloader, &DownLoader::downloadProgress, &downloader,
            [this](double p) { progress.append(p); });
        QObject::connect(&downloader, &DownLoader::downloadDone, &downloader, [this] {
            ++doneCount;
            contentAtDone = fileContent(downloader.packagePath());
            controlAtDone = QFile::exists(downloader.resumePath());
        });
        QObject::connect(
            &downloader, &DownLoader::downloadFailed, &downloader, [this](const QString &reason) {
                failures.append(reason);
                packageAtFailure = QFile::exists(downloader.packagePath());
                controlAtFailure = QFile::exists(downloader.resumePath());
            });
    }
    // Until done or failed, at most timeoutMs; true when done.
    bool wait(int timeoutMs)
    {
        QElapsedTimer timer;
        timer.start();
        while (doneCount == 0 && failures.isEmpty() && timer.elapsed() < timeoutMs)
            QTest::qWait(20);
        return doneCount > 0;
    }

    DownLoader downloader;
    QList<double> progress;
    int doneCount = 0;
    QByteArray contentAtDone;
    bool controlAtDone = true;
    QStringList failures;
    bool packageAtFailure = true;
    bool controlAtFailure = true;
};

} // namespace downloadrun
