// Shortcuts are shell links written and read through IShellLinkW and
// IPersistFile; the uninstaller deletes those whose target is the installed
// application.
#include "native_p.h"
#include "winsupport.h"

#include <gtest/gtest.h>

#include <shlobj.h>
#include <shobjidl.h>

#include <thread>

namespace {

// Every shell link file starts with its header size and the link's class id.
const std::string kShellLinkHeader(
    "\x4C\x00\x00\x00\x01\x14\x02\x00\x00\x00\x00\x00\xC0\x00\x00\x00\x00\x00\x00\x46", 20);

// The picture a shell link names (empty when it cannot be read).
std::wstring iconLocation(const std::wstring &link)
{
    // Creates an in-process shell link object, loads the file through its IPersistFile interface
    // and asks it for the icon path. This needs COM on the calling thread, which the fixture's
    // SetUp provides. If object creation fails, the result is an empty string.
    IShellLinkW *shellLink = nullptr;
    if (FAILED(::CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
            reinterpret_cast<void **>(&shellLink))))
        return {};
    // Zeroed so that a failed QueryInterface, Load or GetIconLocation leaves an empty string to
    // return rather than stack garbage.
    wchar_t buffer[MAX_PATH] = {};
    IPersistFile *file = nullptr;
    if (SUCCEEDED(shellLink->QueryInterface(IID_IPersistFile, reinterpret_cast<void **>(&file)))) {
        int index = 0;
        if (SUCCEEDED(file->Load(link.c_str(), STGM_READ)))
            shellLink->GetIconLocation(buffer, MAX_PATH, &index);
        // Each interface pointer holds its own COM reference, so both are released even though
        // they name one object.
        file->Release();
    }
    shellLink->Release();
    return buffer;
}

// Each test gets a fresh temporary folder with an application folder whose long name has spaces,
// holding a program file.
class ShortcutWin : public ::testing::Test {
protected:
    void SetUp() override
    {
        // COM initialization is per thread: shortcut creation and resolution fail on a thread
        // without it, as ThreadWithoutComCreatesAndResolvesNothing checks.
        native::comInitialize();
        ASSERT_TRUE(::CreateDirectoryW(appDir().c_str(), nullptr));
        // The two bytes MZ are written so that every link target exists on disk.
        ASSERT_TRUE(wintest::writeBytes(app(), "MZ"));
    }
    // Pairs with comInitialize in SetUp; m_dir is destroyed after this runs and removes everything
    // the test wrote.
    void TearDown() override { native::comUninitialize(); }

    std::wstring appDir() const { return m_dir.file(L"Kavro Photo Editor"); }
    std::wstring app() const { return appDir() + L"\\Kavro.exe"; }

    wintest::TempDir m_dir;
};

TEST_F(ShortcutWin, ShellLinkResolvesToItsTarget)
{
    const std::wstring link = m_dir.file(L"Kavro.lnk");
    ASSERT_TRUE(native::createShortcut(link, app(), L"Kavro Photo Editor", app()));
    // Compares the fixed leading bytes, so the file must be a real shell link and not just
    // something shortcutTarget can read back.
    EXPECT_EQ(wintest::readBytes(link).substr(0, kShellLinkHeader.size()), kShellLinkHeader);
    EXPECT_EQ(native::shortcutTarget(link), app());
    EXPECT_EQ(std::string(native::shortcutExtension()), ".lnk");
}

// A shell link draws pictures only from icon resources: the PNG meant for
// desktop entries gives way to the program's own icon; an .ico stays.
TEST_F(ShortcutWin, PictureWithoutAnIconResourceGivesWayToTheProgram)
{
    const std::wstring link = m_dir.file(L"Kavro.lnk");
    ASSERT_TRUE(native::createShortcut(
        link, app(), L"Kavro Photo Editor", appDir() + L"\\kavro.png", L"Graphics;Photography;"));
    EXPECT_EQ(iconLocation(link), app());
    EXPECT_EQ(native::shortcutTarget(link), app());
    // The file does not exist and the extension is in capitals: the .ico is kept by its extension
    // alone, ignoring case.
    const std::wstring ico = appDir() + L"\\Kavro.ICO";
    // Writing to the same link path again replaces the earlier link, as the changed icon below
    // shows.
    ASSERT_TRUE(native::createShortcut(link, app(), L"Kavro Photo Editor", ico));
    EXPECT_EQ(iconLocation(link), ico);
}

