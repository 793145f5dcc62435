// The page strip, its title editor and the factory class "win::tab2_t".
#include "win/tab2.h"

#include "app/settings.h"
#include "cmd/manager.h"
#include "win/factory.h"

#include "ox/gdi/dc.h"
#include "plat/controls.h"
#include "plat/cursor.h"
#include "plat/menu.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <optional>

namespace win {

namespace {

// One set of message ids shared by all strips, filled in when a strip is constructed.
tab_messages_t messages;
// The title editor now open, or null. It is set when a double click starts one and cleared by the
// editor's destructor; on_parent_notify() uses it to tell the editor from a new page.
tab_edit_t* editor = nullptr;

// The personality's choices, read by the first strip (and the first factory call) of the run.
std::optional<bool> skip_drawing;
std::optional<bool> kiosk_display;

// The preference is read once and then cached until reread_settings() empties the cache.
bool skip_drawing_page_tabs() {
  if (!skip_drawing) skip_drawing = app::personality.items().get_bool("skip_drawing_page_tabs", false);
  return *skip_drawing;
}

constexpr const char* tab_font = "Arial";
constexpr int font_style_regular = 0;
constexpr int font_style_bold = 1;

int title_width(const std::string& title, int tab_height) {
  if (tab_height == 0 || title.empty()) return 0;
  return ox::gdi::measure_text(title, tab_font, tab_height - 5, font_style_regular).width;
}

ox::gdi::point_list_t points(const std::vector<POINT>& from) {
  ox::gdi::point_list_t out;
  for (const POINT& p : from) out.push_back({p.x, p.y});
  return out;
}

ox::gdi::rect_t gdi_rect(const tab2_t::rect_t& r) { return {r.x, r.y, r.width, r.height}; }

// The reported length can be larger than the real one, so the string is cut to the number of
// characters actually copied. The extra byte is for the terminator.
std::string window_text(HWND hwnd) {
  const int length = GetWindowTextLengthA(hwnd);
  if (length <= 0) return {};
  std::string text(static_cast<std::size_t>(length) + 1, '\0');
  text.resize(static_cast<std::size_t>(GetWindowTextA(hwnd, text.data(), length + 1)));
  return text;
}

void draw_scroll_button(ox::gdi::dc_t& dc, const tab2_t::rect_t& r, bool enabled, bool pointing_left) {
  dc.set_brush(enabled ? RGB(255, 255, 255) : GetSysColor(COLOR_BTNFACE));
  dc.fill_rect(gdi_rect(r));
  dc.set_pen(RGB(0, 0, 0), 1);
  dc.draw_rect(gdi_rect(r));
  // For a 16-pixel button half is (16 - 6) / 4 = 2, giving an arrow 4 pixels wide and 10 high,
  // centred in the button.
  const int half = (r.height - 6) / 4;
  const int cx = r.x + r.width / 2, top = r.y + 3, bottom = r.y + r.height - 3, middle = (top + bottom) / 2;
  ox::gdi::point_list_t triangle =
      pointing_left ? ox::gdi::point_list_t{{cx - half, middle}, {cx + half, top}, {cx + half, bottom}}
                    : ox::gdi::point_list_t{{cx + half, middle}, {cx - half, top}, {cx - half, bottom}};
  dc.set_brush(enabled ? RGB(0, 0, 0) : RGB(0x3B, 0x3B, 0x3B));
  dc.fill_polygon(triangle);
}

}  // namespace

// Windows returns the same id for the same string throughout the session, so repeated calls do no
// harm. Senders must use exactly these strings, including the space at the end of the third.
const tab_messages_t& register_tab_messages() {
  messages.set_tab_order = RegisterWindowMessageA("tab::WM_SET_TAB_ORDER");
  messages.get_tab_order = RegisterWindowMessageA("tab::WM_GET_TAB_ORDER");
  messages.change_page = RegisterWindowMessageA("tab::WM_CHANGE_PAGE ");
  return messages;
}

const tab_messages_t& tab_messages() { return messages; }

tab2_t::tab2_t(bool delete_on_destroy) : window_t(delete_on_destroy) {
  register_tab_messages();
  skip_drawing_page_tabs();
}

tab2_t::~tab2_t() = default;

// Strips pick up the new tab height at their next layout. The kiosk setting affects only strips
// created later, as the factory turns it into a window style.
void tab2_t::reread_settings() {
  skip_drawing.reset();
  kiosk_display.reset();
}

// A height of 0 hides the strip and leaves its room to the page.
int tab2_t::tab_height() const { return skip_drawing_page_tabs() ? 0 : 16; }
int tab2_t::marker_width() const { return skip_drawing_page_tabs() ? 0 : 8; }

const char* tab2_t::get_class_name() const { return "oxw::tab2"; }

void tab2_t::get_window_class(WNDCLASSEXA& wc) {
  window_t::get_window_class(wc);
  // Without CS_DBLCLKS the window would get no double clicks and renaming could not start.
  wc.style = CS_DBLCLKS;
  wc.hCursor = nullptr;  // the strip sets it
  // A class background may be a system colour index plus one instead of a brush; the plus one
  // keeps index 0 apart from null.
  wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<std::intptr_t>(COLOR_BTNFACE + 1));
}

