// The page strip and the tab-control strip: layout, hits, scrolling, wrap-around, reordering,
// renaming, context menus and what they notice at idle time.
#include "shell_fixture.h"

#include "cmd/manager.h"
#include "win/factory.h"
#include "win/tab.h"
#include "win/tab2.h"

#include "plat/menu.h"
#include "plat/testkit.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace {

using shell_test::fixture_t;

// An answer for a modal call that is still to come; for a popup menu the code is the id of the
// chosen item.
plat::wnd::modal_answer_t chosen(int id) {
  plat::wnd::modal_answer_t answer;
  answer.code = id;
  return answer;
}

using points_t = std::vector<std::pair<int, int>>;
// POINT has no comparison operator, so the points become pairs, which can be compared as a whole.
points_t pairs(const std::vector<POINT>& points) {
  points_t out;
  for (const POINT& p : points) out.emplace_back(p.x, p.y);
  return out;
}

// A page: answers its tab order when it has one, records moves, commands and new titles.
class page_t : public win::window_t {
public:
  page_t() : window_t(true) {}
  const char* get_class_name() const override { return "oxw::test_page"; }
  LRESULT dispatch(win::message_t& m) override {
    // The strip's messages get their numbers at run time, so they are compared one by one and
    // cannot be case labels.
    const auto& tab = win::tab_messages();
    // The answer goes through the pointer in lparam, and the result is 0 either way. A page
    // without an order leaves the asker's value untouched, so it ends up with whatever the strip
    // had put there.
    if (m.message == tab.get_tab_order) {
      if (order) *reinterpret_cast<std::int32_t*>(m.lparam) = *order;
      return 0;
    }
    if (m.message == tab.set_tab_order) {
      // The handle names the page that this one should go in front of; null means the end. The
      // page just records the request, so the strip's order does not change by it.
      moved_before.push_back(reinterpret_cast<HWND>(m.lparam));
      return 0;
    }
    // Counted and then still passed on, so the title really changes. The title given at creation
    // does not arrive as WM_SETTEXT and is not counted.
    if (m.message == WM_SETTEXT) ++texts_set;
    if (m.message == WM_COMMAND) ++commands;
    return window_t::dispatch(m);
  }
  std::optional<std::int32_t> order;
  std::vector<HWND> moved_before;
  int texts_set = 0;
  int commands = 0;
};

class host_t : public win::window_t {
public:
  host_t() : window_t(false) {}
  const char* get_class_name() const override { return "oxw::tab_host"; }
};

class tab2_test : public fixture_t {
protected:
  void SetUp() override {
    // The host has to be visible, because IsWindowVisible is true for a page only if all its
    // parents are visible too.
    ASSERT_TRUE(host.create(nullptr, "", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 0, 500, 300, nullptr));
  }
  void TearDown() override {
    DestroyWindow(host.hwnd());
    win::tab2_t::reread_settings();
  }
  // A strip of the factory's class in the host, shown.
  template <typename strip_T>
  strip_T* made(const char* factory, int width, int height, std::map<std::string, std::string> attributes) {
    win::window_spec_t request;
    request.parent = host.hwnd();
    request.attributes = std::move(attributes);
    request.x = 0, request.y = 0, request.width = width, request.height = height;
    HWND hwnd = win::create_window_from_xml(factory, request);
    // Shown for the same reason as the host: inside a hidden strip no page would count as visible.
    ShowWindow(hwnd, SW_SHOW);
    // The cast gives null if the window belongs to another class.
    return dynamic_cast<strip_T*>(win::find_window_by_handle(hwnd));
  }
  win::tab2_t* strip(int width = 400, int height = 200, std::map<std::string, std::string> attributes = {}) {
    return made<win::tab2_t>("win::tab2_t", width, height, std::move(attributes));
  }
  // The tab-control strip.
  win::tab_t* tab_strip(int width) { return made<win::tab_t>("win::tab_t", width, 200, {}); }
  page_t* page(win::tab2_t* s, const std::string& title) {
    // Created without WS_VISIBLE and with a size of no importance: the strip notices the new child
    // by itself, places it and decides whether it shows. There is no separate call to add a page.
    auto* p = new page_t;
    p->create(s->hwnd(), title, WS_CHILD, 0, 0, 0, 10, 10, nullptr);
    return p;
  }
  static RECT client(HWND hwnd) {
    RECT r{};
    GetClientRect(hwnd, &r);
    return r;
  }
  static RECT placed(HWND child) {
    RECT r{};
    GetWindowRect(child, &r);
    // Two points are mapped at once, the rectangle's corners, from the screen to the parent's
    // client area.
    MapWindowPoints(nullptr, GetParent(child), reinterpret_cast<POINT*>(&r), 2);
    return r;
  }
  static POINT centre(const win::tab2_t::rect_t& r) { return {r.x + r.width / 2, r.y + r.height / 2}; }
  static std::vector<HWND> order_of(win::tab2_t* s) {
    std::vector<HWND> out;
    // Copies the handles, so the result stays as it is when the strip changes its pages later.
    for (const auto& p : s->pages()) out.push_back(p->window);
    return out;
  }


