// Page containers: what a rebuild makes of the holder's pages, the tab a new page gets, the tabs a
// closed container remembers, and floating containers opened on blocks.
#include "doc/container.h"

#include "doc_fixture.h"

#include "app/settings.h"
#include "cmd/command.h"
#include "cmd/manager.h"
#include "doc/graphic.h"
#include "doc/tool.h"
#include "win/idle.h"
#include "win/subclass.h"
#include "win/tab2.h"

#include "odb3/context.h"
#include "ox/files.h"
#include "plat/base.h"
#include "plat/menu.h"
#include "plat/testkit.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

namespace {

// The document command of the test menus: records the viewer it ran on.
std::vector<HWND> probed;
class probe_command_t : public doc::command_t {
public:
  // The item has to be enabled, or the menu entry could not be chosen.
  void update(cmd::item_t& item, doc::viewer_t*) override { item.enable(true); }
  bool execute(cmd::item_t&, doc::viewer_t* viewer) override {
    probed.push_back(viewer->hwnd());
    return true;
  }
};
// Registered during static initialisation, so the name is known before a test loads a menu file
// that refers to it in its function attribute.
const cmd::command_registrar_t<doc::viewer_t*> probe_registrar("container_probe", new probe_command_t);

// A window that is not a viewer gives "?" instead of failing, so that a wrong layout shows up as a
// readable difference in the compared text.
std::string title_of(HWND hwnd) {
  auto* viewer = dynamic_cast<doc::viewer_t*>(win::find_window_by_handle(hwnd));
  return viewer ? viewer->root()->get_string(doc::page_base::title) : "?";
}

// "tabs[A,B]", "viewer[A]" or "split(<upper>,<lower>)".
std::string describe(HWND hwnd) {
  win::window_t* w = hwnd ? win::find_window_by_handle(hwnd) : nullptr;
  if (!w) return "none";
  if (auto* tabs = dynamic_cast<win::tab2_t*>(w)) {
    std::string text = "tabs[";
    // The last character decides on the comma: directly after the opening bracket none is needed.
    for (const auto& page : tabs->pages()) text += (text.back() == '[' ? "" : ",") + title_of(page->window);
    return text + "]";
  }
  if (dynamic_cast<doc::viewer_t*>(w)) return "viewer[" + title_of(hwnd) + "]";
  // Panes are described by recursion, pane 1 being the upper and pane 2 the lower one, so one
  // string covers the whole content of a container.
  if (auto* splitter = dynamic_cast<doc::splitter_t*>(w))
    return "split(" + describe(splitter->pane(1)) + "," + describe(splitter->pane(2)) + ")";
  return "other";
}

class container_test : public doc_test::fixture_t {
protected:
  container_test() {
    win::register_messages();
    win::register_tab_messages();
    win::register_control_classes();
    // The block class carries the members a container uses on its holder: whether to show tabs,
    // whether a window is open, the caption text and the tab to return to in either pane. With the
    // defaults here a new block shows tabs and starts at tab 0.
    odb3::class_t* block = db.create_subclass_by_name("block", doc::object_base::class_name);
    block->add_member_bool("show_tab", true, 0);
    block->add_member_bool("child_window_open", false, 0);
    block->add_member_string("text", "", 0);
    block->add_member_int("upper_last_child_focus", 0, 0);
    block->add_member_int("lower_last_child_focus", 0, 0);
    db.begin_operation("title");
    page->set(doc::page_base::title, odb3::value_t("main"));
    db.commit_operation();
    host = CreateWindowExA(0, "STATIC", "host", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 400, 300, nullptr, nullptr,
                           nullptr, nullptr);
  }
  ~container_test() override {
    // Destroying the host takes its child windows along, and the condemned window objects are then
    // deleted while the database and the kit still exist, since members and base go after this
    // body. The personality is global and would otherwise carry menu entries into the next test.
    DestroyWindow(host);
    win::delete_condemned();
    app::personality.clear();
  }

