#pragma once

// The operating-system forms of the platform services. Each service's
// Qt-typed face (the public headers of this folder) converts its arguments
// and calls one of these functions; the functions themselves use only the
// system's API and the standard library, so the Win32 forms compile without
// Qt. CMake compiles either the *_win.cpp or the *_unix.cpp files.

#include <cstdint>
#include <string>

namespace native {

// Paths and names as the system takes them: UTF-16 on Windows, the file
// system's bytes (UTF-8 here) on POSIX systems.
#ifdef _WIN32
using String = std::wstring;
#else
using String = std::string;
#endif

// Single-instance marker. Handles are opaque integers; 0 means none.
enum class LockResult { Acquired, HeldElsewhere, Failed };
LockResult acquireInstanceLock(const String &name, std::intptr_t *handle);
void releaseInstanceLock(std::intptr_t handle);

// Best-effort priority raise; nothing is reported.
void raiseProcessPriority();
void raiseCurrentThreadPriority();

// Makes a write beyond the process's file-size limit fail with an error the
// writer reports, instead of a signal that ends the process (SIGXFSZ on
// POSIX systems; Windows has no such limit). Programs started later get the
// signal's default again.
void ignoreFileSizeLimitSignal();

// COM apartment of the calling thread (nothing to do where there is no COM).
void comInitialize();
void comUninitialize();

// Starts a program detached from this process, without arguments; false when
// the start itself failed.
bool startDetached(const String &program);
// Starts a script hidden (no console window) and detached, in a session of
// its own so that it outlives this process.
bool startScriptHidden(const String &script);

// Shortcuts: create one at linkPath that starts target; read a shortcut's
// target (empty when unreadable); delete one, giving the system's error code.
// categories are the menu categories of a desktop entry ("A;B;"), which
// shell links do not have.
// The file name extension of a shortcut, dot included.
const char *shortcutExtension();
bool createShortcut(const String &linkPath, const String &target, const String &name, const String &icon,
    const String &categories = String());
String shortcutTarget(const String &linkPath);
bool deleteFile(const String &path, int *errorCode);

// Removes the shared-memory segment that Qt keeps under this native key
// when no process has it attached any more (its creator crashed); true when
// one was removed. Systems whose kernel drops such segments by itself never
// have one to remove.
bool removeAbandonedSharedMemory(const String &nativeKey);

// True where the residual-removal script is a batch file (Windows).
bool residualScriptIsBatch();
// The bytes of a batch file's text, in the code page cmd reads them in: the
// OEM code page (the console's) on Windows, UTF-8 elsewhere. False, with
// bytes untouched, when a character has no exact form there: a substitute
// ("?", or a look-alike) would make a line name other files.
bool batchFileBytes(const std::wstring &text, std::string *bytes);
// The short (8.3) form of an existing path; empty when the file system
// gives none (no such path, short names switched off, a system without them).
std::wstring shortPathName(const std::wstring &path);

// Usage statistics: the "os" property, and the staging file of unsent
// analytics records given the temporary and the per-user cache directories.
const char *telemetryOsName();
String telemetryStagingPath(const String &tempDirectory, const String &cacheDirectory);

// An exclusive advisory lock on a file shared by several processes (created
// when missing), without waiting; handles as for the single-instance marker.
LockResult tryLockFile(const String &path, std::intptr_t *handle);
void unlockFile(std::intptr_t handle);

// The folder of the per-run log files, given the temporary and the per-user
// cache directories.
String logFolderPath(const String &tempDirectory, const String &cacheDirectory);

} // namespace native
