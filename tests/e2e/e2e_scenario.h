// The steps of the main job as a user takes them, through the test kit's input, and what the
// scenario looks at: the page tabs, the document as text, pictures of the main frame.
#pragma once

#include "e2e_support.h"

#include "doc/container.h"
#include "doc/page_editor.h"
#include "doc/viewer.h"
#include "win/factory.h"
#include "win/idle.h"
#include "win/tab2.h"

#include "cmd/item.h"
#include "cmd/manager.h"

#include "odb3/context.h"
#include "odb3/instance.h"
#include "plat/controls.h"
#include "plat/menu.h"
#include "plat/testkit.h"
#include "plat/testkit_files.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace e2e {

using plat::testkit::read_file;

inline std::string page_title(HWND viewer_window) {
  auto* viewer = dynamic_cast<doc::viewer_t*>(win::find_window_by_handle(viewer_window));
  return viewer && viewer->root() ? viewer->root()->get_string("title") : "?";
}

// The tab of the page titled so in the main container's strips: its strip and its centre in the
// strip's client coordinates; a null strip when no tab shows the title.
struct tab_place_t {
  HWND strip = nullptr;
  POINT client{};
};
inline tab_place_t find_tab(const std::string& title) {
  struct search_t {
    const std::string& title;
    tab_place_t found;
  } search{title, {}};
  EnumChildWindows(
      win::find_window_by_name("main_container"),
      [](HWND hwnd, LPARAM data) -> BOOL {
        auto* s = reinterpret_cast<search_t*>(data);
        if (auto* tabs = dynamic_cast<win::tab2_t*>(win::find_window_by_handle(hwnd)))
          for (const auto& page : tabs->pages())
            if (page_title(page->window) == s->title)
              s->found = {hwnd, {page->rect.x + page->rect.width / 2, page->rect.y + page->rect.height / 2}};
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// The page strips below the main container in window order, each as its tab titles joined by ",".
inline std::vector<std::string> strips() {
  std::vector<std::string> out;
  const HWND container = win::find_window_by_name("main_container");
  EnumChildWindows(
      container,
      [](HWND hwnd, LPARAM data) -> BOOL {
        if (auto* tabs = dynamic_cast<win::tab2_t*>(win::find_window_by_handle(hwnd))) {
          std::string titles;
          for (const auto& page : tabs->pages()) titles += (titles.empty() ? "" : ",") + page_title(page->window);
          reinterpret_cast<std::vector<std::string>*>(data)->push_back(titles);
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&out));
  return out;
}

inline std::string describe(odb3::instance_t* i) {
  if (!i) return "-";
  if (i->has_member("title")) return i->get_string("title");
  if (i->has_member("text")) return i->get_string("text");
  if (i->has_member("name")) return i->get_string("name") + "@" + describe(i->get_instance("parent"));
  return i->get_class_name();
}

// The design as sorted lines: pages, objects with their parents, wires with their ends, settings.
inline std::string document_summary() {
  odb3::context_t* c = odb3::get_context();
  std::vector<std::string> lines;
  for (odb3::instance_t* p : c->find_all("page_base"))
    lines.push_back("page " + p->get_class_name() + " " + p->get_string("title") + " index=" +
                    std::to_string(p->get_int("index")) + " lower=" + std::to_string(p->get_bool("lower_pane")) +
                    " in " + (p->get_instance("parent") == c->root ? "root" : describe(p->get_instance("parent"))));
  for (odb3::instance_t* o : c->find_all("object_base"))
    lines.push_back("object " + o->get_class_name() + " " + describe(o) + " in " + describe(o->get_instance("parent")) +
                    " at " + std::to_string(o->get_int("rc_add_left")) + "," + std::to_string(o->get_int("rc_add_top")));
  for (odb3::instance_t* s : c->find_all("segment_base"))
    lines.push_back("wire " + s->get_class_name() + " " + describe(s->get_instance("first")) + " -> " +
                    describe(s->get_instance("second")));
  for (odb3::instance_t* a : c->find_all("device_argument"))
    lines.push_back("argument " + a->get_string("ruid") + "=" + a->get_string("value"));
  lines.push_back("settings " + std::to_string(c->find_all("settings").size()));
  std::sort(lines.begin(), lines.end());
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

// The summary after the scenario's two edits: a page "Mixer", and "Signal flow" named "Routing".
inline std::string with_edits(std::string summary) {
  for (std::size_t at = 0; (at = summary.find("Signal flow", at)) != std::string::npos;)
    summary.replace(at, 11, "Routing");
  summary += "page page_base Mixer index=5 lower=0 in root\n";
  std::vector<std::string> lines;
  std::istringstream in(summary);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  std::sort(lines.begin(), lines.end());
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

class scenario_fixture_t : public startup_fixture_t {
protected:
  ~scenario_fixture_t() override {
    odb3::get_context()->remove_all();
    odb3::get_context()->flush_undo();
  }

  static POINT centre_of(HWND hwnd) {
    RECT r{};
    GetClientRect(hwnd, &r);
    return {(r.right - r.left) / 2, (r.bottom - r.top) / 2};
  }

  // Types the title into the page editor's title box and presses its button.
  void create_page(const std::string& title) {
    const HWND editor = win::find_window_by_name("page_editor");
    ASSERT_NE(editor, nullptr);
    ASSERT_TRUE(IsWindowVisible(editor));
    auto* page_editor = dynamic_cast<doc::page_editor_t*>(win::find_window_by_handle(editor));
    ASSERT_NE(page_editor, nullptr);
    const HWND box = page_editor->title_edit(), button = page_editor->create_button();
    ASSERT_TRUE(box && button);
    kit.click(box, centre_of(box));
    kit.pump_until_idle();
    EXPECT_EQ(GetFocus(), box);
    SendMessageA(box, EM_SETSEL, 0, -1);
    kit.type_text(title);
    kit.pump_until_idle();
    ASSERT_TRUE(IsWindowEnabled(button));
    kit.click(button, centre_of(button));
    kit.pump_until_idle();
  }

  // Double-clicks the tab, types the new title and presses Enter.
  void rename_tab(std::size_t strip, const std::string& from, const std::string& to) {
    std::vector<win::tab2_t*> found;
    EnumChildWindows(
        win::find_window_by_name("main_container"),
        [](HWND hwnd, LPARAM data) -> BOOL {
          if (auto* tabs = dynamic_cast<win::tab2_t*>(win::find_window_by_handle(hwnd)))
            reinterpret_cast<std::vector<win::tab2_t*>*>(data)->push_back(tabs);
          return TRUE;
        },
        reinterpret_cast<LPARAM>(&found));
    ASSERT_LT(strip, found.size());
    win::tab2_t* tabs = found[strip];
    for (const auto& page : tabs->pages()) {
      if (page_title(page->window) != from) continue;
      const POINT at{page->rect.x + page->rect.width / 2, page->rect.y + page->rect.height / 2};
      kit.double_click(tabs->hwnd(), at);  // the first press makes the tab current
      kit.pump_until_idle();
      win::tab_edit_t* editor = win::tab_edit_t::open_editor();
      ASSERT_NE(editor, nullptr) << "no title editor on " << from;
      EXPECT_EQ(GetFocus(), editor->hwnd());
      kit.type_text(to);
      kit.press(VK_RETURN);
      kit.pump_until_idle();
      return;
    }
    ADD_FAILURE() << "no tab " << from;
  }

  // Ctrl+S with the focus in the main frame's current page.
  void save_by_accelerator() {
    kit.key_down(VK_CONTROL);
    kit.press('S');
    kit.key_up(VK_CONTROL);
    kit.pump_until_idle();
  }

  // Alt+F opens the File menu of the menu bar; its last entry, Exit, is chosen.
  void exit_by_menu() {
    const HMENU file = GetSubMenu(GetMenu(app::main_frame_window), 0);
    const int count = GetMenuItemCount(file);
    char text[32] = {};
    GetMenuStringA(file, static_cast<UINT>(count - 1), text, sizeof text, MF_BYPOSITION);
    EXPECT_STREQ(text, "E&xit");
    plat::wnd::modal_answer_t exit;
    exit.code = static_cast<INT_PTR>(GetMenuItemID(file, count - 1));
    kit.expect_modal("popup_menu", "", "", exit);
    kit.key_down(VK_MENU);
    kit.press('F');
    kit.key_up(VK_MENU);
    kit.pump_until_idle();
  }

  // Gives the focus to the viewer of the page titled so, and gives that viewer.
  doc::viewer_t* focus_page(const std::string& title) {
    for (doc::viewer_t* v : doc::all_viewers())
      if (IsWindow(v->hwnd()) && IsWindowVisible(v->hwnd()) && page_title(v->hwnd()) == title) {
        SetFocus(v->hwnd());
        kit.pump_until_idle();
        return v;
      }
    ADD_FAILURE() << "no viewer shows " << title;
    return nullptr;
  }

  // A key with Ctrl held, to the window with the focus.
  void ctrl_key(int vk) {
    kit.key_down(VK_CONTROL);
    kit.press(vk);
    kit.key_up(VK_CONTROL);
    kit.pump_until_idle();
  }

  // Opens the menu bar's popup titled so with its Alt key, as a user does, and chooses the entry
  // that runs the function. Gives the entry's text as the opened menu showed it.
  std::string choose_by_menu(const std::string& popup, const std::string& function) {
    const HMENU bar = GetMenu(app::main_frame_window);
    HMENU menu = nullptr;
    char letter = 0;
    for (int i = 0; i < GetMenuItemCount(bar); ++i) {
      char text[64] = {};
      GetMenuStringA(bar, static_cast<UINT>(i), text, sizeof text, MF_BYPOSITION);
      const std::string shown = text;
      if (shown != popup) continue;
      menu = GetSubMenu(bar, i);
      const std::size_t amp = shown.find('&');
      if (amp != std::string::npos && amp + 1 < shown.size()) letter = static_cast<char>(std::toupper(shown[amp + 1]));
    }
    if (!menu || !letter) {
      ADD_FAILURE() << "no menu " << popup;
      return {};
    }
    UINT id = 0;
    for (int i = 0; i < GetMenuItemCount(menu) && !id; ++i) {
      const UINT candidate = GetMenuItemID(menu, i);
      cmd::item_t* item = candidate + 1 > 1 ? cmd::get_manager().get_item(static_cast<int>(candidate)) : nullptr;
      if (item && item->function == function) id = candidate;
    }
    if (!id) {
      ADD_FAILURE() << "no entry for " << function << " in " << popup;
      return {};
    }
    plat::wnd::modal_answer_t choose;
    choose.code = static_cast<INT_PTR>(id);
    kit.expect_modal("popup_menu", "", "", choose);
    kit.key_down(VK_MENU);
    kit.press(letter);
    kit.key_up(VK_MENU);
    kit.pump_until_idle();
    EXPECT_TRUE(kit.unused_answers().empty()) << popup << " did not open";
    char text[256] = {};
    GetMenuStringA(menu, id, text, sizeof text, MF_BYCOMMAND);
    return text;
  }

  // A picture of the main frame, compared with the reviewed one kept beside the test.
  void picture(const std::string& name) {
    win::run_idle_actions();  // the program's loop runs them when idle: tab titles follow their pages
    kit.pump_until_idle();
    RedrawWindow(app::main_frame_window, nullptr, nullptr,
                 RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW | RDW_FRAME);
    kit.pump_until_idle();
    const std::string actual = kit.folder() + "/" + name;
    ASSERT_TRUE(plat::testkit::snapshot(app::main_frame_window, actual));
    const auto kept = plat::testkit::compare_with_kept(actual, std::string(OX_E2E_SOURCE_DIR) + "/fixtures/" + name, 8,
                                                       800 * 560 / 200 - 1);
    EXPECT_TRUE(kept.same) << kept.message;
  }
};

}  // namespace e2e
