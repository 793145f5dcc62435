// The page that page commands, the status bar's page cell and the Edit menu act on, in the shipped
// program under a private X server with the real pointer and keys: a click into a page (on an item
// or on its empty canvas) makes it that page, whichever page had the focus before; a floater shown
// (the toolbox) takes nothing from it, and the Page menu shows the page's entries, or their titles
// while no page answers for them (a tab's title being edited), none of them blank. A headless
// start-up in this process gives the places to point at and the pictures the program draws for
// them; what the program saved is read back with the document loader.
#include "x11_shipped.h"

#include "cmd/item.h"
#include "cmd/manager.h"
#include "app/document.h"
#include "doc/container.h"
#include "doc/viewer.h"
#include "plat/testkit.h"
#include "win/tab2.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

using e2e::x11_client_t;

// The bands of a menu's picture (0xRRGGBB rows, inside its one-pixel border) where it shows nothing
// but its face for at least an entry's height (the layer lays entries out 19 pixels apart, text in
// the middle): an entry there has nothing to read. As "top..bottom" lines; empty when every entry
// has text.
std::string blank_entries(const std::vector<std::uint32_t>& pixels, int width, int height) {
  constexpr int entry_height = 19;
  if (width < 3 || height < 3 || pixels.size() != static_cast<std::size_t>(width) * height) return "no picture\n";
  const std::uint32_t face = pixels[static_cast<std::size_t>(width) + 1];
  std::string out;
  int blank_from = -1;
  for (int y = 1; y <= height - 1; ++y) {
    bool blank = y < height - 1;
    for (int x = 1; blank && x < width - 1; ++x) blank = pixels[static_cast<std::size_t>(y) * width + x] == face;
    if (blank && blank_from < 0) blank_from = y;
    if (!blank && blank_from >= 0) {
      if (y - blank_from >= entry_height) out += std::to_string(blank_from) + ".." + std::to_string(y) + "\n";
      blank_from = -1;
    }
  }
  return out;
}
// The same of the menu's window as the X server shows it.
std::string blank_entries(x11_client_t& x, Window menu) {
  XWindowAttributes a{};
  if (!XGetWindowAttributes(x.display(), menu, &a)) return "no menu window\n";
  return blank_entries(x.pixels(menu, {0, 0, a.width, a.height}), a.width, a.height);
}

class x11_active_page_test : public e2e::shipped_fixture_t {
protected:
  // From a headless start-up: where "Overview" (upper pane) and the "Controls" tab (lower pane)
  // are, the status bar's page cell and its pixels while it names each of the two, and the sample's
  // summary. `also` runs in the same start-up with "Overview" the current page.
  void prepare(const std::function<void()>& also = {}) {
    const auto page_cell_shows = [&](std::vector<std::uint32_t>& pixels) {
      RedrawWindow(app::main_frame_window, nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN | RDW_UPDATENOW);
      kit.pump_until_idle();
      pixels = e2e::picture_of(app::main_frame_window).of(page_cell);
    };
    overview = place_of(unpacked_design(project), "Overview", [&] {
      original = e2e::document_summary();
      page_cell = e2e::status_cell("page");
      InflateRect(&page_cell, -2, -2);  // inside its border
      ASSERT_GT(page_cell.right, page_cell.left + 20) << "no page cell";
      if (also) also();
      page_cell_shows(shows_overview);
      const e2e::tab_place_t controls = e2e::find_tab("Controls");
      ASSERT_NE(controls.strip, nullptr);
      controls_tab = e2e::within_top_level(controls.strip, controls.client);
      kit.click(controls.strip, controls.client);
      kit.pump_until_idle();
      page_cell_shows(shows_controls);
    });
    ASSERT_FALSE(HasFailure());
    ASSERT_FALSE(shows_overview.empty());
    ASSERT_NE(shows_overview, shows_controls) << "the page cell looks the same for both pages";
  }

  // The program on the project, with "Overview" shown in the upper pane.
  void start(const std::string& name) {
    varnu = shipped_fixture_t::start(x, frame, name);
    ASSERT_NE(frame, 0u) << varnu->output();
    ASSERT_TRUE(e2e::show_page(x, frame, overview)) << "\"Overview\" not shown";
  }

  // Waits until the status bar's page cell looks as the headless program drew it.
  bool page_cell_is(const std::vector<std::uint32_t>& pixels) {
    return e2e::wait_for([&] { return x.pixels(frame, page_cell) == pixels; }, 60);
  }

