// Menu bars: drawn into the non-client area of a top-level window and tracked modally from a
// click on the bar, from F10 or from Alt with an entry's mnemonic; while a drop-down is open,
// the arrows or the pointer moving over another entry open that entry's instead.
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

// Entry spans from the bar's left edge, one per entry.
std::vector<std::pair<int, int>> spans(const std::vector<item_t>& items) {
  std::vector<std::pair<int, int>> out;
  int x = 0;
  for (const auto& it : items) {
    int w = static_cast<int>(shown(it.text).size()) * char_width + 2 * padding;
    out.emplace_back(x, x + w);
    x += w;
  }
  return out;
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
  double height = bar.bottom - bar.top;
  cairo_set_font_size(cr, height * 0.6);
  auto sp = spans(items);
  for (std::size_t i = 0; i < items.size(); ++i) {
    double x = bar.left + sp[i].first, w = sp[i].second - sp[i].first;
    if (static_cast<int>(i) == hot_index) {
      set_colour(cr, COLOR_HIGHLIGHT);
      cairo_rectangle(cr, x, bar.top, w, height);
      cairo_fill(cr);
    }
    set_colour(cr, static_cast<int>(i) == hot_index ? COLOR_HIGHLIGHTTEXT
                   : items[i].selectable()          ? COLOR_MENUTEXT
                                                    : COLOR_GRAYTEXT);
    cairo_move_to(cr, x + padding, bar.top + height * 0.72);
    cairo_show_text(cr, shown(items[i].text).c_str());
  }
  cairo_restore(cr);
}

void track_bar(HWND hwnd, POINT screen, int key, char mnemonic) {
  HMENU bar = GetMenu(hwnd);
  if (!bar) return;
  auto items = items_of(bar);
  if (items.empty()) return;
  auto sp = spans(items);
  RECT client;
  GetClientRect(hwnd, &client);
  POINT origin{0, 0};
  ClientToScreen(hwnd, &origin);  // the bar ends where the client area begins

  int index = -1;
  if (key == 0 && mnemonic == 0) {
    for (std::size_t i = 0; i < sp.size(); ++i)
      if (screen.x - origin.x >= sp[i].first && screen.x - origin.x < sp[i].second) index = static_cast<int>(i);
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
    sp = spans(items);
    const item_t& it = items[static_cast<std::size_t>(index)];
    if (!it.popup()) {  // a plain bar entry is a command of its own
      if (it.selectable()) chosen = it.id;
      break;
    }
    set_hot(hwnd, index);
    bar_link_t link;
    link.index = index;
    link.entry_at = [&](POINT at) {
      if (at.y < origin.y - GetSystemMetrics(SM_CYMENU) || at.y >= origin.y) return -1;
      auto now = spans(items_of(bar));
      for (std::size_t i = 0; i < now.size(); ++i)
        if (at.x - origin.x >= now[i].first && at.x - origin.x < now[i].second) return static_cast<int>(i);
      return -1;
    };
    chosen = track_popup(it.sub, 0, origin.x + sp[static_cast<std::size_t>(index)].first, origin.y, hwnd,
                         static_cast<UINT>(index), &link);
    if (chosen || !link.next) break;
    index = (*link.next % count + count) % count;
  }
  set_hot(hwnd, -1);
  SendMessageA(hwnd, WM_EXITMENULOOP, FALSE, 0);
  if (chosen) PostMessageA(hwnd, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(chosen), 0), 0);
}

}  // namespace plat::menu
