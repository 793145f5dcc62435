// The main job with the shipped program on a copy of the sample project on a private X server,
// driven by X events sent to its windows, found by their titles: create a page in the page editor,
// rename a tab, save with Ctrl+S, change the snap in the preferences sheet from the File menu, exit
// through the File menu, start again on the saved project. The same steps taken headless in this
// process on the project's design first give the points to click and the picture that the X
// server's capture of the reopened frame must match. Two programs on one display copy and paste
// between them.
#include "x11_shipped.h"

#include "plat/prsht.h"
#include "plat/xvfb.h"

#include "ox/files.h"
#include "ox/pref/manager.h"

#include <filesystem>
#include <functional>

namespace {

namespace fs = std::filesystem;
using e2e::within_top_level;
using e2e::x11_client_t;

// Where to click, in the coordinates of a top-level window (its X window's).
struct targets_t {
  POINT title_box{}, create_button{}, tab{};
  POINT snap_box{}, ok_button{};  // in the "User Preferences" sheet
};

class x11_scenario_test : public e2e::shipped_fixture_t {
protected:
  // The headless run: the targets, then the edits, the save and the exit.
  targets_t headless_edit(const std::string& design) {
    targets_t t;
    headless(design, [&] {
      const HWND editor = win::find_window_by_name("page_editor");
      auto* page_editor = dynamic_cast<doc::page_editor_t*>(win::find_window_by_handle(editor));
      ASSERT_NE(page_editor, nullptr);
      const HWND box = page_editor->title_edit(), button = page_editor->create_button();
      t.title_box = within_top_level(box, centre_of(box));
      t.create_button = within_top_level(button, centre_of(button));

      create_page("Mixer");
      win::run_idle_actions();  // the tabs as the program shows them after its idle pass
      kit.pump_until_idle();
      const e2e::tab_place_t signal_flow = e2e::find_tab("Signal flow");
      ASSERT_NE(signal_flow.strip, nullptr);
      t.tab = within_top_level(signal_flow.strip, signal_flow.client);
      rename_tab(0, "Signal flow", "Routing");
      save_by_accelerator();
      preferences_by_menu(t);
      exit_by_menu();
    });
    return t;
  }

