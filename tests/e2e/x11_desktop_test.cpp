// The shipped program on a copy of the sample project, on a desktop: under a private X server with
// a window manager (openbox) running, the frame tells its name, class, process and icon and its
// floaters whose they are, a menu opens where the program puts it and shows what the program drew,
// the preferences sheet stays above the frame and keeps the keys when the frame is clicked, text
// typed with the real keyboard beyond ASCII (a key of the map, a dead key, a compose sequence)
// reaches a device label, and a close from the window manager ends the program, or with changes
// unsaved asks the project's question: Cancel keeps it running, Yes saves, No leaves the archive;
// after the window manager's Alt+F4 the program's keys are the keyboard's, with Alt up; Control+Z
// typed right after Control+S undoes the change the save stored; keys typed into a floating window
// (the Page Editor's title field, the Properties window's in-place editor) reach it, clicked or
// given the focus by the window manager.
#include <gtest/gtest.h>  // before Xlib, whose macros it would meet otherwise

#include "x11_shipped.h"

#include "doc/page_editor.h"
#include "doc/property_editor.h"
#include "plat/commctrl.h"
#include "plat/testkit.h"
#include "plat/xvfb_wm.h"

#include <X11/Xatom.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using e2e::x11_client_t;

using e2e::popup_of_type;
using e2e::window_type;
using plat::testkit::x_property;

class x11_desktop_test : public e2e::shipped_fixture_t {
protected:
  void SetUp() override {
    shipped_fixture_t::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    OX_REQUIRE_WINDOW_MANAGER(manager);
  }

  // Closed from the window manager, as Alt+F4 or a task bar would.
  void desktop_close(x11_client_t& x, Window frame) {
    plat::testkit::x_ask_window_manager(x.display(), frame, "_NET_CLOSE_WINDOW", {CurrentTime, 2});
  }
  // The window manager's shortcut on the keyboard, Alt let go before F4 as a hand rolls off the
  // keys: the window manager holds the keyboard while F4 is down, and takes the release of Alt.
  Window alt_f4_question(x11_client_t& x, e2e::program_t& varnu) {
    x.real_key(XK_Alt_L, true);
    x.real_key(XK_F4, true);
    x.real_key(XK_Alt_L, false);
    x.real_key(XK_F4, false);
    const Window box = question(x, varnu);
    EXPECT_TRUE(!box || takes_keys(x, box)) << "the question does not take the keys";
    return box;
  }
  // The project's question in a headless start-up, as the program draws it, answered by `look`.
  void ask_headless(const plat::wnd::modal_answer_t& look) {
    kit.expect_modal("message_box", exactly("Save changes"), exactly("Save changes to sample?"), look);
    MessageBoxA(app::main_frame_window, "Save changes to sample?", "Save changes", MB_YESNOCANCEL | MB_ICONQUESTION);
  }
  // The project's question, once the program asks it.
  Window question(x11_client_t& x, e2e::program_t& varnu) {
    Window box = 0;
    EXPECT_TRUE(e2e::wait_for([&] { return (box = x.find("Save changes")) != 0 || !varnu.running(); }, 60) &&
                box)
        << "no question; the program " << (varnu.running() ? "runs" : "ended") << "; windows:\n"
        << x.shown_windows() << "it printed:\n"
        << varnu.output();
    return box;
  }

  // The sample's input on "Signal flow" (shown by show_page) clicked and deleted, a change to save:
  // false when its fill, as the page was drawn, stayed.
  bool delete_the_input(x11_client_t& x, Window frame, const e2e::place_t& flow) {
    const RECT input = flow.view.around(100, 90, 4);
    click_read(x, frame, flow.view.at(100, 90));
    if (HasFatalFailure()) return false;
    x.real_press(XK_Delete);
    return e2e::fill_gone(x, frame, input, flow.page.of(input));
  }
  // The frame's status bar clicked, clear of every floater: the frame has the keyboard again.
  void click_the_frame(x11_client_t& x, Window frame) {
    XWindowAttributes shown{};
    XGetWindowAttributes(x.display(), frame, &shown);
    click_read(x, frame, {40, shown.height - 12});
  }
  // Closed from the window manager with a change unsaved, the question answered Yes (Return): the
  // program ends having saved the project.
  void close_saving(x11_client_t& x, Window frame, e2e::program_t& varnu) {
    desktop_close(x, frame);
    if (const Window box = question(x, varnu)) {
      EXPECT_TRUE(takes_keys(x, box)) << "the question does not take the keys";
      x.real_press(XK_Return);
    }
    EXPECT_EQ(varnu.wait(120), 0) << varnu.output();
  }

  plat::testkit::window_manager_t manager{server.name()};
};

