// Label numbering and the caret command on the bench; the label parser as a table.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/settings.h"
#include "command_bench_fixture.h"
#include "doc/command_number.h"
#include "doc/defs.h"
#include "doc/viewer.h"
#include "odb3/class.h"
#include "odb3/instance.h"

namespace doc_test {
namespace {

// Texts and numbers alternate, beginning with a text: "a1b2c" is a, 1, b, 2, c. A label that
// starts with a digit gets an empty first text, and one that ends with a digit gets no text after
// it. A minus sign is text, leading zeros are lost when printed, and a number too large stops at
// INT64_MAX.
TEST(auto_number_label, parse_and_print) {
  const struct {
    const char* text;
    std::vector<std::string> texts;
    std::vector<std::int64_t> numbers;
    const char* printed;
  } cases[] = {
      {"Ch12", {"Ch"}, {12}, "Ch12"},
      {"12", {""}, {12}, "12"},
      {"a1b2c", {"a", "b", "c"}, {1, 2}, "a1b2c"},
      {"", {""}, {}, ""},
      {"Ch01", {"Ch"}, {1}, "Ch1"},
      {"-5", {"-"}, {5}, "-5"},
      {"x999999999999999999999999999999", {"x"}, {INT64_MAX}, "x9223372036854775807"},
  };
  for (const auto& c : cases) {
    const doc::auto_number_label_t label = doc::auto_number_label_t::parse(c.text);
    EXPECT_EQ(label.texts, c.texts) << c.text;
    EXPECT_EQ(label.numbers, c.numbers) << c.text;
    EXPECT_EQ(label.print(), c.printed) << c.text;
  }
  using L = doc::auto_number_label_t;
  // Alike means the same texts and as many numbers, whatever their values. "In 1" and "In" differ
  // in the blank and in the number, "A1" and "A1B" in the trailing text.
  EXPECT_TRUE(L::parse("In 1").alike(L::parse("In 300")));
  EXPECT_FALSE(L::parse("In 1").alike(L::parse("In")));
  EXPECT_FALSE(L::parse("A1").alike(L::parse("B1")));
  EXPECT_FALSE(L::parse("A1").alike(L::parse("A1B")));
  EXPECT_EQ(doc::saturated_add(INT64_MAX, 1), INT64_MAX);
  EXPECT_EQ(doc::saturated_sub(INT64_MIN, 1), INT64_MIN);
}

class number_commands_test : public bench_test_t {
protected:
  // The preferences outlive the fixture, so the snap value is put back for the tests that follow.
  ~number_commands_test() override { app::preferences.section("graphics").set_int("snap", snap_); }

  // Creates one labelled item on page[0], always 10 wide, with the label stored under the given
  // member name. The undo history is flushed afterwards, so that only the command's own step
  // counts.
  odb3::instance_t* add(const std::string& cls, double left, double top, double bottom, const std::string& member,
                        const std::string& label) {
    bench.db.begin_operation("setup");
    odb3::instance_t* i = bench.db.create_instance(cls);
    i->set(doc::object_base::parent, odb3::value_t(bench.page[0]));
    i->set(doc::object_base::rc_add_left, odb3::value_t(left));
    i->set(doc::object_base::rc_add_top, odb3::value_t(top));
    i->set(doc::object_base::rc_add_right, odb3::value_t(left + 10));
    i->set(doc::object_base::rc_add_bottom, odb3::value_t(bottom));
    i->set(doc::object_base::flags, odb3::value_t(std::string("move")));
    if (!member.empty()) i->set(member, odb3::value_t(label));
    i->insert();
    bench.db.commit_operation();
    bench.db.flush_undo();
    bench.settle();
    return i;
  }
  // Items labelled top to bottom, created bottom first so that creation order is not page order.
  std::vector<odb3::instance_t*> column(const std::vector<std::string>& labels) {
    std::vector<odb3::instance_t*> items(labels.size());
    // The test comes before the decrement, so the unsigned k runs from the last item down to 0 and
    // an empty list ends the loop at once.
    for (std::size_t k = labels.size(); k-- > 0;)
      items[k] = add("device", 200, 200 + 20.0 * k, 210 + 20.0 * k, "name", labels[k]);
    return items;
  }
  static std::vector<std::string> names(const std::vector<odb3::instance_t*>& items, const char* member = "name") {
    std::vector<std::string> out;
    for (odb3::instance_t* i : items) out.push_back(i->get_string(member));
    return out;
  }

