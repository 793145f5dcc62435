// A test plug-in for the crawl of the shipped program (never installed): "list", run as the
// last start-up function, writes what a user can invoke into the file named by OX_MENU_LIST, one
// a line, "<id>|<enabled>|<where>|<text>": every entry of the main frame's menu bar (after the
// frame has updated each pop-up, as before it shows), every button of the tool bar and of the
// toolbox window. The test then invokes each by its command id, as the menu or button would.
// Later lists, as the program's state has changed, come on request: the registered message
// "ox_menu_probe_list" posted to the probe's hidden window (class "ox_menu_probe") writes the
// list again into "<file>.<wParam>". "ox_menu_probe_mark" writes its wParam into "<file>.mark":
// a message posted after others is handled after them, so the mark tells the test that the
// program has handled what it posted before (and runs any modal loop that opened meanwhile).
#include "kiv/kiv.h"
#include "plugin/registry.h"

#include "plat/commctrl.h"
#include "plat/menu.h"
#include "plat/window.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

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
  HWND frame = nullptr, tool_bar = nullptr, toolbox = nullptr;
  std::string file;
} windows;

void write_list(const std::string& file) {
  const std::string partial = file + ".part";
  std::FILE* out = std::fopen(partial.c_str(), "w");
  if (!out) return;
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
      std::string text(static_cast<std::size_t>(std::max<LRESULT>(0, SendMessageA(control, TB_GETBUTTONTEXTA, id, 0))), '\0');
      SendMessageA(control, TB_GETBUTTONTEXTA, id, reinterpret_cast<LPARAM>(text.data()));
      std::fprintf(out, "%d|%d|tool bar|%s\n", button.idCommand, (button.fsState & TBSTATE_ENABLED) ? 1 : 0, text.c_str());
    }
  }
  if (windows.toolbox)
    for (HWND b = GetWindow(windows.toolbox, GW_CHILD); b; b = GetWindow(b, GW_HWNDNEXT)) {
      char text[128] = {};
      GetWindowTextA(b, text, sizeof text);
      std::fprintf(out, "%d|%d|toolbox|%s\n", GetDlgCtrlID(b), IsWindowEnabled(b) ? 1 : 0, text);
    }
  std::fclose(out);
  std::rename(partial.c_str(), file.c_str());
}

void write_mark(WPARAM mark) {
  const std::string file = windows.file + ".mark", partial = file + ".part";
  std::FILE* out = std::fopen(partial.c_str(), "w");
  if (!out) return;
  std::fprintf(out, "%zu\n", static_cast<std::size_t>(mark));
  std::fclose(out);
  std::rename(partial.c_str(), file.c_str());
}

LRESULT probe_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  static const UINT list_again = RegisterWindowMessageA("ox_menu_probe_list");
  static const UINT mark = RegisterWindowMessageA("ox_menu_probe_mark");
  if (message == list_again) {
    if (IsWindow(windows.frame)) write_list(windows.file + "." + std::to_string(wparam));
    return 0;
  }
  if (message == mark) {
    write_mark(wparam);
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
  windows = {hwnd_of("main_frame"), hwnd_of("tool_bar"), hwnd_of("toolbox"), file};
  if (!windows.frame) return;
  WNDCLASSEXA wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = probe_proc;
  wc.lpszClassName = "ox_menu_probe";
  RegisterClassExA(&wc);
  CreateWindowExA(0, "ox_menu_probe", "", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
  write_list(file);
}

}  // namespace

PLUGIN_EVENT("list", list);