TEST_F(x11_desktop_test, the_program_tells_the_desktop_what_it_is_and_a_desktop_close_ends_it) {
  // Where the program puts the Edit menu and what it draws there, from a headless start-up (the File
  // menu lists the recent projects, which the project plug-in keeps).
  RECT menu_rect{};
  const std::string menu_png = kit.folder() + "/menu_headless.png";
  headless(unpacked_design(project), [&] { menu_rect = menu_drawn('E', menu_png); });
  ASSERT_GT(menu_rect.right, menu_rect.left);

  x11_client_t x(server.name());
  ASSERT_NE(x.display(), nullptr);
  Display* d = x.display();
  Window frame = 0;
  auto varnu = start(x, frame, "desktop");
  ASSERT_NE(frame, 0u) << varnu->output();

  // Name (the project's), class, process, machine and icon, as a task bar reads them.
  EXPECT_TRUE(e2e::wait_for([&] { return x_property(d, frame, "_NET_WM_NAME").text == "Varnu [sample]"; }, 30))
      << x_property(d, frame, "_NET_WM_NAME").text;
  EXPECT_EQ(x_property(d, frame, "_NET_WM_NAME").type, "UTF8_STRING");
  XClassHint hint{};
  ASSERT_TRUE(XGetClassHint(d, frame, &hint));
  EXPECT_STREQ(hint.res_name, "varnu");
  EXPECT_STREQ(hint.res_class, "Varnu");
  XFree(hint.res_name);
  XFree(hint.res_class);
  EXPECT_EQ(x_property(d, frame, "_NET_WM_PID").items, std::vector<long>{static_cast<long>(varnu->pid())});
  char host[256] = {};
  gethostname(host, sizeof host - 1);
  EXPECT_EQ(x_property(d, frame, "WM_CLIENT_MACHINE").text, host);
  const auto icon = x_property(d, frame, "_NET_WM_ICON").items;
  ASSERT_GE(icon.size(), 2u + 32 * 32);
  EXPECT_EQ(icon[0], 32);
  EXPECT_EQ(icon[1], 32);
  EXPECT_EQ((static_cast<unsigned long>(icon[2 + 16 * 32 + 3]) & 0xFFFFFFFF) >> 24, 0xFFu)
      << "the icon's picture is opaque inside";
  EXPECT_EQ(window_type(d, frame), "_NET_WM_WINDOW_TYPE_NORMAL");
  // Mapped by the window manager in its own time, as the frame is.
  Window floater = 0;
  ASSERT_TRUE(e2e::wait_for([&] { return (floater = x.find("Page Editor")) != 0; }, 60)) << x.shown_windows();
  EXPECT_EQ(window_type(d, floater), "_NET_WM_WINDOW_TYPE_UTILITY");
  Window owner = 0;
  EXPECT_TRUE(XGetTransientForHint(d, floater, &owner));
  EXPECT_EQ(owner, frame);

  // The Edit menu where the program put it, unmoved by the window manager, showing what it drew.
  x.pointer_to(frame, {700, 500});  // the pointer off the menu, which would highlight an entry
  ASSERT_TRUE(x.open_menu(frame, XK_e)) << "no Edit menu";
  Window menu = 0;
  ASSERT_TRUE(e2e::wait_for([&] { return (menu = popup_of_type(d, "_NET_WM_WINDOW_TYPE_DROPDOWN_MENU")) != 0; }, 60));
  const POINT at = x.on_root(menu, {0, 0});
  XWindowAttributes a{};
  XGetWindowAttributes(d, menu, &a);
  EXPECT_EQ(at.x, menu_rect.left);
  EXPECT_EQ(at.y, menu_rect.top);
  EXPECT_EQ(a.width, menu_rect.right - menu_rect.left);
  EXPECT_EQ(a.height, menu_rect.bottom - menu_rect.top);
  const std::string menu_x = kit.folder() + "/menu_x.png";
  plat::testkit::png_difference_t menu_difference;
  ASSERT_TRUE(x.wait_picture(menu, menu_x, menu_png, 0, menu_difference))
      << menu_difference.describe() << "; see " << menu_x;
  x.press(frame, XK_Escape);
  ASSERT_TRUE(e2e::wait_for([&] { return !popup_of_type(d, "_NET_WM_WINDOW_TYPE_DROPDOWN_MENU"); }, 60));

  // The preferences sheet, modal: a click on the frame leaves it above and with the keyboard.
  ASSERT_TRUE(x.open_menu(frame, XK_f)) << "no File menu";
  // On the screen: the program's list of windows may still show the Edit menu as it closed.
  ASSERT_TRUE(e2e::wait_for([&] { return popup_of_type(d, "_NET_WM_WINDOW_TYPE_DROPDOWN_MENU") != 0; }, 60))
      << "no File menu shown";
  x.press(frame, XK_p);
  Window sheet = 0;
  ASSERT_TRUE(e2e::wait_for([&] { return (sheet = x.find("User Preferences")) != 0; }, 60)) << "no sheet";
  ASSERT_TRUE(takes_keys(x, sheet)) << "the sheet does not take the keys";
  XWindowAttributes shown{};
  XGetWindowAttributes(d, frame, &shown);
  ASSERT_NO_FATAL_FAILURE(click_read(x, frame, {40, shown.height - 12}));  // the frame's status bar, clear of the sheet
  x11_client_t::pause(500);  // a restacking the click asked for has had time to come: an absence
  EXPECT_TRUE(plat::testkit::x_above(d, sheet, frame)) << "the sheet went behind the frame";
  EXPECT_EQ(window_type(d, sheet), "_NET_WM_WINDOW_TYPE_DIALOG");
  EXPECT_TRUE(XGetTransientForHint(d, sheet, &owner));
  EXPECT_EQ(owner, frame);
  x.real_press(XK_Escape);  // the keyboard's Escape, wherever the focus is: the sheet cancels
  EXPECT_TRUE(e2e::wait_for([&] { return x.find("User Preferences") == 0; }, 60)) << "the sheet did not get the key";

  // Closed from the window manager without changes: it ends without asking.
  const std::string sample = e2e::read_file(project);
  desktop_close(x, frame);
  EXPECT_EQ(varnu->wait(120), 0) << varnu->output();
  EXPECT_TRUE(e2e::read_file(project) == sample) << "a close without changes wrote the archive";
}