// ---- pages and layout

void tab2_t::add_page(HWND window, int position) {
  auto page = std::make_unique<page_t>();
  page->window = window;
  page->title = window_text(window);
  // Any position outside 0 to the page count appends, as the -1 from on_parent_notify() does.
  if (position >= 0 && position <= static_cast<int>(pages_.size()))
    pages_.insert(pages_.begin() + position, std::move(page));
  else
    pages_.push_back(std::move(page));
}

void tab2_t::remove_page(HWND window) {
  // Drops only the strip's entry; the window is not destroyed, and the caller must lay out again.
  std::erase_if(pages_, [window](const std::unique_ptr<page_t>& p) { return p->window == window; });
}

// Reads the titles, decides whether the tabs need scrolling, then computes each tab's shape and
// places the page windows. Hit tests and painting use the rectangles stored here, so it must run
// after changes to the pages, the current index or the scroll offset.
void tab2_t::layout(bool focus) {
  RECT client{};
  GetClientRect(hwnd_, &client);
  const int n = static_cast<int>(pages_.size());
  if (current_ >= n) current_ = 0;
  const int h = tab_height();
  const int band = show_title_ ? title_band : 0;

  std::vector<std::string> titles;
  std::vector<int> widths;
  int needed = 0;
  for (const auto& page : pages_) {
    titles.push_back(window_text(page->window));
    // With h = 16 a title 40 pixels wide gives 8 + 40 + 5 = 53.
    widths.push_back(h / 2 + title_width(titles.back(), h) + 5);
    needed += widths.back();
  }
  const int width = client.right - client.left;
  int x = client.left;
  // With a width of 200, tabs needing 260 and h = 16, the tabs start at 32 minus the offset,
  // behind two square buttons. scroll_max_ is 260 + 32 - 200 = 92 and a click moves by 66, so the
  // second click to the right stops at 92.
  if (width < needed) {
    scroll_mode_ = true;
    left_button_ = {client.left, client.bottom - h, h, h};
    right_button_ = {client.left + h, client.bottom - h, h, h};
    x = client.left + 2 * h - scroll_offset_;
    scroll_max_ = needed + 2 * h + client.left - client.right;
    scroll_step_ = width / 3;
  } else {
    scroll_mode_ = false;
    scroll_offset_ = 0;
  }

  HDWP defer = BeginDeferWindowPos(n);
  for (int i = 0; i < n; ++i) {
    page_t& page = *pages_[static_cast<std::size_t>(i)];
    page.title = titles[static_cast<std::size_t>(i)];
    const int w = widths[static_cast<std::size_t>(i)];
    const int y = client.bottom - h;
    // The tab is a trapezoid, wide at the top where it meets the page, and it reaches h / 2 into
    // the next tab. With x = 0, w = 53 and h = 16 the outline spans 0 to 61, the next tab starts
    // at 53, and the rectangle for text and clicks covers 8 to 53.
    page.outline = {{x, y - 1}, {x + h / 2, y + h}, {x + w, y + h}, {x + w + h / 2, y - 1}};
    page.rect = {x + h / 2, y, w - h / 2, h};
    x += w;
    if (i == current_)
      defer = DeferWindowPos(defer, page.window, HWND_TOP, client.left, client.top + band, width,
                             client.bottom - client.top - h - band, SWP_SHOWWINDOW | SWP_FRAMECHANGED);
    else
      defer = DeferWindowPos(defer, page.window, HWND_BOTTOM, 0, 0, 0, 0, SWP_HIDEWINDOW | SWP_NOMOVE | SWP_NOSIZE);
  }
  EndDeferWindowPos(defer);
  if (focus && n > 0) SetFocus(pages_[static_cast<std::size_t>(current_)]->window);
  InvalidateRect(hwnd_, nullptr, TRUE);
}

