/*
 * Provides support for the Windows tests: UTF-8 and UTF-16 conversion, polling against a deadline,
 * whole-file reads and writes, recursive deletion, a temporary folder that removes itself, and
 * ChildProcess, which runs a program with three pipes. A ChildProcess is started once, then read
 * by lines or whole, has its input closed to tell a holding helper to let go, and is waited for.
 * Its destructor kills a child still running. Reads never block: drain takes only what a pipe
 * already holds, and readLine and readAll poll it through waitUntil until a line arrives, the pipe
 * ends or time runs out.
 */
#include "winsupport.h"

#include <atomic>

namespace wintest {

namespace {

// The polling step of waitUntil; the last check can come up to about this much after the deadline.
constexpr DWORD kPollIntervalMs = 20;

// Returns a nonempty argument without space, tab or quote unchanged, and otherwise wraps it in
// quotes. An empty argument therefore becomes a pair of quotes and still reaches the child.
// Example: a, backslash, quote, b becomes a, three backslashes, quote, b inside quotes, because
// one backslash before a quote turns into 2*1+1 = 3.
std::wstring quoteArgument(const std::wstring &argument)
{
    if (!argument.empty() && argument.find_first_of(L" \t\"") == std::wstring::npos)
        return argument;
    // The C runtime's rules: backslashes are literal unless they precede a
    // quote, where they and the quote are escaped.
    std::wstring quoted = L"\"";
    // Counts a run of backslashes not yet written, since how many to emit depends on the character
    // after them.
    std::size_t backslashes = 0;
    for (const wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        quoted.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        quoted += c;
    }
    // Trailing backslashes are doubled because the closing quote follows them: a path ending in
    // one backslash ends in two before the quote, and the child gets one back.
    quoted.append(backslashes * 2, L'\\');
    quoted += L'"';
    return quoted;
}

// Nulls the handle after closing it, so closeInput followed by the destructor closes it only once.
void closeHandle(HANDLE &handle)
{
    if (handle) {
        ::CloseHandle(handle);
        handle = nullptr;
    }
}

// Moves what the pipe holds into the buffer without blocking; false once
// the pipe is closed at the other end.
bool drain(HANDLE pipe, std::string &buffer)
{
    DWORD available = 0;
    // Peeking learns how much is waiting without blocking; the reads below ask for no more than
    // that, so they never wait.
    if (!::PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr))
        return false;
    while (available > 0) {
        char chunk[4096];
        DWORD got = 0;
        // Reads in chunks of at most 4096 bytes and never more than was reported available.
        if (!::ReadFile(pipe, chunk, available < sizeof chunk ? available : sizeof chunk, &got, nullptr))
            return false;
        buffer.append(chunk, got);
        available -= got;
    }
    return true;
}

} // namespace

// The first call measures the UTF-8 length and the second converts into a string of exactly that
// size. Empty input returns at once.
std::string narrow(const std::wstring &text)
{
    if (text.empty())
        return {};
    const int size = static_cast<int>(text.size());
    const int length = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
    std::string bytes(static_cast<std::size_t>(length), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text.data(), size, bytes.data(), length, nullptr, nullptr);
    return bytes;
}

// The same two-step conversion in the other direction.
std::wstring widen(const std::string &text)
{
    if (text.empty())
        return {};
    const int size = static_cast<int>(text.size());
    const int length = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, text.data(), size, wide.data(), length);
    return wide;
}

// Keeps the module path up to and including its last backslash, so callers append a bare file
// name.
std::wstring executableDirectory()
{
    wchar_t buffer[MAX_PATH * 4] = {};
    const DWORD length = ::GetModuleFileNameW(nullptr, buffer, MAX_PATH * 4);
    std::wstring path(buffer, length);
    return path.substr(0, path.find_last_of(L'\\') + 1);
}

std::wstring helperPath()
{
    // The helper executable is expected in the same folder as the test executable.
    return executableDirectory() + L"kavro_winhelper.exe";
}

// Process id, tick count and a per-process atomic counter keep names distinct between processes,
// between runs and between calls within one tick.
std::wstring uniqueName(const std::wstring &prefix)
{
    static std::atomic<unsigned> counter { 0 };
    return prefix + std::to_wstring(::GetCurrentProcessId()) + L"-" + std::to_wstring(::GetTickCount64())
        + L"-" + std::to_wstring(++counter);
}

// The condition is tested before the clock, so a zero timeout still tries once before giving up.
bool waitUntil(const std::function<bool()> &condition, DWORD timeoutMs)
{
    const ULONGLONG deadline = ::GetTickCount64() + timeoutMs;
    for (;;) {
        if (condition())
            return true;
        if (::GetTickCount64() >= deadline)
            return false;
        ::Sleep(kPollIntervalMs);
    }
}

