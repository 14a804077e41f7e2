// The priority raise of start-up, in a helper process so that this one keeps
// its own priority.
#include "winsupport.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

TEST(ProcessPriorityWin, ProcessAndThreadAreRaised)
{
    wintest::ChildProcess helper;
    ASSERT_TRUE(helper.startHelper({ L"priority" }));
    std::istringstream line(helper.readLine());
    ASSERT_TRUE(helper.waitForExit());
    unsigned long priorityClass = 0;
    int threadPriority = 0;
    ASSERT_TRUE(line >> priorityClass >> threadPriority);
    // Real-time when the user may have it; otherwise Windows grants the
    // high class instead. Time-critical threads are open to every user.
    EXPECT_TRUE(priorityClass == REALTIME_PRIORITY_CLASS || priorityClass == HIGH_PRIORITY_CLASS)
        << std::hex << priorityClass;
    EXPECT_EQ(threadPriority, THREAD_PRIORITY_TIME_CRITICAL);
}

} // namespace