  // The operation commits when this function returns, so a container that is open on the holder
  // has already been rebuilt when the caller looks at it. The index sets the place among the tabs,
  // whatever the order of creation.
  odb3::instance_t* new_page(odb3::instance_t* holder, const std::string& title, int index, bool lower = false,
                             bool visible = true) {
    op_t op(db);
    odb3::instance_t* p = db.create_instance(doc::page_base::class_name);
    p->set(doc::page_base::parent, odb3::value_t(holder));
    p->set(doc::page_base::title, odb3::value_t(title));
    p->set(doc::page_base::index, odb3::value_t(index));
    p->set(doc::page_base::lower_pane, odb3::value_t(lower));
    p->set(doc::page_base::visible, odb3::value_t(visible));
    p->insert();
    return p;
  }

  // The container lives as long as its window: tests destroy the window and let delete_condemned
  // free the object instead of deleting the pointer.
  doc::container_t* open_container(odb3::instance_t* holder) {
    auto* c = new doc::container_t(&db, holder, nullptr, false, false);
    EXPECT_TRUE(c->create(host, "", WS_CHILD | WS_VISIBLE, 0, 0, 0, 300, 200, nullptr)) << GetLastError();
    kit.pump_until_idle();
    return c;
  }

  // Problems the kit reports become failures of the running test. As a member it is built before
  // the constructor body, hence before the host window exists.
  plat::testkit::session_t kit{[](const std::string& m) { ADD_FAILURE() << m; }};
  HWND host = nullptr;
};

TEST_F(container_test, a_rebuild_lays_out_the_visible_pages_in_their_panes) {
  struct page_row_t {
    const char* title;
    int index;
    bool lower;
    bool visible;
  };
  struct row_t {
    const char* what;
    bool show_tab;
    // Pages are listed out of order on purpose, as the container must sort them by index. A pane
    // without visible pages is dropped along with the split, and with show_tab off a pane shows
    // just its page of lowest index: of B at 2 and D at 4 the viewer of B.
    std::vector<page_row_t> pages;
    const char* layout;
  } rows[] = {
      {"upper only", true, {{"B", 2, false, true}, {"A", 1, false, true}}, "tabs[A,B]"},
      {"both panes", true, {{"A", 1, false, true}, {"C", 3, true, true}, {"B", 2, false, true}}, "split(tabs[A,B],tabs[C])"},
      {"lower only", true, {{"C", 3, true, true}}, "tabs[C]"},
      {"hidden pages", true, {{"A", 1, false, false}, {"B", 2, false, true}, {"C", 3, true, false}}, "tabs[B]"},
      {"without tabs", false, {{"B", 2, false, true}, {"A", 1, false, true}}, "viewer[A]"},
      {"without tabs, both panes", false, {{"B", 2, true, true}, {"A", 1, false, true}, {"D", 4, true, true}},
       "split(viewer[A],viewer[B])"},
      {"nothing shown", true, {{"A", 1, false, false}}, "none"},
  };
  for (const row_t& row : rows) {
    SCOPED_TRACE(row.what);
    odb3::instance_t* block = add("block", page, 0, 0, 10, 10);
    set(block, "show_tab", odb3::value_t(row.show_tab));
    for (const page_row_t& p : row.pages) new_page(block, p.title, p.index, p.lower, p.visible);
    doc::container_t* c = open_container(block);
    // With no visible page the container has no content at all, which describe reports as "none".
    EXPECT_EQ(describe(c->content() ? c->content()->hwnd() : nullptr), row.layout);
    EXPECT_TRUE(block->get_bool("child_window_open"));
    if (auto* splitter = c->content() ? dynamic_cast<doc::splitter_t*>(c->content()) : nullptr) {
      // In a new split the divider sits at the height of the upper pane's content, so that pane is
      // neither cut off nor padded.
      const RECT upper = win::content_rect_of(splitter->pane(1));
      EXPECT_EQ(splitter->divider(), upper.bottom - upper.top);
    }
    // Closing the window has to reset the open flag on the block, not merely remove the window.
    DestroyWindow(c->hwnd());
    win::delete_condemned();
    EXPECT_FALSE(block->get_bool("child_window_open"));
  }
}

TEST_F(container_test, changes_of_the_pages_rebuild_and_a_created_page_becomes_the_current_tab) {
  odb3::instance_t* block = add("block", page, 0, 0, 10, 10);
  new_page(block, "A", 1);
  odb3::instance_t* b = new_page(block, "B", 2);
  new_page(block, "D", 4);
  doc::container_t* c = open_container(block);
  ASSERT_EQ(describe(c->content()->hwnd()), "tabs[A,B,D]");
  EXPECT_EQ(c->get_upper_tabs()->current(), 0);

  // With index 3 the page sorts between B and D, so it becomes the third tab, number 2 counted
  // from 0, and that tab also gets the focus.
  new_page(block, "C", 3);
  EXPECT_EQ(describe(c->content()->hwnd()), "tabs[A,B,C,D]");
  EXPECT_EQ(c->get_upper_tabs()->current(), 2);
  EXPECT_EQ(c->get_focus_window(), c->get_upper_tabs()->pages()[2]->window);

  // Pages made while a file loads keep the stored tabs.
  db.set_flags(odb3::context_flag_loading);
  // The loading flag has to cover the commit inside new_page. The rebuild then takes the current
  // tab from the block, where it is still the default 0, so the strip goes from tab 2 back to tab
  // 0 and E is not brought forward.
  new_page(block, "E", 5);
  db.clear_flags(odb3::context_flag_loading);
  EXPECT_EQ(describe(c->content()->hwnd()), "tabs[A,B,C,D,E]");
  EXPECT_EQ(c->get_upper_tabs()->current(), 0);

  set(b, doc::page_base::lower_pane, odb3::value_t(true));
  // Moving B down creates the split, and hiding it below leaves the lower pane empty, so the split
  // goes away again.
  EXPECT_EQ(describe(c->content()->hwnd()), "split(tabs[A,C,D,E],tabs[B])");
  EXPECT_EQ(c->get_lower_tabs()->current(), 0);
  set(b, doc::page_base::visible, odb3::value_t(false));
  EXPECT_EQ(describe(c->content()->hwnd()), "tabs[A,C,D,E]");
  set(block, "text", odb3::value_t("Block\t one\n"));
  // The caption follows the text of the block with its control characters evened out: the tab and
  // the blank after it show as one space, the newline as a space at the end.
  char text[64] = {};
  GetWindowTextA(c->hwnd(), text, sizeof text);
  EXPECT_STREQ(text, "Block one ");

  // The holder removed: the container goes.
  const HWND window = c->hwnd();
  {
    op_t op(db);
    block->remove();
  }
  // The window closes while messages are pumped. Its handle was copied beforehand because c may be
  // gone by then.
  kit.pump_until_idle();
  EXPECT_FALSE(IsWindow(window));
}

// The divider stays where the user put it while pages of the panes are hidden, shown again (a
// lock hides its page), made or moved: a rebuild places it only for a split that is new.
TEST_F(container_test, a_rebuild_keeps_the_divider_where_the_user_left_it) {
  odb3::instance_t* block = add("block", page, 0, 0, 10, 10);
  new_page(block, "A", 1);
  odb3::instance_t* b = new_page(block, "B", 2);
  add("device", b, 0, 0, 250, 400);  // a tall page: the upper pane's content is as tall
  odb3::instance_t* c_page = new_page(block, "C", 3, true);
  new_page(block, "D", 4, true);
  doc::container_t* c = open_container(block);
  // The splitter is looked up afresh on each call, since a rebuild may have replaced the content;
  // -1 means there is no split at present.
  auto divider = [&] {
    auto* splitter = c->content() ? dynamic_cast<doc::splitter_t*>(c->content()) : nullptr;
    return splitter ? splitter->divider() : -1;
  };
  ASSERT_GT(divider(), 0) << describe(c->content()->hwnd());
  dynamic_cast<doc::splitter_t*>(c->content())->set_divider(100);
  ASSERT_EQ(divider(), 100);
  // The changes build on one another: B is hidden, shown again, E is added, and C moves to the
  // upper pane. D stays in the lower pane throughout, so the split survives even the last step.
  const std::function<void()> changes[] = {
      [&] { set(b, doc::page_base::visible, odb3::value_t(false)); },
      [&] { set(b, doc::page_base::visible, odb3::value_t(true)); },
      [&] { new_page(block, "E", 5); },
      [&] { set(c_page, doc::page_base::lower_pane, odb3::value_t(false)); },
  };
  for (const auto& change : changes) {
    change();
    kit.pump_until_idle();
    EXPECT_EQ(divider(), 100) << describe(c->content()->hwnd());
  }
}

TEST_F(container_test, a_closed_container_remembers_its_tabs_for_the_next_one) {
  odb3::instance_t* block = add("block", page, 0, 0, 10, 10);
  for (int i = 1; i <= 3; ++i) new_page(block, std::string(1, char('A' + i - 1)), i);
  new_page(block, "L1", 4, true);
  new_page(block, "L2", 5, true);
  doc::container_t* c = open_container(block);
  // Tabs count from 0, so this leaves C current in the upper pane and L2 in the lower one. Both
  // numbers differ from the default 0, which a container that remembered nothing would show.
  c->get_upper_tabs()->set_current(2);
  c->get_lower_tabs()->set_current(1);
  DestroyWindow(c->hwnd());
  win::delete_condemned();
  // The numbers are written to the block when the container closes, which is why the next
  // container on the same block can pick them up.
  EXPECT_EQ(block->get_int("upper_last_child_focus"), 2);
  EXPECT_EQ(block->get_int("lower_last_child_focus"), 1);
  c = open_container(block);
  EXPECT_EQ(c->get_upper_tabs()->current(), 2);
  EXPECT_EQ(c->get_lower_tabs()->current(), 1);
  DestroyWindow(c->hwnd());
}

TEST_F(container_test, a_floating_container_fits_its_viewer_and_opens_once) {
  odb3::instance_t* block = add("block", page, 40, 30, 60, 50);
  set(block, "text", odb3::value_t("Inner"));
  odb3::instance_t* inner = new_page(block, "inner", 1);
  add("device", inner, 0, 0, 900, 150);  // wider than the viewer
  auto* outer = new doc::virtual_viewer_parent_t(&db, page);
  ASSERT_TRUE(outer->create(host, "", WS_CHILD | WS_VISIBLE, 0, 0, 0, 300, 200, nullptr));
  kit.pump_until_idle();
  // Opening needs the graphic the viewer made for the block, not the block itself, and that is
  // looked up after the viewer has settled.
  doc::graphic_t* graphic = outer->find_graphic(block);
  ASSERT_NE(graphic, nullptr);

  // The last argument closes instead of opens: false here creates the container, and true further
  // down removes it.
  doc::open_child_viewer(outer, graphic, false);
  doc::container_t* c = doc::find_child_container(block);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->parent_viewer, outer);
  EXPECT_EQ(outer->children(), std::vector<doc::container_t*>{c});
  EXPECT_TRUE(block->get_bool("child_window_open"));
  EXPECT_EQ(describe(c->content()->hwnd()), "tabs[inner]");
  RECT r = c->get_window_rect(), area{};
  GetClientRect(outer->hwnd(), &area);
  EXPECT_EQ(r.right - r.left, area.right);  // shrunk to the viewer, inside it
  // The container's rectangle is in screen coordinates and has to be converted before it can be
  // compared with the client area of the viewer.
  POINT at{r.left, r.top};
  ScreenToClient(outer->hwnd(), &at);
  EXPECT_EQ(at.x, 0);
  EXPECT_GE(at.y, 0);
  EXPECT_LE(at.y + (r.bottom - r.top), area.bottom);
  char text[32] = {};
  GetWindowTextA(c->hwnd(), text, sizeof text);
  EXPECT_STREQ(text, "Inner");

