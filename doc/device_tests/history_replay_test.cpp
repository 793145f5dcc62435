// Undo and redo give the history back as it was, for every document command the command fuzz
// target runs that makes a step: an undo or redo records no step of its own (a step recorded while
// one is undone would be undone next, over and over, and would throw the redo list away). Each case
// sets the bench up so that its command has something to act on (a selection, a clipboard, a hidden
// or locked page, a script, a value changed in the window it shows before OK) and must make its
// step; the commands that make none on any bench are listed apart with the reason. The pages carry
// titles in several languages and with characters that the window text leaves out, and several
// steps bring such a title back, since showing a title brought back is where such a step came
// from. Undo must give back the document as the bench made it, its titles as given, whatever the
// display recorded meanwhile (a display that rewrote a title when it first showed it changed the
// document before the command already).
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/settings.h"
#include "command_bench.h"
#include "doc/connection_domain.h"
#include "doc/defs.h"
#include "doc/tool.h"
#include "event_ns/registry.h"
#include "fun/event.h"
#include "odb3/instance.h"
#include "odb3/undo.h"
#include "ox/clipboard.h"
#include "ox/files.h"
#include "plat/controls.h"
#include "plat/prsht.h"
#include "plat/testkit.h"
#include "plat/wnd_system.h"
#include "win/idle.h"

namespace doc_test {
namespace {

namespace fs = std::filesystem;

// Titles that show otherwise than they are kept: another script, an ampersand, a tab.
const std::vector<std::string> titles = {"B\xC3\xBChne", "Mix & Co\tfront", "Page 2", "\xE8\x88\x9E\xE5\x8F\xB0"};

// The commands that record no step whatever the bench holds: they change no document, or only
// open what a later action changes.
const std::map<std::string, const char*> no_step = {
    {"DEBUG_auto_doc", "the device plug-in writes documentation files"},
    {"DEBUG_odb3_show_all", "an inspection dump into a file"},
    {"DEBUG_odb3_show_selected", "an inspection dump into a file"},
    {"DEBUG_show_dgml", "an inspection dump into a file"},
    {"DEBUG_show_environment", "an inspection dump into a file"},
    {"DEBUG_show_personality", "an inspection dump into a file"},
    {"DEBUG_show_preferences", "an inspection dump into a file"},
    {"add_clones", "registered but disabled: it runs nothing"},
    {"charged_cursor", "chooses a tool; its click makes the step"},
    {"charged_cursor_again", "chooses a tool; its click makes the step"},
    {"polyganizer", "chooses the polygon tool on the selection; its edits make the steps"},
    {"consolidate_user_device", "writes a user-device folder, not the document"},
    {"control_copy", "writes the controls' values to the clipboard"},
    {"copy", "writes the clipboard file"},
    {"copy_text", "writes the clipboard"},
    {"copy_to_file", "writes an item file"},
    {"copy_wmf", "writes the clipboard"},
    {"paint_copy", "takes a colour into the palette"},
    {"descend", "runs nothing in this program (it answers unhandled)"},
    {"file_print", "prints"},
    {"refresh", "redraws the viewers"},
    {"validate_wiring", "reports in the status bar"},
    {"incremental_compile", "a preference"},
    {"hidden_page_region", "a menu region: it lists entries of other commands"},
    {"layer_region", "a menu region: it lists entries of other commands"},
    {"locked_page_region", "a menu region: it lists entries of other commands"},
    {"hide_layer_by_index", "layers change only the viewer"},
    {"hide_layer_by_name", "layers change only the viewer"},
    {"layers_all", "layers change only the viewer"},
    {"layers_multiple", "layers change only the viewer"},
    {"show_layer_by_index", "layers change only the viewer"},
    {"show_layer_by_name", "layers change only the viewer"},
    {"toggle_layer_by_index", "layers change only the viewer"},
    {"toggle_layer_by_name", "layers change only the viewer"},
    {"next_page", "changes the tab shown"},
    {"prev_page", "changes the tab shown"},
    {"select_all", "changes the selection"},
    {"select_clear", "changes the selection"},
    {"set_caret", "moves the caret"},
    {"zoom_absolute", "changes the view"},
    {"zoom_all", "changes the view"},
    {"zoom_relative", "changes the view"},
};

// Arguments that let most commands act: a new page's title in another language, a layer, a zoom.
cmd::args_t arguments() {
  return {{"title", "B\xC3\xBChne \xE8\x88\x9E\xE5\x8F\xB0"}, {"name", "B"}, {"layer", "A"}, {"show", "A"},
          {"hide", "B"}, {"zoom", "2"}, {"x", "5"}, {"y", "5"}, {"logical", "1"}};
}

// "@EVT:history_replay_retitle": a script that titles the event's page as its "title" argument.
class retitle_t : public event_ns::item_abc {
public:
  bool execute(fun::event_t& event) override {
    if (event.page) event.page->set(doc::page_base::title, odb3::value_t(event.environment["title"]));
    return true;
  }
};
const event_ns::registrar_t retitle("history_replay_retitle", new retitle_t);

// "@EVT:history_replay_title_page": hands the property sheet a page whose edit box holds the title
// of the event's page (the value handed back with the page), written back to it on OK.
struct page_template_t {
  DLGTEMPLATE header{WS_CHILD, 0, 0, 0, 0, 160, 40};
  WORD menu = 0;
  WORD window_class = 0;
  WORD title[6] = {'T', 'i', 't', 'l', 'e', 0};
};
alignas(4) const page_template_t page_template;

INT_PTR title_page_proc(HWND hwnd, UINT message, WPARAM, LPARAM lparam) {
  if (message == WM_INITDIALOG) {
    auto* page = reinterpret_cast<odb3::instance_t*>(reinterpret_cast<const PROPSHEETPAGEA*>(lparam)->lParam);
    SetWindowLongPtrA(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(page));
    CreateWindowExA(0, "EDIT", page->get_string(doc::page_base::title).c_str(), WS_CHILD | WS_VISIBLE, 5, 5,
                    150, 14, hwnd, nullptr, nullptr, nullptr);
    return TRUE;
  }
  if (message != WM_NOTIFY || reinterpret_cast<const NMHDR*>(lparam)->code != PSN_APPLY) return FALSE;
  char text[256] = {};
  GetWindowTextA(FindWindowExA(hwnd, nullptr, "EDIT", nullptr), text, sizeof text);
  reinterpret_cast<odb3::instance_t*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA))
      ->set(doc::page_base::title, odb3::value_t(std::string(text)));
  SetWindowLongPtrA(hwnd, DWLP_MSGRESULT, PSNRET_NOERROR);
  return TRUE;
}

