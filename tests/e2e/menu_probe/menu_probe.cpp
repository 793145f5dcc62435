// A test plug-in for the crawl of the shipped program (never installed): "list", run as the
// last start-up function (and "shutdown", the first shutdown function, which closes its windows), writes what a user can invoke into the file named by OX_MENU_LIST, one
// a line, "<id>|<enabled>|<where>|<text>": every entry of the main frame's menu bar (after the
// frame has updated each pop-up, as before it shows), every button of the tool bar and of the
// toolbox window. The test then invokes each by its command id, as the menu or button would.
// Further requests are registered messages posted to the probe's hidden window (class
// "ox_menu_probe"), each answered in a file "<file>.<suffix>" written whole:
//   "ox_menu_probe_list"   the list again, as the program's state has changed: "<file>.<wParam>";
//   "ox_menu_probe_mark"   wParam into "<file>.mark": a message posted after others is handled
//                          after them, so the mark tells the test that the program has handled
//                          what it posted before (and runs any modal loop that opened meanwhile);
//   "ox_menu_probe_popup"  the popup menu showing now, "<id>|<enabled>|popup|<text>|<downs>", downs
//                          the presses of Down that select the entry: "<file>.popup.<wParam>";
//   "ox_menu_probe_spots"  where to right-click on the page the main container shows, "<name> <x>
//                          <y>" in screen points: "device" (on a device, off any other object),
//                          "empty" (far from every object), "tab" (the first page tab) and
//                          "strip" (the tab strip away from its tabs): "<file>.spots.<wParam>";
//   "ox_menu_probe_paint"  fills the probe's own window, titled "ox_menu_probe paint", with the
//                          colour wParam (0xRRGGBB) at its next paint: a paint the test can wait
//                          for, where nothing of the program can cover it.
#include "kiv/kiv.h"
#include "plugin/registry.h"

#include "plat/commctrl.h"
#include "plat/gdi.h"
#include "plat/menu.h"
#include "plat/window.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

void list_menu(std::FILE* out, HWND frame, HMENU menu, const std::string& where) {
  for (int i = 0; i < GetMenuItemCount(menu); ++i) {
    char text[256] = {};
    GetMenuStringA(menu, static_cast<UINT>(i), text, sizeof text, MF_BYPOSITION);
    if (HMENU sub = GetSubMenu(menu, i)) {
      SendMessageA(frame, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(sub), i);
      list_menu(out, frame, sub, where + "/" + text);
      continue;
    }
    // Separators, and the markers of regions filled at run time (owner-drawn, of no height).
    const UINT state = GetMenuState(menu, static_cast<UINT>(i), MF_BYPOSITION);
    if (state & (MF_SEPARATOR | MF_OWNERDRAW)) continue;
    const UINT id = GetMenuItemID(menu, i);
    std::fprintf(out, "%u|%d|%s|%s\n", id, (state & (MF_GRAYED | MF_DISABLED)) ? 0 : 1, where.c_str(), text);
  }
}

struct windows_t {
  HWND frame = nullptr, tool_bar = nullptr, toolbox = nullptr, paint = nullptr, probe = nullptr;
  std::string file;
  COLORREF colour = RGB(255, 255, 255);
} windows;

// The host's objects, held for the program's life and never released: a static's destructor
// runs when the host unloads the plug-in, after it has destroyed them.
struct held_t {
  kiv::ref_t<kiv::application_if> application;
  kiv::ref_t<kiv::context_if> context;
};
held_t& held = *new held_t;

// Writes through a partial file renamed at the end, so that the test never reads half a file.
template <class F>
void write_file(const std::string& file, F&& write) {
  const std::string partial = file + ".part";
  std::FILE* out = std::fopen(partial.c_str(), "w");
  if (!out) return;
  write(out);
  std::fclose(out);
  std::rename(partial.c_str(), file.c_str());
}

