// The lock around the analytics staging file (LockFileEx on one byte far
// beyond the content) between separate processes: the helper takes or
// probes it while the test holds or probes it.
#include "native_p.h"
#include "winsupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using native::LockResult;
using wintest::ChildProcess;

namespace {

std::string startHolder(ChildProcess &holder, const std::wstring &path)
{
    if (!holder.startHelper({ L"hold-file-lock", path }))
        return "not started";
    return holder.readLine();
}

// Takes the lock in this process; releases it when the object goes.
struct HeldHere {
    std::intptr_t handle = 0;
    LockResult result;
    explicit HeldHere(const std::wstring &path)
        : result(native::tryLockFile(path, &handle))
    {
    }
    ~HeldHere() { native::unlockFile(handle); }
};

TEST(SharedFileLockWin, HolderInAnotherProcessKeepsThisOneOutButNotFromTheContent)
{
    wintest::TempDir dir;
    const std::wstring path = dir.file(L"telemetry_data");
    ChildProcess holder;
    ASSERT_EQ(startHolder(holder, path), "ACQUIRED");
    EXPECT_TRUE(wintest::exists(path)); // made by the lock
    {
        HeldHere lock(path);
        EXPECT_EQ(lock.result, LockResult::HeldElsewhere);
        EXPECT_EQ(lock.handle, 0);
    }
    // Windows locks are mandatory: the content stays readable and writable
    // through other handles (as the analytics opens them: std::fstream, which
    // shares the file) only because the lock lies beyond it.
    {
        std::ofstream append(std::filesystem::path(path), std::ios::out | std::ios::app | std::ios::binary);
        append << "{\"n\":1}\n";
        append.close();
        EXPECT_TRUE(append);
    }
    EXPECT_EQ(wintest::readBytes(path), "{\"n\":1}\n");

    holder.closeInput();
    ASSERT_TRUE(holder.waitForExit());
    HeldHere next(path);
    EXPECT_EQ(next.result, LockResult::Acquired);
    EXPECT_EQ(wintest::readBytes(path), "{\"n\":1}\n");
}

TEST(SharedFileLockWin, HolderHereKeepsAnotherProcessOutUntilReleased)
{
    wintest::TempDir dir;
    const std::wstring path = dir.file(L"telemetry_data");
    std::intptr_t handle = 0;
    ASSERT_EQ(native::tryLockFile(path, &handle), LockResult::Acquired);
    {
        ChildProcess probe;
        EXPECT_EQ(startHolder(probe, path), "BUSY");
        probe.closeInput();
        ASSERT_TRUE(probe.waitForExit());
    }
    native::unlockFile(handle);
    ChildProcess next;
    EXPECT_EQ(startHolder(next, path), "ACQUIRED");
    next.closeInput();
    ASSERT_TRUE(next.waitForExit());
}

TEST(SharedFileLockWin, HolderThatEndsWithoutUnlockingReleasesIt)
{
    // A program that crashes, or is ended from the task manager, never
    // unlocks: the system drops its lock with its handles.
    wintest::TempDir dir;
    const std::wstring path = dir.file(L"telemetry_data");
    ChildProcess holder;
    ASSERT_EQ(startHolder(holder, path), "ACQUIRED");
    holder.kill();
    ASSERT_TRUE(holder.waitForExit());
    // The system releases a dead process's locks soon after, not at once.
    EXPECT_TRUE(wintest::waitUntil([&] { return HeldHere(path).result == LockResult::Acquired; }, 10000));
}

TEST(SharedFileLockWin, FolderThatCannotHoldTheFileIsAFailure)
{
    wintest::TempDir dir;
    std::intptr_t handle = 123;
    EXPECT_EQ(native::tryLockFile(dir.file(L"missing\\telemetry_data"), &handle), LockResult::Failed);
    EXPECT_EQ(handle, 0);
    native::unlockFile(0); // releasing nothing is harmless
}

} // namespace