  // Read when the fixture is built, before a test body changes the setting; 3 when none is stored.
  int snap_ = app::preferences.section("graphics").get_int("snap", 3);
};

// Leading labels that are alike set the steps, and the steps repeat. "1", "2", "4" give +1 and +2,
// hence 5, 7, 8, 10. A lone "Ch1" has no step and is repeated. Each number in a label has its own
// step, so "A1B10", "A2B20" go on with "A3B30". Steps may be negative, and results stop at the
// 64-bit limits instead of wrapping.
TEST_F(number_commands_test, sequences_continue_from_the_first_labels) {
  const struct {
    std::vector<std::string> labels, expected;
  } cases[] = {
      {{"In 1", "In 3", "X", "Y"}, {"In 1", "In 3", "In 5", "In 7"}},
      {{"1", "2", "4", "a", "b", "c", "d"}, {"1", "2", "4", "5", "7", "8", "10"}},
      {{"Ch1", "Out", "x"}, {"Ch1", "Ch1", "Ch1"}},
      {{"A1B10", "A2B20", "q", "q"}, {"A1B10", "A2B20", "A3B30", "A4B40"}},
      {{"Ch01", "Ch02", "z"}, {"Ch1", "Ch2", "Ch3"}},
      {{"5", "3", "x", "y"}, {"5", "3", "1", "-1"}},
      {{"999999999999999999999999999999", "0", "x"}, {"9223372036854775807", "0", "-9223372036854775807"}},
      {{"x9223372036854775806", "x9223372036854775807", "x"},
       {"x9223372036854775806", "x9223372036854775807", "x9223372036854775807"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.labels.front());
    const std::vector<odb3::instance_t*> items = column(c.labels);
    bench.select(items);
    EXPECT_TRUE(bench.state("auto_number").enabled);
    expect_one_step("auto number", [&] { bench.run("auto_number"); });
    EXPECT_EQ(names(items), c.expected);
    // The column is removed again so that the next row starts on a page without it.
    bench.db.begin_operation("setup");
    for (odb3::instance_t* i : items) i->remove();
    bench.db.commit_operation();
    bench.db.flush_undo();
    bench.settle();
  }
}

// Equal tops and bottoms keep the selection's order; the left edge plays no part.
TEST_F(number_commands_test, page_order_is_top_then_bottom) {
  odb3::instance_t* a = add("device", 50, 300, 310, "name", "k1");
  odb3::instance_t* b = add("device", 0, 300, 310, "name", "k2");
  odb3::instance_t* lower = add("device", -100, 300, 320, "name", "x");
  odb3::instance_t* upper = add("device", 500, 290, 330, "name", "k0");
  bench.select({a, b, lower, upper});
  bench.run("auto_number");
  // upper comes first with top 290. The other three share top 300, where bottom 320 puts lower
  // after a and b, although it lies furthest left. It therefore continues k0, k1, k2 as k3.
  EXPECT_EQ(names({upper, a, b, lower}), (std::vector<std::string>{"k0", "k1", "k2", "k3"}));
}

// t1 is topmost and decides for "text". The item that has only "label" is passed over: it neither
// counts towards the sequence nor is rewritten. T1 and T5 give a step of 4, so "x" becomes T9.
TEST_F(number_commands_test, the_member_comes_from_the_first_labelled_item) {
  bench.db.create_subclass_by_name("texted", doc::object_base::class_name)->add_member_string("text", "", 0);
  bench.db.create_subclass_by_name("labelled", doc::object_base::class_name)->add_member_string("label", "", 0);
  odb3::instance_t* t1 = add("texted", 0, 300, 310, "text", "T1");
  odb3::instance_t* l = add("labelled", 0, 310, 320, "label", "L9");
  odb3::instance_t* t2 = add("texted", 0, 320, 330, "text", "T5");
  odb3::instance_t* t3 = add("texted", 0, 330, 340, "text", "x");

  bench.select({t1, l});
  // Only one of the two has the member "text", and a single item leaves nothing to number.
  EXPECT_FALSE(bench.state("auto_number").enabled);
  bench.select({t1, l, t2, t3});
  EXPECT_TRUE(bench.state("auto_number").enabled);
  bench.run("auto_number");
  EXPECT_EQ(names({t1, t2, t3}, "text"), (std::vector<std::string>{"T1", "T5", "T9"}));
  EXPECT_EQ(l->get_string("label"), "L9");
}

TEST_F(number_commands_test, nothing_to_number_changes_nothing) {
  EXPECT_FALSE(bench.state("auto_number").enabled);
  expect_no_change([&] { bench.run("auto_number"); });
  bench.select({bench.d[0]});
  EXPECT_FALSE(bench.state("auto_number").enabled);
  // The wire has no label member.
  bench.select({bench.w});
  expect_no_change([&] { bench.run("auto_number"); });
}

// Stands in for a real caret and remembers the last position it was given. It starts at -1,-1,
// which is no expected result below, so a call that never came would show.
class recording_caret_t : public doc::caret_abc {
public:
  void set_position(double x, double y) override { at = {x, y}; }
  doc::pointd_t get_position() override { return at; }
  void show() override {}
  void hide() override {}
  doc::pointd_t at{-1, -1};
};

TEST_F(number_commands_test, set_caret_snaps_and_converts_window_points) {
  doc::viewer_t* v = bench.viewer();
  ASSERT_NE(v, nullptr);
  EXPECT_TRUE(bench.state("set_caret").enabled);
  // Without a caret nothing happens.
  expect_no_change([&] { bench.run("set_caret", {{"x", "10"}, {"y", "10"}}); });

  recording_caret_t caret;
  v->caret = &caret;
  // With a snap of 8 each coordinate goes to the nearest multiple: 10 to 8, 13 to 16, 27 to 24,
  // -13 to -16, and the half-way 4 up to 8. A missing value or one that is no number reads as 0.
  app::preferences.section("graphics").set_int("snap", 8);
  const struct {
    cmd::args_t args;
    doc::pointd_t at;
  } logical[] = {
      {{{"x", "10"}, {"y", "abc"}, {"logical", "true"}}, {8, 0}},
      {{{"x", "13"}, {"y", "27"}, {"logical", "true"}}, {16, 24}},
      {{{"logical", "true"}}, {0, 0}},
      {{{"x", "-13"}, {"y", "4"}, {"logical", "true"}}, {-16, 8}},
  };
  for (const auto& c : logical) {
    expect_no_change([&] { bench.run("set_caret", c.args); });
    EXPECT_EQ(caret.at, c.at) << c.args.at("logical");
  }

  // Window points go through the viewer's own conversion.
  app::preferences.section("graphics").set_int("snap", 1);
  // Shifts and scales the view so that window and page coordinates differ; the EXPECT_NE below
  // makes sure the conversion really changed the point.
  v->set_view(100, 50, 2.0);
  const doc::pointd_t expected = v->snap_point(v->window_to_page({10, 20}));
  bench.run("set_caret", {{"x", "10"}, {"y", "20"}});
  EXPECT_EQ(caret.at, expected);
  EXPECT_NE(caret.at, (doc::pointd_t{10, 20}));
  // The caret is a local object, so the viewer must let go of its address before the test returns.
  v->caret = nullptr;
}

}  // namespace
}  // namespace doc_test