  // Input, handled before the test looks.
  void down(HWND h, POINT p, plat::wnd::mouse_button_t b = plat::wnd::mouse_button_t::left) {
    kit.mouse_down(h, p, b);
    kit.pump_until_idle();
  }
  void up(HWND h, POINT p, plat::wnd::mouse_button_t b = plat::wnd::mouse_button_t::left) {
    kit.mouse_up(h, p, b);
    kit.pump_until_idle();
  }
  void move(HWND h, POINT p) {
    kit.mouse_move(h, p);
    kit.pump_until_idle();
  }
  void click(HWND h, POINT p, plat::wnd::mouse_button_t b = plat::wnd::mouse_button_t::left) {
    kit.click(h, p, b);
    kit.pump_until_idle();
  }
  void double_click(HWND h, POINT p) {
    kit.double_click(h, p);
    kit.pump_until_idle();
  }

  host_t host;
};

TEST_F(tab2_test, pages_fill_the_strip_above_a_row_of_tabs) {
  win::tab2_t* s = strip();
  page_t* one = page(s, "One");
  page_t* two = page(s, "Two");
  page_t* three = page(s, "Three");
  ASSERT_EQ(s->pages().size(), 3u);
  const RECT c = client(s->hwnd());
  const RECT r = placed(one->hwnd());
  EXPECT_EQ(r.left, 0);
  EXPECT_EQ(r.top, 0);
  EXPECT_EQ(r.right, c.right);
  EXPECT_EQ(r.bottom, c.bottom - 16);
  // The first page added becomes the current one, and those that follow stay hidden.
  EXPECT_TRUE(IsWindowVisible(one->hwnd()));
  EXPECT_FALSE(IsWindowVisible(two->hwnd()));
  EXPECT_FALSE(IsWindowVisible(three->hwnd()));

  const auto& pages = s->pages();
  EXPECT_EQ(pages[0]->rect.x, 8);
  EXPECT_EQ(pages[0]->rect.y, c.bottom - 16);
  EXPECT_EQ(pages[0]->rect.height, 16);
  EXPECT_GT(pages[0]->rect.width, 5);
  for (std::size_t i = 1; i < pages.size(); ++i)
    EXPECT_EQ(pages[i]->rect.x, pages[i - 1]->rect.x + pages[i - 1]->rect.width + 8);
  // The outline is wider than the text's rectangle, with slanted sides of 8 pixels. If the
  // rectangle is 30 wide, w0 is 38 and the corners lie at x = 0, 8, 38 and 46; the next tab's
  // rectangle starts at 46 as well, so neighbouring slants share their space.
  const int x0 = 0, y0 = c.bottom - 16, w0 = pages[0]->rect.width + 8;
  EXPECT_EQ(pairs(pages[0]->outline),
            (points_t{{x0, y0 - 1}, {x0 + 8, y0 + 16}, {x0 + w0, y0 + 16}, {x0 + w0 + 8, y0 - 1}}));
  EXPECT_EQ(pages[2]->title, "Three");

  // A click on a tab makes its page current; a click beside the tabs changes nothing.
  click(s->hwnd(), centre(pages[2]->rect));
  EXPECT_EQ(s->current(), 2);
  EXPECT_TRUE(IsWindowVisible(three->hwnd()));
  EXPECT_FALSE(IsWindowVisible(one->hwnd()));
  // Picking a tab also moves the focus into the page.
  EXPECT_EQ(GetFocus(), three->hwnd());
  // This point is inside the row of tabs but to the right of the last one.
  click(s->hwnd(), {c.right - 2, c.bottom - 4});
  EXPECT_EQ(s->current(), 2);

  // The strip drops a destroyed page without being told, and the others keep their order.
  DestroyWindow(two->hwnd());
  EXPECT_EQ(order_of(s), (std::vector<HWND>{one->hwnd(), three->hwnd()}));
}

