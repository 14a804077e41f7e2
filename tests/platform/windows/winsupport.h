#pragma once

// Support for the Windows tests of the platform layer: a private folder, a
// child process with pipes, and waits on conditions. Everything here is
// plain Win32 and the standard library, like the code under test.

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

namespace wintest {

// UTF-8 for test messages, and back.
std::string narrow(const std::wstring &text);
std::wstring widen(const std::string &text);

// The folder of the running executable, with a trailing backslash; the
// helper program lies beside every test.
std::wstring executableDirectory();
std::wstring helperPath();

// A name no other test process uses.
std::wstring uniqueName(const std::wstring &prefix);

// Polls the condition until it holds or the time is up; true when it held.
bool waitUntil(const std::function<bool()> &condition, DWORD timeoutMs);

bool exists(const std::wstring &path);
bool writeBytes(const std::wstring &path, const std::string &bytes);
std::string readBytes(const std::wstring &path);
// Removes a file or a whole tree, read-only entries included.
void removeTree(const std::wstring &path);

// A new folder below the temporary directory, removed with everything in it
// when the object goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;
    // The folder, without a trailing backslash.
    const std::wstring &path() const { return m_path; }
    std::wstring file(const std::wstring &name) const { return m_path + L"\\" + name; }

private:
    std::wstring m_path;
};

// A program started with pipes on its standard input and output (and,
// separately, its standard error).
class ChildProcess {
public:
    ChildProcess() = default;
    ~ChildProcess();
    ChildProcess(const ChildProcess &) = delete;
    ChildProcess &operator=(const ChildProcess &) = delete;

    // Starts program with the arguments (quoted as the C runtime splits
    // them). inheritHandles hands every inheritable handle of this process
    // to the child, as a careless launcher would.
    bool start(
        const std::wstring &program, const std::vector<std::wstring> &arguments, bool inheritHandles = false);
    // Starts the helper program with the arguments.
    bool startHelper(const std::vector<std::wstring> &arguments, bool inheritHandles = false);

    // The next line of standard output without its line end; empty when
    // none came in time or the output closed.
    std::string readLine(DWORD timeoutMs = 20000);
    // Everything the child wrote to standard output or standard error until
    // it closed them (the child has ended or must end soon).
    std::string readAllOutput(DWORD timeoutMs = 20000);
    std::string readAllErrors(DWORD timeoutMs = 20000);

    // Closes the child's standard input: the helper's signal to finish.
    void closeInput();
    bool waitForExit(DWORD timeoutMs = 20000);
    // Ends the child at once, as a crash or the task manager would.
    void kill();
    DWORD exitCode() const;
    DWORD processId() const { return m_info.dwProcessId; }

private:
    std::string readAll(HANDLE &pipe, std::string &buffer, DWORD timeoutMs);

    PROCESS_INFORMATION m_info {};
    HANDLE m_input = nullptr;
    HANDLE m_output = nullptr;
    HANDLE m_errors = nullptr;
    std::string m_outputBuffer;
    std::string m_errorBuffer;
};

} // namespace wintest