  // A second open shows the same one; hiding the viewer hides it; close closes it.
  ShowWindow(c->hwnd(), SW_HIDE);
  // The container still exists although it is hidden, so it is shown again and no second one is
  // made for the block.
  doc::open_child_viewer(outer, graphic, false);
  EXPECT_EQ(doc::find_child_container(block), c);
  EXPECT_TRUE(IsWindowVisible(c->hwnd()));
  doc::open_child_viewer(outer, graphic, true);
  win::delete_condemned();
  EXPECT_EQ(doc::find_child_container(block), nullptr);
  EXPECT_FALSE(block->get_bool("child_window_open"));
  EXPECT_TRUE(outer->children().empty());

  // The viewer's end takes its floating containers with it.
  doc::open_child_viewer(outer, graphic, false);
  ASSERT_NE(doc::find_child_container(block), nullptr);
  // The container is not closed by the test: destroying the viewer must be enough to make it
  // unfindable.
  DestroyWindow(outer->hwnd());
  win::delete_condemned();
  EXPECT_EQ(doc::find_child_container(block), nullptr);
}

// A viewer its tab strip has not laid out yet (a page just brought forward) has no area: the
// container opens as it does in a viewer large enough, at the block with its own size, instead of
// shrinking to a caption in the corner.
TEST_F(container_test, a_container_opened_from_a_viewer_not_laid_out_keeps_its_size_and_place) {
  odb3::instance_t* block = add("block", page, 40, 30, 60, 50);
  odb3::instance_t* inner = new_page(block, "inner", 1);
  add("device", inner, 0, 0, 200, 100);
  // Opens the block from a new viewer of the given size and returns the container's place and size
  // relative to that viewer. The place is worked out before the viewer is destroyed, as the
  // conversion needs its window; destroying it also removes the container, so the next call starts
  // afresh.
  const auto opened = [&](int width, int height) {
    auto* outer = new doc::virtual_viewer_parent_t(&db, page);
    EXPECT_TRUE(outer->create(host, "", WS_CHILD | WS_VISIBLE, 0, 0, 0, width, height, nullptr));
    kit.pump_until_idle();
    doc::open_child_viewer(outer, outer->find_graphic(block), false);
    doc::container_t* c = doc::find_child_container(block);
    EXPECT_NE(c, nullptr);
    const RECT r = c ? c->get_window_rect() : RECT{};
    POINT at{r.left, r.top};
    ScreenToClient(outer->hwnd(), &at);
    DestroyWindow(outer->hwnd());
    win::delete_condemned();
    return std::tuple(at.x, at.y, r.right - r.left, r.bottom - r.top);
  };
  const auto laid_out = opened(600, 400);
  // This rules out that both runs agree merely because both shrank: the page holds a device 200
  // wide, so a container at its own size must be wider than that.
  EXPECT_GT(std::get<2>(laid_out), 200);
  EXPECT_EQ(opened(0, 0), laid_out);
}