TEST_F(tab2_test, next_and_previous_page_wrap_around) {
  win::tab2_t* s = strip();
  std::vector<page_t*> pages{page(s, "a"), page(s, "b"), page(s, "c")};
  const UINT change = win::tab_messages().change_page;
  // Zero would be WM_NULL, and the messages below would then ask for nothing.
  ASSERT_NE(change, 0u);
  // Direction 0 moves nothing and serves as a question: a page strip answers 1, while the plain
  // host at the end answers 0.
  EXPECT_EQ(SendMessageA(s->hwnd(), change, 0, 0), 1);
  // Each step starts from the page the one before it ended on. From page 0, -1 wraps to 2 and +1
  // wraps back to 0. The 7 is ignored and not reduced: counted round three pages it would have led
  // to page 1.
  struct step_t {
    LPARAM direction;
    int current;
  } steps[] = {{-1, 2}, {1, 0}, {1, 1}, {1, 2}, {1, 0}, {7, 0}};
  for (const auto& step : steps) {
    SendMessageA(s->hwnd(), change, 0, step.direction);
    EXPECT_EQ(s->current(), step.current) << step.direction;
  }
  EXPECT_TRUE(IsWindowVisible(pages[0]->hwnd()));
  EXPECT_EQ(GetFocus(), pages[0]->hwnd());
  EXPECT_EQ(SendMessageA(host.hwnd(), change, 0, 0), 0);  // not a page strip
}

TEST_F(tab2_test, tabs_that_do_not_fit_scroll_by_a_third_of_the_width) {
  win::tab2_t* s = strip(150, 100);
  for (const char* title : {"A rather long page title", "Another long page title", "The third long title"})
    page(s, title);
  ASSERT_TRUE(s->scroll_mode());
  const RECT c = client(s->hwnd());
  EXPECT_EQ(s->scroll_step(), c.right / 3);
  EXPECT_EQ(s->left_button().x, 0);
  EXPECT_EQ(s->right_button().x, 16);
  EXPECT_EQ(s->left_button().y, c.bottom - 16);
  // The two buttons take 2 * 16 = 32 pixels at the left, and the usual margin of 8 follows.
  EXPECT_EQ(s->pages()[0]->rect.x, 32 + 8);
  // Sums each tab with its gap. The largest offset is what does not fit beside the buttons: with
  // 400 needed and a client width of 146 it is 400 + 32 - 146 = 286, and a step is 146 / 3 = 48.
  int needed = 0;
  for (const auto& p : s->pages()) needed += p->rect.width + 8;
  EXPECT_EQ(s->scroll_max(), needed + 32 - c.right);

  const POINT left = centre(s->left_button()), right = centre(s->right_button());
  click(s->hwnd(), left);  // at offset 0 the left button does nothing
  EXPECT_EQ(s->scroll_offset(), 0);
  std::vector<int> offsets;
  // The limit of 20 clicks ends the loop even if the button should fail to scroll.
  for (int i = 0; i < 20 && s->scroll_offset() < s->scroll_max(); ++i) {
    click(s->hwnd(), right);
    offsets.push_back(s->scroll_offset());
  }
  EXPECT_EQ(offsets.front(), s->scroll_step());
  // The last step is cut short at the maximum, so the offset does not run past the end of the
  // tabs.
  EXPECT_EQ(offsets.back(), s->scroll_max());
  EXPECT_EQ(s->pages()[0]->rect.x, 32 + 8 - s->scroll_max());
  EXPECT_EQ(s->current(), 0);  // the buttons never pick a tab
  click(s->hwnd(), left);
  // Scrolling back subtracts a full step from the maximum, so the offsets on the way back need not
  // be those met on the way there.
  EXPECT_EQ(s->scroll_offset(), s->scroll_max() - s->scroll_step());

  // Widened until everything fits: no scrolling any more.
  SetWindowPos(s->hwnd(), nullptr, 0, 0, 480, 100, SWP_NOZORDER | SWP_NOMOVE);
  EXPECT_FALSE(s->scroll_mode());
  // Leaving scroll mode also resets the offset; otherwise the tabs would stay shifted with no
  // button left to bring them back.
  EXPECT_EQ(s->scroll_offset(), 0);
  EXPECT_EQ(s->pages()[0]->rect.x, 8);
}

