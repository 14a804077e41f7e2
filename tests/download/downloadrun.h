#pragma once

#include "downloader.h"

#include <QByteArray>
#include <QCryptographicHash>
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

// A downloader of the first URL (the others are its mirrors) and the record
// of everything it signalled, with what was on disk at that moment. Unless a
// test is about the stall budget, the budget is out of reach, so that only
// what the test arranges can end a download.
struct Run {
    explicit Run(const QString &programDir, const QStringList &urls,
        const DownloadTimings &timings = fastTimings(), int stallSeconds = 3600)
        : downloader(programDir)
    {
        downloader.setUrl(urls.value(0));
        downloader.setMirrors(urls.mid(1));
        downloader.setTimings(timings);
        downloader.setStallSeconds(stallSeconds);
        QObject::connect(&downloader, &DownLoader::downloadProgress, &downloader,
            [this](double p) { progress.append(p); });
        QObject::connect(&downloader, &DownLoader::downloadDone, &downloader, [this] {
            ++doneCount;
            // What is on disk at the moment of the signal: every write is done.
            contentAtDone = fileContent(downloader.packagePath());
            controlAtDone = QFile::exists(downloader.resumePath());
            downloadingAtDone = downloader.isDownloading();
        });
        QObject::connect(
            &downloader, &DownLoader::downloadFailed, &downloader, [this](const QString &reason) {
                failures.append(reason);
                packageAtFailure = QFile::exists(downloader.packagePath());
                controlAtFailure = QFile::exists(downloader.resumePath());
                downloadingAtFailure = downloader.isDownloading();
                signalsAtFailure = progress.size() + doneCount;
            });
    }
    // Until done or failed, at most timeoutMs; true when done.
    bool wait(int timeoutMs)
    {
        waitForEnd(timeoutMs);
        return doneCount > 0;
    }
    // The same; true when failed.
    bool waitForFailure(int timeoutMs)
    {
        waitForEnd(timeoutMs);
        return !failures.isEmpty();
    }

    DownLoader downloader;
    QList<double> progress;
    int doneCount = 0;
    QByteArray contentAtDone;
    bool controlAtDone = true;
    bool downloadingAtDone = true;
    QStringList failures;
    bool packageAtFailure = true;
    bool controlAtFailure = true;
    bool downloadingAtFailure = true;
    int signalsAtFailure = -1;

private:
    void waitForEnd(int timeoutMs)
    {
        // Whoever waits looks at what the run recorded.
        static_cast<void>(
            QTest::qWaitFor([this] { return doneCount != 0 || !failures.isEmpty(); }, timeoutMs));
    }
};

} // namespace downloadrun