// Typed with the real keyboard into the gain's label, then closed from the window manager with
// the change unsaved: the project's question, in a modal box above the frame. Cancel keeps the
// program and the archive as they were; asked again, its default answer (Yes) saves the label into
// the archive before the program ends. Started again, a device deleted, closed, No: the program
// ends and the archive is as Yes left it.
TEST_F(x11_desktop_test, text_typed_beyond_ascii_reaches_a_label_and_a_desktop_close_asks_to_save_it) {
  // The page, and the project's question as the program draws it.
  const std::string question_png = kit.folder() + "/question_headless.png";
  const place_t flow = place_of(unpacked_design(project), "Signal flow", [&] {
    plat::wnd::modal_answer_t look{IDCANCEL, {}, [&](HWND box) {
                                     plat::testkit::snapshot(box, question_png);
                                     PostMessageA(box, WM_COMMAND, IDCANCEL, 0);
                                   }};
    ask_headless(look);
  });
  const e2e::view_t& page = flow.view;
  ASSERT_FALSE(HasFailure());
  ASSERT_TRUE(fs::exists(question_png));

  x11_client_t x(server.name());
  ASSERT_NE(x.display(), nullptr);
  Display* d = x.display();
  // What a user's keyboard map has beyond a US one.
  ASSERT_TRUE(x.keycode_for(XK_eacute) && x.keycode_for(XK_ssharp) && x.keycode_for(XK_dead_acute) &&
              x.keycode_for(XK_Multi_key));
  Window frame = 0;
  auto varnu = start(x, frame, "typed");
  ASSERT_NE(frame, 0u) << varnu->output();

  ASSERT_TRUE(e2e::show_page(x, frame, flow)) << "\"Signal flow\" not shown";
  // The gain selected, then typed over with the real keyboard: "R", é and ß from keys of the map,
  // é again from the dead acute and e, ø composed from o and /.
  const RECT label = page.around(310, 100, 12), fill = page.around(345, 70);
  const auto before = flow.page.of(label);
  ASSERT_NO_FATAL_FAILURE(click_read(x, frame, page.at(270, 70)));
  x.real_key(XK_Shift_L, true);
  x.real_press(XK_r);
  x.real_key(XK_Shift_L, false);
  for (KeySym k : {XK_eacute, XK_ssharp, XK_dead_acute, XK_e, XK_Multi_key, XK_o, XK_slash}) x.real_press(k);
  x.real_press(XK_Return);
  // Changed, and the gain's fill as drawn beside it: the editor, a white box over the gain, is gone.
  ASSERT_TRUE(e2e::wait_for(
      [&] { return x.pixels(frame, label) != before && x.pixels(frame, fill) == flow.page.of(fill); }, 60))
      << "the label did not change";

  // The question: the project's, with Yes, No and Cancel.
  const std::string sample = e2e::read_file(project);
  const auto asked = [&] { return question(x, *varnu); };
  desktop_close(x, frame);
  Window ask = asked();
  ASSERT_NE(ask, 0u);
  const std::string question_x = kit.folder() + "/question_x.png";
  plat::testkit::png_difference_t question_difference;
  EXPECT_TRUE(x.wait_picture(ask, question_x, question_png, 8, question_difference))
      << "not the project's question: " << question_difference.describe() << "; see " << question_x << " and "
      << question_png;
  ASSERT_TRUE(takes_keys(x, ask)) << "the question does not take the keys";
  x.real_press(XK_Escape);  // Cancel
  ASSERT_TRUE(e2e::wait_for([&] { return x.find("Save changes") == 0; }, 60)) << "the question stayed";
  x11_client_t::pause(500);  // an end the answer would bring has had time to come: an absence
  ASSERT_TRUE(varnu->running()) << "Cancel ended the program: " << varnu->output();
  EXPECT_FALSE(fs::exists(project + ".bak"));
  EXPECT_TRUE(e2e::read_file(project) == sample) << "Cancel wrote the archive";

  desktop_close(x, frame);
  ask = asked();
  ASSERT_NE(ask, 0u);
  EXPECT_EQ(window_type(d, ask), "_NET_WM_WINDOW_TYPE_DIALOG");
  Window owner = 0;
  EXPECT_TRUE(XGetTransientForHint(d, ask, &owner));
  EXPECT_EQ(owner, frame);
  EXPECT_TRUE(e2e::wait_for(
      [&] {
        const auto state = plat::testkit::x_atom_names(d, ask, "_NET_WM_STATE");
        return std::find(state.begin(), state.end(), "_NET_WM_STATE_MODAL") != state.end();
      },
      30));
  ASSERT_TRUE(takes_keys(x, ask)) << "the question does not take the keys";
  x.real_press(XK_Return);  // Yes
  EXPECT_EQ(varnu->wait(120), 0) << varnu->output();
  EXPECT_TRUE(fs::exists(project + ".bak")) << "not saved";
  std::vector<std::string> labels;
  saved([&] {
    for (odb3::instance_t* o : odb3::get_context()->find_all("device")) labels.push_back(o->get_string("text"));
  });
  EXPECT_NE(std::find(labels.begin(), labels.end(), "Réßéø"), labels.end()) << ::testing::PrintToString(labels);

  // Again with the saved project (its page as drawn with the new label): the input deleted, the
  // close answered No.
  const std::string after_yes = e2e::read_file(project);
  const place_t saved_flow = place_of(unpacked_design(project), "Signal flow");
  varnu = start(x, frame, "no");
  ASSERT_NE(frame, 0u) << varnu->output();
  ASSERT_TRUE(e2e::show_page(x, frame, saved_flow)) << "\"Signal flow\" not shown";
  ASSERT_TRUE(delete_the_input(x, frame, saved_flow)) << "the input stayed";
  desktop_close(x, frame);
  ask = asked();
  ASSERT_NE(ask, 0u);
  ASSERT_TRUE(takes_keys(x, ask)) << "the question does not take the keys";
  x.real_press(XK_n);
  EXPECT_EQ(varnu->wait(120), 0) << varnu->output();
  EXPECT_TRUE(e2e::read_file(project) == after_yes) << "No changed the archive";
}

