// The residual-removal batch file: its bytes, and what cmd does with them
// when the uninstaller starts it hidden.
//
// Wine's cmd has no TIMEOUT command, so the script's first line fails here
// and the script goes straight on; on Windows it waits one second first, so
// that an uninstaller inside the installation has exited. The runs below
// therefore keep the starting process (this test) outside the installation,
// and take the deletions as the proof that the rest of the script runs
// whatever its first line did.
#include "batchscript.h"
#include "native_p.h"
#include "winsupport.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

constexpr DWORD kScriptTimeoutMs = 60000;

using Lines = std::vector<std::wstring>;

// The installation's name holds a blank, "%", "&", "^" and a quote (Windows
// names cannot hold a double quote). Beside and inside it lie the look-alikes
// that a wrongly quoted line would hit: the name cut at "&", the name with
// its lone "%" dropped, "%1" replaced by the script's (empty) argument.
const wchar_t kInstallName[] = L"Kavro 100% & Co ^ 'x'";
// Files and folders in the order of the uninstaller's walk.
const Lines kTargetFiles = { L"read only.ini", L"c%1.dll", L"R&D ^ notes.txt", L"Kavro.exe", L"50% off.dll",
    L"%PATH%.dat", L"plug ins & more\\100%.dll", L"plug ins & more\\deep ^ (x)\\z.txt" };
const Lines kTargetDirs = { L"plug ins & more", L"plug ins & more\\deep ^ (x)" };
const Lines kLookAlikeFiles = { L"R", L"50 off.dll", L"c.dll" };
const Lines kLookAlikesBeside = { L"Kavro 100", L"Kavro 100 & Co ^ 'x'", L"Kavro Photo Editor" };

class ResidualScriptWin : public ::testing::Test {
protected:
    void SetUp() override
    {
        native::comInitialize();
        ASSERT_TRUE(::CreateDirectoryW(install().c_str(), nullptr));
        for (const std::wstring &sub : kTargetDirs)
            ASSERT_TRUE(::CreateDirectoryW(inInstall(sub).c_str(), nullptr));
        for (const std::wstring &file : kTargetFiles)
            ASSERT_TRUE(wintest::writeBytes(inInstall(file), "installed"));
        ASSERT_TRUE(::SetFileAttributesW(inInstall(L"read only.ini").c_str(), FILE_ATTRIBUTE_READONLY));
        // Hidden entries get no line of their own; the folder's line takes them.
        ASSERT_TRUE(wintest::writeBytes(inInstall(L".state"), "hidden"));
        ASSERT_TRUE(::SetFileAttributesW(inInstall(L".state").c_str(), FILE_ATTRIBUTE_HIDDEN));
        for (const std::wstring &file : kLookAlikeFiles)
            ASSERT_TRUE(wintest::writeBytes(inInstall(file), "keep"));
        for (const std::wstring &folder : kLookAlikesBeside) {
            ASSERT_TRUE(::CreateDirectoryW(dir.file(folder).c_str(), nullptr));
            ASSERT_TRUE(wintest::writeBytes(dir.file(folder) + L"\\keep.txt", "keep"));
        }
    }
    void TearDown() override { native::comUninitialize(); }

    std::wstring install() const { return dir.file(kInstallName); }
    std::wstring inInstall(const std::wstring &relative) const { return install() + L"\\" + relative; }
    std::wstring script() const { return dir.file(L"kavro-uninstall.bat"); }

    // The script as the uninstaller writes it, for the given lines.
    std::wstring scriptText(const Lines &files, const Lines &dirs, bool withInstallDir) const
    {
        std::wstring text = BatchScript::header();
        for (const std::wstring &file : files)
            text += BatchScript::removeFileLine(inInstall(file));
        for (const std::wstring &sub : dirs)
            text += BatchScript::removeSubdirLine(inInstall(sub));
        if (withInstallDir)
            text += BatchScript::removeInstallDirLine(install());
        text += BatchScript::removeFileLine(script());
        return text;
    }

    // Writes and starts the script, and waits until its last line has
    // deleted it.
    void run(const std::wstring &text)
    {
        ASSERT_TRUE(wintest::writeBytes(script(), BatchScript::encode(text)));
        ASSERT_TRUE(native::startScriptHidden(script()));
        ASSERT_TRUE(wintest::waitUntil([&] { return !wintest::exists(script()); }, kScriptTimeoutMs))
            << "the script did not reach its last line";
    }

