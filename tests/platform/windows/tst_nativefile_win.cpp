// File handles, attributes and times as the archive streams and the
// extraction use them.
#include "libraryfile.h"
#include "nativefile.h"
#include "winsupport.h"

#include <gtest/gtest.h>

#include <vector>

using namespace kavro::platform;

namespace {

// 2017-08-28 12:34:56.1234567 UTC in 100 ns ticks since 1601.
constexpr NativeFileTime kItemTime = 131483972961234567ULL;

// gtest builds a fresh fixture for each test, so every test gets its own temporary directory.
class NativeFileWin : public ::testing::Test {
protected:
    // Creates a file with the given content through the stream calls.
    void makeFile(const std::wstring &path, const std::string &content)
    {
        int error = 0;
        // CreateAlways replaces any file already there, so makeFile can also rewrite a path.
        const NativeFileHandle file = openFileForWrite(path, CreateDisposition::CreateAlways, &error);
        ASSERT_NE(file, kInvalidFileHandle) << error;
        // Comparing the returned count with the full size rules out a short write; the size is
        // passed as 32 bits, so content must stay below 4 GiB.
        ASSERT_EQ(writeFile(file, content.data(), static_cast<std::uint32_t>(content.size()), &error),
            static_cast<std::int64_t>(content.size()));
        ASSERT_EQ(closeFile(file), 0);
    }

    wintest::TempDir m_dir;
};

struct AttributeRow {
    const char *name;
    std::uint32_t word; // as the archive stores it
    DWORD expected; // as Windows reports it afterwards
};

class AttributeWords : public NativeFileWin, public ::testing::WithParamInterface<AttributeRow> { };

// The low bits are Windows attribute values: 0x20 archive, 0x01 read-only, 0x02 hidden. In the
// POSIX rows the high word 0x81A4 is 0100644 in octal and 0x8124 is 0100444, and the low word
// 0x8020 or 0x8021 is 0x8000 plus those Windows bits.
const AttributeRow kAttributeRows[] = {
    { "archive", 0x20, FILE_ATTRIBUTE_ARCHIVE },
    { "readOnly", 0x21, FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_READONLY },
    { "hidden", 0x22, FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN },
    // An archive built on a POSIX system: 0x8000 and the mode (here a
    // regular file, 0644 or 0444) above the Windows bits, which alone apply.
    { "posixModeAbove", 0x81A48020, FILE_ATTRIBUTE_ARCHIVE },
    { "posixModeAboveReadOnly", 0x81248021, FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_READONLY },
};

// The attributes are read twice, by the Win32 call and by findFile, so both readers must report
// only the Windows bits.
TEST_P(AttributeWords, AppliedToAPath)
{
    const std::wstring path = m_dir.file(L"item.bin");
    makeFile(path, "x");
    ASSERT_TRUE(setFileAttributes(path, GetParam().word));
    EXPECT_EQ(::GetFileAttributesW(path.c_str()), GetParam().expected);
    NativeFileInfo info;
    ASSERT_TRUE(findFile(path, &info));
    EXPECT_EQ(info.attributes, GetParam().expected);
}

TEST_P(AttributeWords, AppliedToAnOpenFile)
{
    const std::wstring path = m_dir.file(L"item.bin");
    int error = 0;
    const NativeFileHandle file = openFileForWrite(path, CreateDisposition::CreateAlways, &error);
    ASSERT_NE(file, kInvalidFileHandle) << error;
    // The same word goes onto a file still open for writing, and the result is read only after
    // closing.
    EXPECT_TRUE(setFileAttributesOfHandle(file, GetParam().word, &error)) << error;
    ASSERT_EQ(closeFile(file), 0);
    EXPECT_EQ(::GetFileAttributesW(path.c_str()), GetParam().expected);
}

// The lambda turns each row's name into the test name, giving for example
// Rows/AttributeWords.AppliedToAPath/readOnly.
INSTANTIATE_TEST_SUITE_P(Rows, AttributeWords, ::testing::ValuesIn(kAttributeRows),
    [](const ::testing::TestParamInfo<AttributeRow> &info) { return info.param.name; });

TEST_F(NativeFileWin, ModificationTimeOfAnExtractedFile)
{
    const std::wstring path = m_dir.file(L"Kavro.exe");
    int error = 0;
    const NativeFileHandle file = openFileForWrite(path, CreateDisposition::CreateAlways, &error);
    ASSERT_NE(file, kInvalidFileHandle);
    ASSERT_EQ(writeFile(file, "MZ", 2, &error), 2);
    // The time is set after the data is written, then checked on the open handle and again after
    // closing, so closing must not replace it.
    ASSERT_TRUE(setFileModificationTime(file, kItemTime, &error)) << error;
    NativeFileInfo open;
    ASSERT_TRUE(fileInfoOfHandle(file, &open, &error));
    // The comparison is exact to the 100 ns tick, so no precision may be lost.
    EXPECT_EQ(open.modificationTime, kItemTime);
    ASSERT_EQ(closeFile(file), 0);

    NativeFileInfo info;
    ASSERT_TRUE(findFile(path, &info));
    EXPECT_FALSE(info.isDirectory);
    EXPECT_EQ(info.size, 2u);
    EXPECT_EQ(info.modificationTime, kItemTime);
}

TEST_F(NativeFileWin, ModificationTimeOfAnExtractedDirectory)
{
    // Both levels are new, so createComplexDirectory must make plugins before filters.
    const std::wstring path = m_dir.file(L"plugins\\filters");
    ASSERT_TRUE(createComplexDirectory(path));
    // A directory takes its time by path, while the files above take theirs through an open
    // handle.
    ASSERT_TRUE(setPathModificationTime(path, kItemTime));
    NativeFileInfo info;
    ASSERT_TRUE(findFile(path, &info));
    EXPECT_TRUE(info.isDirectory);
    EXPECT_EQ(
        info.attributes & FILE_ATTRIBUTE_DIRECTORY, static_cast<std::uint32_t>(FILE_ATTRIBUTE_DIRECTORY));
    EXPECT_EQ(info.modificationTime, kItemTime);
}

// The folders of an extraction get their attributes and times at the end
// through a handle reached from the target, never through a reparse point.
TEST_F(NativeFileWin, DirectoryBeneathTakesAttributesAndTimeThroughItsHandle)
{
    ASSERT_TRUE(createComplexDirectory(m_dir.file(L"Resources\\presets")));
    int error = 0;
    // The relative part uses forward slashes and a "." component, and both are accepted, unlike
    // the ".." of the next test.
    const NativeFileHandle folder = openDirectoryBeneath(m_dir.path(), L"Resources/./presets", &error);
    ASSERT_NE(folder, kInvalidFileHandle) << error;
    // 0x41ED is 040755 in octal, a POSIX directory mode, and the low word 0x8012 is 0x8000 plus
    // directory 0x10 and hidden 0x02.
    EXPECT_TRUE(setFileAttributesOfHandle(folder, 0x41ED8012, &error)) << error; // a hidden folder
    EXPECT_TRUE(setFileModificationTime(folder, kItemTime, &error)) << error;
    ASSERT_EQ(closeFile(folder), 0);
    NativeFileInfo info;
    ASSERT_TRUE(findFile(m_dir.file(L"Resources\\presets"), &info));
    EXPECT_EQ(info.modificationTime, kItemTime);
    // Only the two bits are compared, whatever else the folder carries.
    EXPECT_EQ(info.attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN),
        static_cast<std::uint32_t>(FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN));
}