// Wraps around at both ends: with three pages, index 3 becomes 0 and -1 becomes 2. It neither
// shows nor hides a page, so layout() must follow.
void tab2_t::set_current(int index) {
  const int n = static_cast<int>(pages_.size());
  if (n == 0) return;
  current_ = index < 0 ? n - 1 : index >= n ? 0 : index;
  SetFocus(pages_[static_cast<std::size_t>(current_)]->window);
}

// Returns -1 when no tab is hit, and relies on the rectangles of the last layout().
int tab2_t::hit_tab(int x, int y) const {
  for (std::size_t i = 0; i < pages_.size(); ++i)
    if (pages_[i]->rect.contains(x, y)) return static_cast<int>(i);
  return -1;
}

// ---- messages

LRESULT tab2_t::dispatch(message_t& message) {
  // An lparam of 1 or -1 steps to the next or previous page; 0 changes nothing and answers 1;
  // other values go to the base. The test for a non-zero id keeps WM_NULL from matching when
  // registration failed.
  if (message.message == messages.change_page && messages.change_page != 0) {
    if (message.lparam == 0) return 1;
    if (message.lparam == 1 || message.lparam == -1) {
      set_current(current_ + static_cast<int>(message.lparam));
      layout(true);
      return 0;
    }
  }
  return window_t::dispatch(message);
}

LRESULT tab2_t::on_parent_notify(unsigned event_and_child_id, long data) {
  const HWND child = reinterpret_cast<HWND>(data);
  if (GetParent(child) == hwnd_) {
    switch (LOWORD(event_and_child_id)) {
      case WM_CREATE:
        // The title editor is also a child of the strip, but it must not become a page.
        if (editor && editor->hwnd() == child) break;
        add_page(child, -1);
        layout(false);
        break;
      case WM_DESTROY:
        remove_page(child);
        layout(false);
        break;
      default:
        break;
    }
  }
  return default_handler();
}

LRESULT tab2_t::on_size(unsigned, geo::api_point_t) {
  layout(false);
  return default_handler();
}

LRESULT tab2_t::on_left_down(unsigned, geo::api_point_t p) {
  // The scroll buttons are tested before the tabs, because scrolled tabs can lie underneath them.
  if (scroll_mode_) {
    if (left_button_.contains(p.x, p.y)) {
      scroll_offset_ = std::max(0, scroll_offset_ - scroll_step_);
      layout(true);
      return 0;
    }
    if (right_button_.contains(p.x, p.y)) {
      scroll_offset_ = std::min(scroll_max_, scroll_offset_ + scroll_step_);
      layout(true);
      return 0;
    }
  }
  const int hit = hit_tab(p.x, p.y);
  if (hit >= 0) {
    current_ = hit;
    if (allow_reorder_) {
      drag_x_ = p.x;
      drag_y_ = p.y;
      drag_armed_ = true;
      drag_started_ = false;
      // The capture keeps mouse messages coming when the pointer leaves the strip during a drag.
      SetCapture(hwnd_);
    }
  }
  layout(true);
  return default_handler();
}

