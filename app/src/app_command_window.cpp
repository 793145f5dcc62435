// The application commands on windows: full screen, switching between running instances and
// listing them, showing named windows, repainting, pop-up menus, the image cache, the notice and
// the default window colour.
#include "app/commands.h"

#include "app/settings.h"
#include "app/startup.h"
#include "cmd/command.h"
#include "cmd/manager.h"
#include "cmd/menu.h"
#include "win/factory.h"

#include "ox/files.h"
#include "ox/gdi/dc.h"
#include "ox/window_enumerator.h"
#include "plat/dialog.h"
#include "plat/menu.h"
#include "plat/window.h"

#include <map>
#include <vector>

namespace app {

namespace {

// The state toggle_full_screen keeps between two calls. The menu is the one taken off the main
// window on entering, held here to be put back on leaving.
struct full_screen_t {
  bool on = false;
  HMENU menu = nullptr;
} full_screen;

class enabled_t : public cmd::command_t<HWND> {
public:
  void update(cmd::item_t& item, HWND) override {
    item.enable(true);
    item.check(false);
  }
};

// Empty when the class cannot be read, as for a null handle or a window already gone.
std::string class_name_of(HWND hwnd) {
  char name[256] = {};
  return GetClassNameA(hwnd, name, sizeof name) > 0 ? name : "";
}

// The top-level windows of every running instance whose class is that of the window, in z-order.
std::vector<HWND> instances_like(HWND window) {
  class collect_t : public ox::window_enumerator_abc {
  public:
    explicit collect_t(std::string name) : name_(std::move(name)) {}
    bool on_window(HWND hwnd) override {
      if (class_name_of(hwnd) == name_) found.push_back(hwnd);
      // True keeps the enumeration going; all matches are wanted, not the first.
      return true;
    }
    std::vector<HWND> found;

  private:
    std::string name_;
  } collect(class_name_of(window));
  // Without this check a null window, whose class name reads as empty, would match each window
  // whose class could not be read.
  if (!window) return {};
  collect.enum_windows();
  return collect.found;
}

class about_t : public enabled_t {
public:
  bool execute(cmd::item_t&, HWND window) override {
    // Time and date are those at which this source file was compiled, which may be earlier than
    // the build of the program.
    const std::string text = std::string("Varnu, the design application of the suite.\n") +
                             "Designs, compiles and operates networked audio DSP systems.\n" +
                             "Use of this program is subject to its licence.\n" + __TIME__ + " " + __DATE__;
    MessageBoxA(window, text.c_str(), "KIVGUI", MB_ICONWARNING);
    return true;
  }
};

class fullscreen_toggle_t : public cmd::command_t<HWND> {
public:
  void update(cmd::item_t& item, HWND) override {
    item.enable(true);
    item.check(false);
    item.set_text(full_screen.on ? "Leave Fullscreen" : "Enter Fullscreen");
  }
  bool execute(cmd::item_t&, HWND) override {
    toggle_full_screen();
    return true;
  }
};

// Enters full screen if the command line or the personality asks for it; either is enough. It
// toggles and does not set, so it belongs to the start, while the window still has its frame: sent
// again, it would leave full screen.
class fullscreen_check_t : public cmd::command_t<HWND> {
public:
  void update(cmd::item_t& item, HWND) override { item.enable(true); }
  bool execute(cmd::item_t&, HWND) override {
    const bool wanted = command_line_options().has("/fullscreen") ||
                        personality.items().get_bool("full_screen_mode", false);
    if (wanted) toggle_full_screen();
    return true;
  }
};

class image_cache_flush_t : public enabled_t {
public:
  bool execute(cmd::item_t&, HWND) override {
    ox::gdi::flush_image_cache();
    // Flushing alone repaints nothing, so the main window is sent "refresh" as well.
    cmd::item_t refresh("", "refresh", {});
    cmd::get_manager().send_command(&refresh, main_frame_window);
    return true;
  }
};

class init_preferences_t : public enabled_t {
public:
  bool execute(cmd::item_t&, HWND) override {
    // -1 stands for "no entry", so a colour that is already stored is kept. The new one is set in
    // memory only; nothing is saved here.
    if (preferences.items().get_int("default_window_color", -1) == -1)
      preferences.items().set_int("default_window_color", 15066597);
    return true;
  }
};

BOOL invalidate_child(HWND hwnd, LPARAM) {
  InvalidateRect(hwnd, nullptr, FALSE);
  return TRUE;
}

// Invalidating a window does not mark its child windows for painting, so they are walked too.
// EnumChildWindows also reaches the children's own children, so one level of calls is enough.
class repaint_t : public enabled_t {
public:
  bool execute(cmd::item_t&, HWND window) override {
    InvalidateRect(window, nullptr, FALSE);
    EnumChildWindows(window, &invalidate_child, 0);
    return true;
  }
};

// Walks round the instances in z-order. With A, B, C from the front, "next" on A sends A to the
// bottom and raises B, leaving B, C, A, so repeated use visits all three. "Previous" raises the
// last one, C, and lowers nothing.
class switch_window_t : public cmd::command_t<HWND> {
public:
  explicit switch_window_t(bool next) : next_(next) {}
  void update(cmd::item_t& item, HWND) override { item.enable(true); }
  bool execute(cmd::item_t&, HWND window) override {
    const std::vector<HWND> all = instances_like(window);
    if (all.size() < 2) return true;
    std::size_t at = 0;
    while (at < all.size() && all[at] != window) ++at;
    // The window is not among the enumerated top-level ones, so it has no neighbour.
    if (at == all.size()) return true;
    if (next_) {
      // Down first: the instance brought forward may pass on at once, and must find this one last.
      SetWindowPos(window, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOACTIVATE | SWP_NOMOVE | SWP_NOSIZE);
      SetForegroundWindow(all[(at + 1) % all.size()]);
    } else {
      // The size is added before 1 is taken off because the index is unsigned: for at 0 of 3 this
      // gives (0 + 3 - 1) % 3 = 2, the last one.
      SetForegroundWindow(all[(at + all.size() - 1) % all.size()]);
    }
    return true;
  }

private:
  bool next_;
};

// The text between the last "[" and the last "]" after it; "unknown" for none or an empty one.
std::string instance_label(const std::string& title) {
  // Searching from the end picks the last bracket: "Design [one] [two]" gives "two". If no "]"
  // follows, the text runs to the end of the title.
  const std::size_t open = title.rfind('[');
  if (open == std::string::npos) return "unknown";
  std::string rest = title.substr(open + 1);
  const std::size_t close = rest.rfind(']');
  if (close != std::string::npos && close != 0) rest = rest.substr(0, close);
  return rest.empty() ? "unknown" : rest;
}

// Fills a menu region with one entry per running instance. Each entry is a "window" item carrying
// the handle as a decimal number, which hwnd_arg turns back into a handle.
class window_region_t : public cmd::command_t<HWND> {
public:
  void update(cmd::item_t& item, HWND) override {
    auto* region = dynamic_cast<cmd::menu_region_t*>(&item);
    if (!region) return;
    region->clear();
    // Sorts the entries by label. emplace keeps the first of two equal labels, so of two instances
    // with the same label only the one nearer the front is listed.
    std::map<std::string, HWND> labels;
    for (HWND hwnd : instances_like(main_frame_window)) {
      char title[256] = {};
      GetWindowTextA(hwnd, title, sizeof title);
      labels.emplace(instance_label(title), hwnd);
    }
    for (const auto& [label, hwnd] : labels)
      region->add_item(label, "", "window", {{"hwnd", std::to_string(reinterpret_cast<std::uintptr_t>(hwnd))}});
  }
  bool execute(cmd::item_t&, HWND) override { return true; }
};

HWND hwnd_arg(const cmd::item_t& item) {
  const std::string text = item.get_arg("hwnd", "");
  // Digits only: stoull would read "12x" as 12 and accept a minus sign. Twenty digits is the
  // length of the largest 64-bit number.
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos || text.size() > 20) return nullptr;
  return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(std::stoull(text)));
}