class title_page_t : public event_ns::item_abc {
public:
  bool execute(fun::event_t& event) override {
    const auto text = [](const void* p) { return std::to_string(reinterpret_cast<std::uintptr_t>(p)); };
    event.environment["dlg_proc"] = text(reinterpret_cast<const void*>(&title_page_proc));
    event.environment["dlg_tmpl"] = text(&page_template);
    event.environment["dlg_lparam"] = text(event.page);
    event.result = true;
    return true;
  }
};
const event_ns::registrar_t title_page("history_replay_title_page", new title_page_t);

// What a case does before its command: sets the bench up, and may replace the selection, the page
// the command runs on and the arguments. What it does is no part of the history compared. `answer`
// changes a value in the modal window the command shows and presses OK there; without it, that
// window is answered at once with OK.
struct case_t {
  std::function<void(command_bench_t&, cmd::args_t&, odb3::instance_t*& page)> prepare;
  std::function<void(HWND)> answer = nullptr;
};

// The connection domain "audio" of the wiring commands: the bench's ports are in it.
void audio_domain(command_bench_t& bench) {
  auto audio = std::make_shared<doc::connection_domain_t>();
  audio->name = "audio";
  audio->segment_class_name = "wire";
  audio->sympoint_class_name = "port";
  audio->sympoint_width = 100;
  audio->sympoint_height = 25;
  audio->waypoint_class_name = "bend";
  audio->waypoint_width = 16;
  audio->waypoint_height = 16;
  doc::connection_domain_registry()["audio"] = audio;
  if (!bench.db.get_class("bend", false)) bench.db.create_subclass_by_name("bend", doc::waypoint_base::class_name);
  bench.db.begin_operation("domain");
  for (odb3::instance_t* p : bench.p) p->set(doc::endpoint_base::domain, odb3::value_t(std::string("audio")));
  bench.db.commit_operation();
}