void write_list(const std::string& file) {
  write_file(file, [](std::FILE* out) {
    list_menu(out, windows.frame, GetMenu(windows.frame), "menu");
    if (windows.tool_bar) {
      // The tool bar window holds the common control, under a class name of the framework's.
      HWND control = GetWindow(windows.tool_bar, GW_CHILD);
      const int count = control ? static_cast<int>(SendMessageA(control, TB_BUTTONCOUNT, 0, 0)) : 0;
      for (int i = 0; i < count; ++i) {
        TBBUTTON button{};
        SendMessageA(control, TB_GETBUTTON, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&button));
        if (button.fsStyle & BTNS_SEP) continue;
        const auto id = static_cast<WPARAM>(button.idCommand);
        std::string text(static_cast<std::size_t>(std::max<LRESULT>(0, SendMessageA(control, TB_GETBUTTONTEXTA, id, 0))),
                         '\0');
        SendMessageA(control, TB_GETBUTTONTEXTA, id, reinterpret_cast<LPARAM>(text.data()));
        std::fprintf(out, "%d|%d|tool bar|%s\n", button.idCommand, (button.fsState & TBSTATE_ENABLED) ? 1 : 0,
                     text.c_str());
      }
    }
    if (windows.toolbox)
      for (HWND b = GetWindow(windows.toolbox, GW_CHILD); b; b = GetWindow(b, GW_HWNDNEXT)) {
        char text[128] = {};
        GetWindowTextA(b, text, sizeof text);
        std::fprintf(out, "%d|%d|toolbox|%s\n", GetDlgCtrlID(b), IsWindowEnabled(b) ? 1 : 0, text);
      }
  });
}

// The popup menu this thread shows, entry by entry as the keyboard reaches them: Down passes over
// separators only, so the markers of run-time regions count too.
void write_popup(const std::string& file) {
  write_file(file, [](std::FILE* out) {
    HWND shown = FindWindowA("#menu_popup", nullptr);
    const HMENU menu = shown && IsWindowVisible(shown)
                           ? reinterpret_cast<HMENU>(SendMessageA(shown, MN_GETHMENU, 0, 0))
                           : nullptr;
    if (!menu) return;
    int downs = 0;
    for (int i = 0; i < GetMenuItemCount(menu); ++i) {
      const UINT state = GetMenuState(menu, static_cast<UINT>(i), MF_BYPOSITION);
      if (state & MF_SEPARATOR) continue;
      ++downs;
      if ((state & MF_OWNERDRAW) || GetSubMenu(menu, i)) continue;
      char text[256] = {};
      GetMenuStringA(menu, static_cast<UINT>(i), text, sizeof text, MF_BYPOSITION);
      std::fprintf(out, "%u|%d|popup|%s|%d\n", GetMenuItemID(menu, i), (state & (MF_GRAYED | MF_DISABLED)) ? 0 : 1,
                   text, downs);
    }
  });
}

struct box_t {
  double left, top, right, bottom;
  bool contains(double x, double y, double margin = 0) const {
    return x >= left - margin && x < right + margin && y >= top - margin && y < bottom + margin;
  }
  double distance(double x, double y) const {
    const double dx = std::max({left - x, 0.0, x - right}), dy = std::max({top - y, 0.0, y - bottom});
    return std::hypot(dx, dy);
  }
};

// A page the main frame shows, its viewer's window and the objects on it, nested ones too, in the
// viewer's client points (page points at the zoom a page opens with, less the scrolled distance;
// an object's place is relative to the object holding it, a group).
struct object_t {
  std::string class_name;
  box_t box;
  std::vector<odb3::instance_t*> holders;  // the objects it lies within
  odb3::instance_t* instance = nullptr;
};
struct page_view_t {
  HWND viewer = nullptr;
  std::vector<object_t> objects;
};

