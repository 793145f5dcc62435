// The shared main's exit code, which CTest reads: a failure is never hidden by a skip, a skip
// never reads as a pass, and a run of no case fails.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <sys/wait.h>

namespace {

// The exit status of the program of cases run with the arguments.
int run_cases(const std::string& arguments) {
  const int status = std::system(("'" OX_TEST_MAIN_CASES "' --gtest_brief=1 " + arguments + " > /dev/null").c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(test_main, the_exit_code_tells_failed_from_skipped_from_passed) {
  const struct {
    const char* arguments;
    int code;
  } cases[] = {
      {"--gtest_filter=cases.passes", 0},
      {"--gtest_filter=cases.passes:cases.skips", 77},
      {"--gtest_filter=cases.skips:cases.fails", 1},
      {"--gtest_filter=cases.passes:cases.fails", 1},
      {"--gtest_filter=no.such_case", 1},
      {"--gtest_list_tests", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(run_cases(c.arguments), c.code) << c.arguments;
}

}  // namespace
