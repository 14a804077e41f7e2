#include "runlog.h"

#include "installerlog.h"
#include "logfolder.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QMutex>

namespace {
QMutex g_mutex;
QFile *g_file = nullptr;
QtMessageHandler g_previous = nullptr;

void writeToFileToo(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    QtMessageHandler previous;
    {
        QMutexLocker lock(&g_mutex);
        previous = g_previous;
        if (g_file) {
            // Flushed line by line: a run that crashes keeps its last words.
            g_file->write(qFormatLogMessage(type, context, message).toUtf8() + '\n');
            g_file->flush();
        }
    }
    if (previous)
        previous(type, context, message);
}

// Removes the oldest run logs so that, with the one about to be made, no
// more than keep remain.
void pruneOldLogs(const QDir &folder, int keep)
{
    QStringList logs = folder.entryList(QStringList { RunLog::fileNamePattern() }, QDir::Files, QDir::Name);
    while (logs.size() >= keep)
        QFile::remove(folder.filePath(logs.takeFirst()));
}
} // namespace

QString RunLog::fileNamePattern()
{
    return QStringLiteral("setup-*.log");
}

QString RunLog::start()
{
    return start(LogFolder::path());
}

QString RunLog::start(const QString &folder)
{
    stop();
    if (!QDir().mkpath(folder)) {
        qCWarning(lcInstaller).noquote() << "no log file: cannot create" << QDir::toNativeSeparators(folder);
        return {};
    }
    const QDir dir(folder);
    pruneOldLogs(dir, kKeptFiles);
    // The name sorts by the time of the run; the process id keeps two runs
    // of the same millisecond apart.
    const QString name
        = QStringLiteral("setup-%1-%2.log")
              .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss-zzz")))
              .arg(QCoreApplication::applicationPid());
    auto *file = new QFile(dir.filePath(name));
    if (!file->open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text)) {
        qCWarning(lcInstaller).noquote()
            << "no log file:" << QDir::toNativeSeparators(file->fileName()) << "-" << file->errorString();
        delete file;
        return {};
    }
    QMutexLocker lock(&g_mutex);
    g_file = file;
    g_previous = qInstallMessageHandler(writeToFileToo);
    return QDir::toNativeSeparators(file->fileName());
}

QString RunLog::filePath()
{
    QMutexLocker lock(&g_mutex);
    return g_file ? QDir::toNativeSeparators(g_file->fileName()) : QString();
}

void RunLog::stop()
{
    QFile *file = nullptr;
    {
        QMutexLocker lock(&g_mutex);
        if (!g_file)
            return;
        file = g_file;
        g_file = nullptr;
        qInstallMessageHandler(g_previous);
        g_previous = nullptr;
    }
    file->close();
    delete file;
}