// The pages the main frame shows (one a pane).
std::vector<page_view_t> shown_pages() {
  std::vector<page_view_t> views;
  if (!held.context || !held.application) return views;
  const kiv::instance_vector_t objects = held.context->find_all("object_base");
  for (const kiv::instance_ref_t& page : held.context->find_all("page_base")) {
    const HWND hwnd = kiv::viewer_window(held.application->find_viewer(page->get_odb3_instance()));
    if (!hwnd || !IsWindowVisible(hwnd) || GetAncestor(hwnd, GA_ROOT) != windows.frame) continue;
    page_view_t view{hwnd, {}};
    const POINT scrolled{GetScrollPos(hwnd, SB_HORZ), GetScrollPos(hwnd, SB_VERT)};
    for (const kiv::instance_ref_t& object : objects) {
      object_t o{object->get_class_name(), {}, {}, object->get_odb3_instance()};
      double x = -scrolled.x, y = -scrolled.y;
      kiv::instance_ref_t holder = object->get_instance("parent");
      while (holder && holder->is_kind_of("object_base")) {
        o.holders.push_back(holder->get_odb3_instance());
        x += holder->get_int("rc_add_left");
        y += holder->get_int("rc_add_top");
        holder = holder->get_instance("parent");
      }
      if (!holder || holder->get_odb3_instance() != page->get_odb3_instance()) continue;
      o.box = {x + object->get_int("rc_add_left"), y + object->get_int("rc_add_top"), x + object->get_int("rc_add_right"),
               y + object->get_int("rc_add_bottom")};
      view.objects.push_back(std::move(o));
    }
    views.push_back(std::move(view));
  }
  return views;
}

void write_spot(std::FILE* out, const char* name, HWND hwnd, double x, double y) {
  POINT at{static_cast<LONG>(std::lround(x)), static_cast<LONG>(std::lround(y))};
  ClientToScreen(hwnd, &at);
  std::fprintf(out, "%s %ld %ld\n", name, static_cast<long>(at.x), static_cast<long>(at.y));
}

// A point on a device of the view whose neighbourhood no other object reaches but those holding
// the device.
bool device_spot(const page_view_t& view, const box_t& shown, double& at_x, double& at_y) {
  for (const object_t& device : view.objects) {
    if (device.class_name != "device") continue;
    for (int i = 1; i < 8; ++i)
      for (int j = 1; j < 8; ++j) {
        const double x = device.box.left + (device.box.right - device.box.left) * i / 8;
        const double y = device.box.top + (device.box.bottom - device.box.top) * j / 8;
        const bool alone = std::none_of(view.objects.begin(), view.objects.end(), [&](const object_t& other) {
          return &other != &device && other.box.contains(x, y, 3) &&
                 std::find(device.holders.begin(), device.holders.end(), other.instance) == device.holders.end();
        });
        if (alone && shown.contains(x, y)) {
          at_x = x;
          at_y = y;
          return true;
        }
      }
  }
  return false;
}

void write_spots(const std::string& file) {
  write_file(file, [](std::FILE* out) {
    // The first shown page with a device on it, else the first shown page.
    const std::vector<page_view_t> views = shown_pages();
    const page_view_t* view = nullptr;
    double device_x = 0, device_y = 0;
    box_t shown{};
    for (const page_view_t& v : views) {
      RECT client{};
      GetClientRect(v.viewer, &client);
      const box_t inside{double(client.left) + 10, double(client.top) + 10, double(client.right) - 10,
                         double(client.bottom) - 10};
      const bool device = device_spot(v, inside, device_x, device_y);
      if (!view || device) {
        view = &v;
        shown = inside;
      }
      if (device) {
        write_spot(out, "device", v.viewer, device_x, device_y);
        break;
      }
    }
    if (!view) return;
    // An empty spot: the point of the page furthest from every object (and so from the wires
    // between them).
    double best = -1, best_x = 0, best_y = 0;
    for (double y = shown.top; y < shown.bottom; y += 10)
      for (double x = shown.left; x < shown.right; x += 10) {
        double nearest = 1e9;
        for (const object_t& object : view->objects) nearest = std::min(nearest, object.box.distance(x, y));
        if (nearest > best) best = nearest, best_x = x, best_y = y;
      }
    if (best >= 20) write_spot(out, "empty", view->viewer, best_x, best_y);
    // The page's tab strip, where the container's tab window shows it: below the page, as high
    // as the page leaves room for; the first tab starts half a strip height in.
    HWND page_window = view->viewer, tabs = GetParent(page_window);
    char name[64] = {};
    while (tabs && GetClassNameA(tabs, name, sizeof name) && std::strcmp(name, "oxw::tab2") != 0) {
      page_window = tabs;
      tabs = GetParent(tabs);
    }
    if (!tabs) return;
    RECT strip{}, page{};
    GetClientRect(tabs, &strip);
    GetWindowRect(page_window, &page);
    MapWindowPoints(nullptr, tabs, reinterpret_cast<POINT*>(&page), 2);
    const int height = strip.bottom - page.bottom;
    if (height < 8) return;
    const double y = strip.bottom - height / 2.0;
    write_spot(out, "tab", tabs, strip.left + height / 2.0 + 3, y);
    write_spot(out, "strip", tabs, strip.right - 3, y);
  });
}