class window_t : public cmd::command_t<HWND> {
public:
  void update(cmd::item_t& item, HWND window) override {
    item.enable(true);
    item.check(hwnd_arg(item) == window);
  }
  bool execute(cmd::item_t& item, HWND) override {
    // The handle dates from when the menu was filled, and the window may have been closed since.
    if (HWND target = hwnd_arg(item); target && IsWindow(target)) SetForegroundWindow(target);
    return true;
  }
};

// A window minimised alone (a window manager minimises a floater by its own keys, a task bar's
// script or a pager) is not on the screen: the command shows it, restored.
bool on_screen(HWND window) {
  return IsWindowVisible(window) && !IsIconic(window);
}

// Update and execute use the same test, on_screen, for "toggle", so the item's text says what
// choosing it will do.
class show_t : public cmd::command_t<HWND> {
public:
  void update(cmd::item_t& item, HWND) override {
    item.check(false);
    const HWND target = win::find_window_by_name(item.get_arg("window", ""));
    if (!target) {
      // No window of that name exists at the moment; the item keeps its old text and is greyed.
      item.enable(false);
      return;
    }
    item.enable(true);
    const std::string command = item.get_arg("cmd", ""), title = item.get_arg("title", "");
    // A minimised window counts as not shown, so "toggle" reads "Show" for it and brings it back.
    const bool hide = command == "hide" || (command == "toggle" && on_screen(target));
    if (command == "show" || command == "hide" || command == "toggle") item.set_text((hide ? "Hide " : "Show ") + title);
  }
  bool execute(cmd::item_t& item, HWND) override {
    const HWND target = win::find_window_by_name(item.get_arg("window", ""));
    if (!target) return true;
    const std::string command = item.get_arg("cmd", "");
    // Only the exact text "false" turns activation off; a missing argument activates.
    const bool activate = item.get_arg("activate", "") != "false";
    // SW_SHOW would leave a minimised window minimised, so that case needs SW_RESTORE.
    // SW_SHOWNOACTIVATE restores as well, so it serves both cases when the focus is to stay where
    // it is.
    const int show = IsIconic(target) ? (activate ? SW_RESTORE : SW_SHOWNOACTIVATE)
                                      : (activate ? SW_SHOW : SW_SHOWNOACTIVATE);
    if (command == "show")
      ShowWindow(target, show);
    else if (command == "hide")
      ShowWindow(target, SW_HIDE);
    else if (command == "toggle")
      ShowWindow(target, on_screen(target) ? SW_HIDE : show);
    return true;
  }
};

