// The polyganizer from its menu entry on the command bench: enabled for one top-level object
// with an outline, switching the tool without touching the document.
#include <gtest/gtest.h>

#include "command_bench_fixture.h"
#include "doc/defs.h"
#include "doc/tool.h"
#include "odb3/instance.h"

namespace doc_test {
namespace {

class polyganizer_test : public bench_test_t {
protected:
  polyganizer_test() {
    bench.db.begin_operation("outline");
    for (odb3::instance_t* o : {bench.d[0], bench.m[0]}) {
      odb3::instance_t* p = bench.db.create_instance(doc::polygon::class_name);
      p->set(doc::polygon::parent, odb3::value_t(o));
      p->set(doc::polygon::num_points, odb3::value_t(3));
      p->set("x1", odb3::value_t(1.0));
      p->set("y2", odb3::value_t(1.0));
      p->insert();
    }
    bench.db.commit_operation();
    bench.db.flush_undo();
  }
  ~polyganizer_test() override {
    if (doc::current_tool_name() != "edit") doc::set_current_tool("edit");
  }
};

TEST_F(polyganizer_test, only_one_top_level_outline_enables_it_and_running_it_changes_only_the_tool) {
  const struct {
    std::vector<odb3::instance_t*> selection;
    bool enabled;
  } cases[] = {{{}, false},
               {{bench.d[1]}, false},                // no outline
               {{bench.m[0]}, false},                // inside a group
               {{bench.d[0], bench.d[1]}, false},
               {{bench.d[0]}, true}};
  for (const auto& k : cases) {
    bench.select(k.selection);
    EXPECT_EQ(bench.state("polyganizer").enabled, k.enabled) << k.selection.size();
  }
  const std::string before = doc::current_tool_name();
  expect_no_change([&] { ASSERT_TRUE(bench.run("polyganizer")); });
  EXPECT_EQ(doc::current_tool_name(), "polygon");
  EXPECT_NE(before, "polygon");
}

}  // namespace
}  // namespace doc_test