std::map<std::string, case_t> cases(const fs::path& folder) {
  const std::string items = (folder / "items.dat").string(), devices = (folder / "devices").string();
  const auto script = [](command_bench_t&, cmd::args_t& args, odb3::instance_t*&) {
    args["execute"] = "@EVT:history_replay_retitle";
    args["title"] = "Mix & Co\tback";
  };
  return {
      {"paste", {[](command_bench_t& bench, cmd::args_t&, odb3::instance_t*&) { bench.run("copy"); }}},
      {"paste_from_file",
       {[items](command_bench_t& bench, cmd::args_t& args, odb3::instance_t*&) {
          bench.run("copy_to_file", {{"argument", items}});
          args["argument"] = items;
        }}},
      {"drop_user_device",
       {[devices, folder](command_bench_t& bench, cmd::args_t& args, odb3::instance_t*&) {
          fs::create_directories(folder / "project");
          app::environment.items().set("path_project", (folder / "project").string());
          bench.run("consolidate_user_device", {{"guid", "g1"}, {"user_device_path", devices}, {"images", "copied"}});
          args["guid"] = "g1";
          args["user_device_path"] = devices;
        }}},
      {"script", {script}},
      {"script_with_progress", {script}},
      {"change_direction",
       {[](command_bench_t& bench, cmd::args_t&, odb3::instance_t*&) { bench.select({bench.p[0], bench.p[1]}); }}},
      {"insert_waypoint",
       {[](command_bench_t& bench, cmd::args_t&, odb3::instance_t*&) {
          audio_domain(bench);
          bench.select({bench.w});
        }}},
      {"symbolpoint",
       {[](command_bench_t& bench, cmd::args_t& args, odb3::instance_t*&) {
          audio_domain(bench);
          args["domain"] = "audio";
          args["system"] = "1";
        }}},
      {"multi_symbolpoint",
       {[](command_bench_t& bench, cmd::args_t& args, odb3::instance_t*&) {
          audio_domain(bench);
          args = {{"name_0", "A"}, {"domain_0", "audio"}, {"name_1", "B"}, {"domain_1", "audio"}};
        }}},
      // The page titled with a tab, hidden, is shown again.
      {"show_page",
       {[](command_bench_t& bench, cmd::args_t& args, odb3::instance_t*&) {
          bench.run("hide_page", {}, bench.page[1]);
          args["name"] = titles[1];
        }}},
      {"unlock_page",
       {[](command_bench_t& bench, cmd::args_t& args, odb3::instance_t*&) {
          bench.run("lock_toggle_page", {}, bench.page[1]);
          args["name"] = titles[1];
        }}},
      // Two controls selected, the clipboard holding a value for each, as "control_copy" leaves it.
      {"control_paste",
       {[](command_bench_t& bench, cmd::args_t&, odb3::instance_t*&) {
          if (!bench.db.get_class("control", false)) {
            odb3::class_t* control = bench.db.create_subclass_by_name("control", doc::object_base::class_name);
            control->add_member_string("ctl_str", "", 0);
            control->add_member_string("ctl_str_next", "", 0);
          }
          std::vector<odb3::instance_t*> controls;
          bench.db.begin_operation("controls");
          for (double top : {100.0, 130.0}) {
            odb3::instance_t* c = bench.db.create_instance("control");
            c->set(doc::object_base::parent, odb3::value_t(bench.page[0]));
            c->set(doc::object_base::rc_add_left, odb3::value_t(100.0));
            c->set(doc::object_base::rc_add_top, odb3::value_t(top));
            c->set(doc::object_base::rc_add_right, odb3::value_t(120.0));
            c->set(doc::object_base::rc_add_bottom, odb3::value_t(top + 20));
            c->set(doc::object_base::flags, odb3::value_t(std::string("move")));
            c->insert();
            controls.push_back(c);
          }
          bench.db.commit_operation();
          bench.settle();
          bench.select(controls);
          ox::set_clipboard_text("-3 dB\tB\xC3\xBChne\t");
        }}},
      {"unlock_all", {[](command_bench_t& bench, cmd::args_t&, odb3::instance_t*&) { bench.run("lock"); }}},
      // The panel's page: its device shows its pages' tabs.
      {"tab_vis",
       {[](command_bench_t& bench, cmd::args_t&, odb3::instance_t*& page) { page = bench.panel_page; }}},
      // Three labels of a sequence, top to bottom: the third is numbered on.
      {"auto_number",
       {[](command_bench_t& bench, cmd::args_t&, odb3::instance_t*&) {
          bench.db.begin_operation("labels");
          odb3::instance_t* third = bench.db.create_instance("device");
          third->set(doc::object_base::parent, odb3::value_t(bench.page[0]));
          third->set(doc::object_base::rc_add_left, odb3::value_t(200.0));
          third->set(doc::object_base::rc_add_top, odb3::value_t(200.0));
          third->set(doc::object_base::rc_add_right, odb3::value_t(210.0));
          third->set(doc::object_base::rc_add_bottom, odb3::value_t(210.0));
          third->set(doc::object_base::flags, odb3::value_t(std::string("move")));
          third->set("name", odb3::value_t(std::string("x")));
          third->insert();
          bench.d[1]->set("name", odb3::value_t(std::string("In 1")));
          bench.d[0]->set("name", odb3::value_t(std::string("In 3")));
          bench.db.commit_operation();
          bench.settle();
          bench.select({bench.d[0], bench.d[1], third});
        }}},
      // On the page titled with a tab, the sheet's page shows its title; one in another script is
      // typed over it, so that undo brings the tab back.
      {"property_sheet",
       {[](command_bench_t& bench, cmd::args_t& args, odb3::instance_t*& page) {
          page = bench.page[1];
          app::personality.list("history_replay_pages").assign({"@EVT:history_replay_title_page"});
          args["section"] = "history_replay_pages";
          args["title"] = "Page Title";
        },
        [](HWND sheet) {
          const HWND page = reinterpret_cast<HWND>(SendMessageA(sheet, PSM_GETCURRENTPAGEHWND, 0, 0));
          SetWindowTextA(FindWindowExA(page, nullptr, "EDIT", nullptr), "\xE8\x88\x9E\xE5\x8F\xB0 & Co");
          SendMessageA(sheet, PSM_PRESSBUTTON, PSBTN_OK, 0);
        }}},
      // A page drawn with a tiled image is set to no image.
      {"window_properties",
       {[](command_bench_t& bench, cmd::args_t&, odb3::instance_t*&) {
          bench.db.begin_operation("background");
          bench.page[0]->set(doc::page_base::image, odb3::value_t(std::string("tile.png")));
          bench.page[0]->set(doc::page_base::draw_style, odb3::value_t(2));
          bench.db.commit_operation();
        },
        [](HWND dialog) {
          const HWND style = FindWindowExA(dialog, nullptr, "COMBOBOX", nullptr);
          SendMessageA(style, CB_SETCURSEL, 0, 0);  // None
          SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(style), CBN_SELCHANGE),
                       reinterpret_cast<LPARAM>(style));
          SendMessageA(dialog, WM_COMMAND, IDOK, 0);
        }}},
  };
}

