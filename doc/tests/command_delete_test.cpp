// The delete commands on the bench, under the tools that decide what they remove.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "command_bench_fixture.h"
#include "status_cells.h"
#include "doc/command_delete.h"
#include "cmd/item.h"
#include "doc/property_editor.h"
#include "doc/selection_watcher.h"
#include "doc/status.h"
#include "doc/tool.h"
#include "doc/viewer.h"
#include "odb3/instance.h"
#include "ox/files.h"
#include "plat/commctrl.h"
#include "win/factory.h"
#include "win/status_bar.h"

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

// The Properties window beside the page: a deleted device leaves its list, which shows what stays
// selected, or nothing, and has no row left to edit.
TEST_F(delete_commands_test, the_property_editor_lists_no_deleted_device) {
  auto* editor = new doc::property_editor_t(false, &bench.db);
  ASSERT_TRUE(editor->create(bench.frame, "", WS_CHILD | WS_VISIBLE, 0, 0, 0, 250, 200, nullptr));
  const HWND window = editor->hwnd();
  const auto listed = [&] {
    UpdateWindow(window);
    return SendMessageA(editor->list_view(), LVM_GETITEMCOUNT, 0, 0);
  };
  const auto select = [&](const std::vector<odb3::instance_t*>& instances) {
    bench.select(instances);
    doc::selection_watcher_t::notify_all(bench.viewer());
    bench.settle();
  };
  const auto lists = [&](odb3::instance_t* instance) {
    const auto& s = editor->selection();
    return std::find(s.begin(), s.end(), instance) != s.end();
  };

  // By the Delete command on the selection.
  select({bench.d[0]});
  ASSERT_GT(listed(), 0);
  ASSERT_TRUE(bench.run("delete"));
  ASSERT_FALSE(bench.d[0]->inserted);
  EXPECT_FALSE(lists(bench.d[0]));
  EXPECT_EQ(listed(), 0);

  // Removed by another way (a script, a peer) while selected with another device: the other stays
  // listed alone.
  bench.undo();
  select({bench.d[0], bench.d[1]});
  ASSERT_EQ(editor->selection().size(), 2u);
  bench.db.begin_operation("remove");
  bench.d[0]->remove();
  bench.db.commit_operation();
  bench.settle();
  EXPECT_EQ(editor->selection(), std::vector<odb3::instance_t*>{bench.d[1]});
  EXPECT_GT(listed(), 0);
  for (const auto& [index, row] : editor->rows()) EXPECT_NE(row.shown, "~") << row.name;
  DestroyWindow(window);
}

// The status bar's cells bound to a member of the first selected instance: a deleted device is
// shown no more, even while the viewer's selection, rebuilt later, still names it.
TEST_F(delete_commands_test, status_cells_show_no_deleted_device) {
  status_cells_t cells(bench.frame, kit.folder(), "<cells><cell name='device' text='-' watch_member='name'/></cells>",
                       &bench.db);
  ASSERT_TRUE(cells.bar);
  const doc::status_t& status = *cells.status;
  const auto cell = [&] { return cells.cell("device"); };
  const auto select = [&](const std::vector<odb3::instance_t*>& instances) {
    bench.select(instances);
    doc::selection_watcher_t::notify_all(bench.viewer());
    bench.settle();
  };

  // By the Delete command on the selection.
  select({bench.d[0]});
  ASSERT_EQ(cell(), "d0");
  ASSERT_TRUE(bench.run("delete"));
  ASSERT_FALSE(bench.d[0]->inserted);
  EXPECT_EQ(status.watched_instance(), nullptr);
  EXPECT_EQ(cell(), "");
  doc::selection_watcher_t::notify_all(bench.viewer());
  EXPECT_EQ(status.watched_instance(), nullptr);
  EXPECT_EQ(cell(), "");

  // Removed by another way (a script, a peer) while selected first of two: the cell shows the
  // other once the selection is told again.
  bench.undo();
  select({bench.d[0], bench.d[1]});
  ASSERT_EQ(cell(), "d0");
  bench.db.begin_operation("remove");
  bench.d[0]->remove();
  bench.db.commit_operation();
  EXPECT_EQ(cell(), "");
  // Told before the viewer rebuilt its graphics, while its selection may still name the device.
  doc::selection_watcher_t::notify_all(bench.viewer());
  EXPECT_EQ(status.watched_instance(), bench.d[1]);
  EXPECT_EQ(cell(), "d1");
  bench.settle();
  doc::selection_watcher_t::notify_all(bench.viewer());
  EXPECT_EQ(status.watched_instance(), bench.d[1]);
  EXPECT_EQ(cell(), "d1");
  DestroyWindow(cells.bar->hwnd());
}

}  // namespace
}  // namespace doc_test