  // File, Preferences...: the snap box and OK found, snap set to 7.
  void preferences_by_menu(targets_t& t) {
    const HMENU file = GetSubMenu(GetMenu(app::main_frame_window), 0);
    UINT id = 0;
    for (int i = 0; i < GetMenuItemCount(file); ++i) {
      char text[64] = {};
      GetMenuStringA(file, static_cast<UINT>(i), text, sizeof text, MF_BYPOSITION);
      if (std::string(text) == "&Preferences...") id = GetMenuItemID(file, i);
    }
    ASSERT_NE(id, 0u);
    plat::wnd::modal_answer_t choose;
    choose.code = static_cast<INT_PTR>(id);
    kit.expect_modal("popup_menu", "", "", choose);
    plat::wnd::modal_answer_t sheet;
    sheet.action = [&t](HWND s) {
      const HWND page = reinterpret_cast<HWND>(SendMessageA(s, PSM_GETCURRENTPAGEHWND, 0, 0));
      const HWND grid = FindWindowExA(page, nullptr, "EDIT", nullptr);
      const HWND snap = FindWindowExA(page, grid, "EDIT", nullptr);
      const HWND ok = FindWindowExA(s, nullptr, "BUTTON", "OK");
      ASSERT_TRUE(snap && ok);
      t.snap_box = within_top_level(snap, centre_of(snap));
      t.ok_button = within_top_level(ok, centre_of(ok));
      SetWindowTextA(snap, "7");
      SendMessageA(s, PSM_PRESSBUTTON, PSBTN_OK, 0);
    };
    kit.expect_modal("property_sheet", "^User Preferences$", "", sheet);
    kit.key_down(VK_MENU);
    kit.press('F');
    kit.key_up(VK_MENU);
    kit.pump_until_idle();
    EXPECT_TRUE(kit.unused_answers().empty());
  }
  // The snap in the preferences saved in the user configuration folder.
  static std::string saved_snap(const std::string& folder) {
    ox::pref::manager_t saved;
    saved.load(folder + "preferences.xml");
    return saved.section("graphics").get("snap", "");
  }
};

TEST_F(x11_scenario_test, the_program_under_x_gives_the_frame_the_headless_run_gives) {
  const std::string headless_design = unpacked_design(project);
  const targets_t t = headless_edit(headless_design);
  ASSERT_TRUE(t.title_box.x > 0 && t.create_button.x > 0 && t.tab.x > 0 && t.snap_box.x > 0 && t.ok_button.x > 0);
  EXPECT_EQ(saved_snap(ox::user_config_folder()), "7");
  const std::string expected = kit.folder() + "/headless_reopened.png";
  headless(headless_design, [&] {
    EXPECT_EQ(e2e::strips(), (std::vector<std::string>{"Overview,Routing,Mixer", "Controls,Panels"}));
    // The caption the project plug-in gives the frame.
    SetWindowTextA(app::main_frame_window, "Varnu [sample]");
    RedrawWindow(app::main_frame_window, nullptr, nullptr,
                 RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW | RDW_FRAME);
    kit.pump_until_idle();
    ASSERT_TRUE(plat::testkit::snapshot(app::main_frame_window, expected));
  });

  x11_client_t x(server.name());
  ASSERT_NE(x.display(), nullptr);
  Window frame = 0, floater = 0;
  {
    const std::unique_ptr<e2e::program_t> varnu = start(x, frame, "first");
    ASSERT_NE(frame, 0u) << varnu->output();
    // Mapped by the window manager in its own time, as the frame is.
    ASSERT_TRUE(e2e::wait_for([&] { return (floater = x.find("Page Editor")) != 0; }, 60))
        << "the Page Editor did not appear: " << varnu->output();

    x.click(floater, t.title_box);
    x.press(floater, XK_End);
    for (int i = 0; i < 8; ++i) x.press(floater, XK_BackSpace);  // "New Page"
    x.type(floater, "Mixer");
    x.click(floater, t.create_button);
    // One double click: its first press makes the tab current, its second opens the title editor.
    x.button(frame, t.tab, true);
    x.button(frame, t.tab, false);
    x.button(frame, t.tab, true);
    x.button(frame, t.tab, false);
    // The title editor opens as the second press is read: then the program answers.
    ASSERT_TRUE(answers(frame)) << "the program does not answer";
    x.type(frame, "Routing");
    x.press(frame, XK_Return);
    x.chord(frame, XK_Control_L, XK_s);
    ASSERT_TRUE(e2e::wait_for([&] { return fs::exists(project + ".bak"); }, 60)) << "not saved";
    // The preferences from the File menu: snap 9, OK.
    ASSERT_TRUE(x.open_menu(frame, XK_f)) << "no File menu";
    x.press(frame, XK_p);
    Window sheet = 0;
    ASSERT_TRUE(e2e::wait_for([&] { return (sheet = x.find("User Preferences")) != 0; }, 60)) << "no sheet";
    ASSERT_TRUE(answers(sheet)) << "the sheet does not answer";
    x.click(sheet, t.snap_box);
    x.press(sheet, XK_End);
    for (int i = 0; i < 4; ++i) x.press(sheet, XK_BackSpace);
    x.type(sheet, "9");
    x.click(sheet, t.ok_button);
    ASSERT_TRUE(e2e::wait_for([&] { return x.find("User Preferences") == 0; }, 60)) << "the sheet stayed";
    ASSERT_TRUE(x.open_menu(frame, XK_f)) << "no File menu";
    x.press(frame, XK_x);  // the open menu has the keyboard focus: its Exit entry
    EXPECT_EQ(varnu->wait(120), 0) << "Exit did not end the program: " << varnu->output();
  }
  EXPECT_EQ(saved_snap(program_config_folder()), "9");  // saved at OK and kept at the exit

  const std::unique_ptr<e2e::program_t> again = start(x, frame, "again");
  ASSERT_NE(frame, 0u) << again->output();
  // Mapped is not drawn: on a loaded machine the first paint comes later, so the capture is
  // taken again until it matches or the time is up.
  const std::string actual = kit.folder() + "/x11_reopened.png";
  XWindowAttributes shown{};
  ASSERT_TRUE(XGetWindowAttributes(x.display(), frame, &shown));
  const long tolerance = long{shown.width} * shown.height / 200 - 1;
  plat::testkit::png_difference_t difference;
  EXPECT_TRUE(x.wait_picture(frame, actual, expected, 8, difference, tolerance, 60)) << difference.describe() << ": compare " << actual << " with " << expected;
  HWND remote = FindWindowA("oxw::app_frame", "Varnu [sample]");
  ASSERT_NE(remote, nullptr);
  PostMessageA(remote, WM_CLOSE, 0, 0);
  EXPECT_EQ(again->wait(120), 0) << again->output();

  // What the program under X saved is what the headless run saved.
  std::string headless_summary, shown_summary;
  headless(headless_design, [&] { headless_summary = e2e::document_summary(); });
  saved([&] {
    EXPECT_EQ(e2e::strips(), (std::vector<std::string>{"Overview,Routing,Mixer", "Controls,Panels"}));
    shown_summary = e2e::document_summary();
  });
  EXPECT_EQ(shown_summary, headless_summary);
}

// The controls of the page "Controls", left to right.
std::vector<odb3::instance_t*> controls_of(odb3::context_t* c) {
  std::vector<odb3::instance_t*> out;
  for (odb3::instance_t* o : c->find_all("object_base"))
    if (o->has_member("ctl_str_next") && e2e::describe(o->get_instance("parent")) == "Controls") out.push_back(o);
  std::sort(out.begin(), out.end(), [](odb3::instance_t* a, odb3::instance_t* b) {
    return a->get_int("rc_add_left") < b->get_int("rc_add_left");
  });
  return out;
}

// Two programs on one display, each with a copy of the sample project: `keys` drives the first (a) and
// the second (b), clicking at `spot` of the "Controls" page; then the second saves and both leave
// through their File menus.
class two_programs_test : public x11_scenario_test {
protected:
  void SetUp() override {
    x11_scenario_test::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    fs::copy_file(project, from);
    fs::copy_file(project, to);
    // Headless first: an empty spot of the "Controls" viewer to click.
    headless(unpacked_design(from), [&] {
      for (doc::viewer_t* v : doc::all_viewers()) {
        if (!IsWindowVisible(v->hwnd()) || e2e::page_title(v->hwnd()) != "Controls") continue;
        RECT c{};
        GetClientRect(v->hwnd(), &c);
        const POINT at{c.right - 40, c.bottom - 20};
        for (doc::graphic_t* g : v->draw_list()) {
          const doc::rectd_t r = v->page_to_window_rect(g->bounds);
          ASSERT_FALSE(at.x >= r.left && at.x <= r.right && at.y >= r.top && at.y <= r.bottom) << "not empty";
        }
        spot = within_top_level(v->hwnd(), at);
      }
      for (odb3::instance_t* o : controls_of(odb3::get_context())) {
        texts.push_back(o->get_string("ctl_str"));
        pending_before.push_back(o->get_string("ctl_str_next"));
      }
    });
    ASSERT_GT(spot.x, 0);
    ASSERT_EQ(texts.size(), 2u);
  }

