// The host's event object: its fresh state, the selection with and without a viewer, group
// expansion, named values and the main window that execute fills in.
#include "shell_fixture.h"

#include "fun/event.h"
#include "fun/manager.h"
#include "fun_fakes.h"

#include <map>

namespace {

using namespace fun_test;
using shell_test::fixture_t;

std::vector<std::string> names(const kiv::instance_vector_t& instances) {
  std::vector<std::string> out;
  for (const kiv::instance_ref_t& i : instances) out.push_back(i ? i->get_string("name") : "(empty)");
  return out;
}

class event_test : public fixture_t {
protected:
  // Installed for as long as each test runs, so the objects that events hand out are
  // fake_instance_t and fake_window_t.
  fake_source_t source;
  document_t doc;
};

TEST_F(event_test, a_fresh_event_is_all_false_empty_and_zero) {
  fun::event_t event;
  const kiv::event_if& e = event;
  for (double v : e.values) EXPECT_EQ(v, 0.0);
  EXPECT_FALSE(e.result);
  EXPECT_FALSE(e.checked);
  EXPECT_FALSE(e.enabled);
  EXPECT_TRUE(e.argument.empty() && e.text.empty() && e.environment.empty() && e.results.empty());
  EXPECT_EQ(event.context, nullptr);
  EXPECT_EQ(event.instance, nullptr);
  EXPECT_EQ(event.page, nullptr);
  EXPECT_EQ(event.window, nullptr);
  EXPECT_EQ(event.viewer, nullptr);
  EXPECT_EQ(event.progress, nullptr);
  EXPECT_EQ(event.named_values, nullptr);
}

TEST_F(event_test, without_a_viewer_the_event_keeps_its_own_selection_each_instance_once) {
  // b is created before a but selected after it, so the expected b, a can come only from sorting
  // by creation.
  odb3::instance_t* b = doc.make("object", "b", nullptr);
  odb3::instance_t* a = doc.make("object", "a", nullptr);
  fun::event_t event;
  event.select(source.instance(a));
  event.select(source.instance(b));
  event.select(source.instance(a));
  event.select(kiv::instance_ref_t());              // empty: ignored
  event.select(new fake_instance_t(nullptr));       // wraps nothing: ignored
  EXPECT_EQ(names(event.get_selection(true)), (std::vector<std::string>{"b", "a"}));  // creation order
  EXPECT_TRUE(event.find_at_point({1, 2}).empty());
  event.clear_selection();
  EXPECT_TRUE(event.get_selection(false).empty());
}

TEST_F(event_test, with_a_viewer_the_selection_is_the_viewers_with_groups_replaced_by_their_members) {
  odb3::instance_t* outer = doc.make("group", "outer", nullptr);
  doc.make("object", "one", outer);
  odb3::instance_t* inner = doc.make("group", "inner", outer);
  doc.make("object", "two", inner);
  doc.make("object", "three", inner);
  odb3::instance_t* alone = doc.make("object", "alone", nullptr);

  fake_viewer_t viewer;
  viewer.selection = {outer, alone};
  viewer.hits = {alone};
  fun::event_t event;
  event.viewer = &viewer;
  // Put in directly to show that the event's own selection isn't read while a viewer is set: it
  // would have given two and three alone.
  event.own_selection.insert(inner);
  // outer gives one and then inner, which in turn gives two and three in its place; alone is no
  // group and stays as it is.
  EXPECT_EQ(names(event.get_selection(true)), (std::vector<std::string>{"one", "two", "three", "alone"}));
  EXPECT_TRUE(viewer.last_sorted);
  EXPECT_EQ(names(event.find_at_point({3.5, 4.25})), std::vector<std::string>{"alone"});
  EXPECT_EQ(viewer.hit_at, (std::pair<double, double>{3.5, 4.25}));

  event.select(source.instance(inner));  // goes to the viewer
  EXPECT_EQ(viewer.selection.size(), 3u);
  event.clear_selection();
  EXPECT_TRUE(viewer.selection.empty());

  event.detach_viewer();  // from now on the event's own
  // inner is still here from the direct insert above, since the clearing went to the viewer. It
  // comes back as the group itself, not as two and three.
  EXPECT_EQ(names(event.get_selection(false)), std::vector<std::string>{"inner"});
  EXPECT_TRUE(event.find_at_point({3.5, 4.25}).empty());
}

TEST_F(event_test, groups_that_hold_each_other_are_expanded_once) {
  odb3::instance_t* first = doc.make("group", "first", nullptr);
  odb3::instance_t* second = doc.make("group", "second", first);
  first->set("parent", odb3::value_t(second));  // a damaged document
  doc.make("object", "member", second);
  fake_viewer_t viewer;
  viewer.selection = {first, second};
  fun::event_t event;
  event.viewer = &viewer;
  // first leads to second, and second to member and back to first, so the expansion has to
  // remember the groups it has opened or it would not end. member comes out once although both
  // groups are selected.
  EXPECT_EQ(names(event.get_selection(false)), std::vector<std::string>{"member"});
}

TEST_F(event_test, named_values_answer_from_the_callers_table_and_zero_without_one) {
  fun::event_t event;
  EXPECT_EQ(event.get_named("segment"), 0);
  std::map<std::string, std::int32_t> counts{{"segment", 3}};
  event.named_values = &counts;
  EXPECT_EQ(event.get_named("segment"), 3);
  EXPECT_EQ(event.get_named("symbolpoint"), 0);
  // Asking for a name that isn't there leaves an entry of zero in the caller's table, so a read
  // can change that table.
  EXPECT_EQ(counts.count("symbolpoint"), 1u);
}

TEST_F(event_test, instance_and_page_objects_come_from_the_source_and_set_instance_takes_host_objects_only) {
  odb3::instance_t* page = doc.make("page", "page", nullptr);
  odb3::instance_t* item = doc.make("object", "item", page);
  fun::event_t event;
  event.page = page;
  event.context = &doc.context;
  EXPECT_EQ(event.get_page()->get_odb3_instance(), page);
  // With no instance set the event still gives an object, one that is not valid, so it can be
  // called without a null check.
  EXPECT_FALSE(event.get_instance()->is_valid());
  event.set_instance(source.instance(item));
  EXPECT_EQ(event.get_odb3_instance(), item);
  EXPECT_EQ(event.get_instance()->get_odb3_instance(), item);
  // An empty reference clears the instance here, whereas select ignores one.
  event.set_instance(kiv::instance_ref_t());
  EXPECT_EQ(event.get_odb3_instance(), nullptr);
  EXPECT_EQ(event.get_odb3_context(), &doc.context);
}

TEST_F(event_test, execute_fills_in_the_main_window_when_the_event_has_none) {
  const HWND saved = app::main_frame_window;
  // An invented handle that is only compared. The variable is global, so the old value is put back
  // at the end.
  app::main_frame_window = reinterpret_cast<HWND>(0x1234);
  fun::event_t event;
  EXPECT_EQ(event.get_window()->hwnd, nullptr);
  // The empty reference runs nothing, which leaves filling in the window as the only effect to
  // see.
  event.execute("");
  EXPECT_EQ(event.get_window()->hwnd, app::main_frame_window);
  fun::event_t own;
  own.window = reinterpret_cast<HWND>(0x99);
  own.execute("");
  EXPECT_EQ(own.window, reinterpret_cast<HWND>(0x99));
  app::main_frame_window = saved;
}

}  // namespace
