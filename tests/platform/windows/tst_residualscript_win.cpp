// The residual-removal batch file: its bytes, and what cmd does with them
// when the uninstaller starts it hidden.
//
// Wine's cmd has no TIMEOUT command, so the script's first line fails here
// and the script goes straight on; on Windows it waits one second first, so
// that an uninstaller inside the installation has exited. The runs below
// therefore keep the starting process (this test) outside the installation,
// and take the deletions as the proof that the rest of the script runs
// whatever its first line did.
//
// The test environment gives the code pages 1252 (ANSI) and 437 (OEM), and
// cmd reads the file in the OEM one. Wine gives every name outside 8.3 a
// short ASCII name; a volume without short names, which Windows has (they
// can be switched off per volume), is stood in for by a lookup that finds
// none.
#include "batchscript.h"
#include "native_p.h"
#include "winsupport.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr DWORD kScriptTimeoutMs = 60000;

using Lines = std::vector<std::wstring>;

std::wstring noShortNames(const std::wstring &)
{
    return {};
}

// The script as the uninstaller writes it: a line per file and folder in
// the given order, each naming its path as scriptablePath gives it, and no
// line for a path it cannot name.
std::wstring batchText(const Lines &files, const Lines &dirs, const std::wstring &installDir,
    const std::wstring &script, BatchScript::ShortPathLookup shortPathOf = native::shortPathName)
{
    std::wstring text = BatchScript::header();
    const auto add = [&](std::wstring (*line)(const std::wstring &), const std::wstring &path) {
        const std::wstring inScript = BatchScript::scriptablePath(path, shortPathOf);
        if (!inScript.empty())
            text += line(inScript);
    };
    for (const std::wstring &file : files)
        add(BatchScript::removeFileLine, file);
    for (const std::wstring &dir : dirs)
        add(BatchScript::removeSubdirLine, dir);
    if (!installDir.empty())
        add(BatchScript::removeInstallDirLine, installDir);
    add(BatchScript::removeFileLine, script);
    return text;
}

// Writes the script, starts it as the uninstaller does, and waits until its
// last line has deleted it. Its bytes never hold a "?", which del would take
// for a wildcard.
void runScript(const std::wstring &script, const std::wstring &text)
{
    const std::optional<std::string> bytes = BatchScript::encode(text);
    ASSERT_TRUE(bytes) << wintest::narrow(text);
    ASSERT_EQ(bytes->find('?'), std::string::npos) << *bytes;
    ASSERT_TRUE(wintest::writeBytes(script, *bytes));
    ASSERT_TRUE(native::startScriptHidden(script));
    ASSERT_TRUE(wintest::waitUntil([&] { return !wintest::exists(script); }, kScriptTimeoutMs))
        << "the script did not reach its last line";
}

std::wstring longPathName(const std::wstring &path)
{
    wchar_t buffer[MAX_PATH] = {};
    const DWORD length = ::GetLongPathNameW(path.c_str(), buffer, MAX_PATH);
    return length > 0 && length < MAX_PATH ? std::wstring(buffer, length) : std::wstring();
}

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
            ASSERT_TRUE(::CreateDirectoryW(m_dir.file(folder).c_str(), nullptr));
            ASSERT_TRUE(wintest::writeBytes(m_dir.file(folder) + L"\\keep.txt", "keep"));
        }
    }
    void TearDown() override { native::comUninitialize(); }

    std::wstring install() const { return m_dir.file(kInstallName); }
    std::wstring inInstall(const std::wstring &relative) const { return install() + L"\\" + relative; }
    std::wstring script() const { return m_dir.file(L"kavro-uninstall.bat"); }

    // The script as the uninstaller writes it, for the given lines.
    std::wstring scriptText(const Lines &files, const Lines &dirs, bool withInstallDir) const
    {
        Lines filePaths;
        for (const std::wstring &file : files)
            filePaths.push_back(inInstall(file));
        Lines dirPaths;
        for (const std::wstring &sub : dirs)
            dirPaths.push_back(inInstall(sub));
        return batchText(filePaths, dirPaths, withInstallDir ? install() : std::wstring(), script());
    }

    void run(const std::wstring &text) { runScript(script(), text); }

    void expectLookAlikesBesideKept()
    {
        for (const std::wstring &folder : kLookAlikesBeside)
            EXPECT_EQ(wintest::readBytes(m_dir.file(folder) + L"\\keep.txt"), "keep")
                << wintest::narrow(folder);
    }

    wintest::TempDir m_dir;
};

