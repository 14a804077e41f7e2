// Helper process of the Windows platform tests. Its first argument names
// its role; roles that hold something print one word (ACQUIRED, BUSY or
// FAILED) and hold it until their standard input closes, or they are killed.
//
//   hold-lock NAME           takes the single-instance marker NAME
//   hold-mapping NAME        creates the named shared memory NAME as Qt does
//   hold-file-lock PATH      takes the shared file lock on PATH (the analytics
//                            staging file's), without waiting
//   wait-input               only waits
//   launch PROGRAM REPORT    starts PROGRAM detached, as the installer starts
//                            the application, and exits at once; PROGRAM is
//                            a copy of this helper and writes REPORT
//   machine-output           reserves standard output, chatters, and writes
//                            one machine line
//   priority                 raises its priorities and prints them
//
// Started without arguments and with KAVRO_REPORT_FILE set, the helper is
// the launched program: it waits until its launcher has exited and writes
// what it was given to the report file.
#include "machineoutput_p.h"
#include "native_p.h"

#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <iostream>
#include <string>

namespace {

constexpr DWORD kLauncherExitTimeoutMs = 30000;

void say(const char *word)
{
    std::printf("%s\n", word);
    std::fflush(stdout);
}

void waitForInputToClose()
{
    char buffer[256];
    DWORD got = 0;
    while (::ReadFile(::GetStdHandle(STD_INPUT_HANDLE), buffer, sizeof buffer, &got, nullptr) && got > 0) { }
}

std::wstring environment(const wchar_t *name)
{
    wchar_t buffer[32768];
    const DWORD length = ::GetEnvironmentVariableW(name, buffer, 32768);
    return length > 0 && length < 32768 ? std::wstring(buffer, length) : std::wstring();
}

std::string utf8(const std::wstring &text)
{
    if (text.empty())
        return {};
    const int size = static_cast<int>(text.size());
    const int length = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
    std::string bytes(static_cast<std::size_t>(length), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text.data(), size, bytes.data(), length, nullptr, nullptr);
    return bytes;
}

// Takes a lock with acquire, says how that went, and holds it until the
// test lets go (or kills this process).
int hold(native::LockResult (*acquire)(const native::String &, std::intptr_t *), void (*release)(std::intptr_t),
    const std::wstring &name)
{
    std::intptr_t handle = 0;
    const native::LockResult result = acquire(name, &handle);
    say(result == native::LockResult::Acquired            ? "ACQUIRED"
            : result == native::LockResult::HeldElsewhere ? "BUSY"
                                                          : "FAILED");
    waitForInputToClose();
    release(handle);
    return 0;
}

// QSharedMemory::create() on Windows: a section of the paging file under the
// native key; "already exists" means another process holds it.
int holdMapping(const std::wstring &name)
{
    HANDLE section = ::CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 1, name.c_str());
    say(!section ? "FAILED" : ::GetLastError() == ERROR_ALREADY_EXISTS ? "BUSY" : "ACQUIRED");
    waitForInputToClose();
    if (section)
        ::CloseHandle(section);
    return 0;
}

int launch(const std::wstring &program, const std::wstring &report)
{
    // The launched program learns where to report, and whom to outlive,
    // through the environment it inherits: it gets no arguments.
    ::SetEnvironmentVariableW(L"KAVRO_REPORT_FILE", report.c_str());
    ::SetEnvironmentVariableW(L"KAVRO_LAUNCHER_PID", std::to_wstring(::GetCurrentProcessId()).c_str());
    native::comInitialize();
    const bool started = native::startDetached(program);
    native::comUninitialize();
    return started ? 0 : 1;
}

int reportAsLaunchedProgram(const std::wstring &report)
{
    const DWORD launcher = static_cast<DWORD>(std::stoul(environment(L"KAVRO_LAUNCHER_PID")));
    bool launcherExited = true;
    if (HANDLE process = ::OpenProcess(SYNCHRONIZE, FALSE, launcher)) {
        launcherExited = ::WaitForSingleObject(process, kLauncherExitTimeoutMs) == WAIT_OBJECT_0;
        ::CloseHandle(process);
    }
    int argc = 0;
    LPWSTR *argv = ::CommandLineToArgvW(::GetCommandLineW(), &argc);
    std::string text = "argc " + std::to_string(argc) + "\n";
    for (int i = 0; i < argc; ++i)
        text += "argv " + utf8(argv[i]) + "\n";
    ::LocalFree(argv);
    text += launcherExited ? "launcher exited\n" : "launcher still running\n";

    // Written under another name and renamed, so the test never reads half.
    const std::wstring partial = report + L".part";
    HANDLE file = ::CreateFileW(partial.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return 1;
    DWORD written = 0;
    ::WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    ::CloseHandle(file);
    return ::MoveFileExW(partial.c_str(), report.c_str(), MOVEFILE_REPLACE_EXISTING) ? 0 : 1;
}

int machineOutput()
{
    const std::intptr_t channel = native::reserveStandardOutput();
    if (channel == -1)
        return 1;
    std::printf("chatter through printf\n");
    std::fflush(stdout);
    std::cout << "chatter through cout" << std::endl;
    const char direct[] = "chatter through the output handle\n";
    DWORD written = 0;
    ::WriteFile(::GetStdHandle(STD_OUTPUT_HANDLE), direct, sizeof direct - 1, &written, nullptr);
    const char line[] = "result ok C:\\Kavro\\Kavro.exe\n";
    return native::writeChannel(channel, line, sizeof line - 1) ? 0 : 1;
}

int priority()
{
    native::raiseProcessPriority();
    native::raiseCurrentThreadPriority();
    std::printf(
        "%lu %d\n", ::GetPriorityClass(::GetCurrentProcess()), ::GetThreadPriority(::GetCurrentThread()));
    return 0;
}

} // namespace

int wmain(int argc, wchar_t *argv[])
{
    const std::wstring role = argc > 1 ? argv[1] : L"";
    if (role.empty() && !environment(L"KAVRO_REPORT_FILE").empty())
        return reportAsLaunchedProgram(environment(L"KAVRO_REPORT_FILE"));
    if (role == L"hold-lock" && argc == 3)
        return hold(native::acquireInstanceLock, native::releaseInstanceLock, argv[2]);
    if (role == L"hold-file-lock" && argc == 3)
        return hold(native::tryLockFile, native::unlockFile, argv[2]);
    if (role == L"hold-mapping" && argc == 3)
        return holdMapping(argv[2]);
    if (role == L"wait-input") {
        say("WAITING");
        waitForInputToClose();
        return 0;
    }
    if (role == L"launch" && argc == 4)
        return launch(argv[2], argv[3]);
    if (role == L"machine-output")
        return machineOutput();
    if (role == L"priority")
        return priority();
    std::fprintf(stderr, "kavro_winhelper: unknown role\n");
    return 2;
}
