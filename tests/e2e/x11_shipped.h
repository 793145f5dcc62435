// The shipped program on a copy of the sample project under a private X server, for scenarios
// that drive it by X input: the program as installed (its folder holds the shipped configuration
// and plug-ins), with the default personality, and a user configuration folder of its own, as a
// new user has. Headless start-ups in this process on the project's design with the same layout
// ("e2e_shipped_layout": the test personality on the shipped windows.xml) give the places to point
// at, and read back what the program saved; the program's frame must have the size they found.
#pragma once

#include "e2e_program.h"
#include "e2e_scenario.h"
#include "x11_client.h"
#include "x11_view.h"

#include "app/document.h"
#include "doc/property_editor.h"
#include "win/status_bar.h"

#include "ox/archive.h"
#include "plat/commctrl.h"
#include "plat/testkit_port.h"
#include "plat/xvfb.h"
// After the layer's headers, whose names Xlib's macros would meet.
#include "x11_record.h"

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace e2e {

// A page of the shipped layout as a headless start-up on the project showed it: where it lies in
// the frame, the point of its tab, and the frame's picture as that start-up drew it before the tab
// was clicked (its pane's first page) and after (the page).
struct place_t {
  view_t view;
  POINT tab{};
  picture_t first, page;
};

// Shows the page with its tab, as the program starts: once its pane shows its first page as drawn
// (the tab strip is there to click), the tab is clicked; then waits until the pane shows the page
// as drawn, the state later steps compare against. A pane not yet painted, erased to its face, or
// with some windows painted and others not, shows neither picture.
inline bool show_page(x11_client_t& x, Window frame, const place_t& place) {
  const RECT pane = place.view.shown;
  if (!x.wait_shows(frame, pane, place.first.of(pane))) {
    ADD_FAILURE() << "the pane does not show its first page: " << describe(x.pixels(frame, pane));
    return false;
  }
  x.pointer_click(frame, place.tab);
  if (!x.wait_shows(frame, pane, place.page.of(pane))) {
    ADD_FAILURE() << "the pane does not show the page: " << describe(x.pixels(frame, pane));
    return false;
  }
  return true;
}

// The sample's level fader on "Controls" (page 40..80 by 20..180) with its knob where it stands for
// the value: a dark bar across the fader, a colour nothing else there has, drawn once the control
// has its value.
inline bool knob_shows(x11_client_t& x, Window frame, const view_t& controls, double value) {
  const std::vector<std::uint32_t> knob =
      x.pixels(frame, controls.around(50, 20 + 160 * (0.95 - 0.9 * value), 2));
  return !knob.empty() && std::count(knob.begin(), knob.end(), 0x404040u) == std::ssize(knob);
}

using plat::testkit::free_port;

// In a headless start-up: the part of the frame's status bar that shows the cell, in its top-level
// window's coordinates; empty when there is none.
inline RECT status_cell(const std::string& name) {
  auto* bar = dynamic_cast<win::status_bar_t*>(win::find_window_by_handle(win::find_window_by_name("status_bar")));
  for (std::size_t i = 0; bar && i < bar->cells().size(); ++i) {
    if (bar->cells()[i]->name != name) continue;
    RECT part{};
    SendMessageA(bar->control(), SB_GETRECT, i, reinterpret_cast<LPARAM>(&part));
    const POINT from = within_top_level(bar->control(), {part.left, part.top}),
                to = within_top_level(bar->control(), {part.right, part.bottom});
    return {from.x, from.y, to.x, to.y};
  }
  return {};
}

// In a headless start-up whose Properties window lists the selection: the cell of the member's row
// in the column (1 its value, 2 its type), within its borders, in the floater's coordinates, cut
// where a vertical scroll bar begins; empty where the member is not listed or its row not shown.
inline RECT member_cell(const doc::property_editor_t& editor, const std::string& member, int column) {
  int row = -1;
  for (const auto& [index, r] : editor.rows())
    if (r.name == member) row = index;
  RECT cell{LVIR_BOUNDS, column, 0, 0}, client{};
  GetClientRect(editor.list_view(), &client);
  if (row < 0 || !SendMessageA(editor.list_view(), LVM_GETSUBITEMRECT, static_cast<WPARAM>(row),
                               reinterpret_cast<LPARAM>(&cell)))
    return {};
  cell.right = std::min(cell.right, client.right);
  if (cell.top < client.top || cell.bottom > client.bottom || cell.right - cell.left <= 10) return {};
  const POINT from = within_top_level(editor.list_view(), {cell.left + 2, cell.top + 2}),
              to = within_top_level(editor.list_view(), {cell.right - 2, cell.bottom - 2});
  return {from.x, from.y, to.x, to.y};
}

class shipped_fixture_t : public scenario_fixture_t {
 protected:
  using place_t = e2e::place_t;

  shipped_fixture_t() = default;
  // On a screen of another size ("1280x800x24"), the server started with further options.
  explicit shipped_fixture_t(const char* screen, const std::vector<std::string>& options = {})
      : server(60, "Xvfb", screen, options) {}

  void SetUp() override {
    OX_REQUIRE_XVFB(server);
    std::filesystem::copy_file(OX_SAMPLE_PROJECT, project);
  }

  // The project's design, unpacked; read by the document loader in this process.
  std::string unpacked_design(const std::string& archive) {
    const std::string folder = kit.folder() + "/unpacked" + std::to_string(++unpacks) + "/";
    ox::unpack_archive(archive, folder);
    return folder + "data.qdm";
  }

  // The project's design changed by `edit` in a headless start-up on it, saved and packed back into
  // the project: a design the sample does not hold. The changes are made outside any operation, as
  // a file written elsewhere holds them: the program's own answers to an edit (a group fitting its
  // members, for one) do not run.
  void edit_project(const std::function<void()>& edit) {
    const std::string folder = kit.folder() + "/edited" + std::to_string(++unpacks) + "/";
    ox::unpack_archive(project, folder);
    headless(folder + "data.qdm", [&] {
      edit();
      ASSERT_TRUE(app::save_document(app::main_frame_window, folder + "data.qdm", false));
      app::mark_document_saved();  // the design is saved where the project is packed from
    });
    std::filesystem::remove(project);
    ASSERT_GT(ox::pack_folder(folder, project), 0);
  }

  // A headless start-up in this process on the design (none when empty) with the shipped layout and
  // the further options; `look` runs once it is idle.
  void headless(const std::string& design, const std::string& options, const std::function<void()>& look) {
    run_console("/personality=" + personality("e2e_shipped_layout") +
                    (design.empty() ? "" : " /open=" + design) + (options.empty() ? "" : " " + options),
                ignored_console, [&] {
                  RECT r{};
                  GetWindowRect(app::main_frame_window, &r);
                  layout_frame = {r.right - r.left, r.bottom - r.top};
                  if (look) look();
                });
  }
  void headless(const std::string& design, const std::function<void()>& look) { headless(design, "", look); }
  // `look` on the project as saved.
  void saved(const std::function<void()>& look) { headless(unpacked_design(project), look); }

  // Where the page titled so lies in the frame and how it looks, from a headless start-up on the
  // design, and the point of its tab, clicked there as show_page clicks it; `also` runs in the same
  // start-up afterwards.
  place_t place_of(const std::string& design, const std::string& title, const std::function<void()>& also = {}) {
    place_t out;
    headless(design, [&] {
      const tab_place_t found = find_tab(title);
      ASSERT_NE(found.strip, nullptr) << "no tab " << title;
      out.tab = within_top_level(found.strip, found.client);
      out.first = picture_of(app::main_frame_window);
      kit.click(found.strip, found.client);
      kit.pump_until_idle();
      win::run_idle_actions();
      kit.pump_until_idle();
      out.page = picture_of(app::main_frame_window);
      for (doc::viewer_t* v : doc::all_viewers())
        if (IsWindowVisible(v->hwnd()) && page_title(v->hwnd()) == title) out.view = view_of(v);
      if (also) also();
    });
    EXPECT_GT(out.view.scale, 0) << "no viewer shows " << title;
    return out;
  }

  // In a headless start-up: the page point clicked in the shown viewer of the page titled so.
  void click_page(const std::string& title, double x, double y) {
    for (doc::viewer_t* v : doc::all_viewers())
      if (IsWindowVisible(v->hwnd()) && page_title(v->hwnd()) == title) {
        const doc::pointd_t p = v->page_to_window({x, y});
        kit.click(v->hwnd(), {static_cast<LONG>(p.x), static_cast<LONG>(p.y)});
      }
    kit.pump_until_idle();
  }

  // In a headless start-up: the menu that Alt and the letter open on the menu bar, as the program
  // draws it, written to `png`; where it lies. It is closed again.
  RECT menu_drawn(char letter, const std::string& png) {
    RECT where{};
    plat::wnd::modal_answer_t look;
    look.action = [&](HWND menu) {
      GetWindowRect(menu, &where);
      plat::testkit::snapshot(menu, png);
      PostMessageA(menu, WM_CANCELMODE, 0, 0);
    };
    kit.expect_modal("popup_menu", "", "", look);
    kit.key_down(VK_MENU);
    kit.press(letter);
    kit.key_up(VK_MENU);
    kit.pump_until_idle();
    return where;
  }

  // The instance of the class whose "text" or "ruid" is the name, in the open document.
  static odb3::instance_t* named(const char* cls, const std::string& name) {
    for (odb3::instance_t* o : odb3::get_context()->find_all(cls))
      if ((o->has_member("text") && o->get_string("text") == name) ||
          (o->has_member("ruid") && o->get_string("ruid") == name))
        return o;
    return nullptr;
  }

  // Starts the shipped program on the project (and the `options` after it), with a repository
  // daemon port of its own and the `environment` ("NAME=value" entries) besides the test's, and
  // waits until the project is ready; `frame` is its X window, none when it is not.
  std::unique_ptr<program_t> start(x11_client_t& x, Window& frame, const std::string& name,
                                   const std::vector<std::string>& environment = {},
                                   const std::vector<std::string>& options = {}) {
    return start_on(project, x, frame, name, environment, options);
  }
  // The same on another archive: its frame is the one titled with the archive's name.
  std::unique_ptr<program_t> start_on(const std::string& archive, x11_client_t& x, Window& frame,
                                      const std::string& name, const std::vector<std::string>& environment = {},
                                      const std::vector<std::string>& options = {}) {
    std::vector<std::string> words{"OX_KELDA_PORT=" + free_port()};
    words.insert(words.end(), environment.begin(), environment.end());
    if (std::none_of(environment.begin(), environment.end(),
                     [](const std::string& w) { return w.rfind("XDG_CONFIG_HOME=", 0) == 0; }))
      words.push_back("XDG_CONFIG_HOME=" + user_config);
    if (layout_frame.cx == 0) headless("", [] {});
    std::vector<std::string> arguments{archive};
    arguments.insert(arguments.end(), options.begin(), options.end());
    auto varnu = std::make_unique<program_t>(VARNU_PROGRAM, program_display.empty() ? server.name() : program_display,
                                             arguments, kit.folder() + "/" + name + ".txt", words);
    EXPECT_TRUE(varnu->started());
    // The project ready (its design read and the start-up over), then its frame as X shows it: a
    // window manager maps the frame in its own time, after the program asked it to.
    const std::string title = "Varnu [" + std::filesystem::path(archive).stem().string() + "]";
    const std::string unready = wait_project_ready(*varnu, title, design_read(*varnu));
    EXPECT_EQ(unready, "") << varnu->output() << "windows:\n" << x.shown_windows();
    frame = unready.empty() ? wait_frame_mapped(x, *varnu, title) : 0;
    // Built from the shipped layout, as the headless start-ups were.
    XWindowAttributes shown{};
    if (frame && XGetWindowAttributes(x.display(), frame, &shown)) {
      EXPECT_EQ(std::pair(shown.width, shown.height), std::pair(int(layout_frame.cx), int(layout_frame.cy)))
          << "the frame is not the shipped layout's";
    }
    return varnu;
  }
  // The program's frame titled so, once X shows it mapped (under a window manager, once that has
  // mapped it); 0, and a failure, when it is not within the time or the program ended.
  static Window wait_frame_mapped(x11_client_t& x, program_t& varnu, const std::string& title, int seconds = 60) {
    Window frame = 0;
    wait_for([&] { return (frame = x.find(title)) != 0 || !varnu.running(); }, seconds);
    EXPECT_NE(frame, 0u) << "no frame " << title << " mapped; the program " << (varnu.running() ? "runs" : "ended")
                         << "\n" << varnu.output() << "windows:\n" << x.shown_windows();
    return frame;
  }

  // The X server's record, from the fixture's first look on.
  x11_record_t& recorded() {
    if (!record_) record_ = std::make_unique<x11_record_t>(server.name());
    return *record_;
  }
  // The real pointer clicked at the point of the window, `count` times in one go (2: a double
  // click), and read by the program before this returns: a window manager holds a press in its
  // grab while it handles it (offers the focus, raises the window), and a press made meanwhile
  // reaches the program inside the first one, which then reads one long press that moves, a drag.
  // Read is each release delivered to the program, out of any grab (the pointer free again), and a
  // ping answered after them, which the program answers once it has routed what came before.
  void click_read(x11_client_t& x, Window w, POINT at, int count = 1) {
    x11_record_t& record = recorded();
    ASSERT_TRUE(record.recording()) << "the X server records nothing";
    const auto before = record.until_now();
    ASSERT_TRUE(before) << "the record did not catch up";
    if (count == 2)
      x.pointer_double_click(w, at);
    else
      x.pointer_click(w, at);
    const XID program = record.client_of(w);
    const auto releases = [&] {
      const auto all = record.until_now();
      if (!all) return std::ptrdiff_t{0};
      return std::count_if(all->begin() + std::ssize(*before), all->end(), [&](const x11_recorded_t& r) {
        return r.kind == x11_recorded_t::kind_t::input && r.type == ButtonRelease && r.detail == Button1 &&
               r.client == program && !r.synthetic;
      });
    };
    ASSERT_TRUE(wait_for([&] { return releases() >= count; }, 60))
        << "the click's release did not reach the program; windows:\n"
        << x.shown_windows();
    ASSERT_TRUE(record.answered_ping(w)) << "the program did not answer a ping";
  }

  // The program's own preferences and other per-user files (XDG_CONFIG_HOME's product folder).
  std::string program_config_folder() const { return user_config + "/Corvale/Varnu/"; }

  plat::testkit::xvfb_t server;
  std::string program_display;  // the display the program is started on, when not the server's
  const std::string project = kit.folder() + "/sample.vpa", user_config = kit.folder() + "/user";
  SIZE layout_frame{};  // the main frame's size in a headless start-up
  int unpacks = 0;

 private:
  std::unique_ptr<x11_record_t> record_;
};

}  // namespace e2e
