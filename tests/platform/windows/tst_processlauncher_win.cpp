// Detached starts through the shell's "open" verb: the application after an
// installation, the residual-removal script after an uninstallation.
#include "native_p.h"
#include "winsupport.h"

#include <gtest/gtest.h>

namespace {

constexpr DWORD kStartTimeoutMs = 60000;

class ProcessLauncherWin : public ::testing::Test {
protected:
    void SetUp() override { native::comInitialize(); }
    void TearDown() override { native::comUninitialize(); }

    wintest::TempDir m_dir;
};

TEST_F(ProcessLauncherWin, ApplicationRunsDetachedWithoutArguments)
{
    // The application lies in a folder with blanks; its path must reach it
    // as one piece, with nothing after it.
    const std::wstring appDir = m_dir.file(L"Kavro Photo Editor");
    const std::wstring app = appDir + L"\\Kavro.exe";
    const std::wstring report = m_dir.file(L"report.txt");
    ASSERT_TRUE(::CreateDirectoryW(appDir.c_str(), nullptr));
    ASSERT_TRUE(::CopyFileW(wintest::helperPath().c_str(), app.c_str(), TRUE));

    wintest::ChildProcess launcher;
    ASSERT_TRUE(launcher.startHelper({ L"launch", app, report }));
    ASSERT_TRUE(launcher.waitForExit());
    ASSERT_EQ(launcher.exitCode(), 0u);

    ASSERT_TRUE(wintest::waitUntil([&] { return wintest::exists(report); }, kStartTimeoutMs));
    EXPECT_EQ(wintest::readBytes(report), "argc 1\nargv " + wintest::narrow(app) + "\nlauncher exited\n");
}

TEST_F(ProcessLauncherWin, MissingProgramIsAFailedStart)
{
    EXPECT_FALSE(native::startDetached(m_dir.file(L"Kavro.exe")));
}

TEST_F(ProcessLauncherWin, ScriptRunsInItsOwnFolder)
{
    // The script's folder, not ours: a working directory inside the
    // installation would keep that folder from being deleted.
    const std::wstring scriptDir = m_dir.file(L"temp & 100% ^ 'x'");
    const std::wstring script = scriptDir + L"\\kavro-uninstall.bat";
    const std::wstring report = scriptDir + L"\\cwd.txt";
    ASSERT_TRUE(::CreateDirectoryW(scriptDir.c_str(), nullptr));
    ASSERT_TRUE(wintest::writeBytes(script, "cd > cwd.part \r\nrename cwd.part cwd.txt \r\n"));

    ASSERT_TRUE(native::startScriptHidden(script));
    ASSERT_TRUE(wintest::waitUntil([&] { return wintest::exists(report); }, kStartTimeoutMs));
    EXPECT_EQ(wintest::readBytes(report), wintest::narrow(scriptDir) + "\r\n");
}

} // namespace
