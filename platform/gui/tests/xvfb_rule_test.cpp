// A test X server that does not start: the X tests fail under CI=true and are skipped elsewhere,
// never passed, and the message says why.
#include "plat/xvfb.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace {

// Sets or removes CI for one test and puts back what was there.
class ci_variable_t {
public:
  explicit ci_variable_t(const char* value) {
    if (const char* old = std::getenv("CI")) saved_ = old;
    value ? ::setenv("CI", value, 1) : ::unsetenv("CI");
  }
  ~ci_variable_t() { saved_ ? ::setenv("CI", saved_->c_str(), 1) : ::unsetenv("CI"); }

private:
  std::optional<std::string> saved_;
};

// What an X test reports when its server is missing.
void require_missing_server(::testing::TestPartResultArray& results) {
  ::testing::ScopedFakeTestPartResultReporter reporter(
      ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &results);
  [] {
    plat::testkit::xvfb_t server(5, "ox-no-such-x-server");
    OX_REQUIRE_XVFB(server);
    ADD_FAILURE() << "went on without a server";
  }();
}

TEST(xvfb_rule, a_missing_server_fails_under_ci_and_is_skipped_elsewhere) {
  struct case_t {
    const char* ci;
    bool fails;
  } cases[] = {{"true", true}, {nullptr, false}, {"false", false}, {"", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ci ? c.ci : "(unset)");
    ci_variable_t ci(c.ci);
    ::testing::TestPartResultArray results;
    require_missing_server(results);
    ASSERT_EQ(results.size(), 1);
    const auto& result = results.GetTestPartResult(0);
    EXPECT_EQ(result.fatally_failed(), c.fails);
    EXPECT_EQ(result.skipped(), !c.fails);
    EXPECT_NE(std::string(result.message()).find("ox-no-such-x-server did not start: not found on PATH"),
              std::string::npos)
        << result.message();
  }
}

TEST(xvfb_rule, a_server_that_dies_says_how) {
  plat::testkit::xvfb_t server(5, "false");  // exits at once with status 1
  EXPECT_TRUE(server.name().empty());
  EXPECT_EQ(server.why(), "false did not start: it exited with status 1");
}

}  // namespace