// The titles of the bench's pages (page[0], page[1], page[2], panel_page), in the bench's order.
std::vector<std::string> page_titles(const command_bench_t& bench) {
  std::vector<std::string> out;
  for (odb3::instance_t* page : {bench.page[0], bench.page[1], bench.page[2], bench.panel_page})
    out.push_back(page->get_string(doc::page_base::title));
  return out;
}

// The document commands of the command fuzz target that make a step, by name.
std::vector<std::string> command_names() {
  std::vector<std::string> names;
  for (const auto& [name, command] : doc::get_command_map())
    if (!no_step.count(name)) names.push_back(name);
  return names;
}

class history_replay_test : public ::testing::TestWithParam<std::string> {
protected:
  history_replay_test() {
    // Modal UI is answered at once with OK, as the fuzz target answers it, but for the case's own
    // answer to the first window.
    plat::wnd::set_answer_provider([this](const plat::wnd::modal_request_t&) {
      plat::wnd::modal_answer_t answer;
      answer.code = 1;  // IDOK
      answer.action = std::exchange(answer_, nullptr);
      return std::optional<plat::wnd::modal_answer_t>(answer);
    });
    app::personality.list("dll_path").assign({fs::relative(OUTSIDE_PLUGIN_DIR, ox::module_folder()).string()});
  }
  ~history_replay_test() override {
    app::personality.clear();
    app::environment.clear();
    doc::connection_domain_registry().clear();
    plat::wnd::reset_for_tests();
    win::delete_condemned();
  }