TEST_F(tab2_test, pages_shown_or_retitled_elsewhere_are_followed_at_idle_time) {
  win::tab2_t* s = strip();
  page_t* one = page(s, "One");
  page_t* two = page(s, "Two");
  // Both changes go straight to the page windows and not through the strip, which compares its
  // pages with what it remembers when the idle actions run.
  ShowWindow(two->hwnd(), SW_SHOW);
  SetWindowTextA(one->hwnd(), "First");
  win::run_idle_actions();
  EXPECT_EQ(s->current(), 1);
  EXPECT_FALSE(IsWindowVisible(one->hwnd()));
  EXPECT_EQ(s->pages()[0]->title, "First");
}

TEST_F(tab2_test, pages_are_put_in_the_order_they_answer_and_equal_orders_keep_theirs) {
  win::tab2_t* s = strip();
  s->set_allow_reorder(true);
  std::vector<page_t*> p{page(s, "p0"), page(s, "p1"), page(s, "p2"), page(s, "p3"), page(s, "p4")};
  // p4 does not answer: it keeps the order of the page before it.
  p[0]->order = 5, p[1]->order = 3, p[2]->order = 3, p[3]->order = 1;
  // The current page is chosen before the sort to show that the strip follows the page and not the
  // index.
  s->set_current(1);
  s->layout(true);
  win::run_idle_actions();
  // The answers are 5, 3, 3 and 1, and p4 takes over the 1 of p3. Sorted with ties left as they
  // were, this gives p3, p4, p1, p2, p0, and p1 moves from index 1 to 2.
  EXPECT_EQ(order_of(s), (std::vector<HWND>{p[3]->hwnd(), p[4]->hwnd(), p[1]->hwnd(), p[2]->hwnd(), p[0]->hwnd()}));
  EXPECT_EQ(s->current(), 2);  // still p1
  EXPECT_TRUE(IsWindowVisible(p[1]->hwnd()));

  // All equal: nothing moves.
  for (page_t* q : p) q->order = 0;
  win::run_idle_actions();
  EXPECT_EQ(s->pages().size(), 5u);
  EXPECT_EQ(s->pages()[0]->window, p[3]->hwnd());
}