TEST_F(container_test, the_tab_strip_and_frame_menus_run_their_command_on_the_viewer_they_belong_to) {
  // One menu file per personality item, each with one entry of the probe command.
  std::map<std::string, int> ids;
  // The entry text contains the name of the personality item, so the text of a popup tells which
  // of the three menus was opened.
  for (const char* item : {"container_tab_menu_xml", "container_non_tab_menu_xml", "container_menu_xml"}) {
    const std::string file = kit.folder() + "/" + item + ".xml";
    std::ofstream(file) << "<popup><item text='" << item << " probe' function='container_probe'/></popup>";
    // The personality stores the path relative to the module folder, and the folder is put in
    // front again when the menu is loaded.
    const std::string relative = std::filesystem::relative(file, ox::module_folder()).string();
    app::personality.items().set(item, relative);
    HMENU menu = cmd::get_manager().get_menu(ox::module_folder() + relative, nullptr);
    ASSERT_NE(menu, nullptr) << item;
    // The answer to a popup is a command id, so the menu is loaded here once to learn the id of
    // its single entry.
    ids[item] = static_cast<int>(GetMenuItemID(menu, 0));
  }
  // Queues the answer for the next popup. It has to come before the click, because the menu is
  // modal and needs its answer while the click is being handled.
  const auto choose = [&](const char* item) {
    plat::wnd::modal_answer_t answer;
    answer.code = ids.at(item);
    kit.expect_modal("popup_menu", "", std::string(item) + " probe", answer);
  };

  odb3::instance_t* block = add("block", page, 40, 30, 60, 50);
  new_page(block, "A", 1);
  new_page(block, "B", 2);
  auto* outer = new doc::virtual_viewer_parent_t(&db, page);
  ASSERT_TRUE(outer->create(host, "", WS_CHILD | WS_VISIBLE, 0, 0, 0, 300, 200, nullptr));
  kit.pump_until_idle();
  doc::open_child_viewer(outer, outer->find_graphic(block), false);
  doc::container_t* c = doc::find_child_container(block);
  ASSERT_NE(c, nullptr);
  kit.pump_until_idle();
  win::tab2_t* tabs = c->get_upper_tabs();
  ASSERT_NE(tabs, nullptr);
  ASSERT_EQ(tabs->pages().size(), 2u);
  const HWND a = tabs->pages()[0]->window, b = tabs->pages()[1]->window;
  probed.clear();

  // A tab's menu runs on its page, which becomes current; the strip's own menu on the current page.
  const win::tab2_t::rect_t tab = tabs->pages()[1]->rect;
  choose("container_tab_menu_xml");
  // The click lands in the middle of the second tab while the first is current, so a viewer of b
  // in the list shows that the tab was brought forward before the command ran.
  kit.click(tabs->hwnd(), {tab.x + tab.width / 2, tab.y + tab.height / 2}, plat::wnd::mouse_button_t::right);
  kit.pump_until_idle();
  EXPECT_EQ(probed, std::vector<HWND>{b});
  RECT strip{};
  GetClientRect(tabs->hwnd(), &strip);
  choose("container_non_tab_menu_xml");
  // Three pixels from the right edge is past the last tab, so the strip's own menu opens. It runs
  // on b again, which the click before left current.
  kit.click(tabs->hwnd(), {strip.right - 3, tab.y + tab.height / 2}, plat::wnd::mouse_button_t::right);
  kit.pump_until_idle();
  EXPECT_EQ(probed, (std::vector<HWND>{b, b}));

  // The container's caption: its menu runs on the viewer of the current tab.
  tabs->set_current(0);
  kit.pump_until_idle();
  const RECT frame = c->get_window_rect();
  choose("container_menu_xml");
  // Screen coordinates just below the sizing border at the top, halfway across, hit the caption.
  // That lies outside the client area, so the mouse is driven by screen position here.
  const POINT caption{(frame.left + frame.right) / 2, frame.top + GetSystemMetrics(SM_CYFRAME) + 2};
  kit.screen_down(caption, plat::wnd::mouse_button_t::right);
  kit.screen_up(caption, plat::wnd::mouse_button_t::right);
  kit.pump_until_idle();
  EXPECT_EQ(probed, (std::vector<HWND>{b, b, a}));
  // An answer left over would mean that one of the expected menus never opened.
  EXPECT_TRUE(kit.unused_answers().empty());
  DestroyWindow(outer->hwnd());
}

}  // namespace
