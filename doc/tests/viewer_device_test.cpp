// Device pages and the messages other components send a viewer: repaints passed to the device
// handlers, pages taken over by a connected device, the execute message and the page-tab messages.
#include "cmd/item.h"
#include "doc/selection_watcher.h"
#include "doc/tool_caret.h"
#include "viewer_fixture.h"

namespace doc_test {
namespace {

// Records what the viewer asks of the device handlers.
class recording_handlers_t : public doc::device_handlers_if {
public:
  // A null viewer is logged as a detach, so the log reads the same whether the viewer lets go
  // through this call or through tessin_detach.
  void tessin_attach(odb3::instance_t*, doc::viewer_t* v) override { log.push_back(v ? "tessin attach" : "tessin detach"); }
  void tessin_detach(odb3::instance_t*, doc::viewer_t*) override { log.push_back("tessin detach"); }
  // The log keeps only whether a rectangle came along; null stands for the whole page, and the
  // coordinates are dropped.
  void tessin_invalidate(odb3::instance_t*, doc::viewer_t*, const doc::rectd_t* r) override {
    log.push_back(r ? "tessin rect" : "tessin all");
  }
  void mobile_attach(odb3::instance_t*, doc::viewer_t* v) override { log.push_back(v ? "mobile attach" : "mobile detach"); }
  void mobile_detach(odb3::instance_t*, doc::viewer_t*) override { log.push_back("mobile detach"); }
  // Fixed screen for the mobile tests: the repaint at 10..20 misses it and the one at 150..160
  // lies inside, and its edge of 200 gives the expected content size of 201.
  doc::rectd_t mobile_screen_rect(odb3::instance_t*) override { return {100, 100, 200, 200}; }
  void mobile_invalidate(odb3::instance_t*, doc::viewer_t*, const doc::rectd_t* r) override {
    log.push_back(r ? "mobile rect" : "mobile all");
  }
  std::vector<std::string> log;
};

class viewer_device_test : public viewer_fixture_t {
protected:
  viewer_device_test() {
    db.get_class("device")->add_member_string("dtid", "", 0);
    odb3::class_t* indicator = db.create_subclass_by_name("indicator", doc::object_base::class_name);
    // The zero default makes a new indicator an inactive link until a test sets it to 1.
    indicator->add_member_double("ctl_pos", 0, 0);
    doc::set_device_handlers(&handlers);
  }
  // Clears the global pointer before the member it points to is destroyed. The base destructor
  // destroys the host window afterwards, and viewers still open then must find no handlers.
  ~viewer_device_test() override { doc::set_device_handlers(nullptr); }

  // A page of a device of the kind.
  odb3::instance_t* device_page(const std::string& dtid) {
    odb3::instance_t* device = add("device", page, 0, 0, 10, 10);
    set(device, "dtid", odb3::value_t(dtid));
    op_t op(db);
    odb3::instance_t* p = db.create_instance(doc::page_base::class_name);
    // The parent is the device instead of the document root, which makes this a page of the
    // device; the index of 3 is what device_page_index has to report.
    p->set("parent", odb3::value_t(device));
    p->set("index", odb3::value_t(3));
    p->insert();
    return p;
  }

