/*
 * Keeps one process-wide channel that stays -1 until separate() succeeds. writeLine() uses that
 * channel, or stdio before it exists, under the same mutex, so lines from several threads never
 * interleave.
 */
#include "machineoutput.h"

#include "machineoutput_p.h"

#include <QMutex>
#include <QMutexLocker>

#include <cstdio>

namespace {
QMutex g_mutex;
std::intptr_t g_channel = -1;
}

bool MachineOutput::separate()
{
    QMutexLocker lock(&g_mutex);
    // A second call keeps the first channel; duplicating again would reserve what is by now
    // standard error.
    if (g_channel != -1)
        return true;
    // Whatever the C library still buffers belongs to the old standard output.
    std::fflush(stdout);
    g_channel = native::reserveStandardOutput();
    return g_channel != -1;
}

void MachineOutput::writeLine(const QByteArray &line)
{
    QMutexLocker lock(&g_mutex);
    QByteArray bytes = line;
    bytes.append('\n');
    if (g_channel == -1) {
        std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), stdout);
        std::fflush(stdout);
        return;
    }
    native::writeChannel(g_channel, bytes.constData(), std::size_t(bytes.size()));
}