TEST_F(ShortcutWin, ShortTargetResolvesToTheLongPath)
{
    wchar_t shortPath[MAX_PATH] = {};
    // Asks the file system for the 8.3 form of the program path; zero means no short form could be
    // given.
    ASSERT_GT(::GetShortPathNameW(app().c_str(), shortPath, MAX_PATH), 0u);
    // A tilde proves the path really was shortened; on a volume without short names this fails and
    // prints the path.
    ASSERT_NE(std::wstring(shortPath).find(L'~'), std::wstring::npos) << wintest::narrow(shortPath);
    const std::wstring link = m_dir.file(L"Kavro.lnk");
    ASSERT_TRUE(native::createShortcut(link, shortPath, L"Kavro Photo Editor", shortPath));
    // The short target must come back in long form, or the uninstaller's comparison with app()
    // would miss this link.
    EXPECT_EQ(native::shortcutTarget(link), app());
}

TEST_F(ShortcutWin, OnlyShortcutsToTheApplicationAreRemoved)
{
    const std::wstring other = m_dir.file(L"Other.exe");
    ASSERT_TRUE(wintest::writeBytes(other, "MZ"));
    ASSERT_TRUE(native::createShortcut(m_dir.file(L"Kavro.lnk"), app(), L"Kavro", app()));
    // A second link with another name shows that matching goes by target, not by the link's name.
    ASSERT_TRUE(native::createShortcut(m_dir.file(L"My editor.lnk"), app(), L"My editor", app()));
    ASSERT_TRUE(native::createShortcut(m_dir.file(L"Other.lnk"), other, L"Other", other));

    // The uninstaller's walk over a shortcut folder.
    for (const wchar_t *name : { L"Kavro.lnk", L"My editor.lnk", L"Other.lnk" }) {
        // Only links resolving exactly to the long application path are deleted; the others are
        // skipped untouched.
        if (native::shortcutTarget(m_dir.file(name)) != app())
            continue;
        // Starts at -1 so the check below proves deleteFile writes 0 on success.
        int error = -1;
        EXPECT_TRUE(native::deleteFile(m_dir.file(name), &error));
        EXPECT_EQ(error, 0);
    }
    EXPECT_FALSE(wintest::exists(m_dir.file(L"Kavro.lnk")));
    EXPECT_FALSE(wintest::exists(m_dir.file(L"My editor.lnk")));
    EXPECT_TRUE(wintest::exists(m_dir.file(L"Other.lnk")));
    EXPECT_EQ(native::shortcutTarget(m_dir.file(L"Other.lnk")), other);
}

TEST_F(ShortcutWin, WhatIsNoShortcutResolvesToNothing)
{
    // A text file with the .lnk extension in internet-shortcut form is not a shell link, so
    // loading it fails.
    ASSERT_TRUE(wintest::writeBytes(m_dir.file(L"Broken.lnk"), "[InternetShortcut]\r\nURL=file:///C:/x\r\n"));
    EXPECT_EQ(native::shortcutTarget(m_dir.file(L"Broken.lnk")), L"");
    // A missing file gives the same empty target, so callers cannot tell it from a broken link.
    EXPECT_EQ(native::shortcutTarget(m_dir.file(L"Missing.lnk")), L"");
}

TEST_F(ShortcutWin, FailedDeletionGivesTheSystemError)
{
    int error = 0;
    EXPECT_FALSE(native::deleteFile(m_dir.file(L"Missing.lnk"), &error));
    EXPECT_EQ(error, ERROR_FILE_NOT_FOUND);
}

TEST_F(ShortcutWin, ThreadWithoutComCreatesAndResolvesNothing)
{
    const std::wstring link = m_dir.file(L"Kavro.lnk");
    // The start values are the opposite of those expected, so the checks prove both calls really
    // wrote their results.
    bool created = true;
    std::wstring target = L"unset";
    // A new thread has none of SetUp's per-thread COM setup. Both calls must fail plainly and
    // leave no file behind.
    std::thread([&] {
        created = native::createShortcut(link, app(), L"Kavro", app());
        target = native::shortcutTarget(link);
    }).join();
    EXPECT_FALSE(created);
    EXPECT_EQ(target, L"");
    EXPECT_FALSE(wintest::exists(link));
}

} // namespace
