// Image folders and page linking: the folders in their order, and the page a control's link brings
// forward through groups, with and without page tabs, open or forced.
#include "doc/image_cache.h"
#include "doc/page_linking.h"

#include "doc_fixture.h"

#include "app/settings.h"
#include "doc/container.h"
#include "doc/viewer.h"
#include "win/idle.h"
#include "win/tab2.h"

#include "ox/files.h"
#include "plat/testkit.h"

#include <gtest/gtest.h>

namespace {

using strings = std::vector<std::string>;

// The settings in app::personality and app::environment outlive a single test, so the destructor
// empties both; otherwise the lists one test sets would show up in the folders of the next.
class image_folders_test : public ::testing::Test {
protected:
  ~image_folders_test() override {
    app::personality.clear();
    app::environment.clear();
  }
  // A new cache is asked on every call, so a second call within a test answers for the settings as
  // they stand by then. The seeded entry must come back in front, which every expected list below
  // repeats.
  static strings folders() {
    strings out{"first/"};  // appended to, never replaced
    image_cache_t().get_image_folders(out);
    return out;
  }
  plat::testkit::session_t kit{[](const std::string& m) { ADD_FAILURE() << m; }};
};

TEST_F(image_folders_test, personality_then_environment_then_the_user_device_folder) {
  app::personality.clear();
  app::environment.clear();
  const std::string program = ox::module_folder(), config = ox::user_config_folder();
  // With both settings empty one folder is left, the default plugin path below the user's config
  // folder.
  EXPECT_EQ(folders(), (strings{"first/", config + "plugins/varnu/plugins/"}));

  app::personality.list("image_path") = {"images/", "media/"};
  app::environment.list("image_path") = {"/srv/pictures/"};
  app::personality.items().set("user_device_path", "devices/");
  // Entries of the personality are taken relative to the program folder ("images/" becomes program
  // + "images/"), the absolute entry of the environment stays as it is, and "user_device_path"
  // takes the place of the default path below the config folder.
  EXPECT_EQ(folders(), (strings{"first/", program + "images/", program + "media/", "/srv/pictures/", config + "devices/"}));
}

// The classes must be declared before install_page_linking runs, because it throws on a database
// without "ctl_oxcman_control". The member kit is constructed before the constructor's body and
// destroyed after the destructor's body, so it covers the whole life of the host window.
class page_linking_test : public doc_test::fixture_t {
protected:
  page_linking_test() {
    win::register_messages();
    win::register_tab_messages();
    win::register_control_classes();
    odb3::class_t* control = db.create_subclass_by_name("ctl_oxcman_control", doc::object_base::class_name);
    control->add_member_int("ctl_pos", 0, 0);
    control->add_member_bool("linking_active", true, 0);
    control->add_member_string("linked_to_page", "", 0);
    control->add_member_bool("linking_force_visible", false, 0);
    // A derived class is watched too.
    db.create_subclass_by_name("ctl_button", "ctl_oxcman_control");
    // With "show_tab" false by default, pages put under a block take the path without tabs, where
    // following a link hides the sibling pages.
    odb3::class_t* block = db.create_subclass_by_name("block", doc::object_base::class_name);
    block->add_member_bool("show_tab", false, 0);
    block->add_member_bool("child_window_open", false, 0);
    doc::install_page_linking(&db);
    set(page, doc::page_base::title, odb3::value_t(std::string("Home")));
    // The host has to be visible itself: IsWindowVisible, on which shown() relies, is false for a
    // child as long as one of its ancestors is hidden.
    host = CreateWindowExA(0, "STATIC", "host", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 500, 400, nullptr, nullptr,
                           nullptr, nullptr);
  }
  ~page_linking_test() override {
    DestroyWindow(host);
    win::delete_condemned();
  }