  plat::testkit::session_t kit;
  std::function<void(HWND)> answer_;
};

TEST_P(history_replay_test, undo_and_redo_record_no_step) {
  const std::string& name = GetParam();
  command_bench_t bench(kit, titles);
  // Showing them recorded nothing and changed none.
  EXPECT_EQ(bench.steps(), 0u) << "showing the pages recorded \"" << bench.last_step() << "\"";
  EXPECT_EQ(bench.page[0]->get_string(doc::page_base::title), titles[0]);
  EXPECT_EQ(bench.page[1]->get_string(doc::page_base::title), titles[1]);
  EXPECT_EQ(bench.panel_page->get_string(doc::page_base::title), titles[3]);

  bench.select({bench.d[0], bench.d[1], bench.g});
  cmd::args_t args = arguments();
  odb3::instance_t* page = bench.current;
  const auto all = cases(kit.folder());
  if (const auto found = all.find(name); found != all.end()) {
    found->second.prepare(bench, args, page);
    answer_ = found->second.answer;
  }
  bench.db.flush_undo();
  bench.settle();

  const std::string before = bench.dump();
  const std::vector<std::string> titles_before = page_titles(bench);
  ASSERT_TRUE(bench.run(name, args, page)) << "no viewer shows the page";
  EXPECT_FALSE(answer_) << "the command showed no window to answer";
  // The selection clone pastes twice, each paste a step; every other command records one.
  const std::size_t made = bench.steps();
  ASSERT_EQ(made, name == "DEBUG_clone_selected_items" ? 2u : 1u) << "last: \"" << bench.last_step() << "\"";
  const std::string after = bench.dump();
  ASSERT_NE(after, before) << "the step " << bench.last_step() << " changed nothing";
  const std::string step = bench.last_step();
  // The titles as the command made them: those it changed, and the others as the bench gave them.
  std::vector<std::string> titles_made = page_titles(bench);
  for (std::size_t i = 0; i < titles_made.size(); ++i)
    if (titles_made[i] == titles_before[i]) titles_made[i] = titles[i];

  for (std::size_t k = 0; k < made; ++k) bench.undo();
  EXPECT_EQ(bench.steps(), 0u) << "undo of " << step << " left \"" << bench.last_step() << "\"";
  EXPECT_EQ(bench.db.undo_manager->redo_list.size(), made) << "undo of " << step;
  EXPECT_EQ(bench.dump(), before) << "undo of " << step;
  EXPECT_EQ(page_titles(bench), titles) << "undo of " << step << " left other titles than the bench's";

  for (std::size_t k = 0; k < made; ++k) {
    bench.db.redo();
    bench.settle();
  }
  EXPECT_EQ(bench.steps(), made) << "redo of " << step << " left \"" << bench.last_step() << "\"";
  EXPECT_TRUE(bench.db.undo_manager->redo_list.empty()) << "redo of " << step;
  EXPECT_EQ(bench.last_step(), step);
  EXPECT_EQ(bench.dump(), after) << "redo of " << step;
  EXPECT_EQ(page_titles(bench), titles_made) << "redo of " << step << " left other titles than the command's";
}

std::string test_name(const ::testing::TestParamInfo<std::string>& info) {
  std::string out;
  for (char c : info.param) out += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return out;
}

INSTANTIATE_TEST_SUITE_P(every_command, history_replay_test, ::testing::ValuesIn(command_names()), test_name);

// The commands left out are registered: a name gone from the program leaves the list too.
TEST(history_replay, the_commands_without_a_step_are_registered) {
  for (const auto& [name, why] : no_step)
    EXPECT_TRUE(doc::get_command_map().count(name) || name == "refresh") << name << " (" << why << ")";
}

}  // namespace
}  // namespace doc_test