TEST_F(tab2_test, dragging_a_tab_asks_its_page_to_move) {
  win::tab2_t* s = strip();
  s->set_allow_reorder(true);
  std::vector<page_t*> p{page(s, "one"), page(s, "two"), page(s, "three")};
  const auto& tabs = s->pages();
  const HWND h = s->hwnd();

  // Within the drag slack nothing starts.
  down(h, centre(tabs[0]->rect));
  // A press on a tab only arms the drag; it starts once the mouse has moved far enough, so an
  // ordinary click does not move a page.
  EXPECT_TRUE(s->drag_armed());
  move(h, {centre(tabs[0]->rect).x + 2, centre(tabs[0]->rect).y});
  EXPECT_FALSE(s->drag_started());
  // A copy, because the marker and the drop are checked against the place the tab had before the
  // drag.
  const win::tab2_t::rect_t target = tabs[2]->rect;
  move(h, centre(target));
  EXPECT_TRUE(s->drag_started());
  // The index names the tab in front of which the page would go.
  EXPECT_EQ(s->drop_index(), 2);
  // The marker is a triangle in the 8 pixels before the target tab, with its tip pointing down at
  // the middle of that gap.
  EXPECT_EQ(pairs(s->drop_marker()), (points_t{{target.x - 8, target.y}, {target.x, target.y}, {target.x - 4, target.y + 8}}));
  up(h, centre(target));
  EXPECT_FALSE(s->drag_armed());
  // The strip does not move the page itself but sends it set_tab_order with the page to go before.
  // The test page only notes this, so the tabs keep their order and tabs[1] below is still the
  // second page.
  EXPECT_EQ(p[0]->moved_before, std::vector<HWND>{p[2]->hwnd()});
  EXPECT_EQ(GetCapture(), nullptr);

  // Beyond the last tab: after the last page.
  const win::tab2_t::rect_t last = tabs[2]->rect;
  const POINT beyond{last.x + last.width + 100, last.y + 4};
  down(h, centre(tabs[1]->rect));
  move(h, beyond);
  // With three pages, 3 is one past the last index. There is no page to go before, so the request
  // carries a null handle.
  EXPECT_EQ(s->drop_index(), 3);
  up(h, beyond);
  EXPECT_EQ(p[1]->moved_before, std::vector<HWND>{nullptr});

  // Without reordering a press only selects.
  s->set_allow_reorder(false);
  down(h, centre(tabs[0]->rect));
  EXPECT_FALSE(s->drag_armed());
  up(h, centre(tabs[0]->rect));
}

TEST_F(tab2_test, renaming_commits_on_enter_or_a_click_elsewhere_and_not_on_escape) {
  win::tab2_t* s = strip();
  s->set_allow_rename(true);
  page_t* one = page(s, "One");
  page(s, "Two");
  const HWND h = s->hwnd();
  // The rows build on each other: the title and the count of titles set carry over from one to the
  // next. That is why "Lost" leaves "Mixer" with a count of 1, and why Enter on an unchanged title
  // must not set it again.
  struct row_t {
    const char* what;
    const char* typed;
    int end_key;  // 0: a click elsewhere
    const char* title;
    int texts_set;
  } rows[] = {
      {"enter", "Mixer", VK_RETURN, "Mixer", 1},
      {"escape", "Lost", VK_ESCAPE, "Mixer", 1},
      {"unchanged", "", VK_RETURN, "Mixer", 1},
      {"click elsewhere", "Gain", 0, "Gain", 2},
  };
  for (const auto& row : rows) {
    double_click(h, centre(s->pages()[0]->rect));
    win::tab_edit_t* editor = win::tab_edit_t::open_editor();
    ASSERT_NE(editor, nullptr) << row.what;
    EXPECT_EQ(s->pages().size(), 2u) << row.what;  // the editor is no page
    EXPECT_EQ(GetFocus(), editor->hwnd()) << row.what;
    // With nothing to type, the editor keeps the title it opened with.
    if (*row.typed) kit.type_text(row.typed);  // replaces the selected title
    kit.pump_until_idle();
    if (row.end_key)
      kit.press(row.end_key);
    else
      SetFocus(host.hwnd());
    kit.pump_until_idle();
    // The editor's object outlives its window until the condemned windows are deleted, so this
    // comes before the check that no editor is open.
    win::delete_condemned();
    EXPECT_EQ(win::tab_edit_t::open_editor(), nullptr) << row.what;
    EXPECT_EQ(one->get_text(), row.title) << row.what;
    EXPECT_EQ(one->texts_set, row.texts_set) << row.what;
  }
  // The page's own title changed at once, but the strip's copy of it is refreshed only at idle
  // time.
  win::run_idle_actions();
  EXPECT_EQ(s->pages()[0]->title, "Gain");

  s->set_allow_rename(false);
  double_click(h, centre(s->pages()[0]->rect));
  EXPECT_EQ(win::tab_edit_t::open_editor(), nullptr);
}