  // Indexes count up from 1 within one test, so index order equals creation order. GoogleTest
  // builds a new fixture for each test, which starts the count again.
  odb3::instance_t* new_page(odb3::instance_t* holder, const std::string& title, bool visible = true) {
    op_t op(db);
    odb3::instance_t* p = db.create_instance(doc::page_base::class_name);
    p->set(doc::page_base::parent, odb3::value_t(holder));
    p->set(doc::page_base::title, odb3::value_t(title));
    p->set(doc::page_base::visible, odb3::value_t(visible));
    p->set(doc::page_base::index, odb3::value_t(++pages_made));  // tabs hold one page per index
    p->insert();
    return p;
  }
  // Creating a control leaves "ctl_pos" alone; the tests follow its link later, by press() or by
  // calling follow_page_link directly.
  odb3::instance_t* control(odb3::instance_t* parent, const std::string& target, bool force = false,
                            const std::string& cls = "ctl_oxcman_control") {
    odb3::instance_t* c = add(cls, parent, 0, 0, 10, 10);
    set(c, "linked_to_page", odb3::value_t(target));
    set(c, "linking_force_visible", odb3::value_t(force));
    return c;
  }
  // The control's value changes, as a press or the hardware changes it.
  void press(odb3::instance_t* c) {
    op_t op(db, "press");
    // Adding one gives a value that differs from the stored one, so each press is a real change: 0
    // becomes 1, then 2.
    c->set("ctl_pos", odb3::value_t(c->get_int("ctl_pos") + 1));
  }
  static bool visible(odb3::instance_t* p) { return p->get_bool(doc::page_base::visible); }
  // Page changes may be finished in idle actions, and those can cause new messages, hence a pump
  // on either side of them. A page without a viewer counts as not shown.
  bool shown(odb3::instance_t* p) {
    kit.pump_until_idle();
    win::run_idle_actions();
    kit.pump_until_idle();
    doc::viewer_t* v = doc::find_viewer_of_page(p);
    return v && IsWindowVisible(v->hwnd());
  }