// A drag has two stages: the button press arms it, and moving far enough starts it. Only then is a
// drop position sought among the tabs.
LRESULT tab2_t::on_mouse_move(unsigned, geo::api_point_t p) {
  if (!drag_armed_) {
    SetCursor(LoadCursorA(nullptr, IDC_ARROW));
    return default_handler();
  }
  if (!drag_started_) {
    SetCursor(LoadCursorA(nullptr, IDC_ARROW));
    const int slack = GetSystemMetrics(SM_CXDRAG);
    // The drag starts once either distance exceeds the system's drag width, so a slightly shaky
    // click still only selects the tab.
    if (std::abs(p.x - drag_x_) <= slack && std::abs(p.y - drag_y_) <= slack) return default_handler();
    drag_started_ = true;
  }
  HCURSOR cursor = LoadCursorA(app::module_instance, "PAGE_DRAG");
  SetCursor(cursor ? cursor : LoadCursorA(nullptr, IDC_ARROW));
  const int m = marker_width();
  const int n = static_cast<int>(pages_.size());
  for (int i = 0; i < n; ++i) {
    const rect_t& r = pages_[static_cast<std::size_t>(i)]->rect;
    // Each tab's zone grows by half a marker on both sides. With h = 16 and a marker of 8, a tab
    // at 8 to 53 takes 4 to 57 and the next one begins at 57, so the gap between them is fully
    // covered.
    const rect_t widened{r.x - m / 2, r.y, r.width + m, r.height};
    // The tab already chosen is skipped, so the strip repaints only when the drop position
    // changes.
    if (i != drop_index_ && widened.contains(p.x, p.y)) {
      drop_index_ = i;
      drop_marker_ = {{r.x - m, r.y}, {r.x, r.y}, {r.x - m / 2, r.y + m}};
      InvalidateRect(hwnd_, nullptr, TRUE);
      return 0;
    }
  }
  if (n > 0) {
    const rect_t& last = pages_.back()->rect;
    const int end = last.x + last.width;
    // The 500 pixels right of the last tab mean "at the end", stored as drop index n.
    if (rect_t{end, last.y, 500, last.height}.contains(p.x, p.y)) {
      if (drop_index_ == n) return 0;
      drop_index_ = n;
      drop_marker_ = {{end, last.y}, {end + m, last.y}, {end + m / 2, last.y + m}};
      InvalidateRect(hwnd_, nullptr, TRUE);
      return 0;
    }
  }
  return default_handler();
}

LRESULT tab2_t::on_left_up(unsigned, geo::api_point_t) {
  if (drag_armed_) {
    ReleaseCapture();
    SetCursor(LoadCursorA(nullptr, IDC_ARROW));
    drag_armed_ = false;
    if (drag_started_) {
      drag_started_ = false;
      const int n = static_cast<int>(pages_.size());
      if (drop_index_ >= 0 && current_ < n) {
        // The strip does not move the page itself. It tells the dragged page which window it
        // should precede, null meaning last, and on_idle() later asks the pages for their order
        // and sorts by it.
        const HWND before = drop_index_ < n ? pages_[static_cast<std::size_t>(drop_index_)]->window : nullptr;
        SendMessageA(pages_[static_cast<std::size_t>(current_)]->window, messages.set_tab_order, 0,
                     reinterpret_cast<LPARAM>(before));
      }
      drop_index_ = -1;
      drop_marker_.clear();
    }
    InvalidateRect(hwnd_, nullptr, TRUE);
  }
  return default_handler();
}

LRESULT tab2_t::on_kill_focus() {
  if (GetCapture() == hwnd_) ReleaseCapture();
  return default_handler();
}

LRESULT tab2_t::on_left_double(unsigned, geo::api_point_t p) {
  // Fast clicks on a scroll button arrive as double clicks and must not open the title editor.
  if (scroll_mode_ && (left_button_.contains(p.x, p.y) || right_button_.contains(p.x, p.y))) return 0;
  const int n = static_cast<int>(pages_.size());
  if (allow_rename_ && current_ < n && pages_[static_cast<std::size_t>(current_)]->rect.contains(p.x, p.y)) {
    const page_t& page = *pages_[static_cast<std::size_t>(current_)];
    auto* edit = new tab_edit_t(page.title, page.window);
    // Set before the window is created, because the creation notifies the strip, and
    // on_parent_notify() must recognise the editor by then.
    editor = edit;
    const rect_t& r = page.rect;
    if (edit->create_at(hwnd_, r.x, r.y, r.x + r.width, r.y + r.height, WS_CHILD | WS_VISIBLE | ES_AUTOHSCROLL, 0)) {
      // Selects the whole title, so typing replaces it. The focus matters too: losing it is what
      // ends the editing.
      SendMessageA(edit->hwnd(), EM_SETSEL, 0, -1);
      SetFocus(edit->hwnd());
    } else {
      editor = nullptr;
    }
  }
  return default_handler();
}