TEST_F(tab2_test, right_clicks_run_the_chosen_command_on_the_page_or_strip_target) {
  win::tab2_t* s = strip();
  page_t* one = page(s, "One");
  page_t* two = page(s, "Two");
  HMENU page_menu = CreatePopupMenu(), strip_menu = CreatePopupMenu();
  auto* item = new cmd::item_t("Close", "@KIV:close", {});
  // The same id goes into the manager and into both menus, so the id a menu returns leads back to
  // this item.
  const int id = cmd::get_manager().next_id();
  cmd::get_manager().insert(id, item, 0);
  AppendMenuA(page_menu, MF_STRING, static_cast<UINT_PTR>(id), "Close");
  AppendMenuA(strip_menu, MF_STRING, static_cast<UINT_PTR>(id), "Close");
  const RECT c = client(s->hwnd());

  // Without menus a right click still makes the page under it current.
  click(s->hwnd(), centre(s->pages()[1]->rect), plat::wnd::mouse_button_t::right);  // no menus yet
  EXPECT_EQ(s->current(), 1);
  s->set_menus(page_menu, strip_menu);
  // The answer must be waiting before the click, since the menu is modal and would otherwise have
  // nobody to choose from it.
  kit.expect_modal("popup_menu", "", "", chosen(id));
  click(s->hwnd(), centre(s->pages()[0]->rect), plat::wnd::mouse_button_t::right);
  kit.pump_until_idle();
  EXPECT_EQ(s->current(), 0);
  // The command goes to the page whose tab was clicked, which the click has also made current.
  EXPECT_EQ(one->commands, 1);
  kit.expect_modal("popup_menu", "", "", chosen(id));
  click(s->hwnd(), {c.right - 3, c.bottom - 3}, plat::wnd::mouse_button_t::right);  // the strip: current page
  kit.pump_until_idle();
  EXPECT_EQ(one->commands, 2);
  EXPECT_EQ(two->commands, 0);
  // Both prepared answers were used, so a menu did open for each of the two clicks.
  EXPECT_TRUE(kit.unused_answers().empty());
  // The manager is shared, so the item is taken out again and its id does not linger for other
  // tests.
  cmd::get_manager().remove(id, true);
  DestroyMenu(page_menu);
  DestroyMenu(strip_menu);
}

TEST_F(tab2_test, without_drawn_tabs_pages_fill_the_strip_below_the_title_band) {
  app::personality.items().set("skip_drawing_page_tabs", "true");
  // The setting is taken over by this call, so it must come after the item is set and before the
  // strip is made.
  win::tab2_t::reread_settings();
  win::tab2_t* s = strip(400, 200, {{"show_title", "true"}});
  page_t* one = page(s, "One");
  page(s, "Two");
  EXPECT_EQ(s->tab_height(), 0);
  const RECT c = client(s->hwnd());
  const RECT r = placed(one->hwnd());
  EXPECT_EQ(r.top, win::tab2_t::title_band);
  EXPECT_EQ(r.bottom, c.bottom);
  EXPECT_EQ(r.right, c.right);
  // With drawn tabs this point would belong to the tab row; here a click on it leaves the current
  // page alone.
  click(s->hwnd(), {c.right / 2, c.bottom - 1});
  EXPECT_EQ(s->current(), 0);
  EXPECT_FALSE(s->scroll_mode());
}