  plat::testkit::session_t kit{[](const std::string& m) { ADD_FAILURE() << m; }};
  HWND host = nullptr;
  int pages_made = 0;
};

TEST_F(page_linking_test, without_tabs_the_linked_page_is_the_one_shown) {
  // Pages under a block whose "show_tab" is false; no viewer is open, so only forced links act.
  struct case_t {
    std::string name;
    std::string target;
    bool force, active;
    int nesting;            // groups around the control
    strings visible_after;  // titles of the visible pages, in creation order
  };
  // In the first row the control sits in two groups on page "A" and is forced to "B": "A", the
  // second "B" and "C" are hidden, which leaves one title. Rows whose link must not act keep all
  // four.
  const case_t cases[] = {
      {"forced, nested two groups deep", "B", true, true, 2, {"B"}},
      {"forced, on the page itself", "C", true, true, 0, {"C"}},
      {"no page of that title", "Nowhere", true, true, 1, {"A", "B", "B", "C"}},
      {"two pages of the title: the first", "B", true, true, 0, {"B"}},
      {"not open and not forced", "B", false, true, 0, {"A", "B", "B", "C"}},
      {"inactive", "B", true, false, 0, {"A", "B", "B", "C"}},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a block of its own, so pages called "B" from earlier rows are not among the
    // siblings searched.
    odb3::instance_t* block = add("block", page, 0, 0, 100, 100);
    const std::vector<odb3::instance_t*> pages{new_page(block, "A"), new_page(block, "B"), new_page(block, "B"),
                                               new_page(block, "C")};
    odb3::instance_t* parent = pages[0];
    for (int i = 0; i < c.nesting; ++i) parent = add(doc::group::class_name, parent, 0, 0, 50, 50);
    odb3::instance_t* button = control(parent, c.target, c.force);
    set(button, "linking_active", odb3::value_t(c.active));
    press(button);
    strings titles;
    for (odb3::instance_t* p : pages) {
      if (visible(p)) titles.push_back(p->get_string(doc::page_base::title));
    }
    // The titles cannot tell the two "B" pages apart, so the row with "first" in its name also
    // checks that the earlier one, pages[1], is the visible one.
    if (c.name.find("first") != std::string::npos) {
      EXPECT_TRUE(visible(pages[1]));
    }
    EXPECT_EQ(titles, c.visible_after);
  }
}

TEST_F(page_linking_test, broken_chains_of_holders_link_nowhere) {
  odb3::instance_t* block = add("block", page, 0, 0, 100, 100);
  odb3::instance_t* a = new_page(block, "A");
  odb3::instance_t* b = new_page(block, "B");
  // A control without a parent never reaches a page on the way up, so its link yields null even
  // though it is forced.
  odb3::instance_t* loose = control(nullptr, "B", true);
  EXPECT_EQ(doc::follow_page_link(loose), nullptr);
  odb3::instance_t* outer = add(doc::group::class_name, a, 0, 0, 50, 50);
  odb3::instance_t* inner = add(doc::group::class_name, outer, 0, 0, 40, 40);
  set(outer, doc::object_base::parent, odb3::value_t(inner));  // groups holding each other
  // The way up now goes from inner to outer and back to inner without meeting a page. The walk has
  // to notice this and stop; without that the press would never return.
  press(control(inner, "B", true));
  EXPECT_TRUE(visible(a));
  EXPECT_EQ(doc::follow_page_link(control(inner, "B", true)), nullptr);
  // Placed directly on the page, the same forced link resolves, and it does so for a control of
  // the derived class too.
  EXPECT_EQ(doc::follow_page_link(control(a, "B", true, "ctl_button")), b);
}

TEST_F(page_linking_test, with_tabs_an_open_page_becomes_the_active_tab) {
  odb3::instance_t* second = new_page(db.root, "Second");
  odb3::instance_t* hidden = new_page(db.root, "Hidden", false);
  // The container is not deleted here; its window is destroyed at the end of the test, ahead of
  // the host and of the fixture's win::delete_condemned().
  auto* main = new doc::container_t(&db, db.root, nullptr, false, false);
  main->create(host, "", WS_CHILD | WS_VISIBLE, 0, 0, 0, 480, 380, nullptr);
  // These two are the starting point: "Home" is in front and "Second" is not, so the later change
  // can only come from the press.
  ASSERT_TRUE(shown(page));
  ASSERT_FALSE(shown(second));

  // The link is not forced; it works because the container already holds a viewer for "Second".
  press(control(page, "Second", false, "ctl_button"));
  EXPECT_TRUE(shown(second));
  EXPECT_FALSE(shown(page));
  EXPECT_TRUE(visible(page));  // with tabs nothing is hidden

  // A page without a viewer is followed only when forced.
  ASSERT_EQ(doc::find_viewer_of_page(hidden), nullptr);
  EXPECT_EQ(doc::follow_page_link(control(second, "Hidden")), nullptr);
  EXPECT_EQ(doc::follow_page_link(control(second, "Hidden", true)), hidden);
  DestroyWindow(main->hwnd());
}

TEST_F(page_linking_test, the_monitor_needs_the_control_class_and_comes_once) {
  odb3::context_t empty;
  EXPECT_ANY_THROW(doc::install_page_linking(&empty));
  doc::install_page_linking(&db);  // a second start-up on the same database
  // The fixture's constructor has installed the monitor once already, so the call above must add
  // nothing. Each successful cast adds 1 to the sum, a failed one 0.
  int monitors = 0;
  for (auto* monitor : db.get_class("ctl_oxcman_control")->monitors)
    monitors += dynamic_cast<oxcman_control_changed_monitor_t*>(monitor) != nullptr;
  EXPECT_EQ(monitors, 1);
  oxcman_control_changed_action_t action("ctl_pos");
  EXPECT_EQ(action.dump(), "page_linking oxcman_control_changed_action_t ctl_pos");
}

}  // namespace
