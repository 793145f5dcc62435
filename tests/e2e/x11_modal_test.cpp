// Modal boxes of the shipped program on a copy of the sample project, on a desktop (a private X
// server with openbox): while File > Print's question whether to replace the output file is up,
// the frame takes no input, so a click on its menu bar opens no menu, and one click on the box's
// button answers it; a menu opened from the bar closes on the keyboard's Escape, also when the
// click on the bar came from another program's window.
#include <gtest/gtest.h>  // before Xlib, whose macros it would meet otherwise

#include "x11_shipped.h"

#include "plat/xvfb_wm.h"

#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;
using e2e::x11_client_t;

bool menu_shown() {
  const HWND menu = FindWindowA("#menu_popup", nullptr);
  return menu && IsWindowVisible(menu);
}

class x11_modal_test : public e2e::shipped_fixture_t {
protected:
  void SetUp() override {
    shipped_fixture_t::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    OX_REQUIRE_WINDOW_MANAGER(manager);
    fs::create_directories(documents);
  }

  plat::testkit::window_manager_t manager{server.name()};
  const std::string documents = kit.folder() + "/documents";
};

// Print to print.pdf, which exists: the box asks whether to replace it. A click on the frame's
// menu bar opens nothing while it is up; one click on its "Yes" prints over the file. Then, with
// another program's window active, a menu opened from the bar with the pointer closes on Escape
// from the keyboard.
TEST_F(x11_modal_test, while_a_box_is_up_its_owner_takes_no_input_and_its_first_click_answers_it) {
  const std::string pdf = documents + "/print.pdf";
  const std::string question = pdf + " already exists.\nDo you want to replace it?";
  // Where the File entry of the menu bar lies in the frame and the box's "Yes" in the box, as a
  // headless start-up shows them.
  POINT file_entry{}, yes{};
  const place_t flow = place_of(unpacked_design(project), "Signal flow", [&] {
    const int bar = GetSystemMetrics(SM_CYMENU);
    file_entry = e2e::within_top_level(app::main_frame_window, {20, -bar / 2});
    plat::wnd::modal_answer_t look;
    look.action = [&](HWND box) {
      const HWND button = FindWindowExA(box, nullptr, "BUTTON", "&Yes");
      ASSERT_NE(button, nullptr);
      RECT r{};
      GetClientRect(button, &r);
      yes = e2e::within_top_level(button, {r.right / 2, r.bottom / 2});
      EndDialog(box, IDNO);
    };
    kit.expect_modal("message_box", "^Print$", "", look);
    MessageBoxA(app::main_frame_window, question.c_str(), "Print", MB_YESNO | MB_ICONWARNING);
  });
  if (HasFatalFailure()) return;
  ASSERT_GT(yes.x, 0);

  std::ofstream(pdf) << "old";
  x11_client_t x(server.name());
  ASSERT_NE(x.display(), nullptr);
  Display* d = x.display();
  Window frame = 0;
  const std::unique_ptr<e2e::program_t> varnu = start(x, frame, "modal", {"XDG_DOCUMENTS_DIR=" + documents});
  ASSERT_NE(frame, 0u) << varnu->output();
  ASSERT_TRUE(e2e::show_page(x, frame, flow)) << "\"Signal flow\" not shown";
  ASSERT_NO_FATAL_FAILURE(click_read(x, frame, flow.view.at(10, 10)));

  // File > Print..., Enter: print.pdf exists, and the box asks.
  ASSERT_TRUE(x.open_menu(frame, XK_f)) << "no File menu";
  x.press(frame, XK_r);
  Window dialog = 0;
  ASSERT_TRUE(e2e::wait_for([&] { return (dialog = x.find("Print")) != 0; }, 60)) << "no Print dialog";
  ASSERT_TRUE(answers(dialog)) << "the Print dialog does not answer";
  x.press(dialog, XK_Return);
  Window box = 0;
  const RECT yes_label{yes.x - 12, yes.y - 4, yes.x + 12, yes.y + 4};
  ASSERT_TRUE(e2e::wait_for(
      [&] {
        for (Window w : x.find_all("Print"))
          if (w != dialog) box = w;
        return box != 0 && e2e::varied(x.pixels(box, yes_label));
      },
      60))
      << "no question whether to replace the file; windows:\n" << x.shown_windows();

  // The frame's menu bar clicked, and the click read: no menu, which would take the next click for
  // itself, comes within a while (an absence).
  ASSERT_NO_FATAL_FAILURE(click_read(x, frame, file_entry));
  EXPECT_FALSE(e2e::wait_for(menu_shown, 3)) << "a menu opened from the frame while the box was up";
  // One click on "Yes", held as a hand holds it: the file is printed over.
  x.pointer_to(box, yes);
  x.pointer_button(Button1, true);
  x11_client_t::pause(100);
  x.pointer_button(Button1, false);
  EXPECT_TRUE(e2e::wait_for([&] { return e2e::read_file(pdf).rfind("%PDF", 0) == 0; }, 60))
      << "one click on Yes did not answer the box; windows:\n" << x.shown_windows();
  ASSERT_TRUE(e2e::wait_for([&] { return x.find("Print") == 0; }, 60)) << "the Print dialog stayed";

  // Another program's window active, then the frame's menu bar clicked: its menu opens, and the
  // keyboard's Escape closes it.
  const Window other = XCreateSimpleWindow(d, DefaultRootWindow(d), 700, 500, 200, 150, 0, 0, 0xFFFFFF);
  XStoreName(d, other, "another program");
  XMapWindow(d, other);
  XFlush(d);
  const auto active_is_other = [&] {
    const auto active = plat::testkit::x_property(d, DefaultRootWindow(d), "_NET_ACTIVE_WINDOW").items;
    return active.size() == 1 && static_cast<Window>(active.front()) == other;
  };
  ASSERT_TRUE(e2e::wait_for([&] { return x.find("another program") != 0; }, 30));
  // Not the program's window: the window manager reads the click and makes it active.
  x.pointer_click(other, {50, 50});
  // Active once the window manager says so and the program has seen it: its floaters hide.
  ASSERT_TRUE(e2e::wait_for([&] { return active_is_other() && x.find("Page Editor") == 0; }, 60))
      << "the other program's window did not become active";
  // One click, read by the program: its menu opens.
  ASSERT_NO_FATAL_FAILURE(click_read(x, frame, file_entry));
  ASSERT_TRUE(e2e::wait_for(menu_shown, 60)) << "no File menu from the bar";
  x.real_press(XK_Escape);
  EXPECT_TRUE(e2e::wait_for([] { return !menu_shown(); }, 30)) << "the menu ignored Escape";
  if (menu_shown()) x.pointer_click(frame, file_entry);  // left open by a failure: closed, nothing asserted
  XDestroyWindow(d, other);
  XFlush(d);

  ASSERT_TRUE(x.open_menu(frame, XK_f)) << "no File menu";
  x.press(frame, XK_x);
  EXPECT_EQ(varnu->wait(120), 0) << varnu->output();
}

}  // namespace