bool exists(const std::wstring &path)
{
    return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool writeBytes(const std::wstring &path, const std::string &bytes)
{
    // CREATE_ALWAYS with no sharing replaces any existing file and holds it exclusively while
    // writing.
    HANDLE file = ::CreateFileW(
        path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    DWORD written = 0;
    // A short write counts as failure.
    const bool ok = ::WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr)
        && written == bytes.size();
    // CloseHandle is the left operand, so it runs even when the write failed.
    return ::CloseHandle(file) && ok;
}

std::string readBytes(const std::wstring &path)
{
    // Opens with every share flag, so it can read a file that other handles hold open, as the lock
    // tests do with the staging file.
    HANDLE file
        = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
            nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    // A missing or unopenable file yields an empty string, just like an empty file.
    if (file == INVALID_HANDLE_VALUE)
        return {};
    std::string bytes;
    char chunk[4096];
    DWORD got = 0;
    while (::ReadFile(file, chunk, sizeof chunk, &got, nullptr) && got > 0)
        bytes.append(chunk, got);
    ::CloseHandle(file);
    return bytes;
}

void removeTree(const std::wstring &path)
{
    // Read-only and similar attributes are cleared first, because deletion refuses read-only
    // items; the directory bit is kept to steer the branch below.
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return;
    ::SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL | (attributes & FILE_ATTRIBUTE_DIRECTORY));
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        ::DeleteFileW(path.c_str());
        return;
    }
    WIN32_FIND_DATAW entry;
    HANDLE find = ::FindFirstFileW((path + L"\\*").c_str(), &entry);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            const std::wstring name = entry.cFileName;
            // Skips the entries for the folder itself and its parent, which would otherwise
            // recurse without end or climb out.
            if (name != L"." && name != L"..")
                removeTree(path + L"\\" + name);
        } while (::FindNextFileW(find, &entry));
        ::FindClose(find);
    }
    ::RemoveDirectoryW(path.c_str());
}

TempDir::TempDir()
{
    wchar_t temp[MAX_PATH + 1] = {};
    // GetTempPathW's result ends in a backslash, so the unique name is appended directly.
    const DWORD length = ::GetTempPathW(MAX_PATH + 1, temp);
    m_path = std::wstring(temp, length) + uniqueName(L"kavro-test-");
    ::CreateDirectoryW(m_path.c_str(), nullptr);
}

TempDir::~TempDir()
{
    // A script a test started may still be ending in this folder, which
    // keeps it from being removed until then.
    waitUntil(
        [this] {
            // Each poll retries the whole removal, so files freed since the last try are deleted
            // too.
            removeTree(m_path);
            return !exists(m_path);
        },
        10000);
}

ChildProcess::~ChildProcess()
{
    // A zero wait only tests; a child still running, for example after a failed assertion, is
    // killed so it holds nothing into later tests.
    if (m_info.hProcess && !waitForExit(0))
        kill();
    closeHandle(m_input);
    closeHandle(m_output);
    closeHandle(m_errors);
    closeHandle(m_info.hThread);
    closeHandle(m_info.hProcess);
}

