// The "User Preferences" sheet answered by script: defaults shown and saved, an invalid grid keeps
// the sheet open, Cancel changes nothing, "refresh" runs however the sheet closed, and the
// advanced page built from its template. The first page is compared with the reviewed
// fixtures/preferences_page.png.
#include "shell_fixture.h"

#include "app/preferences_dialog.h"
#include "cmd/command.h"
#include "cmd/item.h"
#include "win/factory.h"

#include "ox/files.h"
#include "plat/controls.h"
#include "plat/prsht.h"
#include "plat/testkit_env.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <memory>

namespace fs = std::filesystem;

namespace {

// The fixture's constructor sets this back to zero, so each test counts only its own refreshes. It
// lives outside the fixture because the registry owns the counting command and the command has no
// link to the test object.
int refreshes = 0;

// Counts the runs of the registered "refresh" and passes them on to it.
class counted_refresh_t : public cmd::command_t<HWND> {
public:
  explicit counted_refresh_t(std::unique_ptr<cmd::command_t<HWND>> real) : real(std::move(real)) {}
  void update(cmd::item_t& item, HWND window) override { real->update(item, window); }
  bool execute(cmd::item_t& item, HWND window) override {
    ++refreshes;
    return real->execute(item, window);
  }
  std::unique_ptr<cmd::command_t<HWND>> real;
};

class preferences_dialog_test : public shell_test::fixture_t {
protected:
  preferences_dialog_test() {
    refreshes = 0;
    // The slot is a reference to the registry's own pointer. The real command moves into the
    // wrapper first and the wrapper then takes its place, so "refresh" has to be registered before
    // the fixture is built; at() throws otherwise.
    auto& slot = app::get_command_registry().at("refresh");
    slot = std::make_unique<counted_refresh_t>(std::move(slot));
    env.set("PATH", kit.folder() + "/nothing");  // the default editor is the bare name
    // The temporary stream closes at the end of the statement, so the file is complete on disk
    // before load reads it. The same holds for the layout below.
    std::ofstream(file) << "<root><preferences/></root>";
    app::preferences.load(file);
    const std::string layout = kit.folder() + "/layout.xml";
    std::ofstream(layout) << "<layout><window class='app::frame_t' title='Main' id='main_frame' x='10' y='10' "
                             "w='300' h='200'/></layout>";
    frame = win::load_windows(layout);
  }
  ~preferences_dialog_test() override {
    auto& slot = app::get_command_registry().at("refresh");
    // Puts the real command back for later tests. The cast holds only while the slot still
    // contains the wrapper, so no test may replace "refresh". The move empties the wrapper's
    // pointer before the assignment deletes the wrapper.
    slot = std::move(static_cast<counted_refresh_t&>(*slot).real);
    // Runs while the session, a member of the base class, still exists.
    if (frame) DestroyWindow(frame);
  }

  // Runs the command with the sheet answered by the action.
  void run(std::function<void(HWND sheet)> action) {
    // The answer is queued before the command runs, because execute comes back only when the sheet
    // has closed. Each action therefore has to end with a button press that closes the sheet, and
    // what it captures is checked after this returns.
    plat::wnd::modal_answer_t answer;
    answer.action = std::move(action);
    kit.expect_modal("property_sheet", "^User Preferences$", "", answer);
    cmd::item_t item("Preferences", "@KIV:preferences", {});
    EXPECT_TRUE(app::get_command_registry().at("preferences")->execute(item, frame));
    // Fails when the sheet never opened, and also when a message box that the test announced
    // beforehand never appeared.
    EXPECT_TRUE(kit.unused_answers().empty());
  }
  // What the file holds now.
  std::unique_ptr<ox::pref::manager_t> saved() {
    // A fresh manager reads the file, so the tests see what was written and not what
    // app::preferences holds in memory.
    auto settings = std::make_unique<ox::pref::manager_t>();
    settings->load(file);
    return settings;
  }
  static std::vector<HWND> children(HWND parent, const char* cls) {
    std::vector<HWND> out;
    // Passing the previous child continues the search after it, and null ends the walk. Only
    // direct children are found, in window order. The tests rely on that order: fields 0 to 3 of
    // the first page are grid, snap, undo levels and string editor.
    for (HWND c = FindWindowExA(parent, nullptr, cls, nullptr); c; c = FindWindowExA(parent, c, cls, nullptr))
      out.push_back(c);
    return out;
  }
  // Asked anew for each use, since the answer changes when another page is selected.
  static HWND page(HWND sheet) { return reinterpret_cast<HWND>(SendMessageA(sheet, PSM_GETCURRENTPAGEHWND, 0, 0)); }
  static std::string text(HWND control) {
    char buffer[512] = {};
    GetWindowTextA(control, buffer, sizeof buffer);
    return buffer;
  }
  static bool checked(HWND box) { return SendMessageA(box, BM_GETCHECK, 0, 0) == BST_CHECKED; }
  static HWND box(HWND page, const char* caption) { return FindWindowExA(page, nullptr, "BUTTON", caption); }