// Alt+F4 on the keyboard with a change unsaved: the window manager takes F4 and the release of
// Alt, and the project's question comes. The keys the program reads from then on are the
// keyboard's, with Alt up: Tab moves the focus from Yes to No (the box looks as the program draws
// it so), Escape cancels, and Control+S saves the change into the archive.
TEST_F(x11_desktop_test, after_alt_f4_tab_moves_to_no_escape_cancels_and_ctrl_s_saves) {
  // The question as the program draws it, and again after Tab.
  const std::string question_png = kit.folder() + "/question_headless.png",
                    on_no_png = kit.folder() + "/question_on_no_headless.png";
  const place_t flow = place_of(unpacked_design(project), "Signal flow", [&] {
    plat::wnd::modal_answer_t look{IDCANCEL, {}, [&](HWND box) {
                                     plat::testkit::snapshot(box, question_png);
                                     kit.press(VK_TAB);
                                     kit.when_idle([&, box] {  // taken by the box's own loop first
                                       plat::testkit::snapshot(box, on_no_png);
                                       PostMessageA(box, WM_COMMAND, IDCANCEL, 0);
                                     });
                                   }};
    ask_headless(look);
  });
  ASSERT_FALSE(HasFailure());
  ASSERT_FALSE(plat::testkit::compare_png(on_no_png, question_png, 8).within(0)) << "Tab changes nothing to see";

  x11_client_t x(server.name());
  ASSERT_NE(x.display(), nullptr);
  Window frame = 0;
  auto varnu = start(x, frame, "alt_f4");
  ASSERT_NE(frame, 0u) << varnu->output();
  ASSERT_TRUE(e2e::show_page(x, frame, flow)) << "\"Signal flow\" not shown";

  ASSERT_TRUE(delete_the_input(x, frame, flow)) << "the input stayed";

  const std::string sample = e2e::read_file(project);
  const Window ask = alt_f4_question(x, *varnu);
  ASSERT_NE(ask, 0u);
  x.real_press(XK_Tab);
  const std::string on_no_x = kit.folder() + "/question_on_no_x.png";
  plat::testkit::png_difference_t difference;
  EXPECT_TRUE(x.wait_picture(ask, on_no_x, on_no_png, 8, difference))
      << "Tab did not move to No: " << difference.describe() << "; see " << on_no_x << " and " << on_no_png;
  x.real_press(XK_Escape);
  ASSERT_TRUE(e2e::wait_for([&] { return x.find("Save changes") == 0; }, 60)) << "Escape did not cancel";
  x11_client_t::pause(500);  // an end the answer would bring has had time to come: an absence
  ASSERT_TRUE(varnu->running()) << "Escape ended the program: " << varnu->output();
  EXPECT_TRUE(e2e::read_file(project) == sample) << "Cancel wrote the archive";
  ASSERT_TRUE(takes_keys(x, frame)) << "the frame does not take the keys back";

  x.real_control_press(XK_s);
  EXPECT_TRUE(
      e2e::wait_for([&] { return fs::exists(project + ".bak") && e2e::read_file(project) != sample; }, 60))
      << "Control+S did not save";
  desktop_close(x, frame);  // saved: it ends without asking
  EXPECT_EQ(varnu->wait(120), 0) << varnu->output();
  saved([&] { EXPECT_EQ(named("device", "Input"), nullptr) << "the deletion was not saved"; });
}

