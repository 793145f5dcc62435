// Cases of every outcome, for the test of the shared main: run only by that test, with a filter.
#include <gtest/gtest.h>

TEST(cases, passes) {}
TEST(cases, skips) { GTEST_SKIP() << "skipped on purpose"; }
TEST(cases, fails) { ADD_FAILURE() << "failed on purpose"; }