// A click on a tab makes it current and opens the page menu for that page. Elsewhere, or without a
// page menu, the strip's menu opens for the current page; without that one either, the default
// handling applies.
LRESULT tab2_t::on_right_down(unsigned, geo::api_point_t p) {
  HMENU menu = nullptr;
  HWND target = nullptr;
  const int hit = hit_tab(p.x, p.y);
  if (hit >= 0) {
    current_ = hit;
    layout(false);
    if (page_menu_) {
      menu = page_menu_;
      target = pages_[static_cast<std::size_t>(hit)]->window;
    }
  }
  if (!menu) {
    if (!strip_menu_) return default_handler();
    menu = strip_menu_;
    target = current_ < static_cast<int>(pages_.size()) ? pages_[static_cast<std::size_t>(current_)]->window : nullptr;
  }
  POINT screen{p.x, p.y};
  ClientToScreen(hwnd_, &screen);
  // The page owns the menu while it shows, so that its commands set their entries' state.
  const int id = static_cast<int>(TrackPopupMenu(menu, TPM_RETURNCMD | TPM_RIGHTBUTTON, screen.x, screen.y, 0,
                                                 target ? target : hwnd_, nullptr));
  // TPM_RETURNCMD returns the chosen id instead of sending a command message, so the command is
  // sent from here. 0 means the menu was closed without a choice.
  if (id != 0) {
    if (cmd::item_t* item = cmd::get_manager().get_item(id)) cmd::get_manager().send_command(item, target);
  }
  return default_handler();
}

// ---- idle and content

void tab2_t::on_idle() {
  const int n = static_cast<int>(pages_.size());
  if (n == 0 || !IsWindow(hwnd_)) return;
  if (current_ >= n) current_ = 0;
  // A pointer, not an index: sorting moves the unique_ptrs but leaves the page objects where they
  // are, so it still identifies the page afterwards.
  page_t* candidate = pages_[static_cast<std::size_t>(current_)].get();
  bool layout_due = false;
  bool out_of_order = false;
  // Equal orders keep the pages' present order: none is dropped.
  std::multimap<std::int32_t, std::unique_ptr<page_t>*> ordered;
  std::int32_t previous = 0;
  for (int i = 0; i < n; ++i) {
    auto& slot = pages_[static_cast<std::size_t>(i)];
    // A page that other code made visible becomes the current one; if there are several, the last
    // wins.
    if (i != current_ && IsWindowVisible(slot->window)) {
      candidate = slot.get();
      layout_due = true;
    }
    if (window_text(slot->window) != slot->title) layout_due = true;
    if (allow_reorder_) {
      // Starts from the previous page's order, so a page that does not answer stays behind its
      // neighbour. Orders of 10, 30 and 20 mark the strip as out of order at the third page and
      // are sorted to 10, 20, 30.
      std::int32_t order = previous;
      SendMessageA(slot->window, messages.get_tab_order, 0, reinterpret_cast<LPARAM>(&order));
      if (i > 0 && order < previous) out_of_order = true;
      previous = order;
      ordered.emplace(order, &slot);
    }
  }
  // out_of_order is set only while reordering is allowed, and then each page has its slot in the
  // map, so none is lost. The map points into pages_, so the vector must not change before all
  // entries have been moved out.
  if (out_of_order) {
    std::vector<std::unique_ptr<page_t>> sorted;
    for (auto& [order, slot] : ordered) sorted.push_back(std::move(*slot));
    pages_ = std::move(sorted);
  }
  int index = 0;
  for (int i = 0; i < n; ++i)
    if (pages_[static_cast<std::size_t>(i)].get() == candidate) index = i;
  current_ = index;
  if (layout_due || out_of_order) layout(true);
}

// Takes the largest page width and height, adds the strip's height, then the window's borders.
void tab2_t::get_content_rect(RECT& rect) {
  int width = 0, height = 0;
  for (const auto& page : pages_) {
    const RECT r = content_rect_of(page->window);
    width = std::max(width, static_cast<int>(r.right - r.left));
    height = std::max(height, static_cast<int>(r.bottom - r.top));
  }
  rect = RECT{0, 0, width, height + tab_height()};
  AdjustWindowRectEx(&rect, static_cast<DWORD>(GetWindowLongA(hwnd_, GWL_STYLE)), FALSE,
                     static_cast<DWORD>(GetWindowLongA(hwnd_, GWL_EXSTYLE)));
}

// ---- painting

