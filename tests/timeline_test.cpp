// timeline_test.cpp -- the whole sequence on the virtual clock
#include "demo_run.h"

#include <gtest/gtest.h>

TEST(Timeline, RunsToTheEnd) {
    const DemoRun run = demo_run({});
    EXPECT_TRUE(run.exited);
    EXPECT_EQ(run.status, 0);
    EXPECT_GT(run.swaps.size(), 5000u);
    EXPECT_GT(run.exit_at, 177000);
}
