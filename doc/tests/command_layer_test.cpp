// Layer commands on the bench: entries and marks by name, by position and for listed layers, the
// layer region, and that none of them touches the document or its history.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "command_bench_fixture.h"
#include "doc/command_layer.h"
#include "doc/viewer.h"

namespace doc_test {
namespace {

class layer_commands_test : public bench_test_t {
protected:
  bool visible(const std::string& layer) { return bench.viewer()->set_layer_visibility(layer, 0); }
  // "<text> [checked] [disabled]"
  static std::string shown(const entry_t& e) {
    return e.text + (e.checked ? " [checked]" : "") + (e.enabled ? "" : " [disabled]");
  }
};

TEST_F(layer_commands_test, entries_by_position_and_by_name) {
  // The viewer learnt "A" and "B" from its items.
  struct row_t {
    const char* command;
    cmd::args_t args;
    const char* entry;
  } rows[] = {
      {"toggle_layer_by_index", {{"layer", "1"}}, "B [checked]"},
      {"show_layer_by_index", {{"layer", "0"}}, "A [disabled]"},
      {"hide_layer_by_index", {{"layer", "0"}}, "A"},
      {"show_layer_by_index", {{"layer", "2"}}, " [disabled]"},  // past the end
      {"toggle_layer_by_index", {{"layer", ""}}, "A [checked]"},  // no number reads as 0
      {"toggle_layer_by_index", {{"layer", "x7"}}, "A [checked]"},
      {"toggle_layer_by_index", {{"layer", " 1st"}}, "B [checked]"},
      {"toggle_layer_by_index", {{"layer", "-1"}}, " [disabled]"},
      {"toggle_layer_by_index", {{"layer", "99999999999999999999"}}, " [disabled]"},
      {"toggle_layer_by_index", {}, "A [checked]"},
      {"toggle_layer_by_name", {{"name", "B"}}, "B [checked]"},
      {"hide_layer_by_name", {{"name", "B"}}, "B"},
      {"show_layer_by_name", {{"name", "B"}}, "B [disabled]"},
      {"show_layer_by_name", {{"name", ""}}, " [disabled]"},
      {"layers_all", {}, ""},
  };
  expect_no_change([&] {
    for (const row_t& row : rows) EXPECT_EQ(shown(bench.state(row.command, row.args)), row.entry) << row.command;
  });
  EXPECT_EQ(bench.viewer()->get_layer_name(2), "");  // asking added nothing past the two
}

TEST_F(layer_commands_test, running_them_changes_the_view_only) {
  expect_no_change([&] {
    ASSERT_TRUE(bench.run("toggle_layer_by_index", {{"layer", "1"}}));
    EXPECT_FALSE(visible("B"));
    EXPECT_EQ(shown(bench.state("toggle_layer_by_index", {{"layer", "1"}})), "B");
    EXPECT_EQ(shown(bench.state("show_layer_by_name", {{"name", "B"}})), "B");
    ASSERT_TRUE(bench.run("hide_layer_by_name", {{"name", "A"}}));
    EXPECT_FALSE(visible("A"));
    ASSERT_TRUE(bench.run("layers_all"));
    EXPECT_TRUE(visible("A"));
    EXPECT_TRUE(visible("B"));
    // An unknown name becomes a layer, hidden at once by the toggle from visible.
    ASSERT_TRUE(bench.run("toggle_layer_by_name", {{"name", "Z z"}}));
    EXPECT_EQ(bench.viewer()->get_layer_name(2), "Z z");
    EXPECT_FALSE(visible("Z z"));
    ASSERT_TRUE(bench.run("show_layer_by_index", {{"layer", "-5"}}));
  });
  // A hidden layer's items leave the page.
  ASSERT_TRUE(bench.run("hide_layer_by_name", {{"name", "A"}}));
  bench.viewer()->rebuild_if_needed();
  EXPECT_EQ(bench.viewer()->find_graphic(bench.d[0]), nullptr);
  EXPECT_NE(bench.viewer()->find_graphic(bench.d[1]), nullptr);
}

TEST_F(layer_commands_test, listed_layers_are_checked_when_shown_and_hidden_as_listed) {
  const cmd::args_t listed{{"show", "A\tB"}, {"hide", " C\n"}};
  // "C" is new, hence visible: not as listed.
  EXPECT_EQ(shown(bench.state("layers_multiple", listed)), "");
  expect_no_change([&] { ASSERT_TRUE(bench.run("layers_multiple", listed)); });
  EXPECT_TRUE(visible("A"));
  EXPECT_TRUE(visible("B"));
  EXPECT_FALSE(visible("C"));
  EXPECT_EQ(shown(bench.state("layers_multiple", listed)), " [checked]");
  ASSERT_TRUE(bench.run("hide_layer_by_name", {{"name", "B"}}));
  EXPECT_EQ(shown(bench.state("layers_multiple", listed)), "");
  ASSERT_TRUE(bench.run("layers_multiple", listed));
  ASSERT_TRUE(bench.run("show_layer_by_name", {{"name", "C"}}));
  EXPECT_EQ(shown(bench.state("layers_multiple", listed)), "");
  // Empty lists: nothing to show, nothing visible to hide.
  EXPECT_EQ(shown(bench.state("layers_multiple", {})), " [checked]");
}

TEST_F(layer_commands_test, the_region_lists_every_layer_with_its_mark) {
  ASSERT_TRUE(bench.run("hide_layer_by_name", {{"name", "A"}}));
  const char* region = R"(<region function="layer_region"/>)";
  std::vector<std::string> entries;
  for (const entry_t& e : bench.menu(region)) entries.push_back(shown(e));
  EXPECT_EQ(entries, (std::vector<std::string>{"A", "B [checked]"}));
  expect_no_change([&] { ASSERT_TRUE(bench.choose(region, "A")); });
  EXPECT_TRUE(visible("A"));
}

TEST(leading_int, reads_the_number_a_text_starts_with) {
  const struct {
    const char* text;
    std::int32_t value;
  } rows[] = {{"", 0}, {"12", 12}, {" 7x", 7}, {"-3", -3}, {"+4", 4}, {"x1", 0}, {"99999999999", INT32_MAX},
              {"-99999999999", INT32_MIN}, {"- 1", 0}};
  for (const auto& row : rows) EXPECT_EQ(doc::leading_int(row.text), row.value) << row.text;
}

}  // namespace
}  // namespace doc_test
