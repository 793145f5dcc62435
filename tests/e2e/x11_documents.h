// The shipped program on a copy of the sample project under a private X server, with private data,
// configuration and document folders, so the project folder it unpacks into and the files it
// writes are the test's to look at: the fixture of the scenarios on documents and projects
// (x11_documents_test.cpp) and of those on saves killed and what later starts make of what they
// left (x11_recovery_test.cpp).
#pragma once

#include "x11_shipped.h"

#include "app/document.h"
#include "ox/archive.h"
#include "plat/controls.h"
#include "win/factory.h"
#include "win/status_bar.h"

#include "odb3/restore.h"
#include "odb3/store.h"
#include "quorin/brevik/script_cipher.h"
#include "stored_document.h"

#include <cctype>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace e2e {


// A properties dialog of the program, opened by the mnemonics of the menu bar and its entry.
struct properties_dialog_t {
  KeySym menu, entry;
  int menu_index;          // the menu's place in the bar
  const char* entry_text;  // as the menu holds it
  const char* kind;        // of its modal run, for the test kit
  const char* title;
  bool without_settings = false;  // on the project with its settings record taken out
};


class x11_documents_test : public shipped_fixture_t {
 protected:
  void SetUp() override {
    shipped_fixture_t::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    for (const std::string& folder : {data, config, documents}) std::filesystem::create_directories(folder);
    const std::string design = unpacked_design(project);
    for (const char* title : {"Overview", "Signal flow", "Controls"})
      places.emplace(title, place_of(design, title));
  }

  // The program on the project with the private folders (and `environment` besides).
  void start(const std::vector<std::string>& environment = {}) {
    std::vector<std::string> words{"OX_COMMON_APPDATA_DIR=" + data,
                                   "XDG_DOCUMENTS_DIR=" + documents, "OX_OUTSIDE_PLUGIN_LOG=" + outside_log};
    words.insert(words.end(), environment.begin(), environment.end());
    varnu = shipped_fixture_t::start(x, frame, "varnu", words);
    ASSERT_NE(frame, 0u) << varnu->output();
    ASSERT_TRUE(varnu->running()) << varnu->output();
  }

  // The page shown with its tab (show_page), then its empty corner clicked, which gives it the
  // keyboard, once the program read the click.
  void show_page(const std::string& title) {
    const place_t& place = places.at(title);
    ASSERT_TRUE(e2e::show_page(x, frame, place)) << "\"" << title << "\" not shown";
    click_read(x, frame, place.view.at(10, 10));
  }

  // Opens a dialog of the frame's menu by its mnemonics and gives its window.
  Window dialog_from_menu(KeySym menu, KeySym entry, const std::string& title) {
    if (!x.open_menu(frame, menu)) {
      ADD_FAILURE() << "no menu for " << title;
      return 0;
    }
    x.press(frame, entry);
    Window dialog = 0;
    if (!e2e::wait_for([&] { return (dialog = x.find(title)) != 0; }, 60))
      ADD_FAILURE() << "no dialog " << title << ": " << varnu->output();
    // It takes keys and clicks once its modal loop runs: it answers a ping then.
    else
      EXPECT_TRUE(recorded().answered_ping(dialog)) << "the dialog " << title << " takes no input";
    return dialog;
  }

  // Where each dialog's Cancel button lies in its window, from a headless start-up that opens it
  // from the menu bar as the program does (on "Overview", for a page's dialog) and cancels it.
  std::map<std::string, POINT> cancel_buttons(const std::vector<properties_dialog_t>& dialogs) {
    std::map<std::string, POINT> out;
    headless(unpacked_design(project), [&] {
      for (doc::viewer_t* v : doc::all_viewers())
        if (IsWindowVisible(v->hwnd()) && e2e::page_title(v->hwnd()) == "Overview")
          kit.click(v->hwnd(), {10, 10});
      kit.pump_until_idle();
      for (const properties_dialog_t& d : dialogs) {
        if (out.count(d.title)) continue;
        const HMENU menu = GetSubMenu(GetMenu(app::main_frame_window), d.menu_index);
        plat::wnd::modal_answer_t choose;
        for (int i = 0; i < GetMenuItemCount(menu); ++i) {
          char text[64] = {};
          GetMenuStringA(menu, static_cast<UINT>(i), text, sizeof text, MF_BYPOSITION);
          if (std::string(text) == d.entry_text) choose.code = static_cast<INT_PTR>(GetMenuItemID(menu, i));
        }
        ASSERT_NE(choose.code, 0) << d.entry_text;
        kit.expect_modal("popup_menu", "", "", choose);
        plat::wnd::modal_answer_t cancel;
        cancel.action = [&](HWND dialog) {
          const HWND button = FindWindowExA(dialog, nullptr, "BUTTON", "Cancel");
          ASSERT_NE(button, nullptr) << d.title;
          out[d.title] = e2e::within_top_level(button, centre_of(button));
          SendMessageA(dialog, WM_COMMAND, IDCANCEL, reinterpret_cast<LPARAM>(button));
        };
        kit.expect_modal(d.kind, std::string("^") + d.title + "$", "", cancel);
        kit.key_down(VK_MENU);
        kit.press(static_cast<int>(std::toupper(static_cast<int>(d.menu))));
        kit.key_up(VK_MENU);
        kit.pump_until_idle();
        EXPECT_TRUE(kit.unused_answers().empty()) << d.title;
      }
      // Only the places are this start-up's: whether closing would ask is the program's to show.
      app::mark_document_saved();
    });
    return out;
  }