LRESULT paint_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_PAINT) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    RECT all{};
    GetClientRect(hwnd, &all);
    HBRUSH brush = CreateSolidBrush(windows.colour);
    FillRect(dc, &all, brush);
    DeleteObject(brush);
    EndPaint(hwnd, &ps);
    return 0;
  }
  return DefWindowProcA(hwnd, message, wparam, lparam);
}

LRESULT probe_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  static const UINT list_again = RegisterWindowMessageA("ox_menu_probe_list");
  static const UINT mark = RegisterWindowMessageA("ox_menu_probe_mark");
  static const UINT popup = RegisterWindowMessageA("ox_menu_probe_popup");
  static const UINT spots = RegisterWindowMessageA("ox_menu_probe_spots");
  static const UINT paint = RegisterWindowMessageA("ox_menu_probe_paint");
  const std::string n = std::to_string(wparam);
  if (message == list_again) {
    if (IsWindow(windows.frame)) write_list(windows.file + "." + n);
    return 0;
  }
  if (message == mark) {
    write_file(windows.file + ".mark", [&](std::FILE* out) { std::fprintf(out, "%s\n", n.c_str()); });
    return 0;
  }
  if (message == popup) {
    write_popup(windows.file + ".popup." + n);
    return 0;
  }
  if (message == spots) {
    if (IsWindow(windows.frame)) write_spots(windows.file + ".spots." + n);
    return 0;
  }
  if (message == paint) {
    windows.colour = RGB((wparam >> 16) & 0xFF, (wparam >> 8) & 0xFF, wparam & 0xFF);
    InvalidateRect(windows.paint, nullptr, FALSE);
    return 0;
  }
  return DefWindowProcA(hwnd, message, wparam, lparam);
}

void list(kiv::event_if* event) {
  const char* file = std::getenv("OX_MENU_LIST");
  if (!file || !event) return;
  kiv::ref_t<kiv::application_if> application = event->get_application();
  if (!application) return;
  const auto hwnd_of = [&](const char* name) {
    kiv::ref_t<kiv::window_if> window = application->get_window(name);
    return window ? window->hwnd : nullptr;
  };
  windows = {hwnd_of("main_frame"), hwnd_of("tool_bar"), hwnd_of("toolbox"), nullptr, nullptr, file};
  held = {application, event->get_context()};
  if (!windows.frame) return;
  WNDCLASSEXA wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = probe_proc;
  wc.lpszClassName = "ox_menu_probe";
  RegisterClassExA(&wc);
  windows.probe = CreateWindowExA(0, "ox_menu_probe", "", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
  // Below the frame's place, at the screen's left edge.
  wc.lpfnWndProc = paint_proc;
  wc.lpszClassName = "ox_menu_probe_paint";
  RegisterClassExA(&wc);
  windows.paint = CreateWindowExA(WS_EX_TOPMOST, "ox_menu_probe_paint", "ox_menu_probe paint",
                                  WS_POPUP, 0, GetSystemMetrics(SM_CYSCREEN) - 48, 24, 24, nullptr, nullptr, nullptr,
                                  nullptr);
  ShowWindow(windows.paint, SW_SHOWNA);  // the frame keeps the focus
  write_list(file);
}

// "shutdown", a shutdown function: the probe's windows go while the program's windows do, not when
// the plug-in is unloaded with their procedures.
void shutdown(kiv::event_if*) {
  for (HWND hwnd : {windows.paint, windows.probe})
    if (IsWindow(hwnd)) DestroyWindow(hwnd);
  windows.paint = windows.probe = nullptr;
}

}  // namespace

PLUGIN_EVENT("list", list);
PLUGIN_EVENT("shutdown", shutdown);