// Control+S and at once Control+Z, as a user's hands type them: the save stores the change and
// the undo takes it back (the deleted input shows again); saved again, the archive has the input.
TEST_F(x11_desktop_test, control_z_right_after_control_s_takes_the_change_back) {
  const place_t flow = place_of(unpacked_design(project), "Signal flow");
  const e2e::view_t& page = flow.view;
  ASSERT_FALSE(HasFailure());

  x11_client_t x(server.name());
  ASSERT_NE(x.display(), nullptr);
  Window frame = 0;
  auto varnu = start(x, frame, "save_undo");
  ASSERT_NE(frame, 0u) << varnu->output();
  ASSERT_TRUE(e2e::show_page(x, frame, flow)) << "\"Signal flow\" not shown";

  ASSERT_TRUE(delete_the_input(x, frame, flow)) << "the input stayed";

  const std::string sample = e2e::read_file(project);
  x.real_control_press(XK_s);
  x.real_control_press(XK_z);
  EXPECT_TRUE(
      e2e::wait_for([&] { return fs::exists(project + ".bak") && e2e::read_file(project) != sample; }, 60))
      << "Control+S did not save";
  const RECT input = page.around(100, 90, 4);
  EXPECT_TRUE(x.wait_shows(frame, input, flow.page.of(input)))
      << "Control+Z did not bring the input back: " << e2e::describe(x.pixels(frame, input)) << " for "
      << e2e::describe(flow.page.of(input));

  const std::string first_save = e2e::read_file(project);
  x.real_control_press(XK_s);
  EXPECT_TRUE(e2e::wait_for([&] { return e2e::read_file(project) != first_save; }, 60)) << "not saved again";
  desktop_close(x, frame);
  Window ask = 0;
  ASSERT_TRUE(e2e::wait_for([&] { return (ask = x.find("Save changes")) != 0 || !varnu->running(); }, 60));
  if (ask) {
    ADD_FAILURE() << "closing asks to save what was saved";
    x.real_press(XK_n);
  }
  EXPECT_EQ(varnu->wait(120), 0) << varnu->output();
  saved([&] { EXPECT_NE(named("device", "Input"), nullptr) << "the undo was not saved"; });
}

// The Page Editor's title field typed into with the real keyboard: after a click on it, and again
// each time the frame had the keyboard and the window manager gave the Page Editor the focus back,
// as a pager asks it to (giving the time the user chose there) and as a click beside the field
// makes it. The floater takes the X focus
// each time; Create makes a page of the title typed, which the project saves.
TEST_F(x11_desktop_test, keys_reach_the_page_editor_clicked_or_focused_by_the_window_manager) {
  RECT field{};
  POINT beside{}, create{};
  std::vector<std::uint32_t> field_drawn;  // the field as the program draws it at start
  headless(unpacked_design(project), [&] {
    auto* editor = dynamic_cast<doc::page_editor_t*>(
        win::find_window_by_handle(win::find_window_by_name("page_editor")));
    ASSERT_NE(editor, nullptr);
    ASSERT_TRUE(IsWindowVisible(GetAncestor(editor->hwnd(), GA_ROOT)))
        << "the Page Editor does not start shown";
    RECT r{};
    GetClientRect(editor->title_edit(), &r);
    const POINT from = e2e::within_top_level(editor->title_edit(), {0, 0}),
                to = e2e::within_top_level(editor->title_edit(), {r.right, r.bottom});
    field = {from.x, from.y, to.x, to.y};
    field_drawn = e2e::picture_of(GetAncestor(editor->hwnd(), GA_ROOT)).of(field);
    // The editor's own margin left of the field, where no control lies.
    POINT margin{0, r.bottom / 2};
    MapWindowPoints(editor->title_edit(), editor->hwnd(), &margin, 1);
    beside = e2e::within_top_level(editor->hwnd(), {1, margin.y});
    GetClientRect(editor->create_button(), &r);
    create = e2e::within_top_level(editor->create_button(), {r.right / 2, r.bottom / 2});
  });
  ASSERT_FALSE(HasFailure());
  ASSERT_GT(field.right, field.left + 20);

  x11_client_t x(server.name());
  ASSERT_NE(x.display(), nullptr);
  Display* d = x.display();
  Window frame = 0;
  auto varnu = start(x, frame, "page_editor");
  ASSERT_NE(frame, 0u) << varnu->output();
  Window editor = 0;
  ASSERT_TRUE(e2e::wait_for([&] { return (editor = x.find("Page Editor")) != 0; }, 60)) << x.shown_windows();
  ASSERT_FALSE(field_drawn.empty());
  ASSERT_TRUE(x.wait_shows(editor, field, field_drawn))
      << "the title field is not drawn: " << e2e::describe(x.pixels(editor, field));

  // Clicked, "New Page" replaced by "Mix". The window manager holds the click until it has dealt
  // with it, so keys typed at once could overtake it: typed once the Page Editor took the focus.
  ASSERT_NO_FATAL_FAILURE(click_read(x, editor, {(field.left + field.right) / 2, (field.top + field.bottom) / 2}));
  EXPECT_TRUE(e2e::wait_for([&] { return e2e::keyboard_focus(d) == editor; }, 30))
      << "a click left the X focus off the Page Editor";
  x.real_press(XK_End);
  for (int i = 0; i < 8; ++i) x.real_press(XK_BackSpace);
  x.real_type("Mix");

  // Then each time from the frame.
  const struct {
    const char* how;
    std::function<void()> focus_the_editor;
    const char* typed;
  } offers[] = {
      {"asked by a pager",
       [&] {
         const auto chosen = static_cast<long>(x.server_time());
         plat::testkit::x_ask_window_manager(d, editor, "_NET_ACTIVE_WINDOW", {2, chosen, 0});
       },
       "ed"},
      {"clicked beside the field", [&] { click_read(x, editor, beside); }, " Bus"},
  };
  for (const auto& offer : offers) {
    SCOPED_TRACE(offer.how);
    ASSERT_NO_FATAL_FAILURE(click_the_frame(x, frame));
    EXPECT_TRUE(e2e::wait_for([&] { return e2e::keyboard_focus(d) == frame; }, 30))
        << "the frame did not take the X focus";
    ASSERT_NO_FATAL_FAILURE(offer.focus_the_editor());
    EXPECT_TRUE(takes_keys(x, editor)) << "the Page Editor did not take the X focus";
    x.real_type(offer.typed);
  }
  ASSERT_NO_FATAL_FAILURE(click_read(x, editor, create));
  close_saving(x, frame, *varnu);
  std::vector<std::string> titles;
  saved([&] {
    for (odb3::instance_t* page : odb3::get_context()->find_all("page_base"))
      titles.push_back(page->get_string("title"));
  });
  EXPECT_NE(std::find(titles.begin(), titles.end(), "Mixed Bus"), titles.end())
      << ::testing::PrintToString(titles);
}

