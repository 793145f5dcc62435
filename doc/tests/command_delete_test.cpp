// The delete commands on the bench, under the tools that decide what they remove.
#include <gtest/gtest.h>

#include <string>

#include "command_bench_fixture.h"
#include "doc/command_delete.h"
#include "cmd/item.h"
#include "doc/tool.h"
#include "odb3/instance.h"

namespace doc_test {
namespace {

class delete_commands_test : public bench_test_t {
protected:
  ~delete_commands_test() override {
    if (doc::current_tool_name() != "edit") doc::set_current_tool("edit");
  }
};

TEST_F(delete_commands_test, delete_removes_the_selected_objects_in_one_step) {
  EXPECT_FALSE(bench.state("delete").enabled);
  expect_no_change([&] { bench.run("delete"); });
  bench.select({bench.d[0], bench.w});
  EXPECT_TRUE(bench.state("delete").enabled);
  expect_one_step("delete", [&] { bench.run("delete"); });
  EXPECT_FALSE(bench.d[0]->inserted);
  EXPECT_TRUE(bench.d[1]->inserted);
}

TEST_F(delete_commands_test, delete_alt_removes_what_the_tool_works_on) {
  doc::set_current_tool("wire");
  bench.select({bench.g, bench.w});
  EXPECT_TRUE(bench.state("delete_alt").enabled);
  expect_one_step("delete", [&] { bench.run("delete_alt"); });
  EXPECT_FALSE(bench.w->inserted);
  EXPECT_TRUE(bench.g->inserted);

  bench.undo();
  for (const char* tool : {"edit", "move", "size", "pan"}) {
    SCOPED_TRACE(tool);
    doc::set_current_tool(tool);
    bench.select({bench.g, bench.w});
    expect_one_step("delete", [&] { bench.run("delete_alt"); });
    EXPECT_FALSE(bench.g->inserted);
    EXPECT_TRUE(bench.w->inserted);
    bench.undo();
  }
}

TEST_F(delete_commands_test, the_gesture_tool_keeps_both_disabled_and_unhandled) {
  doc::set_current_tool("gesture");
  bench.select({bench.d[0], bench.w});
  EXPECT_FALSE(bench.state("delete").enabled);
  EXPECT_FALSE(bench.state("delete_alt").enabled);
  expect_no_change([&] {
    bench.run("delete");
    bench.run("delete_alt");
  });
  cmd::item_t item("", "delete", {});
  EXPECT_FALSE(doc::command_delete_t().execute(item, bench.viewer()));
  EXPECT_FALSE(doc::command_delete_alt_t().execute(item, bench.viewer()));
}

}  // namespace
}  // namespace doc_test