TEST(ResidualScriptText, ExampleByteForByteInTheOemCodePage)
{
    ASSERT_EQ(::GetOEMCP(), 437u);
    const std::wstring install = L"C:\\Users\\Zo\u00eb\\Kavro Photo Editor";
    const std::wstring script = L"C:\\Users\\Zo\u00eb\\AppData\\Local\\Temp\\kavro-uninstall.bat";
    std::wstring text = BatchScript::header();
    for (const wchar_t *file : { L"\\b.dll", L"\\a.dll", L"\\plugins\\c.dll" })
        text += BatchScript::removeFileLine(install + file);
    text += BatchScript::removeSubdirLine(install + L"\\plugins");
    text += BatchScript::removeInstallDirLine(install);
    text += BatchScript::removeFileLine(script);

    // "ë" is 0x89 in code page 437 (0xEB, the ANSI byte, is "δ" there).
    const std::string user = std::string("C:\\Users\\Zo") + '\x89';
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

TEST(ResidualScriptText, SingleItemLinesByteForByte)
{
    ASSERT_EQ(::GetOEMCP(), 437u);
    const std::wstring folder = L"C:\\Users\\Zo\u00eb\\Kavro Photo Editor\\100%";
    const std::string bytes = std::string("C:\\Users\\Zo") + '\x89' + "\\Kavro Photo Editor\\100%%";
    // No /s: a folder that is not empty stays, with what it holds.
    EXPECT_EQ(
        BatchScript::encode(BatchScript::removeEmptyFolderLine(folder)), "rmdir \"" + bytes + "\" \r\n");
    EXPECT_EQ(BatchScript::encode(BatchScript::makeWritableLine(folder)), "attrib -r \"" + bytes + "\" \r\n");
    EXPECT_EQ(
        BatchScript::encode(BatchScript::removeAnyFileLine(folder)), "del \"" + bytes + "\" /a /q /f \r\n");
}

TEST(ResidualScriptText, OemCodePageExactlyOrNothing)
{
    ASSERT_EQ(::GetOEMCP(), 437u);
    const std::vector<std::pair<std::wstring, std::string>> held = {
        { L"C:\\Users\\Zo\u00eb", std::string("C:\\Users\\Zo") + '\x89' },
        { L"C:\\Users\\Jos\u00e9", std::string("C:\\Users\\Jos") + '\x82' },
        { L"\u03a9 \u00c7a", std::string("\xEA \x80") + 'a' },
    };
    for (const auto &[text, bytes] : held)
        EXPECT_EQ(BatchScript::encode(text), bytes) << wintest::narrow(text);
    // Never "?" nor a look-alike: "Tomā" must not become "Toma", a folder
    // that may exist. "¤" is in the ANSI code page but not in the OEM one.
    const Lines refused = { L"C:\\Users\\Tom\u0101", L"\u56fe.dll", L"\u0396\u03c9\u03ae", L"\u00a4",
        std::wstring(L"a") + wchar_t(0xD800) };
    for (const std::wstring &text : refused)
        EXPECT_EQ(BatchScript::encode(text), std::nullopt) << wintest::narrow(text);
}

TEST(ResidualScriptText, PathsOutsideTheOemCodePageGoByTheirShortNameOrNotAtAll)
{
    wintest::TempDir dir;
    const std::wstring held = dir.file(L"Zo\u00eb");
    const std::wstring file = dir.file(L"\u56fe.dll");
    const std::wstring folder = dir.file(L"\u0396\u03c9\u03ae");
    ASSERT_TRUE(::CreateDirectoryW(held.c_str(), nullptr));
    ASSERT_TRUE(wintest::writeBytes(file, "installed"));
    ASSERT_TRUE(::CreateDirectoryW(folder.c_str(), nullptr));

    // A name the code page holds is written as it is, whether it exists or not.
    EXPECT_EQ(BatchScript::scriptablePath(held), held);
    EXPECT_EQ(BatchScript::scriptablePath(held, noShortNames), held);
    EXPECT_EQ(BatchScript::scriptablePath(held + L"\\later.bat"), held + L"\\later.bat");
    // Any other goes by a short name that the code page holds and that names
    // the same file.
    for (const std::wstring &path : { file, folder }) {
        const std::wstring shortPath = BatchScript::scriptablePath(path);
        ASSERT_FALSE(shortPath.empty()) << wintest::narrow(path);
        EXPECT_NE(shortPath, path);
        ASSERT_TRUE(BatchScript::encode(shortPath));
        EXPECT_EQ(BatchScript::encode(shortPath)->find('?'), std::string::npos);
        EXPECT_EQ(longPathName(shortPath), path);
    }
    // Or not at all: nothing there to have a short name, a volume without
    // short names, or one that answers with the long name itself.
    EXPECT_EQ(BatchScript::scriptablePath(dir.file(L"\u7f3a.dll")), std::wstring());
    EXPECT_EQ(BatchScript::scriptablePath(file, noShortNames), std::wstring());
    EXPECT_EQ(
        BatchScript::scriptablePath(file, [](const std::wstring &path) { return path; }), std::wstring());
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
    const std::optional<std::string> bytes = BatchScript::encode(scriptText(kTargetFiles, kTargetDirs, true));
    ASSERT_TRUE(bytes);
    ASSERT_TRUE(wintest::writeBytes(script(), *bytes));
    const bool started = native::startScriptHidden(script());
    ::SetCurrentDirectoryW(saved);
    ASSERT_TRUE(started);
    ASSERT_TRUE(wintest::waitUntil([&] { return !wintest::exists(script()); }, kScriptTimeoutMs));
    EXPECT_FALSE(wintest::exists(install()));
    expectLookAlikesBesideKept();
}

// The script of an installation that keeps a record of its items: the
// recorded folders made writable, a del per recorded file, then an rmdir
// without /s per recorded folder, deepest first, and for the installation
// folder. What the user added stays, with the folders that hold it.
std::wstring recordedScriptText(const Lines &files, const Lines &folders, const std::wstring &script)
{
    std::wstring text = BatchScript::header();
    for (const std::wstring &folder : folders)
        text += BatchScript::makeWritableLine(folder);
    for (const std::wstring &file : files)
        text += BatchScript::removeAnyFileLine(file);
    for (const std::wstring &folder : folders)
        text += BatchScript::removeEmptyFolderLine(folder);
    return text + BatchScript::removeFileLine(script);
}

TEST_F(ResidualScriptWin, RecordedItemsGoAndWhatTheUserAddedStays)
{
    // A read-only folder of the package, empty once its file has gone.
    const std::wstring readOnly = inInstall(L"locked (ro)");
    ASSERT_TRUE(::CreateDirectoryW(readOnly.c_str(), nullptr));
    ASSERT_TRUE(wintest::writeBytes(readOnly + L"\\data.bin", "installed"));
    ASSERT_TRUE(::SetFileAttributesW(readOnly.c_str(), FILE_ATTRIBUTE_READONLY));
    ASSERT_TRUE(::SetFileAttributesW(inInstall(kTargetDirs.back()).c_str(), FILE_ATTRIBUTE_READONLY));
    // The user's own file in a folder of the package.
    ASSERT_TRUE(wintest::writeBytes(inInstall(L"plug ins & more\\my notes.txt"), "mine"));

    Lines files;
    for (const std::wstring &file : kTargetFiles)
        files.push_back(inInstall(file));
    files.push_back(readOnly + L"\\data.bin");
    const Lines folders
        = { inInstall(kTargetDirs.back()), readOnly, inInstall(kTargetDirs.front()), install() };
    run(recordedScriptText(files, folders, script()));

    for (const std::wstring &file : kTargetFiles)
        EXPECT_FALSE(wintest::exists(inInstall(file))) << wintest::narrow(file);
    EXPECT_FALSE(wintest::exists(readOnly));
    EXPECT_FALSE(wintest::exists(inInstall(kTargetDirs.back())));
    EXPECT_EQ(wintest::readBytes(inInstall(L"plug ins & more\\my notes.txt")), "mine");
    for (const std::wstring &file : kLookAlikeFiles)
        EXPECT_EQ(wintest::readBytes(inInstall(file)), "keep") << wintest::narrow(file);
    EXPECT_TRUE(wintest::exists(inInstall(L".state")));
    expectLookAlikesBesideKept();
}

TEST_F(ResidualScriptWin, RecordedInstallationWithNothingAddedGoesWhole)
{
    ASSERT_TRUE(::SetFileAttributesW(inInstall(kTargetDirs.front()).c_str(), FILE_ATTRIBUTE_READONLY));
    Lines files;
    for (const Lines *list : { &kTargetFiles, &kLookAlikeFiles })
        for (const std::wstring &file : *list)
            files.push_back(inInstall(file));
    // Hidden and read-only files of the package go too.
    files.push_back(inInstall(L".state"));
    ASSERT_TRUE(
        ::SetFileAttributesW(inInstall(L".state").c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM));
    const Lines folders = { inInstall(kTargetDirs.back()), inInstall(kTargetDirs.front()), install() };
    run(recordedScriptText(files, folders, script()));
    EXPECT_FALSE(wintest::exists(install()));
    expectLookAlikesBesideKept();
}

// An installation in the default place, under the home folder, for a user
// whose name the OEM code page holds ("Zoë") or does not ("李四"). Inside lie
// names of both kinds and, beside the names outside the code page, files
// that "?" would match; beside the installation lie the folders that a
// wrongly encoded name would hit: "Zoδ" is how cmd reads "Zoë" in ANSI bytes.
struct Home {
    const wchar_t *name;
    bool inOemCodePage;
};

void PrintTo(const Home &home, std::ostream *out)
{
    *out << wintest::narrow(home.name);
}

const Lines kHeldFiles = { L"r\u00e9sum\u00e9.txt", L"Kavro.exe", L"na\u00efve\\caf\u00e9.dll" };
const Lines kHeldDirs = { L"na\u00efve" };
const Lines kOtherFiles = { L"\u56fe.dll", L"\u0396\u03c9\u03ae\\x.txt" };
const Lines kOtherDirs = { L"\u0396\u03c9\u03ae" };
const Lines kWildcardMatches = { L"a.dll", L"z.dll" };
const Lines kHomesBeside = { L"Zo\u03b4", L"Zoe", L"ab" };

class ResidualScriptNamesWin : public ::testing::TestWithParam<Home> {
protected:
    void SetUp() override
    {
        native::comInitialize();
        ASSERT_TRUE(::CreateDirectoryW(home().c_str(), nullptr));
        ASSERT_TRUE(wintest::writeBytes(home() + L"\\keep.txt", "keep"));
        ASSERT_TRUE(::CreateDirectoryW(install().c_str(), nullptr));
        for (const Lines *dirs : { &kHeldDirs, &kOtherDirs })
            for (const std::wstring &sub : *dirs)
                ASSERT_TRUE(::CreateDirectoryW(inInstall(sub).c_str(), nullptr));
        for (const Lines *files : { &kHeldFiles, &kOtherFiles })
            for (const std::wstring &file : *files)
                ASSERT_TRUE(wintest::writeBytes(inInstall(file), "installed")) << wintest::narrow(file);
        for (const std::wstring &file : kWildcardMatches)
            ASSERT_TRUE(wintest::writeBytes(inInstall(file), "keep"));
        for (const std::wstring &name : kHomesBeside) {
            const std::wstring other = m_dir.file(name) + L"\\Kavro Photo Editor";
            ASSERT_TRUE(::CreateDirectoryW(m_dir.file(name).c_str(), nullptr));
            ASSERT_TRUE(::CreateDirectoryW(other.c_str(), nullptr));
            ASSERT_TRUE(wintest::writeBytes(other + L"\\keep.txt", "keep"));
        }
    }
    void TearDown() override { native::comUninitialize(); }

    std::wstring home() const { return m_dir.file(GetParam().name); }
    std::wstring install() const { return home() + L"\\Kavro Photo Editor"; }
    std::wstring inInstall(const std::wstring &relative) const { return install() + L"\\" + relative; }
    std::wstring script() const { return m_dir.file(L"kavro-uninstall.bat"); }

    Lines pathsInInstall(const std::vector<const Lines *> &lists) const
    {
        Lines paths;
        for (const Lines *list : lists)
            for (const std::wstring &relative : *list)
                paths.push_back(inInstall(relative));
        return paths;
    }

    std::wstring wholeScript(BatchScript::ShortPathLookup shortPathOf) const
    {
        return batchText(pathsInInstall({ &kHeldFiles, &kOtherFiles }),
            pathsInInstall({ &kHeldDirs, &kOtherDirs }), install(), script(), shortPathOf);
    }

    void expectKept(const Lines &relatives)
    {
        for (const std::wstring &relative : relatives)
            EXPECT_TRUE(wintest::exists(inInstall(relative))) << wintest::narrow(relative);
    }

    void expectNothingBesideTouched()
    {
        EXPECT_EQ(wintest::readBytes(home() + L"\\keep.txt"), "keep");
        for (const std::wstring &name : kHomesBeside)
            EXPECT_EQ(wintest::readBytes(m_dir.file(name) + L"\\Kavro Photo Editor\\keep.txt"), "keep")
                << wintest::narrow(name);
    }

    wintest::TempDir m_dir;
};

TEST_P(ResidualScriptNamesWin, WholeInstallationGoesExactly)
{
    runScript(script(), wholeScript(native::shortPathName));
    EXPECT_FALSE(wintest::exists(install()));
    expectNothingBesideTouched();
}

TEST_P(ResidualScriptNamesWin, EachNameOutsideTheCodePageGoesByItsShortName)
{
    // Lines for these alone: they go, and so does nothing that "?" would match.
    runScript(script(),
        batchText(
            pathsInInstall({ &kOtherFiles }), pathsInInstall({ &kOtherDirs }), std::wstring(), script()));
    for (const Lines *gone : { &kOtherFiles, &kOtherDirs })
        for (const std::wstring &relative : *gone)
            EXPECT_FALSE(wintest::exists(inInstall(relative))) << wintest::narrow(relative);
    expectKept(kHeldFiles);
    expectKept(kWildcardMatches);
    expectNothingBesideTouched();
}

TEST_P(ResidualScriptNamesWin, WithoutShortNamesNamesOutsideTheCodePageGetNoLine)
{
    const std::wstring text = batchText(pathsInInstall({ &kOtherFiles }), pathsInInstall({ &kOtherDirs }),
        std::wstring(), script(), noShortNames);
    EXPECT_EQ(text, BatchScript::header() + BatchScript::removeFileLine(script()));
    runScript(script(), text);
    expectKept(kOtherFiles);
    expectKept(kWildcardMatches);
    expectNothingBesideTouched();
}

TEST_P(ResidualScriptNamesWin, WithoutShortNamesOnlyTheInstallationLineTakesThem)
{
    // Under a home the code page holds, the line of the installation folder
    // takes what had no line of its own; under any other there is no such
    // line, and the whole installation stays.
    runScript(script(), wholeScript(noShortNames));
    if (GetParam().inOemCodePage) {
        EXPECT_FALSE(wintest::exists(install()));
    } else {
        expectKept(kHeldFiles);
        expectKept(kOtherFiles);
        expectKept(kWildcardMatches);
    }
    expectNothingBesideTouched();
}

INSTANTIATE_TEST_SUITE_P(Homes, ResidualScriptNamesWin,
    ::testing::Values(Home { L"Zo\u00eb", true }, Home { L"\u674e\u56db", false }),
    [](const ::testing::TestParamInfo<Home> &info) {
        return std::string(info.param.inOemCodePage ? "InOemCodePage" : "OutsideOemCodePage");
    });

} // namespace
