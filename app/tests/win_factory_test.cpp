// The window factory over layout files: what each layout makes, where, under which names, and
// what a damaged layout gives.
#include "shell_fixture.h"

#include "win/factory.h"

#include "ox/files.h"
#include "ox/lxml/preprocessor.h"
#include "plat/menu.h"

#include <filesystem>
#include <fstream>
#include <vector>

namespace {

using shell_test::fixture_t;
using strings = std::vector<std::string>;

// "title <- parent title x,y,w,h" for every window a test creator made, in creation order; D
// stands for CW_USEDEFAULT.
strings journal;
// For each WM_SETICON, in order of arrival, the icon size from wParam and whether an icon handle
// came with it.
std::vector<std::pair<WPARAM, bool>> icons_seen;

std::string coordinate(int v) { return v == CW_USEDEFAULT ? "D" : std::to_string(v); }

class made_t : public win::window_t {
public:
  // The creation result is what on_create returns later; -1 from WM_CREATE makes the creation of
  // the window fail.
  made_t(DWORD style, LRESULT create_result = 0) : window_t(true), style_(style), create_result_(create_result) {}
  const char* get_class_name() const override { return "oxw::factory_made"; }
  LRESULT on_create(tagCREATESTRUCTA*) override { return create_result_; }
  // Notes the icon and still passes the message on, so the window keeps it and WM_GETICON can
  // answer.
  LRESULT def_window_proc(win::message_t& m) override {
    if (m.message == WM_SETICON) icons_seen.emplace_back(m.wparam, m.lparam != 0);
    return window_t::def_window_proc(m);
  }
  DWORD style_;
  LRESULT create_result_;
};

// The style goes back to the factory through the request, and the object is returned without a
// window, which the factory then creates. The journal line is written before that, so a window
// whose creation fails is listed too.
win::window_t* record(win::window_spec_t* request, DWORD style, LRESULT create_result = 0) {
  request->style = style;
  std::string parent = "(none)";
  // The title is read from the live parent window, so a journal line with a parent's name also
  // shows that the parent was created first.
  if (request->parent) {
    char text[64] = {};
    GetWindowTextA(request->parent, text, sizeof text);
    parent = text;
  }
  journal.push_back(request->title + " <- " + parent + " " + coordinate(request->x) + "," + coordinate(request->y) + "," +
                    coordinate(request->width) + "," + coordinate(request->height));
  return new made_t(style, create_result);
}

win::window_t* make_frame(win::window_spec_t* request) { return record(request, WS_OVERLAPPEDWINDOW); }
win::window_t* make_child(win::window_spec_t* request) { return record(request, WS_CHILD); }
win::window_t* make_nothing(win::window_spec_t*) { return nullptr; }
win::window_t* make_failing(win::window_spec_t* request) { return record(request, WS_CHILD, -1); }
// Returns an object that already has its window, made without a parent and without the layout's
// title.
win::window_t* make_itself(win::window_spec_t* request) {
  auto* w = record(request, WS_POPUP);
  w->create(nullptr, "made itself", WS_POPUP, 0, 0, 0, 10, 10, nullptr);
  return w;
}
// This creator and the next change the title before it is recorded, so the journal shows which of
// them the factory called.
win::window_t* make_first(win::window_spec_t* request) {
  request->title = "first " + request->title;
  return make_child(request);
}
win::window_t* make_second(win::window_spec_t* request) {
  request->title = "second " + request->title;
  return make_child(request);
}

// These run during program start, before any test, and give the layouts their class names. The two
// registrations of "test::replaced" run in the order written, which makes make_second the later
// one.
const win::factory_registrar_t frame_class("test::frame", &make_frame);
const win::factory_registrar_t child_class("test::child", &make_child);
const win::factory_registrar_t nothing_class("test::nothing", &make_nothing);
const win::factory_registrar_t failing_class("test::failing", &make_failing);
const win::factory_registrar_t itself_class("test::itself", &make_itself);
const win::factory_registrar_t first_class("test::replaced", &make_first);
const win::factory_registrar_t second_class("test::replaced", &make_second);

std::vector<std::string> menu_paths;
// Takes the place of the real menu loader: it notes which path was asked for and returns an empty
// menu, so no menu file is needed.
HMENU menu_from(const std::string& path) {
  menu_paths.push_back(path);
  return CreateMenu();
}

// Starts with a space because it is pasted directly behind "<layout". It binds the prefix "e",
// whose attributes are evaluated as expressions instead of being taken as text.
const std::string evaluator = " xmlns:e='" + ox::preprocess::default_evaluator_namespace + "'";

class factory_test : public fixture_t {
protected:
  void SetUp() override {
    // These records are shared by the whole file, so each test starts by emptying them.
    journal.clear();
    icons_seen.clear();
    menu_paths.clear();
    // The previous hook is kept and put back in TearDown, since the hook belongs to the whole
    // program and not to one test.
    installed_hook = win::set_menu_hook(&menu_from);
  }
  void TearDown() override { win::set_menu_hook(installed_hook); }  // the command manager's
  win::menu_hook_t installed_hook = nullptr;

