#include "silentreporter.h"

#include "machineoutput.h"

#include <QMutexLocker>

#include <algorithm>

void SilentReporter::logFile(const QString &path)
{
    QMutexLocker lock(&m_mutex);
    writeLine(QStringLiteral("log ") + path);
}

void SilentReporter::progress(int percent)
{
    percent = std::clamp(percent, 0, 100);
    QMutexLocker lock(&m_mutex);
    // A restarted download segment lowers the downloader's share for a
    // moment; a reader must never see the percentage go back.
    if (percent <= m_lastProgress)
        return;
    m_lastProgress = percent;
    // Written under the same lock, so two threads cannot swap their lines.
    writeLine(QStringLiteral("progress %1").arg(percent));
}

void SilentReporter::state(const QString &name)
{
    QMutexLocker lock(&m_mutex);
    writeLine(QStringLiteral("state ") + name);
}

void SilentReporter::kept(const QString &path)
{
    QMutexLocker lock(&m_mutex);
    writeLine(QStringLiteral("kept ") + path);
}

void SilentReporter::succeeded(const QString &path)
{
    QMutexLocker lock(&m_mutex);
    writeLine(QStringLiteral("result ok ") + path);
}

void SilentReporter::failed(const QString &reason)
{
    QMutexLocker lock(&m_mutex);
    writeLine(QStringLiteral("result failed ") + reason);
}

void SilentReporter::writeLine(const QString &line)
{
    MachineOutput::writeLine(line.toUtf8());
}