  // The Page menu opened with the keys, once drawn (two looks in a row agree), written to `png`;
  // its window.
  Window page_menu(const std::string& png) {
    Display* d = x.display();
    EXPECT_TRUE(x.open_menu(frame, XK_p)) << "no Page menu";
    Window menu = 0;
    EXPECT_TRUE(
        e2e::wait_for([&] { return (menu = e2e::popup_of_type(d, "_NET_WM_WINDOW_TYPE_DROPDOWN_MENU")) != 0; }, 60));
    std::vector<std::uint32_t> last;
    EXPECT_TRUE(e2e::wait_for(
        [&] {
          x11_client_t::pause(300);  // the looks apart: no change between them (an absence)
          XWindowAttributes a{};
          if (!menu || !XGetWindowAttributes(d, menu, &a)) return false;
          std::vector<std::uint32_t> now = x.pixels(menu, {0, 0, a.width, a.height});
          return e2e::varied(now) && std::exchange(last, now) == now;
        },
        60))
        << "the Page menu is not drawn";
    if (menu) x.capture(menu, png);
    return menu;
  }
  // Escape, and the menu is gone.
  void close_menu() {
    x.press(frame, XK_Escape);
    EXPECT_TRUE(e2e::wait_for([&] { return !e2e::popup_of_type(x.display(), "_NET_WM_WINDOW_TYPE_DROPDOWN_MENU"); }, 60));
  }

  // Saved through the File menu, then the program leaves through it; the summary of what it saved.
  std::string save_and_exit() {
    const std::string before = e2e::read_file(project);
    EXPECT_TRUE(x.open_menu(frame, XK_f)) << "no File menu";
    x.press(frame, XK_s);
    EXPECT_TRUE(e2e::wait_for([&] { return e2e::read_file(project) != before; }, 60)) << "not saved";
    EXPECT_TRUE(x.open_menu(frame, XK_f)) << "no File menu";
    x.press(frame, XK_x);
    EXPECT_EQ(varnu->wait(120), 0) << varnu->output();
    std::string summary;
    saved([&] { summary = e2e::document_summary(); });
    return summary;
  }

  // The summary's lines that name the page: the page's own and those of the objects on it.
  static std::string lines_on(const std::string& summary, const std::string& page) {
    std::string out;
    std::istringstream in(summary);
    for (std::string line; std::getline(in, line);)
      if (line.find(" " + page + " ") != std::string::npos) out += line + "\n";
    return out;
  }

  x11_client_t x{server.name()};
  std::unique_ptr<e2e::program_t> varnu;
  Window frame = 0;
  std::string original;
  place_t overview;
  POINT controls_tab{};
  RECT page_cell{};
  std::vector<std::uint32_t> shows_overview, shows_controls;
};

// With the title of the "Overview" tab being edited, the Page menu shows each of its entries with
// text. "Controls" (lower pane) has the focus, from a click on its tab. A click on the empty canvas
// of "Overview" (upper pane) makes the page cell name Overview; the focus back on "Controls", a click
// on the meter "Left" on "Overview" does so too, and Page > Remove Page then removes "Overview",
// not "Controls".
TEST_F(x11_active_page_test, a_click_into_a_page_makes_it_the_page_that_page_commands_act_on) {
  prepare();
  if (HasFatalFailure()) return;
  ASSERT_NE(x.display(), nullptr);
  start("click");
  if (HasFatalFailure()) return;

  // While the tab's title is edited (a double click on it), no page answers for the Page menu's
  // page entries: each shows its title, greyed; none is a blank row. Escape leaves the menu, then
  // the title as it was.
  const RECT tab{overview.tab.x - 12, overview.tab.y - 4, overview.tab.x + 12, overview.tab.y + 4};
  const auto tab_before = x.pixels(frame, tab);
  ASSERT_NO_FATAL_FAILURE(click_read(x, frame, overview.tab, 2));
  ASSERT_TRUE(x.wait_changed(frame, tab, tab_before)) << "no title editor on the tab";
  const std::string editing_png = kit.folder() + "/page_menu_editing.png";
  const Window menu = page_menu(editing_png);
  ASSERT_NE(menu, 0u);
  EXPECT_EQ(blank_entries(x, menu), "")
      << "with the title edited, the Page menu has entries without text at these rows; see " << editing_png;
  close_menu();
  x.press(frame, XK_Escape);

  ASSERT_NO_FATAL_FAILURE(click_read(x, frame, controls_tab));
  ASSERT_TRUE(page_cell_is(shows_controls)) << "the page cell does not name Controls after a click on its tab";
  ASSERT_NO_FATAL_FAILURE(click_read(x, frame, overview.view.at(500, 180)));  // no object there
  EXPECT_TRUE(page_cell_is(shows_overview)) << "a click on the empty canvas of Overview left another page current";

  ASSERT_NO_FATAL_FAILURE(click_read(x, frame, controls_tab));
  ASSERT_TRUE(page_cell_is(shows_controls)) << "the page cell does not name Controls after a click on its tab";
  ASSERT_NO_FATAL_FAILURE(click_read(x, frame, overview.view.at(110, 90)));  // "Left"
  ASSERT_TRUE(page_cell_is(shows_overview)) << "the page cell does not name Overview after a click on Left";
  ASSERT_TRUE(x.open_menu(frame, XK_p)) << "no Page menu";
  x.press(frame, XK_r);  // "&Remove Page"
  const std::string saved = save_and_exit();

  EXPECT_NE(original.find("page page Overview "), std::string::npos) << original;
  EXPECT_EQ(saved.find("page page Overview "), std::string::npos) << "Overview was not removed:\n" << saved;
  EXPECT_EQ(lines_on(saved, "Controls"), lines_on(original, "Controls")) << "Controls changed:\n" << saved;
}