TEST_F(tab2_test, the_content_rect_fits_the_largest_page_and_the_tab_row) {
  // Deriving from content_t as well is what lets the strip ask a page for its size.
  class sized_page_t : public page_t, public win::content_t {
  public:
    explicit sized_page_t(RECT r) : r_(r) {}
    void get_content_rect(RECT& rect) override { rect = r_; }
    RECT r_;
  };
  win::tab2_t* s = strip();
  auto* a = new sized_page_t({0, 0, 100, 50});
  a->create(s->hwnd(), "a", WS_CHILD, 0, 0, 0, 10, 10, nullptr);
  auto* b = new sized_page_t({0, 0, 60, 80});
  b->create(s->hwnd(), "b", WS_CHILD, 0, 0, 0, 10, 10, nullptr);
  // The width comes from one page and the height from the other: 100 from a, and 80 from b plus 16
  // for the row of tabs.
  RECT expected{0, 0, 100, 96};
  // Adds the frame of the strip's own styles, because the strip reports the size of its window and
  // not of its client area. This shifts the corner away from zero, so just the extents are
  // compared.
  AdjustWindowRectEx(&expected, GetWindowLongA(s->hwnd(), GWL_STYLE), FALSE, GetWindowLongA(s->hwnd(), GWL_EXSTYLE));
  RECT r{};
  s->get_content_rect(r);
  EXPECT_EQ(r.right - r.left, expected.right - expected.left);
  EXPECT_EQ(r.bottom - r.top, expected.bottom - expected.top);
  EXPECT_TRUE(GetWindowLongA(s->hwnd(), GWL_STYLE) & WS_BORDER);
}