  // Uses the base class's session, which is complete before this member is initialised; the
  // constructor body can then write to the path.
  std::string file = kit.folder() + "/preferences.xml";
  HWND frame = nullptr;
  plat::testkit::environment_t env;
};

// The editor field holds the user's own choice only: the environment's editor, looked up at each
// start, is not written into the preferences by an OK.
TEST_F(preferences_dialog_test, the_first_page_shows_the_defaults_and_ok_saves_them) {
  plat::testkit::environment_t visual;
  visual.set("VISUAL", "vi -f");
  std::vector<std::string> edits;
  std::map<std::string, bool> boxes;
  std::string snapshot = kit.folder() + "/preferences_page.png";
  run([&](HWND sheet) {
    HWND p = page(sheet);
    // Fields and boxes are read inside the action because the controls are gone once the sheet
    // closes. The comparisons wait until after the run.
    for (HWND edit : children(p, "EDIT")) edits.push_back(text(edit));
    for (const char* caption : {"&Draw Grid", "&Enable hover popups", "Deep &Locate", "&Outline Drag",
                                "Mouse wheel forward -> &Zoom IN"})
      boxes[caption] = checked(box(p, caption));
    // Has to come before OK, which destroys the sheet being drawn.
    plat::testkit::snapshot(sheet, snapshot);
    SendMessageA(sheet, PSM_PRESSBUTTON, PSBTN_OK, 0);
  });
  visual.restore();
  EXPECT_EQ(edits, (std::vector<std::string>{"12", "3", "100", ""}));
  EXPECT_EQ(boxes, (std::map<std::string, bool>{{"&Draw Grid", false},
                                                {"&Enable hover popups", true},
                                                {"Deep &Locate", true},
                                                {"&Outline Drag", true},
                                                {"Mouse wheel forward -> &Zoom IN", false}}));
  EXPECT_EQ(refreshes, 1);

  const auto settings = saved();
  // The file started with an empty preferences element, so OK wrote the defaults too. Comparing
  // the whole map also catches an extra key. Grid and snap are missing here because they belong to
  // the "graphics" section.
  EXPECT_EQ(settings->items(), (ox::pref::item_map_t{{{"default_window_color", "15066597"},
                                                     {"undo_limit", "100"},
                                                     {"external_string_editor", ""},
                                                     {"enable_hover", "true"},
                                                     {"deep_locate", "true"},
                                                     {"skeleton_mode", "true"},
                                                     {"reverse_mouse_wheel_zoom", "false"}}}));
  EXPECT_EQ(settings->section("graphics"),
            (ox::pref::item_map_t{{{"draw_grid", "false"}, {"grid", "12"}, {"snap", "3"}}}));

  const auto kept = plat::testkit::compare_with_kept(snapshot, OX_TEST_SOURCE_DIR "/fixtures/preferences_page.png", 8, 99);
  EXPECT_TRUE(kept.same) << kept.message;
}

// Each refusal says which value and why, and leaves the keyboard on it.
TEST_F(preferences_dialog_test, a_grid_below_one_keeps_the_sheet_open_until_it_is_mended) {
  // Starting values that differ from the defaults 12 and 100 and from what is typed below, so the
  // final 20 and 0 can only come from the sheet.
  app::preferences.section("graphics").set_int("grid", 40);
  app::preferences.items().set_int("undo_limit", 5);
  // Both boxes are announced before the run, in the order the two bad values are tried. The texts
  // are patterns, hence the escaped full stops.
  kit.expect_message_box("^Invalid Property Value$",
                         "^'Grid' is invalid\\.\r\n\r\nThe grid spacing must be a whole number of pixels, at least 1\\.$",
                         IDOK);
  kit.expect_message_box("^Invalid Property Value$",
                         "^'Levels' is invalid\\.\r\n\r\nThe number of undo levels must be a whole number, 0 or more\\.$",
                         IDOK);
  bool open_after_zero = false, open_after_negative_levels = false;
  HWND focus_after_zero = nullptr, focus_after_negative_levels = nullptr;
  std::vector<HWND> edits;
  run([&](HWND sheet) {
    edits = children(page(sheet), "EDIT");
    // Inside the lambda a failed ASSERT leaves only the lambda. The same check is repeated after
    // the run, before the test body indexes the list.
    ASSERT_EQ(edits.size(), 4u);
    SetWindowTextA(edits[0], "0");
    SendMessageA(sheet, PSM_PRESSBUTTON, PSBTN_OK, 0);
    // SendMessage returns after the press has been handled, message box included, so the sheet's
    // state and the focus can be read straight away.
    open_after_zero = IsWindow(sheet);
    focus_after_zero = GetFocus();
    // The grid is mended first, which leaves -1 levels as the single bad value for the second
    // press.
    SetWindowTextA(edits[0], "20");
    SetWindowTextA(edits[2], "-1");
    SendMessageA(sheet, PSM_PRESSBUTTON, PSBTN_OK, 0);
    open_after_negative_levels = IsWindow(sheet);
    focus_after_negative_levels = GetFocus();
    // Zero is the lowest number of levels accepted, whereas zero was refused for the grid.
    SetWindowTextA(edits[2], "0");
    SetWindowTextA(edits[1], "7");
    SendMessageA(sheet, PSM_PRESSBUTTON, PSBTN_OK, 0);
  });
  EXPECT_TRUE(open_after_zero);
  EXPECT_TRUE(open_after_negative_levels);
  ASSERT_EQ(edits.size(), 4u);
  // The windows no longer exist here; the handles are compared only as values.
  EXPECT_EQ(focus_after_zero, edits[0]);
  EXPECT_EQ(focus_after_negative_levels, edits[2]);
  const auto settings = saved();
  EXPECT_EQ(settings->section("graphics").get("grid", ""), "20");
  EXPECT_EQ(settings->section("graphics").get("snap", ""), "7");
  EXPECT_EQ(settings->items().get("undo_limit", ""), "0");
  // Three OK presses but one refresh: the two refused presses did not run it.
  EXPECT_EQ(refreshes, 1);
}

// Memory and file are made equal before the sheet opens, so one copy of the items serves to check
// both afterwards. The action changes a field and a box, giving Cancel something to discard.
TEST_F(preferences_dialog_test, cancel_changes_nothing_and_still_refreshes) {
  app::preferences.items().set("deep_locate", "false");
  app::preferences.save();
  const ox::pref::item_map_t before = app::preferences.items();
  run([&](HWND sheet) {
    SetWindowTextA(children(page(sheet), "EDIT")[1], "9");
    SendMessageA(box(page(sheet), "Deep &Locate"), BM_SETCHECK, BST_CHECKED, 0);
    SendMessageA(sheet, PSM_PRESSBUTTON, PSBTN_CANCEL, 0);
  });
  EXPECT_EQ(app::preferences.items(), before);
  // Not even the defaults shown for grid and snap may be stored by opening the sheet.
  EXPECT_TRUE(app::preferences.section("graphics").empty());
  EXPECT_EQ(saved()->items(), before);
  EXPECT_EQ(refreshes, 1);
}

TEST_F(preferences_dialog_test, the_advanced_page_has_one_box_per_key_from_its_template) {
  const std::string tmpl = kit.folder() + "/advanced.xml";
  std::ofstream(tmpl) << "<advanced>"
                         "<preference key='zeta' label='Zeta' default='true' help='Z'/>"
                         "<preference label='No key'/>"
                         "<preference key='alpha'/>"
                         "<preference key='mu' label='Mu' default='yes'/>"
                         "<preference key='zeta' label='Zeta again'/>"
                         "</advanced>";
  // The setting holds a path relative to the program folder, so the temporary file's path is
  // converted.
  app::personality.items().set("advanced_prefs_template", fs::relative(tmpl, ox::module_folder()).string());
  app::preferences.items().set("mu", "true");
  std::vector<std::string> labels;
  std::vector<bool> states;
  run([&](HWND sheet) {
    // Pages count from zero. The advanced page has to be selected before page() can return it.
    ASSERT_TRUE(SendMessageA(sheet, PSM_SETCURSEL, 1, 0));
    for (HWND b : children(page(sheet), "BUTTON")) {
      labels.push_back(text(b));
      states.push_back(checked(b));
    }
    // BM_SETCHECK sends no click notification, so the saved "true" shows that the box's state is
    // read when OK is pressed.
    SendMessageA(children(page(sheet), "BUTTON")[0], BM_SETCHECK, BST_CHECKED, 0);  // alpha
    SendMessageA(sheet, PSM_PRESSBUTTON, PSBTN_OK, 0);
  });
  EXPECT_EQ(labels, (std::vector<std::string>{"???", "Mu", "Zeta again"}));  // in key order
  EXPECT_EQ(states, (std::vector<bool>{false, true, false}));
  const auto settings = saved();
  EXPECT_EQ(settings->items().get("alpha", ""), "true");
  EXPECT_EQ(settings->items().get("mu", ""), "true");
  // OK also writes boxes nobody touched. The label "No key" must not have become a key, which the
  // fallback value "absent" shows.
  EXPECT_EQ(settings->items().get("zeta", ""), "false");
  EXPECT_EQ(settings->items().get("No key", "absent"), "absent");
}

TEST_F(preferences_dialog_test, the_advanced_page_is_left_out_or_empty_without_a_readable_template) {
  // No template: one page; an unreadable one: a console line and a page without boxes.
  bool second_page = true;
  // The flag starts as true, and the box count further down as 1, so an action that never ran
  // cannot pass for the expected result.
  run([&](HWND sheet) {
    second_page = SendMessageA(sheet, PSM_SETCURSEL, 1, 0) != 0;
    SendMessageA(sheet, PSM_PRESSBUTTON, PSBTN_OK, 0);
  });
  EXPECT_FALSE(second_page);

  // The text ends inside a tag, so it is not well-formed XML.
  std::ofstream(kit.folder() + "/broken.xml") << "<advanced><preference key='a'";
  app::personality.items().set("advanced_prefs_template",
                               fs::relative(kit.folder() + "/broken.xml", ox::module_folder()).string());
  std::size_t boxes = 1;
  // The capture surrounds the whole run, since the line may be printed while the sheet is being
  // built, before the action starts.
  const std::string console = console_of([&] {
    run([&](HWND sheet) {
      EXPECT_TRUE(SendMessageA(sheet, PSM_SETCURSEL, 1, 0));
      boxes = children(page(sheet), "BUTTON").size();
      SendMessageA(sheet, PSM_PRESSBUTTON, PSBTN_CANCEL, 0);
    });
  });
  EXPECT_EQ(boxes, 0u);
  // rfind with position 0 tests only the start of the text.
  EXPECT_EQ(console.rfind("advanced pref : ", 0), 0u) << console;
  // One refresh for the OK above and one for this Cancel.
  EXPECT_EQ(refreshes, 2);
}

}  // namespace
