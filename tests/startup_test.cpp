// startup_test.cpp -- the start-up and its three failures
#include "demo_run.h"

#include <gtest/gtest.h>

TEST(Startup, Placeholder) { SUCCEED(); }