TEST_F(tab2_test, titles_of_any_length_lay_out_and_draw) {
  win::tab2_t* s = strip();
  page(s, std::string(20000, 'W'));
  // An empty title must get through the layout and drawing just as well as the very long one.
  page(s, "");
  EXPECT_TRUE(s->scroll_mode());
  RedrawWindow(s->hwnd(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
  kit.pump_until_idle();
  EXPECT_EQ(s->pages()[0]->title.size(), 20000u);
}

using tab_test = tab2_test;

TEST_F(tab_test, the_tab_control_strip_shows_the_selected_page_and_follows_titles) {
  auto* strip = tab_strip(300);
  ASSERT_NE(strip, nullptr);
  HWND hwnd = strip->hwnd();
  auto* one = new page_t;
  one->create(hwnd, "One", WS_CHILD, 0, 0, 0, 10, 10, nullptr);
  auto* two = new page_t;
  two->create(hwnd, "Two", WS_CHILD, 0, 0, 0, 10, 10, nullptr);
  ASSERT_EQ(strip->page_count(), 2);
  EXPECT_EQ(strip->page(1), two->hwnd());
  EXPECT_TRUE(IsWindowVisible(one->hwnd()));
  EXPECT_FALSE(IsWindowVisible(two->hwnd()));
  // A page gets a sunken edge only when the application is not drawn with visual styles.
  EXPECT_EQ(GetWindowLongA(one->hwnd(), GWL_EXSTYLE) & WS_EX_CLIENTEDGE, lwin::is_app_themed() ? 0 : WS_EX_CLIENTEDGE);

  ShowWindow(two->hwnd(), SW_SHOW);  // shown from elsewhere
  SetWindowTextA(one->hwnd(), "First");
  win::run_idle_actions();
  EXPECT_EQ(strip->current(), 1);
  EXPECT_FALSE(IsWindowVisible(one->hwnd()));
  char text[32] = {};
  TCITEMA item{};
  item.mask = TCIF_TEXT;
  item.pszText = text;
  item.cchTextMax = sizeof text;
  // Reads the label from the control itself, to show that the new title got as far as the screen.
  SendMessageA(strip->control(), TCM_GETITEMA, 0, reinterpret_cast<LPARAM>(&item));
  EXPECT_STREQ(text, "First");

  // The current page goes away, and the one that is left has to be shown in its place.
  DestroyWindow(two->hwnd());
  EXPECT_EQ(strip->page_count(), 1);
  EXPECT_TRUE(IsWindowVisible(one->hwnd()));
}

// A page's title is shown as it is on either strip: an ampersand is a character, not a mnemonic
// prefix ("Mix & Co" showed as "Mix  Co" on the tab control), and the title read back is the
// page's own.
TEST_F(tab_test, an_ampersand_in_a_page_title_is_drawn) {
  // The dark pixels inside each rectangle of the window, its edges left out.
  const auto ink_in = [](HWND hwnd, const std::vector<RECT>& rects) {
    // Pending painting is finished first, as the pixels are read straight from the window.
    UpdateWindow(hwnd);
    HDC dc = GetDC(hwnd);
    std::vector<int> ink;
    for (const RECT& r : rects) {
      int n = 0;
      for (int y = r.top + 2; y < r.bottom - 2; ++y)
        for (int x = r.left + 2; x < r.right - 2; ++x) {
          // A pixel counts as dark when its three channels add up to less than 384, an average
          // below 128: (200, 100, 50) gives 350 and counts.
          const COLORREF c = GetPixel(dc, x, y);
          if (GetRValue(c) + GetGValue(c) + GetBValue(c) < 3 * 128) ++n;
        }
      ink.push_back(n);
    }
    ReleaseDC(hwnd, dc);
    return ink;
  };
  // The third title is what the second would look like if the ampersand were taken as a prefix, so
  // it serves as the measure. Both belong to pages that are not current and are drawn in the same
  // way.
  const char* titles[] = {"One", "Mix & Co", "Mix  Co"};  // the first is the current page

  {
    SCOPED_TRACE("the page strip");
    win::tab2_t* s = strip();
    for (const char* title : titles) page(s, title);
    RedrawWindow(s->hwnd(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    kit.pump_until_idle();
    ASSERT_EQ(s->pages().size(), 3u);
    ASSERT_EQ(s->current(), 0);
    std::vector<RECT> rects;
    // Starts at 1 to leave out the current page; ink[0] then belongs to "Mix & Co" and ink[1] to
    // the title without the ampersand.
    for (std::size_t i = 1; i < 3; ++i) {
      const win::tab2_t::rect_t& r = s->pages()[i]->rect;
      rects.push_back(RECT{r.x, r.y, r.x + r.width, r.y + r.height});
    }
    const std::vector<int> ink = ink_in(s->hwnd(), rects);
    ASSERT_GT(ink[1], 0) << "no title drawn";
    EXPECT_GT(ink[0], ink[1] + 10) << "the ampersand of \"Mix & Co\" is not drawn";
    EXPECT_EQ(s->pages()[1]->title, "Mix & Co");
    // The second strip goes to the same place in the same host, so the first is removed before any
    // pixels are read from the other.
    DestroyWindow(s->hwnd());
  }

  SCOPED_TRACE("the tab-control strip");
  auto* s = tab_strip(400);
  ASSERT_NE(s, nullptr);
  HWND hwnd = s->hwnd();
  std::vector<page_t*> pages;
  for (const char* title : titles) {
    pages.push_back(new page_t);
    pages.back()->create(hwnd, title, WS_CHILD, 0, 0, 0, 10, 10, nullptr);
  }
  ASSERT_EQ(s->page_count(), 3);
  // Retitled from elsewhere, as a page is renamed, and followed at idle time.
  SetWindowTextA(pages[0]->hwnd(), "First");
  win::run_idle_actions();
  win::run_idle_actions();
  std::vector<RECT> rects(2);
  // Tab i lands in rects[i - 1], so the results line up with those of the page strip above.
  for (int i = 1; i < 3; ++i)
    ASSERT_TRUE(SendMessageA(s->control(), TCM_GETITEMRECT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&rects[i - 1])));
  RedrawWindow(s->control(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
  // The rectangles are in the client coordinates of the control, so the pixels are read from the
  // control and not from the strip around it.
  const std::vector<int> ink = ink_in(s->control(), rects);
  ASSERT_GT(ink[1], 0) << "no title drawn";
  EXPECT_GT(ink[0], ink[1] + 10) << "the ampersand of \"Mix & Co\" is not drawn";
  EXPECT_EQ(s->page(1), pages[1]->hwnd());
  EXPECT_EQ(s->page_count(), 3);
}


}  // namespace
