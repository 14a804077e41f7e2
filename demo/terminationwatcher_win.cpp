/*
 * Windows side of TerminationWatcher: a console control handler, called on a thread the system
 * starts, queues terminationRequested() onto the watcher's thread for Ctrl+C, Ctrl+Break and
 * console close.
 */
#include "terminationwatcher.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <windows.h>

namespace {
TerminationWatcher *g_watcher = nullptr;

BOOL WINAPI onConsoleEvent(DWORD type)
{
    if (type != CTRL_C_EVENT && type != CTRL_BREAK_EVENT && type != CTRL_CLOSE_EVENT)
        return FALSE;
    if (g_watcher)
        QMetaObject::invokeMethod(g_watcher, "terminationRequested", Qt::QueuedConnection);
    return TRUE;
}
}

class TerminationWatcher::Private {};

TerminationWatcher::TerminationWatcher(QObject *parent)
    : QObject(parent)
    , m_private(new Private)
{
    // Only the latest watcher is reachable from the handler.
    g_watcher = this;
    SetConsoleCtrlHandler(onConsoleEvent, TRUE);
}

TerminationWatcher::~TerminationWatcher()
{
    SetConsoleCtrlHandler(onConsoleEvent, FALSE);
    g_watcher = nullptr;
    delete m_private;
}
