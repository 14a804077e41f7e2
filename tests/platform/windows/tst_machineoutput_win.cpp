// Standard output reserved for the machine-readable lines: once reserved,
// everything else a process prints there goes to standard error.
#include "winsupport.h"

#include <gtest/gtest.h>

namespace {

TEST(MachineOutputWin, OnlyTheMachineLineReachesStandardOutput)
{
    wintest::ChildProcess helper;
    ASSERT_TRUE(helper.startHelper({ L"machine-output" }));
    const std::string output = helper.readAllOutput();
    const std::string errors = helper.readAllErrors();
    ASSERT_TRUE(helper.waitForExit());
    EXPECT_EQ(helper.exitCode(), 0u);
    // The C runtime writes the line end in text mode, as Windows programs do.
    EXPECT_EQ(output, "result ok C:\\Kavro\\Kavro.exe\r\n");
    for (const char *chatter :
        { "chatter through printf", "chatter through cout", "chatter through the output handle" })
        EXPECT_NE(errors.find(chatter), std::string::npos) << chatter << " missing in: " << errors;
}

} // namespace