  std::string write(const std::string& text) {
    const std::string path = kit.folder() + "/layout.xml";
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }

  struct outcome_t {
    HWND top = nullptr;
    std::string console;
    std::string error;
  };
  // The exception is caught inside the captured function. If it escaped, console_of would not get
  // to the end of its capture, and the lines printed before the failure would be lost. After an
  // exception "top" stays null.
  outcome_t load(const std::string& text) {
    outcome_t out;
    const std::string path = write(text);
    out.console = console_of([&] {
      try {
        out.top = win::load_windows(path);
      } catch (const std::exception& e) {
        out.error = e.what();
      }
    });
    return out;
  }
};

std::string nested(int depth) {
  std::string text;
  // All start tags come first and then all end tags, so nested(2) is one window inside another and
  // not two side by side.
  for (int i = 0; i < depth; ++i) text += "<window class='test::child' title='n'>";
  for (int i = 0; i < depth; ++i) text += "</window>";
  return text;
}

TEST_F(factory_test, layouts_make_their_windows_parent_first) {
  struct case_t {
    const char* name;
    std::string layout;
    strings made;
    std::string console = {};
    std::string error = {};
  };
  // Console and error are expected empty unless a case names them. In the case with odd numbers,
  // "abc" has no digits and 99999999999 does not fit an int, so both give the default; " -20" is
  // read as -20 and "12px" as 12. The layout with one level too many makes no window at all,
  // whereas a missing class is found only after the parent has been made.
  const case_t cases[] = {
      {"a tree with coordinates",
       "<layout><window class='test::frame' title='main' x='10' y='20' w='300' h='200'>"
       "<window class='test::child' title='a' x='5'/><window class='test::child' title='b'>"
       "<window class='test::child' title='c'/></window></window><window class='test::frame' title='ignored'/></layout>",
       {"main <- (none) 10,20,300,200", "a <- main 5,D,D,D", "b <- main D,D,D,D", "c <- b D,D,D,D"}},
      {"an x without y and w", "<layout><window class='test::frame' title='m' x='8'/></layout>", {"m <- (none) 8,D,D,D"}},
      {"numbers that are not numbers",
       "<layout><window class='test::frame' title='m' x='abc' y=' -20' w='99999999999' h='12px'/></layout>",
       {"m <- (none) D,-20,D,12"}},
      {"an unknown class loses its children, not its siblings",
       "<layout><window class='test::frame' title='main'><window class='nope' title='lost'>"
       "<window class='test::child' title='orphan'/></window><window class='test::child' title='kept'/></window></layout>",
       {"main <- (none) D,D,D,D", "kept <- main D,D,D,D"},
       "window factory: no window class 'nope'\n"},
      {"a creator without an object",
       "<layout><window class='test::frame' title='main'><window class='test::nothing'>"
       "<window class='test::child' title='orphan'/></window></window></layout>",
       {"main <- (none) D,D,D,D"},
       "window factory: class 'test::nothing' made no window object\n"},
      {"a window that cannot be created",
       "<layout><window class='test::frame' title='main'><window class='test::failing' title='f'>"
       "<window class='test::child' title='orphan'/></window></window></layout>",
       {"main <- (none) D,D,D,D", "f <- main D,D,D,D"},
       "window factory: the window of class 'test::failing' could not be created\n"},
      {"an unknown top-level class makes nothing", "<layout><window class='nope'><window class='test::child'/></window></layout>",
       {}, "window factory: no window class 'nope'\n"},
      {"the later of two registrations", "<layout><window class='test::frame' title='main'><window class='test::replaced' title='r'/></window></layout>",
       {"main <- (none) D,D,D,D", "second r <- main D,D,D,D"}},
      {"settings as template variables",
       "<layout" + evaluator + "><window class='test::frame' e:title='who' e:w='size'/></layout>",
       {"preferences <- (none) D,D,123,D"}},
      {"no window element", "<layout><other/></layout>", {}},
      {"a window without a class", "<layout><window class='test::frame' title='main'><window title='x'/></window></layout>",
       {"main <- (none) D,D,D,D"}, "", "attribute class not found in element window"},
      {"nesting too deep", "<layout>" + nested(win::max_nesting + 1) + "</layout>", {}, "",
       "window layout nested deeper than 64 levels"},
      {"nesting at the limit", "<layout><window class='test::frame' title='n'>" + nested(win::max_nesting - 1) + "</window></layout>",
       [] {
         // The frame counts as the first level, so at a limit of 64 the frame and 63 children are
         // expected. The loop starts at 1 for that reason.
         strings s{"n <- (none) D,D,D,D"};
         for (int i = 1; i < win::max_nesting; ++i) s.push_back("n <- n D,D,D,D");
         return s;
       }()},
      {"not XML", "<layout><window class='test::frame'></layout>", {}, "", "mismatched tag"},
      {"a template that runs away",
       "<layout xmlns:p='" + ox::preprocess::default_namespace + "'><p:repeat index='i' first='1' last='1000000'><x/></p:repeat></layout>",
       {}, "", "more than"},
  };
  for (const case_t& c : cases) {
    journal.clear();
    // "who" is set in both stores and the window's title shows that the preference wins. "size" is
    // in the personality alone and still becomes the width 123.
    app::personality.items().set("who", "personality");
    app::personality.items().set("size", "123");
    app::preferences.items().set("who", "preferences");  // preferences are defined last
    const outcome_t out = load(c.layout);
    EXPECT_EQ(journal, c.made) << c.name;
    EXPECT_EQ(out.console, c.console) << c.name;
    if (c.error.empty()) {
      EXPECT_EQ(out.error, "") << c.name;
      // A top-level window is expected exactly when the first one recorded had no parent. With an
      // empty journal the result has to be null.
      EXPECT_EQ(out.top != nullptr, !c.made.empty() && c.made[0].find("(none)") != std::string::npos) << c.name;
    } else {
      EXPECT_NE(out.error.find(c.error), std::string::npos) << c.name << ": " << out.error;
    }
    if (out.top) DestroyWindow(out.top);
    // Destroying the windows leaves their objects behind as condemned; they are deleted here so
    // that they do not pile up from case to case.
    win::delete_condemned();
  }
  EXPECT_THROW(win::load_windows(kit.folder() + "/missing.xml"), std::exception);
}

TEST_F(factory_test, ids_name_windows_and_the_later_of_two_names_wins) {
  const outcome_t out = load(
      "<layout><window class='test::frame' title='main' id='main_frame'>"
      "<window class='test::child' title='b' id='twice'/><window class='test::child' title='c' id='twice'/>"
      "<window class='test::itself' title='s' id='itself'/></window></layout>");
  ASSERT_NE(out.top, nullptr);
  EXPECT_EQ(win::find_window_by_name("main_frame"), out.top);
  char text[16] = {};
  // Windows b and c share an id, so the title has to tell which one the name leads to.
  GetWindowTextA(win::find_window_by_name("twice"), text, sizeof text);
  EXPECT_STREQ(text, "c");
  EXPECT_EQ(win::find_window_by_name("itself"), nullptr);  // a creator that makes its window names nothing
  EXPECT_EQ(win::find_window_by_name("nobody"), nullptr);
  DestroyWindow(out.top);
}

TEST_F(factory_test, menus_go_to_top_level_windows_and_icons_are_set_small_then_big) {
  const std::string icon = std::string(OX_TEST_SOURCE_DIR) + "/fixtures/small.ico";
  const outcome_t out = load("<layout><window class='test::frame' title='main' menu_xml='menus/main.xml' icon='" +
                             icon + "'><window class='test::child' title='c' menu_xml='menus/child.xml'/></window></layout>");
  ASSERT_NE(out.top, nullptr);
  // Both paths are joined to the program folder. The hook is asked for the child's menu as well;
  // the menu is refused only afterwards, with the console line checked below.
  EXPECT_EQ(menu_paths, (strings{ox::module_folder() + "menus/main.xml", ox::module_folder() + "menus/child.xml"}));
  EXPECT_NE(GetMenu(out.top), nullptr);
  EXPECT_EQ(out.console, "window factory: menu_xml ignored on a child window of class 'test::child'\n");
  HWND child = GetWindow(out.top, GW_CHILD);
  // For a child window the menu argument of window creation is its control id. Zero shows that the
  // refused menu's handle was not passed there.
  EXPECT_EQ(GetDlgCtrlID(child), 0);
  EXPECT_EQ(icons_seen, (std::vector<std::pair<WPARAM, bool>>{{ICON_SMALL, true}, {ICON_BIG, true}}));
  DestroyWindow(out.top);
}

// Started from a folder that holds icons of its own: a layout's icons come from the program
// folder, and a name the program folder lacks gives no icon rather than the working folder's.
TEST_F(factory_test, icons_come_from_the_program_folder_whatever_the_working_folder) {
  namespace fs = std::filesystem;
  const fs::path fixture = fs::path(OX_TEST_SOURCE_DIR) / "fixtures/small.ico";
  const fs::path started_in = fs::path(kit.folder()) / "started_in";
  fs::create_directories(started_in / "icons");
  // A decoy under the very name the button asks for, placed where a lookup from the working folder
  // would find it.
  fs::copy_file(fixture, started_in / "icons/edit.ico");
  const std::string shipped = fs::relative(fixture, ox::module_folder()).string();
  struct working_folder_t {
    // Initialised before the constructor body changes the folder, so it holds the old one. The
    // destructor returns there even when an ASSERT ends the test early.
    fs::path before = fs::current_path();
    explicit working_folder_t(const fs::path& folder) { fs::current_path(folder); }
    ~working_folder_t() { fs::current_path(before); }
  } working_folder(started_in);

  const outcome_t out = load("<layout><window class='test::frame' title='tools' icon='" + shipped +
                             "'><window class='cmd::button_t' text='Edit' function='tool' tool='edit'"
                             " icon='icons/edit.ico'/></window></layout>");
  ASSERT_NE(out.top, nullptr);
  // The frame's icon was given relative to the program folder and is found although the working
  // folder is another one.
  EXPECT_EQ(icons_seen, (std::vector<std::pair<WPARAM, bool>>{{ICON_SMALL, true}, {ICON_BIG, true}}));
  const HWND button = GetWindow(out.top, GW_CHILD);
  ASSERT_NE(button, nullptr);
  // The button itself was made, only without an icon. This depends on the program folder having no
  // icons/edit.ico.
  EXPECT_EQ(SendMessageA(button, WM_GETICON, ICON_SMALL, 0), 0);
  EXPECT_EQ(SendMessageA(button, WM_GETICON, ICON_BIG, 0), 0);
  DestroyWindow(out.top);
}

TEST_F(factory_test, the_subclass_class_wraps_the_named_control) {
  const outcome_t out = load(
      "<layout><window class='test::frame' title='main'>"
      "<window class='win::subclass_t' window_class='EDIT' title='typed'/></window></layout>");
  ASSERT_NE(out.top, nullptr);
  HWND edit = GetWindow(out.top, GW_CHILD);
  ASSERT_NE(edit, nullptr);
  char name[64] = {};
  GetClassNameA(edit, name, sizeof name);
  // The wrapper registers a window class of its own, named after the wrapped one.
  EXPECT_STREQ(name, "oxw::subclass_t::EDIT");
  // The layout gives no style, so these three bits come from the factory class. Other bits are
  // masked out and may change.
  EXPECT_EQ(static_cast<DWORD>(GetWindowLongA(edit, GWL_STYLE)) & (WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN),
            WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN);
  // "typed" has five letters; the answer comes from the wrapped edit control, which received the
  // title as its text.
  EXPECT_EQ(SendMessageA(edit, WM_GETTEXTLENGTH, 0, 0), 5);  // the control keeps the title
  // The control's handle leads back to a window object, so it is a window of the framework and not
  // a bare control.
  EXPECT_NE(win::find_window_by_handle(edit), nullptr);
  DestroyWindow(out.top);
}

}  // namespace