  recording_handlers_t handlers;
};

TEST_F(viewer_device_test, a_touch_panel_page_passes_repaints_that_meet_its_screen) {
  doc::viewer_t* v = open(200, 100, device_page("oxcman tessin"));
  EXPECT_TRUE(v->tessin_page());
  EXPECT_EQ(v->device_page_index(), 3);
  // Drops what opening the viewer logged, so the comparison sees only the three repaints below.
  // The first rectangle starts at 400, beyond the 320 by 240 panel screen, and leaves no entry;
  // the other two give one each.
  handlers.log.clear();
  v->invalidate_rect({400, 400, 500, 500});
  v->invalidate_rect({10, 10, 20, 20});
  v->invalidate_all();
  EXPECT_EQ(handlers.log, (std::vector<std::string>{"tessin rect", "tessin all"}));
  handlers.log.clear();
  v->tessin_page_flag_set(false);  // a handler that found no indicator: repaints stay here
  v->invalidate_all();
  DestroyWindow(v->hwnd());
  win::delete_condemned();
  EXPECT_EQ(handlers.log, (std::vector<std::string>{"tessin detach"}));  // but the viewer still detaches
}

TEST_F(viewer_device_test, a_mobile_page_passes_repaints_that_meet_the_device_screen) {
  doc::viewer_t* v = open(200, 100, device_page("oxcman mobile_display"));
  EXPECT_TRUE(v->mobile_page());
  handlers.log.clear();
  v->invalidate_rect({10, 10, 20, 20});
  v->invalidate_rect({150, 150, 160, 160});
  EXPECT_EQ(handlers.log, (std::vector<std::string>{"mobile rect"}));
}

// A panel's page is the picture of its screen: its window fits the whole screen, and scrolls over
// it where smaller, however little of it the page's objects cover.
TEST_F(viewer_device_test, a_panel_page_covers_the_panel_screen_whatever_its_objects_cover) {
  // The expected size is the larger of screen and object extent, taken per axis: an object
  // reaching 400 by 60 on a 320 by 240 panel gives 400 by 240. Without handlers a mobile display
  // falls back to the extent of its objects, 120 by 60, while the touch panel keeps its 320 by
  // 240.
  struct case_t {
    const char* what;
    const char* dtid;  // none: a page of the document's own
    bool handlers;
    int object_right, object_bottom;
    double right, bottom;  // of what the window shows
  } cases[] = {
      {"touch panel", "oxcman tessin", true, 120, 60, 320, 240},
      {"touch panel without handlers", "oxcman tessin", false, 120, 60, 320, 240},
      {"touch panel, objects beyond its screen", "oxcman tessin", true, 400, 60, 400, 240},
      {"mobile display, the handler's screen", "oxcman mobile_display", true, 120, 60, 201, 201},
      {"mobile display without handlers", "oxcman mobile_display", false, 120, 60, 120, 60},
      {"plain page", nullptr, true, 120, 60, 120, 60},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.what);
    doc::set_device_handlers(c.handlers ? &handlers : nullptr);
    odb3::instance_t* shown = c.dtid ? device_page(c.dtid) : page;
    odb3::instance_t* object = add("box", shown, 10, 10, c.object_right, c.object_bottom);
    doc::viewer_t* v = open(100, 50, shown);
    RECT content{};
    v->get_content_rect(content);
    EXPECT_EQ(content.right, LONG(c.right));
    EXPECT_EQ(content.bottom, LONG(c.bottom));
    // Smaller than the page: scroll bars over all of it.
    EXPECT_TRUE(v->horizontal_bar_shown());
    EXPECT_TRUE(v->vertical_bar_shown());
    // Only the range is asked for. The largest position plus the client height must reach the
    // bottom: with a bottom of 240 and a client 40 high, nMax has to be at least 200.
    SCROLLINFO bar{sizeof bar, SIF_RANGE, 0, 0, 0, 0, 0};
    GetScrollInfo(v->hwnd(), SB_VERT, &bar);
    RECT client{};
    GetClientRect(v->hwnd(), &client);
    EXPECT_GE(bar.nMax + client.bottom, LONG(c.bottom)) << "the range does not reach the page's bottom";
    DestroyWindow(v->hwnd());
    win::delete_condemned();
    op_t op(db);
    object->remove();
  }
  doc::set_device_handlers(&handlers);
}

TEST_F(viewer_device_test, a_connected_device_takes_its_page_over_except_for_its_own_input) {
  doc::toolbox()["rec"] = "recording";
  doc::set_current_tool("rec");
  doc::viewer_t* v = open(200, 100, device_page("oxcman tessin"));
  // The link lives on the document's own page, apart from the device page shown; the takeover
  // follows its ctl_pos, 0 at first and then 1.
  odb3::instance_t* link = add("indicator", page, 0, 0, 1, 1);
  v->link_indicator = link;
  EXPECT_FALSE(v->is_taken_over());  // the link is not active
  set(link, "ctl_pos", odb3::value_t(1.0));
  EXPECT_TRUE(v->is_taken_over());
  recording_tool_t::log.clear();
  SendMessageA(v->hwnd(), WM_LBUTTONDOWN, 0, MAKELPARAM(5, 5));
  EXPECT_TRUE(recording_tool_t::log.empty());
  // Marks the input as the device's own: the link stays active, yet the same click now reaches the
  // tool and leaves one entry.
  v->device_input = 1;
  EXPECT_FALSE(v->is_taken_over());
  SendMessageA(v->hwnd(), WM_LBUTTONDOWN, 0, MAKELPARAM(5, 5));
  EXPECT_EQ(recording_tool_t::log.size(), 1u);
  // The current tool is global and the base destructor clears just the toolbox, so the choice is
  // put back here.
  doc::set_current_tool("edit");
}

TEST_F(viewer_device_test, the_execute_message_moves_the_caret_and_runs_the_item) {
  doc::toolbox()["caret"] = "caret";
  doc::set_current_tool("caret");
  doc::viewer_t* v = open();
  struct command_t : doc::command_t {
    void update(cmd::item_t&, doc::viewer_t*) override {}
    bool execute(cmd::item_t& item, doc::viewer_t*) override {
      ran = item.get_arg("k", "");
      return true;
    }
    std::string ran;
  };
  auto* command = new command_t;
  // The map owns the command from here on; the raw pointer is good for reading ran until the erase
  // below.
  doc::get_command_map()["test_exec"].reset(command);
  wmr::execute_spec_t request;
  request.text = "Run";
  request.function = "test_exec";
  request.args = {{"k", "v"}};
  request.x = 10;
  request.y = 7;
  // SendMessageA returns after the message is handled, so a request on the stack can be passed by
  // address. The caret is expected at 9, 6 and not at the raw 10, 7.
  SendMessageA(v->hwnd(), win::registered_messages().execute, 0, reinterpret_cast<LPARAM>(&request));
  EXPECT_EQ(command->ran, "v");
  EXPECT_EQ(v->caret->get_position(), (doc::pointd_t{9, 6}));
  EXPECT_EQ(SendMessageA(v->hwnd(), win::registered_messages().can_execute, 0, reinterpret_cast<LPARAM>(&request)), 0);
  doc::get_command_map().erase("test_exec");
  doc::set_current_tool("edit");
}

TEST_F(viewer_device_test, page_tab_messages_report_the_index_and_reorder_pages) {
  odb3::instance_t* second = nullptr;
  {
    op_t op(db);
    page->set("index", odb3::value_t(0));
    second = db.create_instance(doc::page_base::class_name);
    second->set("parent", odb3::value_t(db.root));
    second->set("index", odb3::value_t(1));
    second->insert();
  }
  doc::viewer_t* a = open();
  doc::viewer_t* b = open(200, 100, second);
  // Starts at a value that is no page index, so a handler that answers 1 without writing the order
  // is caught.
  std::int32_t order = -1;
  EXPECT_EQ(SendMessageA(b->hwnd(), win::tab_messages().get_tab_order, 0, reinterpret_cast<LPARAM>(&order)), 1);
  EXPECT_EQ(order, 1);
  EXPECT_EQ(SendMessageA(b->hwnd(), win::tab_messages().get_tab_order, 0, 0), 0);
  // Sent to b with the window of a, this puts b's page before a's: the indexes 0 and 1 of page and
  // second change places.
  SendMessageA(b->hwnd(), win::tab_messages().set_tab_order, 0, reinterpret_cast<LPARAM>(a->hwnd()));
  EXPECT_EQ(second->get_int("index"), 0);
  EXPECT_EQ(page->get_int("index"), 1);
}

}  // namespace
}  // namespace doc_test