LRESULT tab2_t::on_paint() {
  PAINTSTRUCT ps{};
  HDC paint_dc = BeginPaint(hwnd_, &ps);
  RECT client{};
  GetClientRect(hwnd_, &client);
  {
    // The inner block ends the life of dc before EndPaint() gives up the device context it draws
    // to.
    ox::gdi::dc_t dc(paint_dc, {client.left, client.top, client.right - client.left, client.bottom - client.top},
                     true, nullptr);
    dc.clear(GetSysColor(COLOR_BTNFACE));
    const int h = tab_height();
    const int n = static_cast<int>(pages_.size());
    auto draw_tab = [&](const page_t& page, bool current) {
      dc.set_brush(GetSysColor(current ? COLOR_WINDOW : COLOR_BTNFACE));
      dc.fill_polygon(points(page.outline));
      dc.set_pen(RGB(0, 0, 0), 1);
      dc.draw_polygon(points(page.outline));
      // Without a strip the font size h - 5 would be negative, so no title is drawn.
      if (h > 0) {
        dc.set_font(tab_font, h - 5, current ? font_style_bold : font_style_regular);
        dc.set_brush(RGB(0, 0, 0));
        dc.draw_text(page.title, gdi_rect(page.rect), 1, 1, false, false);
      }
    };
    // Drawn from right to left, so each tab lies over the edge of the one after it.
    for (int i = n - 1; i >= 0; --i)
      if (i != current_) draw_tab(*pages_[static_cast<std::size_t>(i)], false);
    dc.set_pen(RGB(0, 0, 0), 1);
    // The line between page and strip comes before the current tab, whose fill covers it and makes
    // the tab look joined to its page.
    dc.draw_line({client.left, client.bottom - h}, {client.right, client.bottom - h});
    if (current_ < n) draw_tab(*pages_[static_cast<std::size_t>(current_)], true);
    if (drag_started_ && !drop_marker_.empty()) {
      dc.set_brush(RGB(0, 0, 0));
      dc.fill_polygon(points(drop_marker_));
    }
    if (scroll_mode_) {
      // Painted over the tabs, which may have scrolled beneath. An arrow is shown as enabled only
      // while there is room to scroll its way.
      draw_scroll_button(dc, left_button_, scroll_offset_ != 0, true);
      draw_scroll_button(dc, right_button_, scroll_offset_ < scroll_max_, false);
    }
    if (show_title_ && current_ < n) {
      dc.set_font(tab_font, title_band - 5, font_style_regular);
      dc.set_brush(RGB(0, 0, 0));
      dc.draw_text(pages_[static_cast<std::size_t>(current_)]->title,
                   {client.left, client.top, client.right - client.left, title_band}, 0, 1, false, false);
    }
    dc.flush();
  }
  EndPaint(hwnd_, &ps);
  return 0;
}

// ---- command strip and editor

command_tab2_t::command_tab2_t() : command_window_t<tab2_t>(true) {}

LRESULT command_tab2_t::on_context_menu(HWND, geo::api_point_t point) {
  HMENU menu = GetMenu(hwnd_);
  if (menu && IsMenu(menu)) TrackPopupMenu(menu, TPM_RIGHTBUTTON, point.x, point.y, 0, hwnd_, nullptr);
  return 0;
}

tab_edit_t::tab_edit_t(const std::string& title, HWND page) : edit_t(title), page_(page) {}

tab_edit_t::~tab_edit_t() {
  // Cleared only if it still names this editor, since another one may have taken its place.
  if (editor == this) editor = nullptr;
}

tab_edit_t* tab_edit_t::open_editor() { return editor; }

// Destroying the editor while it loses the focus may bring a second WM_KILLFOCUS: the title is
// committed once.
LRESULT tab_edit_t::on_kill_focus() {
  if (ended_) return 0;
  // Set before the title is changed or the window destroyed, as either may lead back into this
  // handler.
  ended_ = true;
  const std::string text = get_text();
  // Esc, an unchanged text or a page that is gone leaves the title alone. The strip is not told
  // directly: on_idle() notices that the window text differs from the stored title and lays out
  // again.
  if (commit_ && text != start_text_ && IsWindow(page_)) SetWindowTextA(page_, text.c_str());
  DestroyWindow(hwnd_);
  return 0;
}

namespace {

window_t* create_tab2(window_spec_t* request) {
  // Read once and cached for later strips; in kiosk mode the strip gets no border.
  if (!kiosk_display)
    kiosk_display = app::personality.items().get("optimize_display_for_full_screen_kiosk", "false") == "true";
  request->style = WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | (*kiosk_display ? 0 : WS_BORDER);
  auto* strip = new command_tab2_t;
  auto it = request->attributes.find("show_title");
  strip->set_show_title(it != request->attributes.end() && it->second == "true");
  return strip;
}

const factory_registrar_t tab2_registrar("win::tab2_t", &create_tab2);

}  // namespace

}  // namespace win