TEST_F(NativeFileWin, DirectoryBeneathRefusesParentsFilesAndAbsolutePaths)
{
    ASSERT_TRUE(createComplexDirectory(m_dir.file(L"bin")));
    makeFile(m_dir.file(L"bin\\Kavro.exe"), "x");
    int error = 0;
    // ".." on its own gives ERROR_INVALID_PARAMETER; a ".." in the middle and an absolute relative
    // part are also refused, though their errors are not checked.
    EXPECT_EQ(openDirectoryBeneath(m_dir.file(L"bin"), L"..", &error), kInvalidFileHandle);
    EXPECT_EQ(error, ERROR_INVALID_PARAMETER);
    EXPECT_EQ(openDirectoryBeneath(m_dir.path(), L"bin/../bin", &error), kInvalidFileHandle);
    EXPECT_EQ(openDirectoryBeneath(m_dir.path(), m_dir.file(L"bin"), &error), kInvalidFileHandle);
    // A regular file as the last part gives ERROR_DIRECTORY and an absent one gives
    // ERROR_FILE_NOT_FOUND, so the caller can tell the two apart.
    EXPECT_EQ(openDirectoryBeneath(m_dir.path(), L"bin/Kavro.exe", &error), kInvalidFileHandle);
    EXPECT_EQ(error, ERROR_DIRECTORY);
    EXPECT_EQ(openDirectoryBeneath(m_dir.path(), L"missing", &error), kInvalidFileHandle);
    EXPECT_EQ(error, ERROR_FILE_NOT_FOUND);
}

