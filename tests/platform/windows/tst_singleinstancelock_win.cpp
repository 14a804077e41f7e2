// The single-instance marker is a named mutex shared by separate processes:
// the helper takes or probes it while the test holds or probes it.
#include "native_p.h"
#include "winsupport.h"

#include <gtest/gtest.h>

using native::LockResult;
using wintest::ChildProcess;

namespace {

// The marker of installer and uninstaller.
const wchar_t kProgramMarker[] = L"tqfic-zcgxpbgqq-076HJ0I7-S8J1-3R3P-182B-O347B6V88QP6";

// Takes the marker in this process; releases it when the object goes.
struct HeldHere {
    std::intptr_t handle = 0;
    LockResult result;
    explicit HeldHere(const std::wstring &name)
        : result(native::acquireInstanceLock(name, &handle))
    {
    }
    ~HeldHere() { native::releaseInstanceLock(handle); }
};

std::string startHolder(ChildProcess &holder, const std::wstring &name)
{
    if (!holder.startHelper({ L"hold-lock", name }))
        return "not started";
    return holder.readLine();
}

void stop(ChildProcess &holder)
{
    holder.closeInput();
    ASSERT_TRUE(holder.waitForExit());
}

class SingleInstanceLockWin : public ::testing::TestWithParam<std::wstring> {
protected:
    // The program's own marker name, or a fresh one.
    std::wstring m_name = GetParam().empty() ? wintest::uniqueName(L"kavro-test-") : GetParam();
};

TEST_P(SingleInstanceLockWin, HolderInAnotherProcessKeepsThisOneOut)
{
    ChildProcess holder;
    ASSERT_EQ(startHolder(holder, m_name), "ACQUIRED");
    {
        HeldHere lock(m_name);
        EXPECT_EQ(lock.result, LockResult::HeldElsewhere);
        EXPECT_EQ(lock.handle, 0);
    }
    stop(holder);
    HeldHere next(m_name);
    EXPECT_EQ(next.result, LockResult::Acquired);
    EXPECT_NE(next.handle, 0);
}

TEST_P(SingleInstanceLockWin, HolderHereKeepsOthersOutUntilReleased)
{
    std::intptr_t handle = 0;
    ASSERT_EQ(native::acquireInstanceLock(m_name, &handle), LockResult::Acquired);
    {
        ChildProcess probe;
        EXPECT_EQ(startHolder(probe, m_name), "BUSY");
        stop(probe);
    }
    native::releaseInstanceLock(handle);
    ChildProcess next;
    EXPECT_EQ(startHolder(next, m_name), "ACQUIRED");
    stop(next);
}

TEST_P(SingleInstanceLockWin, KilledHolderDoesNotBlockTheNextStart)
{
    ChildProcess holder;
    ASSERT_EQ(startHolder(holder, m_name), "ACQUIRED");
    holder.kill();
    ASSERT_TRUE(holder.waitForExit());
    EXPECT_EQ(holder.exitCode(), 9u);
    HeldHere next(m_name);
    EXPECT_EQ(next.result, LockResult::Acquired);
}

INSTANTIATE_TEST_SUITE_P(Names, SingleInstanceLockWin, ::testing::Values(std::wstring(), kProgramMarker),
    [](const ::testing::TestParamInfo<std::wstring> &info) {
        return info.param.empty() ? "FreshName" : "ProgramMarker";
    });

TEST(SingleInstanceLockWinEdges, MarkerIsNotInheritedByStartedPrograms)
{
    // A program this process starts, even one that inherits every handle
    // that may be inherited, must not keep the marker alive once we let go.
    const std::wstring name = wintest::uniqueName(L"kavro-test-");
    std::intptr_t handle = 0;
    ASSERT_EQ(native::acquireInstanceLock(name, &handle), LockResult::Acquired);
    ChildProcess child;
    ASSERT_TRUE(child.startHelper({ L"wait-input" }, true));
    ASSERT_EQ(child.readLine(), "WAITING");
    native::releaseInstanceLock(handle);
    ChildProcess next;
    EXPECT_EQ(startHolder(next, name), "ACQUIRED");
    stop(next);
    stop(child);
}

TEST(SingleInstanceLockWinEdges, NameOfAnotherKindOfObjectIsAFailureNotABusyMarker)
{
    // CreateMutexW fails outright when the name belongs to an event: the
    // installer must not take that for another installer.
    const std::wstring name = wintest::uniqueName(L"kavro-test-");
    HANDLE event = ::CreateEventW(nullptr, TRUE, FALSE, name.c_str());
    ASSERT_NE(event, nullptr);
    std::intptr_t handle = 123;
    EXPECT_EQ(native::acquireInstanceLock(name, &handle), LockResult::Failed);
    EXPECT_EQ(handle, 0);
    ::CloseHandle(event);
}

TEST(SingleInstanceLockWinEdges, ReleasingNothingIsHarmless)
{
    native::releaseInstanceLock(0);
    const std::wstring name = wintest::uniqueName(L"kavro-test-");
    HeldHere lock(name);
    EXPECT_EQ(lock.result, LockResult::Acquired);
}

} // namespace
