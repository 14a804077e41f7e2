// The application marks that it runs with a Qt shared-memory segment; the
// uninstaller probes it by trying to create the segment itself. On Windows
// the segment is a named section of the paging file, which the kernel drops
// with its last handle: this is why the Win32 form never has an abandoned
// segment to remove.
#include "native_p.h"
#include "winsupport.h"

#include <gtest/gtest.h>

using wintest::ChildProcess;

namespace {

// The native name Qt gives the key "KavroSystemObject" on Windows: a prefix,
// the key's letters and the SHA-1 of the key in hexadecimal.
const wchar_t kRunningMarker[]
    = L"qipc_sharedmemory_KavroSystemObject63cbbecc98414b2a912186f6233ffbca56403dd9";

// The uninstaller's probe: the application runs exactly when creating the
// section fails or finds it there. The probe's own section goes with it.
bool markerHeld()
{
    HANDLE section
        = ::CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 1, kRunningMarker);
    const bool held = !section || ::GetLastError() == ERROR_ALREADY_EXISTS;
    if (section)
        ::CloseHandle(section);
    return held;
}

TEST(SharedMemoryWin, MarkerIsSeenWhileTheApplicationHoldsItAndNotAfterItExits)
{
    ASSERT_FALSE(markerHeld());
    ChildProcess application;
    ASSERT_TRUE(application.startHelper({ L"hold-mapping", kRunningMarker }));
    ASSERT_EQ(application.readLine(), "ACQUIRED");

    EXPECT_TRUE(markerHeld());
    // A live segment is never taken for an abandoned one.
    EXPECT_FALSE(native::removeAbandonedSharedMemory(kRunningMarker));
    EXPECT_TRUE(markerHeld());

    application.closeInput();
    ASSERT_TRUE(application.waitForExit());
    EXPECT_FALSE(markerHeld());
    // The probe's own section went with its handle: asking again still finds
    // nothing.
    EXPECT_FALSE(markerHeld());
}

TEST(SharedMemoryWin, KilledApplicationLeavesNoMarkerBehind)
{
    ChildProcess application;
    ASSERT_TRUE(application.startHelper({ L"hold-mapping", kRunningMarker }));
    ASSERT_EQ(application.readLine(), "ACQUIRED");
    application.kill();
    ASSERT_TRUE(application.waitForExit());

    EXPECT_FALSE(native::removeAbandonedSharedMemory(kRunningMarker));
    EXPECT_FALSE(markerHeld());
}

} // namespace