TEST_F(NativeFileWin, DirectoryBeneathNeverPassesALink)
{
    ASSERT_TRUE(createComplexDirectory(m_dir.file(L"outside")));
    ASSERT_TRUE(createComplexDirectory(m_dir.file(L"target")));
    const std::wstring link = m_dir.file(L"target\\Resources");
    // Where the process may not create links, CreateSymbolicLinkW fails and the test is skipped
    // instead of failed.
    if (!::CreateSymbolicLinkW(link.c_str(), m_dir.file(L"outside").c_str(),
            SYMBOLIC_LINK_FLAG_DIRECTORY | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE))
        GTEST_SKIP() << "this system makes no directory links (" << ::GetLastError() << ")";
    int error = 0;
    const NativeFileHandle through = openDirectoryBeneath(m_dir.file(L"target"), L"Resources", &error);
    // The handle is closed before the expectation, so a failure does not leak it.
    if (through != kInvalidFileHandle)
        closeFile(through);
    EXPECT_EQ(through, kInvalidFileHandle);
    EXPECT_NE(error, 0);
    // Where the system resolves the link at all (Wine's may not), the link
    // as the base, chosen by the user, is taken as it is.
    HANDLE probe = ::CreateFileW(link.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE,
        nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    // If the link cannot be opened at all, the base case cannot be tested, and the test ends here
    // as passed.
    if (probe == INVALID_HANDLE_VALUE)
        return;
    ::CloseHandle(probe);
    // An empty relative part opens the base itself, link included.
    const NativeFileHandle base = openDirectoryBeneath(link, L"", &error);
    ASSERT_NE(base, kInvalidFileHandle) << error;
    EXPECT_EQ(closeFile(base), 0);
}

TEST_F(NativeFileWin, CreateNewRefusesAnExistingFileAndCreateAlwaysTruncates)
{
    const std::wstring path = m_dir.file(L"archive.7z.001");
    makeFile(path, "0123456789");
    int error = 0;
    // CreateNew fails on an existing file with ERROR_FILE_EXISTS, while CreateAlways then opens
    // the same file cut to 0 bytes.
    EXPECT_EQ(openFileForWrite(path, CreateDisposition::CreateNew, &error), kInvalidFileHandle);
    EXPECT_EQ(error, ERROR_FILE_EXISTS);

    const NativeFileHandle file = openFileForWrite(path, CreateDisposition::CreateAlways, &error);
    ASSERT_NE(file, kInvalidFileHandle);
    NativeFileInfo info;
    ASSERT_TRUE(fileInfoOfHandle(file, &info, &error));
    EXPECT_EQ(info.size, 0u);
    ASSERT_EQ(closeFile(file), 0);
}

// The package of a download that goes on where an earlier run stopped:
// opened again without losing a byte, flushed, and read by the checksum
// while the writer still holds it.
TEST_F(NativeFileWin, OpenExistingKeepsTheContentAndAReaderSharesTheWriter)
{
    const std::wstring path = m_dir.file(L"app.7z");
    int error = 0;
    // OpenExisting never creates a file, so the missing path gives ERROR_FILE_NOT_FOUND.
    EXPECT_EQ(openFileForWrite(m_dir.file(L"missing.7z"), CreateDisposition::OpenExisting, &error),
        kInvalidFileHandle);
    EXPECT_EQ(error, ERROR_FILE_NOT_FOUND);
    makeFile(path, "0123456789");

    const NativeFileHandle writer = openFileForWrite(path, CreateDisposition::OpenExisting, &error);
    ASSERT_NE(writer, kInvalidFileHandle) << error;
    // Writing "ab" at offset 4 over "45" shows that OpenExisting neither truncates nor appends:
    // the file reads "0123ab6789".
    ASSERT_TRUE(seekFile(writer, 4, SeekOrigin::Begin, nullptr, &error));
    ASSERT_EQ(writeFile(writer, "ab", 2, &error), 2);
    // The flush comes before the reader opens, so the read sees the two new bytes.
    EXPECT_TRUE(flushFile(writer, &error)) << error;

    // The writer still holds the file, so the reader's sharing must admit that writer.
    const NativeFileHandle reader = openFileForReadWhileWritten(path, &error);
    ASSERT_NE(reader, kInvalidFileHandle) << error;
    char content[10] = {};
    ASSERT_EQ(readFile(reader, content, sizeof content, &error), 10);
    EXPECT_EQ(std::string(content, 10), "0123ab6789");
    EXPECT_EQ(closeFile(reader), 0);
    EXPECT_EQ(closeFile(writer), 0);
}

TEST_F(NativeFileWin, ReadSeekAndTruncate)
{
    const std::wstring path = m_dir.file(L"data.bin");
    makeFile(path, "0123456789");
    int error = 0;
    const NativeFileHandle file = openFileForRead(path, &error);
    ASSERT_NE(file, kInvalidFileHandle);
    std::uint64_t position = 0;
    // Moving -4 from the end of a 10-byte file lands at 6, reported through position.
    ASSERT_TRUE(seekFile(file, -4, SeekOrigin::End, &position, &error));
    EXPECT_EQ(position, 6u);
    char buffer[16] = {};
    // Only 4 bytes remain although the buffer holds 16, and the next read at the end returns 0.
    EXPECT_EQ(readFile(file, buffer, sizeof buffer, &error), 4);
    EXPECT_EQ(std::string(buffer, 4), "6789");
    EXPECT_EQ(readFile(file, buffer, sizeof buffer, &error), 0);
    ASSERT_EQ(closeFile(file), 0);

    // Truncation needs a handle with write access, so this one is opened directly for reading and
    // writing.
    HANDLE raw
        = ::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(raw, INVALID_HANDLE_VALUE);
    const auto handle = reinterpret_cast<NativeFileHandle>(raw);
    ASSERT_TRUE(seekFile(handle, 2, SeekOrigin::Begin, nullptr, &error));
    // Truncating to 4 with the position at 2 still ends the file after "0123".
    ASSERT_TRUE(truncateFile(handle, 4, &error)) << error;
    NativeFileInfo info;
    ASSERT_TRUE(fileInfoOfHandle(handle, &info, &error));
    EXPECT_EQ(info.size, 4u);
    ASSERT_EQ(closeFile(handle), 0);
    EXPECT_EQ(wintest::readBytes(path), "0123");
}

TEST_F(NativeFileWin, DeleteAlwaysTakesReadOnlyFilesButNoDirectory)
{
    const std::wstring file = m_dir.file(L"LICENSE.txt");
    makeFile(file, "licence");
    ASSERT_TRUE(::SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_READONLY));
    // The read-only attribute does not stop deleteFileAlways.
    EXPECT_TRUE(deleteFileAlways(file));
    EXPECT_FALSE(wintest::exists(file));

    const std::wstring folder = m_dir.file(L"docs");
    ASSERT_TRUE(createComplexDirectory(folder));
    EXPECT_FALSE(deleteFileAlways(folder));
    EXPECT_TRUE(wintest::exists(folder));

    // A file that is already absent counts as deleted.
    EXPECT_TRUE(deleteFileAlways(m_dir.file(L"never-there.txt")));
}