// A page titled beyond ASCII in the Page Editor ("Bühne", the ü from a key of the map) on a project
// written elsewhere, whose "Signal flow" page is titled with a tab between the words. The new
// page's tab shows the title as typed; showing any title records nothing, so Control+Z takes the
// page's creation back (the project saved then has the titles it was opened with, the tab kept)
// and Control+Y brings it back under the title typed.
TEST_F(x11_desktop_test, a_page_titled_beyond_ascii_is_undone_and_redone_as_created) {
  const std::string typed = "B\xC3\xBChne";
  RECT field{}, list{};
  POINT create{};
  std::vector<std::uint32_t> field_drawn;
  std::vector<std::string> titles_at_start;
  // The new page's tab in the frame, the text its strip draws there, and its pixels.
  struct new_tab_t {
    RECT place{};
    std::string text = "no tab";
    std::vector<std::uint32_t> drawn;
  } new_tab;
  headless(unpacked_design(project), [&] {
    auto* editor = dynamic_cast<doc::page_editor_t*>(
        win::find_window_by_handle(win::find_window_by_name("page_editor")));
    ASSERT_NE(editor, nullptr);
    RECT r{};
    GetClientRect(editor->page_list(), &r);
    const POINT list_from = e2e::within_top_level(editor->page_list(), {0, 0}),
                list_to = e2e::within_top_level(editor->page_list(), {r.right, r.bottom});
    list = {list_from.x, list_from.y, list_to.x, list_to.y};
    GetClientRect(editor->title_edit(), &r);
    const POINT from = e2e::within_top_level(editor->title_edit(), {0, 0}),
                to = e2e::within_top_level(editor->title_edit(), {r.right, r.bottom});
    field = {from.x, from.y, to.x, to.y};
    field_drawn = e2e::picture_of(GetAncestor(editor->hwnd(), GA_ROOT)).of(field);
    GetClientRect(editor->create_button(), &r);
    create = e2e::within_top_level(editor->create_button(), {r.right / 2, r.bottom / 2});
    for (odb3::instance_t* page : odb3::get_context()->find_all("page_base"))
      titles_at_start.push_back(page->get_string("title"));

    // The page made here as well, for its tab as the program draws it.
    SetWindowTextA(editor->title_edit(), typed.c_str());
    kit.click(editor->create_button(), {r.right / 2, r.bottom / 2});
    kit.pump_until_idle();
    win::run_idle_actions();
    kit.pump_until_idle();
    EnumChildWindows(
        win::find_window_by_name("main_container"),
        [](HWND hwnd, LPARAM data) -> BOOL {
          auto* found = reinterpret_cast<new_tab_t*>(data);
          if (auto* strip = dynamic_cast<win::tab2_t*>(win::find_window_by_handle(hwnd)))
            for (const auto& page : strip->pages())
              if (e2e::page_title(page->window) == "B\xC3\xBChne") {
                const POINT a = e2e::within_top_level(hwnd, {page->rect.x, page->rect.y}),
                            b = e2e::within_top_level(hwnd, {page->rect.x + page->rect.width,
                                                            page->rect.y + page->rect.height});
                found->place = {a.x, a.y, b.x, b.y};
                found->text = page->title;
              }
          return TRUE;
        },
        reinterpret_cast<LPARAM>(&new_tab));
    new_tab.drawn = e2e::picture_of(app::main_frame_window).of(new_tab.place);
    kit.expect_modal("message_box", "^Save changes$", "", plat::wnd::modal_answer_t{IDNO, {}, {}});  // at the end
  });
  ASSERT_FALSE(HasFailure());
  EXPECT_EQ(new_tab.text, typed) << "the new page's tab shows another title";
  ASSERT_FALSE(new_tab.drawn.empty()) << "no tab of the new page";

  // The project as another program wrote it: a tab between the words of "Signal flow" (the same
  // length, so its record keeps its size). The window text shows a blank there.
  {
    const std::string folder = kit.folder() + "/tabbed/";
    ox::unpack_archive(project, folder);
    std::string design = e2e::read_file(folder + "data.qdm");
    const std::string spaced("\x0b\0\0\0Signal flow", 15), tabbed("\x0b\0\0\0Signal\tflow", 15);
    const std::size_t at = design.find(spaced);
    ASSERT_NE(at, std::string::npos) << "no page titled \"Signal flow\"";
    design.replace(at, spaced.size(), tabbed);
    std::ofstream(folder + "data.qdm", std::ios::binary | std::ios::trunc) << design;
    fs::remove(project);
    ASSERT_GT(ox::pack_folder(folder, project), 0);
  }
  std::replace(titles_at_start.begin(), titles_at_start.end(), std::string("Signal flow"), std::string("Signal\tflow"));
  std::sort(titles_at_start.begin(), titles_at_start.end());
  const auto titles_saved = [&] {
    std::vector<std::string> titles;
    saved([&] {
      for (odb3::instance_t* page : odb3::get_context()->find_all("page_base"))
        titles.push_back(page->get_string("title"));
    });
    std::sort(titles.begin(), titles.end());
    return titles;
  };

  x11_client_t x(server.name());
  ASSERT_NE(x.display(), nullptr);
  Display* d = x.display();
  ASSERT_TRUE(x.keycode_for(XK_udiaeresis));
  Window frame = 0;
  auto varnu = start(x, frame, "page_title");
  ASSERT_NE(frame, 0u) << varnu->output();
  Window editor = 0;
  ASSERT_TRUE(e2e::wait_for([&] { return (editor = x.find("Page Editor")) != 0; }, 60)) << x.shown_windows();
  ASSERT_TRUE(x.wait_shows(editor, field, field_drawn))
      << "the title field is not drawn: " << e2e::describe(x.pixels(editor, field));
  ASSERT_NO_FATAL_FAILURE(click_read(x, editor, {(field.left + field.right) / 2, (field.top + field.bottom) / 2}));
  ASSERT_TRUE(e2e::wait_for([&] { return e2e::keyboard_focus(d) == editor; }, 30))
      << "a click left the X focus off the Page Editor";
  x.real_press(XK_End);
  for (int i = 0; i < 8; ++i) x.real_press(XK_BackSpace);
  x.real_key(XK_Shift_L, true);
  x.real_press(XK_b);
  x.real_key(XK_Shift_L, false);
  for (KeySym k : {XK_udiaeresis, XK_h, XK_n, XK_e}) x.real_press(k);
  const std::vector<std::uint32_t> listed = x.pixels(editor, list);
  ASSERT_NO_FATAL_FAILURE(click_read(x, editor, create));
  // Created once the editor lists the new page; only then does the frame take the keys.
  ASSERT_TRUE(x.wait_changed(editor, list, listed)) << "the Page Editor did not list a new page";
  EXPECT_TRUE(x.wait_shows(frame, new_tab.place, new_tab.drawn))
      << "the new page's tab is not drawn as \"" << typed << "\": " << e2e::describe(x.pixels(frame, new_tab.place));

  // The frame takes the keys; the creation is undone and the project saved.
  ASSERT_NO_FATAL_FAILURE(click_the_frame(x, frame));
  ASSERT_TRUE(e2e::wait_for([&] { return e2e::keyboard_focus(d) == frame; }, 30))
      << "the frame did not take the X focus";
  const std::string sample = e2e::read_file(project);
  x.real_control_press(XK_z);
  x.real_control_press(XK_s);
  ASSERT_TRUE(e2e::wait_for([&] { return e2e::read_file(project) != sample; }, 60)) << "Control+S did not save";
  EXPECT_EQ(titles_saved(), titles_at_start) << "Control+Z did not give the project back as it was opened";

  // Redone, the page is back as it was made.
  x.real_control_press(XK_y);
  close_saving(x, frame, *varnu);
  std::vector<std::string> titles_redone = titles_at_start;
  titles_redone.push_back(typed);
  std::sort(titles_redone.begin(), titles_redone.end());
  EXPECT_EQ(titles_saved(), titles_redone) << "Control+Y did not bring the page back as it was made";
}

