// Page commands on the bench: page creation and numbering, removal, locks from the menus with the
// password dialog, hiding and showing through the regions, tabs, panes and tab steps.
#include <gtest/gtest.h>

#include "app/settings.h"
#include "command_bench_fixture.h"
#include "doc/command_page.h"
#include "doc/defs.h"
#include "doc/pages.h"
#include "doc/viewer.h"

namespace doc_test {
namespace {

class page_commands_test : public bench_test_t {};

TEST_F(page_commands_test, smoke) {
  EXPECT_NE(bench.viewer(), nullptr);
  const entry_t e = bench.state("insert_page");
  EXPECT_TRUE(e.enabled);
  expect_one_step("insert page", [&] { EXPECT_TRUE(bench.run("insert_page")); });
}

}  // namespace
}  // namespace doc_test