TEST_F(NativeFileWin, ComplexDirectoryCreatesEveryMissingParent)
{
    const std::wstring path = m_dir.file(L"Resources\\presets\\film");
    EXPECT_TRUE(createComplexDirectory(path));
    EXPECT_EQ(::GetFileAttributesW(path.c_str()) & FILE_ATTRIBUTE_DIRECTORY,
        static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY));
    // Creating a directory that already exists still succeeds.
    EXPECT_TRUE(createComplexDirectory(path));
    const std::wstring blocked = m_dir.file(L"file.txt");
    makeFile(blocked, "x");
    // A regular file in the path makes creation fail, and nothing appears below it.
    EXPECT_FALSE(createComplexDirectory(blocked + L"\\sub"));
    NativeFileInfo info;
    EXPECT_FALSE(findFile(blocked + L"\\sub", &info));
}

TEST_F(NativeFileWin, PeakMemoryCountsWhatThisProcessTouched)
{
    constexpr std::size_t kTouched = 64u << 20;
    // 64 << 20 is 64 MiB, and filling every byte with a nonzero value touches every page, so all
    // of it counts as resident.
    std::vector<char> block(kTouched, '\1');
    EXPECT_GE(peakResidentMemoryBytes(), kTouched);
    // Reading the last byte keeps the block in use until after the measurement.
    EXPECT_EQ(block[kTouched - 1], '\1');
}

TEST_F(NativeFileWin, ImageCheckTurnsAwayWhatIsNoWindowsImage)
{
    std::string reason;
    // The test's own helper executable serves as a real Windows image.
    EXPECT_TRUE(isCompleteSharedLibrary(wintest::helperPath(), &reason)) << reason;
    const std::wstring text = m_dir.file(L"7z.dll");
    makeFile(text, "not a library");
    // A text file named like a DLL is refused whatever its name.
    EXPECT_FALSE(isCompleteSharedLibrary(text, &reason));
    EXPECT_EQ(reason, "not a Windows image");
}

} // namespace