// "Overview" has the focus; Tools > Toolbox shows the toolbox, which takes the activation. Back on
// the frame (a click on its status bar), the Page menu is the one the program draws for
// "Overview", and every entry on screen shows its text (a blank row, drawn by the same code in both
// pictures, would match); Edit > Select All and the Delete key take everything off "Overview",
// nothing off "Controls".
TEST_F(x11_active_page_test, after_the_toolbox_was_shown_the_menus_and_keys_still_act_on_the_page) {
  const std::string menu_png = kit.folder() + "/page_menu_headless.png";
  RECT menu_rect{};
  prepare([&] { menu_rect = menu_drawn('P', menu_png); });
  if (HasFatalFailure()) return;
  ASSERT_GT(menu_rect.right, menu_rect.left);
  ASSERT_NE(x.display(), nullptr);
  start("toolbox");
  if (HasFatalFailure()) return;
  Display* d = x.display();

  ASSERT_TRUE(page_cell_is(shows_overview)) << "the page cell does not name Overview after a click on its tab";
  ASSERT_TRUE(x.open_menu(frame, XK_t)) << "no Tools menu";
  x.press(frame, XK_b);  // "Tool&box"
  Window toolbox = 0;
  ASSERT_TRUE(e2e::wait_for([&] { return (toolbox = x.find("Tools")) != 0; }, 60)) << "no toolbox";
  // Activated as the program showed it, with no window manager: over once it answers there.
  ASSERT_TRUE(answers(toolbox)) << "the program does not answer";
  XWindowAttributes shown{};
  ASSERT_TRUE(XGetWindowAttributes(d, frame, &shown));
  ASSERT_NO_FATAL_FAILURE(
      click_read(x, frame, {page_cell.left - 40, (page_cell.top + page_cell.bottom) / 2}));  // the status bar
  x.pointer_to(frame, {shown.width - 20, shown.height / 2});  // off the menu, which would highlight an entry

  ASSERT_TRUE(x.open_menu(frame, XK_p)) << "no Page menu";
  Window menu = 0;
  ASSERT_TRUE(e2e::wait_for([&] { return (menu = e2e::popup_of_type(d, "_NET_WM_WINDOW_TYPE_DROPDOWN_MENU")) != 0; }, 60));
  const std::string menu_x = kit.folder() + "/page_menu_x.png";
  plat::testkit::png_difference_t difference;
  EXPECT_TRUE(x.wait_picture(menu, menu_x, menu_png, 0, difference))
      << "the Page menu is not the one drawn for Overview: " << difference.describe() << "; see " << menu_x << " and "
      << menu_png;
  EXPECT_EQ(blank_entries(x, menu), "") << "the Page menu has entries without text at these rows; see " << menu_x;
  x.press(frame, XK_Escape);
  ASSERT_TRUE(e2e::wait_for([&] { return !e2e::popup_of_type(d, "_NET_WM_WINDOW_TYPE_DROPDOWN_MENU"); }, 60));

  const RECT meter = overview.view.around(80, 75, 4);  // inside "Left", clear of its name
  const auto before = x.pixels(frame, meter);
  ASSERT_TRUE(x.open_menu(frame, XK_e)) << "no Edit menu";
  x.press(frame, XK_a);  // "Select &All"
  ASSERT_TRUE(e2e::wait_for([&] { return !e2e::popup_of_type(d, "_NET_WM_WINDOW_TYPE_DROPDOWN_MENU"); }, 60))
      << "Select All was not chosen";
  x.real_press(XK_Delete);
  ASSERT_TRUE(e2e::fill_gone(x, frame, meter, before)) << "Select All and Delete did not take the meters away";
  const std::string saved = save_and_exit();

  const std::string on_overview = lines_on(original, "Overview");
  const std::size_t page_line = on_overview.find("page page Overview ");
  ASSERT_NE(page_line, std::string::npos) << original;
  ASSERT_NE(on_overview.find("object "), std::string::npos) << "nothing on Overview:\n" << original;
  EXPECT_EQ(lines_on(saved, "Overview"), on_overview.substr(page_line, on_overview.find('\n', page_line) + 1 - page_line))
      << "not everything was taken off Overview:\n" << saved;
  EXPECT_EQ(lines_on(saved, "Controls"), lines_on(original, "Controls")) << "Controls changed:\n" << saved;
}