  // The program's box of that title, once it shows, answered with Return; false when the program
  // ended, or no such box showed within the time.
  bool answer_box(const char* title, int seconds = 120) {
    Window box = 0;
    if (!e2e::wait_for([&] { return (box = x.find(title)) != 0 || !varnu->running(); }, seconds) || !box) return false;
    // It takes keys once its modal loop runs: it answers a ping then.
    EXPECT_TRUE(recorded().answered_ping(box)) << "the box " << title << " takes no keys";
    x.press(box, XK_Return);
    return true;
  }

  // File > Exit; a question about unsaved changes is answered No. The program ends with 0. With
  // `nothing_to_save` the question itself fails the test.
  void exit_without_saving(bool nothing_to_save = false) {
    ASSERT_TRUE(x.open_menu(frame, XK_f)) << "no File menu";
    x.press(frame, XK_x);
    Window ask = 0;
    const bool settled = e2e::wait_for([&] { return (ask = x.find("Save changes")) != 0 || !varnu->running(); }, 60);
    if (nothing_to_save) {
      EXPECT_TRUE(settled);
      EXPECT_EQ(ask, 0u) << "leaving asks about changes";
    }
    if (settled && ask) {
      EXPECT_TRUE(recorded().answered_ping(ask)) << "the question takes no keys";
      x.press(ask, XK_n);
    }
    EXPECT_EQ(varnu->wait(120), 0) << varnu->output();
  }

  // File > Open with the path typed into the dialog's name field, and Return.
  void open_from_file_menu(const std::string& path) {
    const Window open = dialog_from_menu(XK_f, XK_o, "Open");
    ASSERT_NE(open, 0u);
    x.chord(open, XK_Alt_L, XK_n);  // "File &name:"
    x.type(open, path);
    x.press(open, XK_Return);
  }

  // The folder the program unpacked the project into (its data folder's "projects/sample.<crc>/").
  std::string project_folder() const {
    for (const auto& entry : std::filesystem::directory_iterator(data + "/Corvale/Varnu/projects"))
      if (entry.is_directory() && entry.path().filename().string().rfind("sample.", 0) == 0 &&
          entry.path().filename().string().find(".old") == std::string::npos)
        return entry.path().string() + "/";
    return {};
  }

  // Ctrl+S, then the gain's script as the saved project holds it: "ctl_str" and "ctl_str_next" in
  // plain text.
  std::pair<std::string, std::string> saved_script() {
    const std::string before = e2e::read_output(project);
    x.chord(frame, XK_Control_L, XK_s);
    EXPECT_TRUE(e2e::wait_for([&] { return e2e::read_output(project) != before; }, 60)) << "not saved";
    std::pair<std::string, std::string> out;
    saved([&] {
      if (odb3::instance_t* script = named("ctl_script", "gain.script"))
        out = {quorin::brevik::decrypt_script_text(script->get_string("ctl_str")),
               quorin::brevik::decrypt_script_text(script->get_string("ctl_str_next"))};
    });
    return out;
  }

  // The titles of the program frames of other processes on this desktop, as the Window menu
  // lists them.
  static std::multiset<std::string> frames_shown() {
    std::multiset<std::string> out;
    for (HWND w = FindWindowExA(nullptr, nullptr, "oxw::app_frame", nullptr); w;
         w = FindWindowExA(nullptr, w, "oxw::app_frame", nullptr)) {
      DWORD process = 0;
      GetWindowThreadProcessId(w, &process);
      char title[256] = {};
      if (process != static_cast<DWORD>(::getpid()) && IsWindowVisible(w) && GetWindowTextA(w, title, sizeof title))
        out.insert(title);
    }
    return out;
  }

  // The viewable top-level X windows, the one in front last, with their titles.
  std::vector<std::pair<Window, std::string>> stacked() {
    std::vector<std::pair<Window, std::string>> out;
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(x.display(), DefaultRootWindow(x.display()), &root, &parent, &children, &count)) return out;
    for (unsigned i = 0; i < count; ++i) {
      XWindowAttributes a{};
      if (!XGetWindowAttributes(x.display(), children[i], &a) || a.map_state != IsViewable) continue;
      char* name = nullptr;
      std::string title;
      if (XFetchName(x.display(), children[i], &name) && name) {
        title = name;
        XFree(name);
      }
      out.emplace_back(children[i], title);
    }
    if (children) XFree(children);
    return out;
  }

  // The title of the program frame in front on the screen.
  std::string frame_in_front() {
    std::string front;
    for (const auto& [window, title] : stacked())
      if (title.rfind("Varnu", 0) == 0) front = title;
    return front;
  }

  // The menu of the frame's bar, by its letter, once drawn in front: it has the keyboard then.
  bool open_drawn_menu(Window on, KeySym letter) {
    if (!x.open_menu(on, letter)) return false;
    std::vector<std::uint32_t> last;
    return e2e::wait_for(
        [&] {
          const auto all = stacked();
          if (all.empty() || !all.back().second.empty()) return false;
          XWindowAttributes a{};
          if (!XGetWindowAttributes(x.display(), all.back().first, &a)) return false;
          std::vector<std::uint32_t> now = x.pixels(all.back().first, RECT{0, 0, a.width, a.height});
          const bool settled = e2e::varied(now) && now == last;
          last = std::move(now);
          x11_client_t::pause(200);  // spaces the looks: two alike in a row are a menu drawn whole
          return settled;
        },
        60);
  }

  x11_client_t x{server.name()};
  const std::string data = kit.folder() + "/data", config = user_config,
                    documents = kit.folder() + "/documents", outside_log = kit.folder() + "/outside.log";
  std::map<std::string, place_t> places;
  std::unique_ptr<e2e::program_t> varnu;
  Window frame = 0;
};

}  // namespace e2e