// The Properties window (Window, Properties) lists the input's members once it is clicked; a
// double click on the value of its colour opens the in-place editor with the keyboard: the real
// keyboard's text replaces the value, Enter writes it, and the project saves it.
TEST_F(x11_desktop_test, a_value_double_clicked_in_the_properties_window_takes_the_keyboard) {
  RECT value{}, type{};         // the colour's value and type cells, within their borders
  std::uint32_t highlight = 0;  // a selected row's colour
  std::vector<std::uint32_t> empty, listed;  // the value's cell drawn with nothing selected, with the input
  const place_t flow = place_of(unpacked_design(project), "Signal flow", [&] {
    auto* editor = dynamic_cast<doc::property_editor_t*>(
        win::find_window_by_handle(win::find_window_by_name("property_editor")));
    ASSERT_NE(editor, nullptr);
    const HWND floater = GetAncestor(editor->hwnd(), GA_ROOT);
    ShowWindow(floater, SW_SHOWNOACTIVATE);
    kit.pump_until_idle();
    const e2e::picture_t nothing_selected = e2e::picture_of(floater);
    click_page("Signal flow", 100, 90);
    UpdateWindow(editor->hwnd());
    value = e2e::member_cell(*editor, "color_rgb", 1);
    type = e2e::member_cell(*editor, "color_rgb", 2);
    // The type column may run past a vertical scroll bar; its shown part is enough.
    ASSERT_TRUE(value.right > value.left && type.right > type.left) << "the input's colour row is not shown";
    kit.pump_until_idle();
    empty = nothing_selected.of(value);
    listed = e2e::picture_of(floater).of(value);
    const COLORREF lit = GetSysColor(COLOR_HIGHLIGHT);
    highlight = std::uint32_t{GetRValue(lit)} << 16 | std::uint32_t{GetGValue(lit)} << 8 | GetBValue(lit);
    ShowWindow(floater, SW_HIDE);
  });
  const e2e::view_t& page = flow.view;
  ASSERT_FALSE(HasFailure());
  ASSERT_GT(value.right, value.left + 20);

  x11_client_t x(server.name());
  ASSERT_NE(x.display(), nullptr);
  Window frame = 0;
  auto varnu = start(x, frame, "properties");
  ASSERT_NE(frame, 0u) << varnu->output();
  ASSERT_TRUE(e2e::show_page(x, frame, flow)) << "\"Signal flow\" not shown";
  ASSERT_TRUE(x.open_menu(frame, XK_w)) << "no Window menu";
  x.press(frame, XK_t);  // "Proper&ties"
  Window properties = 0;
  ASSERT_TRUE(e2e::wait_for([&] { return (properties = x.find("Properties")) != 0; }, 60))
      << "no Properties window";
  ASSERT_TRUE(x.wait_shows(properties, value, empty))
      << "the list is not drawn empty: " << e2e::describe(x.pixels(properties, value));
  ASSERT_NO_FATAL_FAILURE(click_read(x, frame, page.at(100, 90)));
  ASSERT_TRUE(x.wait_shows(properties, value, listed))
      << "the input's members are not listed: " << e2e::describe(x.pixels(properties, value));

  // The row clicked, then its value double clicked once the Properties window has the focus (the
  // window manager's focusing click can take a second click that follows at once). The editor,
  // once open, lies over the value: the row is lit but for it. Keys typed meanwhile could
  // overtake the clicks, which the window manager holds.
  const POINT middle{(value.left + value.right) / 2, (value.top + value.bottom) / 2};
  ASSERT_NO_FATAL_FAILURE(click_read(x, properties, middle));
  EXPECT_TRUE(e2e::wait_for([&] { return e2e::keyboard_focus(x.display()) == properties; }, 30))
      << "a click left the X focus off the Properties window";
  ASSERT_NO_FATAL_FAILURE(click_read(x, properties, middle, 2));
  const auto lit = [&](const RECT& cell) {
    const auto pixels = x.pixels(properties, cell);
    return std::count(pixels.begin(), pixels.end(), highlight);
  };
  EXPECT_TRUE(e2e::wait_for([&] { return lit(type) > 0 && lit(value) == 0; }, 30)) << "no editor opened";
  x.real_press(XK_End);
  for (int i = 0; i < 8; ++i) x.real_press(XK_BackSpace);  // 13166280
  x.real_type("255");
  x.real_press(XK_Return);
  close_saving(x, frame, *varnu);
  saved([&] {
    odb3::instance_t* input = named("device", "Input");
    ASSERT_NE(input, nullptr) << "the input is gone";
    EXPECT_EQ(input->get_int("color_rgb"), 255);
  });
}

}  // namespace
