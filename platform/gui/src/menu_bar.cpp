// Menu bars: drawn into the non-client area of a top-level window, on as many rows as the window's
// width needs, and tracked modally from a click on the bar, from F10 or from Alt with an entry's
// mnemonic; while a drop-down is open, the arrows or the pointer moving over another entry open
// that entry's instead.
#include "menu_bar_hooks.h"
#include "menu_internal.h"

#include <cairo.h>

#include <cctype>
#include <map>
#include <mutex>

namespace plat::menu {

namespace {

constexpr int char_width = 7;
constexpr int padding = 8;

// The entry of each bar shown pressed while its popup is open.
struct hot_t {
  std::mutex mutex;
  std::map<HWND, int> by_window;
};
hot_t& hot() {
  static hot_t h;
  return h;
}

std::string shown(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '&' && i + 1 < text.size()) ++i;
    out += text[i];
  }
  return out;
}

// Each entry's place on a bar `width` pixels wide, from the bar's top-left corner: left to right,
// on the next row when it does not fit beside the entries before it (an entry wider than the bar
// has a row of its own).
std::vector<RECT> places(const std::vector<item_t>& items, int width) {
  std::vector<RECT> out;
  const int row_height = GetSystemMetrics(SM_CYMENU);
  int x = 0, y = 0;
  for (const auto& it : items) {
    const int w = static_cast<int>(shown(it.text).size()) * char_width + 2 * padding;
    if (x > 0 && x + w > width) {
      x = 0;
      y += row_height;
    }
    out.push_back(RECT{x, y, x + w, y + row_height});
    x += w;
  }
  return out;
}

int rows_height(const std::vector<RECT>& placed) {
  return placed.empty() ? GetSystemMetrics(SM_CYMENU) : static_cast<int>(placed.back().bottom);
}

// A window's bar in screen coordinates: it spans the window inside the frame and ends where the
// client area begins.
RECT bar_on_screen(HWND hwnd, HMENU menu) {
  RECT window{};
  GetWindowRect(hwnd, &window);
  POINT origin{0, 0};
  ClientToScreen(hwnd, &origin);
  const LONG frame = origin.x - window.left;
  const int width = static_cast<int>(window.right - window.left - 2 * frame);
  return RECT{origin.x, origin.y - bar_height(menu, width), origin.x + width, origin.y};
}

// The entry under a screen point of the bar, or -1.
int entry_under(const std::vector<RECT>& placed, const RECT& bar, POINT at) {
  for (std::size_t i = 0; i < placed.size(); ++i) {
    RECT r = placed[i];
    OffsetRect(&r, bar.left, bar.top);
    if (at.x >= r.left && at.x < r.right && at.y >= r.top && at.y < r.bottom) return static_cast<int>(i);
  }
  return -1;
}

void set_hot(HWND hwnd, int index) {
  {
    std::lock_guard lk(hot().mutex);
    if (index < 0) hot().by_window.erase(hwnd);
    else hot().by_window[hwnd] = index;
  }
  DrawMenuBar(hwnd);
}

void set_colour(cairo_t* cr, int sys) {
  DWORD c = GetSysColor(sys);
  cairo_set_source_rgb(cr, GetRValue(c) / 255.0, GetGValue(c) / 255.0, GetBValue(c) / 255.0);
}

}  // namespace

int bar_height(HMENU menu, int width) { return rows_height(places(items_of(menu), width)); }

void paint_bar(HWND hwnd, HMENU menu, cairo_t* cr, RECT bar) {
  auto items = items_of(menu);
  int hot_index = -1;
  {
    std::lock_guard lk(hot().mutex);
    if (auto it = hot().by_window.find(hwnd); it != hot().by_window.end()) hot_index = it->second;
  }
  cairo_save(cr);
  set_colour(cr, COLOR_MENU);
  cairo_rectangle(cr, bar.left, bar.top, bar.right - bar.left, bar.bottom - bar.top);
  cairo_fill(cr);
  cairo_select_font_face(cr, "Liberation Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  const double height = GetSystemMetrics(SM_CYMENU);
  cairo_set_font_size(cr, height * 0.6);
  const auto placed = places(items, static_cast<int>(bar.right - bar.left));
  for (std::size_t i = 0; i < items.size(); ++i) {
    const double x = bar.left + placed[i].left, y = bar.top + placed[i].top, w = placed[i].right - placed[i].left;
    if (static_cast<int>(i) == hot_index) {
      set_colour(cr, COLOR_HIGHLIGHT);
      cairo_rectangle(cr, x, y, w, height);
      cairo_fill(cr);
    }
    set_colour(cr, static_cast<int>(i) == hot_index ? COLOR_HIGHLIGHTTEXT
                   : items[i].selectable()          ? COLOR_MENUTEXT
                                                    : COLOR_GRAYTEXT);
    cairo_move_to(cr, x + padding, y + height * 0.72);
    cairo_show_text(cr, shown(items[i].text).c_str());
  }
  cairo_restore(cr);
}

void track_bar(HWND hwnd, POINT screen, int key, char mnemonic) {
  HMENU bar = GetMenu(hwnd);
  if (!bar) return;
  auto items = items_of(bar);
  if (items.empty()) return;

  int index = -1;
  if (key == 0 && mnemonic == 0) {
    const RECT where = bar_on_screen(hwnd, bar);
    index = entry_under(places(items, static_cast<int>(where.right - where.left)), where, screen);
  } else if (mnemonic) {
    char want = static_cast<char>(std::tolower(static_cast<unsigned char>(mnemonic)));
    for (std::size_t i = 0; i < items.size() && index < 0; ++i)
      if (mnemonic_of(items[i].text) == want) index = static_cast<int>(i);
  } else {
    index = 0;
  }
  if (index < 0) return;

  SendMessageA(hwnd, WM_ENTERMENULOOP, FALSE, 0);
  SendMessageA(hwnd, WM_INITMENU, reinterpret_cast<WPARAM>(bar), 0);
  UINT chosen = 0;
  const int count = static_cast<int>(items.size());
  for (int guard = 0; guard < 64 && index >= 0; ++guard) {
    items = items_of(bar);  // WM_INITMENU may have changed the bar
    if (index >= static_cast<int>(items.size())) break;
    const item_t& it = items[static_cast<std::size_t>(index)];
    if (!it.popup()) {  // a plain bar entry is a command of its own
      if (it.selectable()) chosen = it.id;
      break;
    }
    set_hot(hwnd, index);
    // Where the bar lies now, its rows as the window's width lays them out: the drop-down opens
    // below its entry's title, on whichever row that is.
    const RECT where = bar_on_screen(hwnd, bar);
    RECT title = places(items, static_cast<int>(where.right - where.left))[static_cast<std::size_t>(index)];
    OffsetRect(&title, where.left, where.top);
    bar_link_t link;
    link.index = index;
    link.entry_at = [&](POINT at) {
      const RECT now = bar_on_screen(hwnd, bar);
      return entry_under(places(items_of(bar), static_cast<int>(now.right - now.left)), now, at);
    };
    chosen = track_popup(it.sub, 0, title.left, title.bottom, hwnd, static_cast<UINT>(index), &link);
    if (chosen || !link.next) break;
    index = (*link.next % count + count) % count;
  }
  set_hot(hwnd, -1);
  SendMessageA(hwnd, WM_EXITMENULOOP, FALSE, 0);
  if (chosen) PostMessageA(hwnd, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(chosen), 0), 0);
}

}  // namespace plat::menu