class track_popup_t : public cmd::command_t<HWND> {
public:
  void update(cmd::item_t&, HWND) override {}
  bool execute(cmd::item_t& item, HWND) override {
    // Each menu is loaded once per path and kept for the life of the program.
    static std::map<std::string, HMENU> menus;
    const std::string path = item.get_arg("menu", "");
    // A reference into the map, so the assignment below fills the cache. A load that failed leaves
    // null there, and the next use tries again.
    HMENU& menu = menus[path];
    if (!menu) menu = cmd::get_manager().get_menu(ox::module_folder() + path, nullptr);
    if (!menu) return true;
    POINT at{};
    GetCursorPos(&at);
    TrackPopupMenu(menu, TPM_RIGHTBUTTON, at.x, at.y, 0, main_frame_window, nullptr);
    return true;
  }
};

const cmd::command_registrar_t<HWND> about_registrar("about", new about_t);
const cmd::command_registrar_t<HWND> toggle_registrar("fullscreen_toggle", new fullscreen_toggle_t);
const cmd::command_registrar_t<HWND> check_registrar("fullscreen_check", new fullscreen_check_t);
const cmd::command_registrar_t<HWND> flush_registrar("image_cache_flush", new image_cache_flush_t);
const cmd::command_registrar_t<HWND> init_prefs_registrar("init_preferences", new init_preferences_t);
const cmd::command_registrar_t<HWND> repaint_registrar("repaint", new repaint_t);
// One class, two directions: true goes to the next instance, false to the previous one.
const cmd::command_registrar_t<HWND> next_registrar("next_window", new switch_window_t(true));
const cmd::command_registrar_t<HWND> previous_registrar("previous_window", new switch_window_t(false));
const cmd::command_registrar_t<HWND> region_registrar("window_region", new window_region_t);
// window_region_t gives its entries this command name, so the two must stay the same.
const cmd::command_registrar_t<HWND> window_registrar("window", new window_t);
const cmd::command_registrar_t<HWND> show_registrar("window_show", new show_t);
const cmd::command_registrar_t<HWND> popup_registrar("track_popup", new track_popup_t);

}  // namespace

bool is_full_screen() { return full_screen.on; }

// Switches the main window between framed and full screen, and does nothing before that window
// exists. The order matters: the menu is remembered before it is removed, and the styles are set
// before the frame is recalculated and the window shown.
void toggle_full_screen() {
  const HWND window = main_frame_window;
  if (!window) return;
  auto style = static_cast<DWORD>(GetWindowLongA(window, GWL_STYLE));
  auto ex_style = static_cast<DWORD>(GetWindowLongA(window, GWL_EXSTYLE));
  // WS_MAXIMIZE goes off with the frame on entering, so SW_SHOWMAXIMIZED below maximises the
  // window anew, now without its caption and border.
  constexpr DWORD frame_bits = WS_MAXIMIZE | WS_CAPTION | WS_THICKFRAME;
  if (full_screen.on) {
    style |= frame_bits;
    ex_style |= WS_EX_WINDOWEDGE;
  } else {
    // Must come before SetMenu takes the menu off. SetMenu does not destroy it, so the handle is
    // still good on leaving.
    full_screen.menu = GetMenu(window);
    style &= ~frame_bits;
    ex_style &= ~WS_EX_WINDOWEDGE;
  }
  // Flipped here because the calls below choose by the new state; is_full_screen also gives it to
  // code that runs during them.
  full_screen.on = !full_screen.on;
  SetMenu(window, full_screen.on ? nullptr : full_screen.menu);
  SetWindowLongA(window, GWL_STYLE, static_cast<LONG>(style));
  SetWindowLongA(window, GWL_EXSTYLE, static_cast<LONG>(ex_style));
  // Windows caches the frame, so changed styles take effect only with SWP_FRAMECHANGED. The other
  // flags keep position, size and z-order, which makes the zeros meaningless.
  SetWindowPos(window, nullptr, 0, 0, 0, 0, SWP_FRAMECHANGED | SWP_NOZORDER | SWP_NOMOVE | SWP_NOSIZE);
  ShowWindow(window, full_screen.on ? SW_SHOWMAXIMIZED : SW_SHOW);
}

}  // namespace app