bool ChildProcess::start(
    const std::wstring &program, const std::vector<std::wstring> &arguments, bool inheritHandles)
{
    SECURITY_ATTRIBUTES inheritable { sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE };
    HANDLE childInput = nullptr;
    HANDLE childOutput = nullptr;
    HANDLE childErrors = nullptr;
    // Each pipe is made inheritable and then the parent's end is made not inheritable. If the
    // child inherited the write end of its own input, closeInput could never give it end of file.
    if (!::CreatePipe(&childInput, &m_input, &inheritable, 0)
        || !::CreatePipe(&m_output, &childOutput, &inheritable, 0)
        || !::CreatePipe(&m_errors, &childErrors, &inheritable, 0))
        return false;
    // Only the child's ends are inherited.
    ::SetHandleInformation(m_input, HANDLE_FLAG_INHERIT, 0);
    ::SetHandleInformation(m_output, HANDLE_FLAG_INHERIT, 0);
    ::SetHandleInformation(m_errors, HANDLE_FLAG_INHERIT, 0);

    // The program path is quoted as well, since it becomes the first argument of the command line.
    std::wstring commandLine = quoteArgument(program);
    for (const std::wstring &argument : arguments)
        commandLine += L" " + quoteArgument(argument);

    STARTUPINFOEXW startup {};
    startup.StartupInfo.cb = sizeof(startup);
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = childInput;
    startup.StartupInfo.hStdOutput = childOutput;
    startup.StartupInfo.hStdError = childErrors;

    // Without inheritance of everything, the child gets its three pipe ends
    // and nothing else.
    std::vector<char> attributeBuffer;
    // Listed in PROC_THREAD_ATTRIBUTE_HANDLE_LIST, these three are the only handles inherited,
    // even though CreateProcessW is told to inherit.
    HANDLE childHandles[] = { childInput, childOutput, childErrors };
    DWORD flags = CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT;
    if (!inheritHandles) {
        SIZE_T size = 0;
        ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
        attributeBuffer.resize(size);
        startup.lpAttributeList = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attributeBuffer.data());
        if (!::InitializeProcThreadAttributeList(startup.lpAttributeList, 1, 0, &size)
            || !::UpdateProcThreadAttribute(startup.lpAttributeList, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST,
                childHandles, sizeof childHandles, nullptr, nullptr))
            return false;
        flags |= EXTENDED_STARTUPINFO_PRESENT;
    }
    // Inheritance must be on for the pipe ends to reach the child. With inheritHandles set and no
    // list, every inheritable handle of this process goes too, which
    // MarkerIsNotInheritedByStartedPrograms relies on.
    const BOOL started = ::CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE, flags,
        nullptr, nullptr, &startup.StartupInfo, &m_info);
    // The attribute list and the child's pipe ends are released whether or not the start
    // succeeded. If this process kept the write ends, drain would never see the output pipes close
    // after the child exits.
    if (startup.lpAttributeList)
        ::DeleteProcThreadAttributeList(startup.lpAttributeList);
    ::CloseHandle(childInput);
    ::CloseHandle(childOutput);
    ::CloseHandle(childErrors);
    return started != 0;
}

bool ChildProcess::startHelper(const std::vector<std::wstring> &arguments, bool inheritHandles)
{
    return start(helperPath(), arguments, inheritHandles);
}

// Returns the first buffered line without its newline or a trailing carriage return. If no full
// line arrives before the pipe closes or timeoutMs passes, it returns an empty string. Text after
// the newline stays buffered for the next call.
std::string ChildProcess::readLine(DWORD timeoutMs)
{
    std::size_t end = std::string::npos;
    bool open = true;
    waitUntil(
        [&] {
            // Once drain reports the pipe closed, the loop stops, but the bytes already buffered
            // are still searched for a line.
            open = m_output && drain(m_output, m_outputBuffer);
            end = m_outputBuffer.find('\n');
            return end != std::string::npos || !open;
        },
        timeoutMs);
    if (end == std::string::npos)
        return {};
    std::string line = m_outputBuffer.substr(0, end);
    m_outputBuffer.erase(0, end + 1);
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return line;
}

// Drains until the pipe reports closed or time runs out, then hands over everything buffered,
// including any partial line readLine left, and empties the buffer.
std::string ChildProcess::readAll(HANDLE &pipe, std::string &buffer, DWORD timeoutMs)
{
    waitUntil([&] { return !pipe || !drain(pipe, buffer); }, timeoutMs);
    std::string all;
    all.swap(buffer);
    return all;
}

std::string ChildProcess::readAllOutput(DWORD timeoutMs)
{
    return readAll(m_output, m_outputBuffer, timeoutMs);
}

std::string ChildProcess::readAllErrors(DWORD timeoutMs)
{
    return readAll(m_errors, m_errorBuffer, timeoutMs);
}

void ChildProcess::closeInput()
{
    // Closing the only write end of the child's input gives it end of file, which the holding
    // helper roles wait for before releasing.
    closeHandle(m_input);
}

bool ChildProcess::waitForExit(DWORD timeoutMs)
{
    // Returns false when no process was started as well as on timeout.
    return m_info.hProcess && ::WaitForSingleObject(m_info.hProcess, timeoutMs) == WAIT_OBJECT_0;
}

void ChildProcess::kill()
{
    // Exit code 9 is what tests check for after a kill. The wait is needed because
    // TerminateProcess returns before the process has ended.
    if (m_info.hProcess) {
        ::TerminateProcess(m_info.hProcess, 9);
        ::WaitForSingleObject(m_info.hProcess, 20000);
    }
}

DWORD ChildProcess::exitCode() const
{
    // STILL_ACTIVE comes back both for a child still running and when none was started.
    DWORD code = STILL_ACTIVE;
    if (m_info.hProcess)
        ::GetExitCodeProcess(m_info.hProcess, &code);
    return code;
}

} // namespace wintest