// "Overview" in use and taken away: removed with Page > Remove Page, or hidden from its tab's
// menu. Its pane shows the next page, and the status bar's page cell names that page (the pixels a
// headless start-up draws once that page's tab was clicked), not the page that went.
TEST_F(x11_active_page_test, once_the_page_in_use_went_the_page_cell_names_the_page_the_pane_shows) {
  prepare();
  if (HasFatalFailure()) return;
  const struct {
    const char* how;
    const char* command;
    bool kept;  // the page stays in the project
    std::function<void()> take_away;
  } rows[] = {
      {"removed from the Page menu", "remove_page", false,
       [&] {
         ASSERT_TRUE(x.open_menu(frame, XK_p)) << "no Page menu";
         x.press(frame, XK_r);  // "&Remove Page"
       }},
      {"hidden from its tab's menu", "hide_page", true,
       [&] {
         ASSERT_NO_FATAL_FAILURE(click_read(x, frame, overview.tab, 1, Button3));
         Window menu = 0;
         ASSERT_TRUE(e2e::wait_for(
             [&] {
               menu = e2e::popup_of_type(x.display(), "_NET_WM_WINDOW_TYPE_POPUP_MENU");
               XWindowAttributes a{};
               return menu && XGetWindowAttributes(x.display(), menu, &a) &&
                      e2e::varied(x.pixels(menu, {0, 0, a.width, a.height}));
             },
             60))
             << "no menu of the tab";
         // Page Editor, Repaint, Insert, Append, Remove, then "Hide 'Overview'".
         for (int i = 0; i < 6; ++i) x.press(frame, XK_Down);
         x.press(frame, XK_Return);
       }},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.how);
    // Each from the sample as shipped: the row before saved its change.
    std::filesystem::copy_file(OX_SAMPLE_PROJECT, project, std::filesystem::copy_options::overwrite_existing);
    std::vector<std::uint32_t> shows_next;
    std::string next_title;
    headless(unpacked_design(project), [&] {
      const e2e::tab_place_t at = e2e::find_tab("Overview");
      ASSERT_NE(at.strip, nullptr);
      kit.click(at.strip, at.client);
      kit.pump_until_idle();
      doc::viewer_t* in_use = doc::active_viewer();
      ASSERT_NE(in_use, nullptr);
      cmd::item_t item("", row.command, {});
      cmd::get_manager().send_command(&item, in_use->hwnd());
      kit.pump_until_idle();
      auto* container =
          dynamic_cast<doc::container_t*>(win::find_window_by_handle(win::find_window_by_name("main_container")));
      ASSERT_NE(container, nullptr);
      win::tab2_t* tabs = container->get_upper_tabs();
      ASSERT_TRUE(tabs && !tabs->pages().empty());
      next_title = e2e::page_title(tabs->pages()[static_cast<std::size_t>(tabs->current())]->window);
      const e2e::tab_place_t next = e2e::find_tab(next_title);
      ASSERT_NE(next.strip, nullptr);
      kit.click(next.strip, next.client);
      kit.pump_until_idle();
      RedrawWindow(app::main_frame_window, nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN | RDW_UPDATENOW);
      kit.pump_until_idle();
      shows_next = e2e::picture_of(app::main_frame_window).of(page_cell);
      app::mark_document_saved();  // the change stays in this start-up
    });
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_NE(shows_next, shows_overview) << next_title;
    ASSERT_NE(x.display(), nullptr);
    start(std::string("went_") + row.command);
    if (HasFatalFailure()) return;

    ASSERT_NO_FATAL_FAILURE(click_read(x, frame, overview.view.at(500, 180)));  // no object there
    ASSERT_TRUE(page_cell_is(shows_overview)) << "the page cell does not name Overview after a click into it";
    row.take_away();
    EXPECT_TRUE(page_cell_is(shows_next)) << "the page cell does not name " << next_title << " once Overview went";
    const std::string saved = save_and_exit();
    EXPECT_EQ(saved.find("page page Overview ") != std::string::npos, row.kept) << saved;
  }
}

}  // namespace