    void expectLookAlikesBesideKept()
    {
        for (const std::wstring &folder : kLookAlikesBeside)
            EXPECT_EQ(wintest::readBytes(dir.file(folder) + L"\\keep.txt"), "keep")
                << wintest::narrow(folder);
    }

    wintest::TempDir dir;
};

TEST(ResidualScriptText, ExampleByteForByteInTheAnsiCodePage)
{
    // The environment of the test build selects code page 1252.
    ASSERT_EQ(::GetACP(), 1252u);
    const std::wstring install = L"C:\\Users\\Zo\u00eb\\Kavro Photo Editor";
    const std::wstring script = L"C:\\Users\\Zo\u00eb\\AppData\\Local\\Temp\\kavro-uninstall.bat";
    std::wstring text = BatchScript::header();
    for (const wchar_t *file : { L"\\b.dll", L"\\a.dll", L"\\plugins\\c.dll" })
        text += BatchScript::removeFileLine(install + file);
    text += BatchScript::removeSubdirLine(install + L"\\plugins");
    text += BatchScript::removeInstallDirLine(install);
    text += BatchScript::removeFileLine(script);

    const std::string user = std::string("C:\\Users\\Zo") + '\xEB';
    const std::string dir = user + "\\Kavro Photo Editor";
    std::string expected = "TIMEOUT /T 1 \r\n";
    expected += "del \"" + dir + "\\b.dll\" /q /f \r\n";
    expected += "del \"" + dir + "\\a.dll\" /q /f \r\n";
    expected += "del \"" + dir + "\\plugins\\c.dll\" /q /f \r\n";
    expected += "rmdir \"" + dir + "\\plugins\"  /s /q \r\n";
    expected += "rmdir \"" + dir + "\" /s /q \r\n";
    expected += "del \"" + user + "\\AppData\\Local\\Temp\\kavro-uninstall.bat\" /q /f \r\n";
    EXPECT_EQ(BatchScript::encode(text), expected);
}

TEST(ResidualScriptText, CharactersOutsideTheCodePageBecomeQuestionMarks)
{
    // Never a look-alike: "Tomā" must not become "Toma", a folder that may
    // exist and that the script would then delete.
    ASSERT_EQ(::GetACP(), 1252u);
    EXPECT_EQ(
        BatchScript::encode(L"C:\\Users\\Tom\u0101\\\u0424\u043e\u0442\u043e"), "C:\\Users\\Tom?\\????");
}

TEST_F(ResidualScriptWin, EachLineDeletesExactlyWhatItNames)
{
    run(scriptText(kTargetFiles, { kTargetDirs.front() }, false));
    for (const std::wstring &file : kTargetFiles)
        EXPECT_FALSE(wintest::exists(inInstall(file))) << wintest::narrow(file);
    EXPECT_FALSE(wintest::exists(inInstall(kTargetDirs.front())));
    for (const std::wstring &file : kLookAlikeFiles)
        EXPECT_EQ(wintest::readBytes(inInstall(file)), "keep") << wintest::narrow(file);
    EXPECT_TRUE(wintest::exists(inInstall(L".state")));
    expectLookAlikesBesideKept();
}

TEST_F(ResidualScriptWin, WholeScriptDeletesExactlyTheInstallation)
{
    run(scriptText(kTargetFiles, kTargetDirs, true));
    EXPECT_FALSE(wintest::exists(install()));
    expectLookAlikesBesideKept();
}

TEST_F(ResidualScriptWin, InstallationGoesEvenWhenTheUninstallerWorksInsideIt)
{
    // An uninstaller started from its own folder has its working directory
    // in the installation; the script must not inherit it, or Windows keeps
    // that folder for as long as the script runs.
    wchar_t saved[MAX_PATH] = {};
    ::GetCurrentDirectoryW(MAX_PATH, saved);
    ASSERT_TRUE(::SetCurrentDirectoryW(inInstall(kTargetDirs.back()).c_str()));
    ASSERT_TRUE(
        wintest::writeBytes(script(), BatchScript::encode(scriptText(kTargetFiles, kTargetDirs, true))));
    const bool started = native::startScriptHidden(script());
    ::SetCurrentDirectoryW(saved);
    ASSERT_TRUE(started);
    ASSERT_TRUE(wintest::waitUntil([&] { return !wintest::exists(script()); }, kScriptTimeoutMs));
    EXPECT_FALSE(wintest::exists(install()));
    expectLookAlikesBesideKept();
}

} // namespace