namespace doc_test {
namespace {

// Records the selection watchers' calls.
class counting_watcher_t : public doc::selection_watcher_t {
public:
  void selection_changed(doc::selection_provider_t* p) override { seen.push_back(p); }
  std::vector<doc::selection_provider_t*> seen;
};

TEST_F(viewer_device_test, focus_makes_the_viewer_active_and_clears_the_selection_of_the_one_before) {
  odb3::instance_t* b = box("b", 0, 0, 20, 20);
  doc::viewer_t* first = open();
  doc::viewer_t* second = open();
  counting_watcher_t watcher;
  SetFocus(first->hwnd());
  EXPECT_EQ(doc::active_viewer(), first);
  EXPECT_EQ(watcher.seen, (std::vector<doc::selection_provider_t*>{first}));
  // The graphics have to be built from the page before find_graphic can return the one for the
  // box.
  first->rebuild_if_needed();
  first->find_graphic(b)->select();
  SetFocus(second->hwnd());
  EXPECT_EQ(doc::active_viewer(), second);
  EXPECT_TRUE(first->selection().empty());
  // Destroying the active viewer leaves none active; the role does not fall back to first, though
  // that one is still open.
  DestroyWindow(second->hwnd());
  win::delete_condemned();
  EXPECT_EQ(doc::active_viewer(), nullptr);
}

}  // namespace
}  // namespace doc_test