  void run_both(const std::function<void(x11_client_t&, Window, Window)>& keys) {
    x11_client_t x(server.name());
    ASSERT_NE(x.display(), nullptr);
    Window a = 0, b = 0;
    const std::unique_ptr<e2e::program_t> first = start_on(from, x, a, "from");
    ASSERT_NE(a, 0u) << first->output();
    const std::unique_ptr<e2e::program_t> second = start_on(to, x, b, "to");
    ASSERT_NE(b, 0u) << second->output();
    keys(x, a, b);
    x.chord(b, XK_Control_L, XK_s);
    ASSERT_TRUE(e2e::wait_for([&] { return fs::exists(to + ".bak"); }, 60)) << "not saved";
    ASSERT_TRUE(x.open_menu(b, XK_f)) << "no File menu";
    x.press(b, XK_x);
    EXPECT_EQ(second->wait(120), 0) << second->output();
    ASSERT_TRUE(x.open_menu(a, XK_f)) << "no File menu";
    x.press(a, XK_x);
    EXPECT_EQ(first->wait(120), 0) << first->output();
  }

  // The second program's saved controls, read back: `member` of each, left to right.
  std::vector<std::string> saved_controls(const char* member) {
    std::vector<std::string> out;
    headless(unpacked_design(to), [&] {
      for (odb3::instance_t* o : controls_of(odb3::get_context())) out.push_back(o->get_string(member));
    });
    return out;
  }

  const std::string from = kit.folder() + "/from.vpa", to = kit.folder() + "/to.vpa";
  POINT spot{};
  std::vector<std::string> texts, pending_before;
};

// The control texts copied in one are pasted in the other, whose saved file holds them.
TEST_F(two_programs_test, control_texts_copied_in_one_program_are_pasted_in_another) {
  ASSERT_NE(pending_before, texts);  // else a paste that changed nothing would pass
  run_both([&](x11_client_t& x, Window a, Window b) {
    // Every control of the lower pane selected, Ctrl+Shift+C; pasted with Ctrl+Shift+V.
    x.click(a, spot);
    x.chord(a, XK_Control_L, XK_a);
    x.chord(a, XK_Control_L, XK_Shift_L, XK_c);
    x.click(b, spot);
    x.chord(b, XK_Control_L, XK_a);
    x.chord(b, XK_Control_L, XK_Shift_L, XK_v);
  });
  EXPECT_EQ(saved_controls("ctl_str_next"), texts);
}

// Controls copied with Ctrl+C in one program land, as new controls, in the other's page with Ctrl+V.
TEST_F(two_programs_test, controls_copied_in_one_program_are_pasted_as_new_ones_in_another) {
  run_both([&](x11_client_t& x, Window a, Window b) {
    x.click(a, spot);
    x.chord(a, XK_Control_L, XK_a);
    x.chord(a, XK_Control_L, XK_c);
    x.click(b, spot);
    x.chord(b, XK_Control_L, XK_v);
  });
  std::vector<std::string> saved = saved_controls("ctl_str"), expected = texts;
  expected.insert(expected.end(), texts.begin(), texts.end());
  std::sort(saved.begin(), saved.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(saved, expected) << "two controls pasted beside the two there";
}

}  // namespace
