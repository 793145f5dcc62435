// The main job in this process through the test kit: start on a copy of the sample, create a
// page in the page editor, rename a tab, save by the menu's accelerator, exit through the menu,
// start again on the saved file. The sample's generator is checked first: it must still write
// the committed bytes. Then pages inserted, hidden and locked through the Page menu, saved and
// opened again.
#include "e2e_program.h"
#include "e2e_scenario.h"

#include "app/document.h"
#include "cmd/manager.h"
#include "doc/command_page.h"
#include "doc/pages.h"
#include "plat/commdlg.h"
#include "plat/controls.h"

#include "odb3/log.h"
#include "ox/console.h"
#include "ox/files.h"
#include "plat/wnd_system.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <set>
#include <sstream>

#include <stdlib.h>

namespace {

namespace fs = std::filesystem;
using e2e::read_file;

// The temporary folder in memory while it lives, where the machine has a shared-memory folder.
class temporary_in_memory_t {
 public:
  temporary_in_memory_t() {
    std::string pattern = "/dev/shm/ox_sample_XXXXXX";
    if (!::mkdtemp(pattern.data())) return;
    folder_ = pattern;
    const char* was = std::getenv("TMPDIR");
    if (was) was_ = was;
    ::setenv("TMPDIR", folder_.c_str(), 1);
  }
  ~temporary_in_memory_t() {
    if (folder_.empty()) return;
    if (was_)
      ::setenv("TMPDIR", was_->c_str(), 1);
    else
      ::unsetenv("TMPDIR");
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }
  temporary_in_memory_t(const temporary_in_memory_t&) = delete;
  temporary_in_memory_t& operator=(const temporary_in_memory_t&) = delete;

 private:
  std::string folder_;
  std::optional<std::string> was_;
};

// The sample design as the program reads and writes it. The test kit's folder in memory: a save
// flushes its file to disk, and each box rewrites the window system's list of windows in the kit's
// runtime folder, thousands of times each.
class sample_design : private temporary_in_memory_t, public e2e::startup_fixture_t {};

TEST_F(sample_design, the_generator_writes_the_committed_bytes) {
  const fs::path written = fs::temp_directory_path() / ("sample-" + std::to_string(getpid()) + ".qdm");
  const std::string command = std::string(OX_MAKE_SAMPLE) + " " + written.string();
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  const std::string bytes = read_file(written.string());
  fs::remove(written);
  EXPECT_FALSE(bytes.empty());
  EXPECT_TRUE(bytes == read_file(OX_SAMPLE_DESIGN))
      << "data/samples/sample.qdm is not what make_sample writes; see data/samples/README.md";
}

// Every copy of the sample with one byte changed (each byte set to zero, and each raised by one)
// goes through the program's own open and save (app::open_document, app::save_document) on the
// program's document, into which a start-up of the program loaded the shipped schema: the open
// refuses it in one box naming its place (the offset in the file), or the save, with no box,
// writes every instance the document holds, and the design it writes opens whole again with no
// box. Instances of classes the schema lacks, and members, are the exception the open tells of
// ("File Version Mismatch"): the save leaves them out. Before, 52 such copies opened with no word
// and their next save dropped records, and a text index never defined was read as an empty text.
TEST_F(sample_design, every_copy_with_one_byte_changed_is_refused_with_its_place_or_saved_whole) {
  std::string console;
  ASSERT_EQ(run_console("/personality=" + personality("e2e"), console, nullptr), 0) << console;
  // The quit message the closed frame left would end each box's loop at once; its pages' viewers,
  // deleted only when idle, would be told of every instance each open inserts.
  for (MSG quit{}; PeekMessageA(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE);) {
  }
  win::delete_condemned();
  odb3::context_t* const db = odb3::get_context();
  const auto empty = [db] {
    db->begin_operation("empty");
    db->remove_all();
    db->commit_operation();
    db->flush_undo();
  };
  // The instances the document holds besides its root, and those of a class the schema lacks.
  const auto held = [db](std::size_t& unknown) {
    std::size_t all = 0;
    unknown = 0;
    for (odb3::instance_t* i : db->instance_manager->inserted) {
      if (i == db->root) continue;
      ++all;
      unknown += i->get_class_name() == "__null_class__";
    }
    return all;
  };
  std::string folder = (fs::temp_directory_path() / "one_byte_XXXXXX").string();
  ASSERT_NE(::mkdtemp(folder.data()), nullptr);
  const std::string copy = folder + "/copy.qdm", saved = folder + "/saved.qdm";
  const std::string sample = read_file(OX_SAMPLE_DESIGN);
  const std::regex place(
      "^File open failed because (file contains corrupt or invalid data|unexpected end of file) at offset "
      "[0-9]+ of " +
      std::to_string(sample.size()) + " bytes: after [0-9]+ whole records?(, .+)?\\.$");
  // Each box of the open and the save, answered OK; the reader's notes of classes and members the
  // schema lacks, thousands of lines, and the open's line naming the version that wrote each copy,
  // unwritten. All as before once the loop is over.
  std::vector<plat::wnd::modal_request_t> boxes;
  struct quiet_t {
    odb3::log_sink_t notes = odb3::set_log_sink([](const std::string&) {});
    quiet_t() { ox::console.setstate(std::ios::badbit); }
    ~quiet_t() {
      plat::wnd::set_answer_provider(nullptr);
      ox::console.clear();
      odb3::set_log_sink(notes);
    }
  } quiet;
  plat::wnd::set_answer_provider([&boxes](const plat::wnd::modal_request_t& request) {
    boxes.push_back(request);
    plat::wnd::modal_answer_t ok;
    ok.code = IDOK;
    return std::optional<plat::wnd::modal_answer_t>(ok);
  });
  const auto shown = [&boxes] {
    std::string out;
    for (const plat::wnd::modal_request_t& box : boxes) out += box.caption + ": " + box.text + "\n";
    return out;
  };
  std::size_t refused = 0, whole = 0, unknown = 0;
  empty();
  for (std::size_t at = 0; at < sample.size() && !HasFailure(); ++at) {
    for (const char to : {char(0), char(sample[at] + 1)}) {
      if (sample[at] == to) continue;
      SCOPED_TRACE("offset " + std::to_string(at) + " set to " + std::to_string(static_cast<unsigned char>(to)));
      std::string bytes = sample;
      bytes[at] = to;
      std::ofstream(copy, std::ios::binary | std::ios::trunc) << bytes;
      boxes.clear();
      app::open_document(nullptr, copy);
      std::size_t of_unknown_class = 0;
      const std::size_t opened = held(of_unknown_class);
      if (boxes.size() == 1 && boxes[0].caption == "File open failed") {
        EXPECT_TRUE(std::regex_match(boxes[0].text, place)) << boxes[0].text;
        EXPECT_EQ(opened, 0u) << "a refused copy left instances in the document";
        ++refused;
        continue;
      }
      // The one box an open that read the copy may show, and must where it threw records away.
      const bool told = boxes.size() == 1 && boxes[0].caption == "File Version Mismatch";
      EXPECT_TRUE(boxes.empty() || told) << shown();
      EXPECT_TRUE(told || !of_unknown_class)
          << of_unknown_class << " instances of classes not known, and no box";
      (of_unknown_class ? unknown : whole) += 1;
      boxes.clear();
      EXPECT_TRUE(app::save_document(nullptr, saved, false)) << shown();
      // The version record the save may add is the document's too. The saved design opened again
      // holds each of them: one the save left out is not there.
      const std::size_t kept = held(of_unknown_class) - of_unknown_class;
      empty();
      boxes.clear();
      app::open_document(nullptr, saved);
      EXPECT_EQ(shown(), "") << "the saved design did not open whole";
      EXPECT_EQ(held(of_unknown_class), kept) << "the save left instances out";
      empty();
      if (HasFailure()) break;
    }
  }
  fs::remove_all(folder);
  // Every kind met: the counts tell the run's shape.
  EXPECT_GT(refused, 1000u);
  EXPECT_GT(whole, 1000u);
  EXPECT_GT(unknown, 0u);
}

class scenario_test : public e2e::scenario_fixture_t {};

// The records of a stored design, walked by the format's grammar apart from the program's reader:
// "[", records "{" class id members "}", "]" last. Zero for anything else.
std::size_t records_in(const std::string& bytes) {
  std::size_t at = 0;
  const auto u32 = [&] {
    std::uint32_t v = 0;
    for (int n = 0; n < 4 && at < bytes.size(); ++n) v |= std::uint32_t(static_cast<unsigned char>(bytes[at++])) << (8 * n);
    return v;
  };
  const auto text = [&] {
    const char form = at < bytes.size() ? bytes[at++] : 0;
    if (form == '@') u32();
    if (form == '!') {
      u32();
      at += u32();
    }
    return form == '~' || form == '@' || form == '!';
  };
  if (bytes.empty() || bytes[at++] != '[') return 0;
  std::size_t records = 0;
  while (at < bytes.size() && bytes[at] == '{') {
    ++at;
    if (!text()) return 0;
    u32();
    for (char member; at < bytes.size() && (member = bytes[at++]) != '}';) {
      if (!text()) return 0;
      switch (member) {
        case 'i':
        case 'f':
        case 'r':
          at += 4;
          break;
        case 'd':
          at += 8;
          break;
        case 'b':
          ++at;
          break;
        case 's':
          if (!text()) return 0;
          break;
        default:
          return 0;
      }
    }
    ++records;
  }
  return at + 1 == bytes.size() && bytes[at] == ']' ? records : 0;
}

// The sample's groups are as the program's own Group makes them: each one, ungrouped and grouped
// again by the commands on its page, comes back with the same box, z-order and flag words, for the
// group and each member. (A group whose members still move, or that does not lie above them,
// hands a click on a member first to the member and, after the first change inside it, to the
// group.)
TEST_F(scenario_test, the_sample_s_groups_are_what_grouping_makes_of_their_members) {
  const std::string design = kit.folder() + "/design.qdm";
  fs::copy_file(OX_SAMPLE_DESIGN, design);
  // "what: left,top,right,bottom z<z-order> flags words" of a group and its members.
  const auto state_of = [](odb3::instance_t* group) {
    const auto line = [](odb3::instance_t* i) {
      std::string out = ": ";
      for (const char* m : {"rc_add_left", "rc_add_top", "rc_add_right", "rc_add_bottom"})
        out += std::to_string(i->get_int(m)) + (std::string(m) == "rc_add_bottom" ? "" : ",");
      out += " z" + std::to_string(i->get_int("z_order"));
      std::istringstream words(i->get_string("flags"));
      for (std::string word; words >> word;) out += " " + word;
      return out;
    };
    std::set<std::string> out{"group" + line(group)};
    for (odb3::instance_t* member : odb3::get_context()->find_all("object_base"))
      if (member->get_instance("parent") == group) out.insert(e2e::describe(member) + line(member));
    return out;
  };
  std::set<std::string> checked;
  std::string console;
  const int code = run_console("/personality=" + personality("e2e") + " /open=" + design, console, [&] {
    odb3::context_t* c = odb3::get_context();
    for (odb3::instance_t* group : std::vector<odb3::instance_t*>(c->find_all("group"))) {
      const std::string page = e2e::describe(group->get_instance("parent"));
      SCOPED_TRACE(page);
      const std::set<std::string> stored = state_of(group);
      doc::viewer_t* viewer = focus_page(page);
      ASSERT_NE(viewer, nullptr);
      viewer->graphic_manager_t::deselect_all();
      viewer->graphic_manager_t::select_instance(group);
      for (const char* command : {"ungroup", "group"}) {
        cmd::item_t item(std::string(), command, {});
        cmd::get_manager().send_command(&item, viewer->hwnd());
        kit.pump_until_idle();
      }
      ASSERT_EQ(viewer->selection().size(), 1u);
      odb3::instance_t* regrouped = (*viewer->selection().begin())->instance;
      ASSERT_TRUE(regrouped->is_kind_of("group"));
      EXPECT_EQ(state_of(regrouped), stored);
      checked.insert(page);
    }
    kit.expect_message_box("^Save changes$", "", IDNO);
  });
  EXPECT_EQ(code, 0) << console;
  EXPECT_EQ(checked, std::set<std::string>{"Overview"});
}

TEST_F(scenario_test, open_edit_save_exit_and_reopen_in_process) {
  const std::string design = kit.folder() + "/design.qdm";
  fs::copy_file(OX_SAMPLE_DESIGN, design);

  std::string console, sample_summary;
  int code = run_console("/personality=" + personality("e2e") + " /open=" + design, console, [&] {
    sample_summary = e2e::document_summary();
    EXPECT_EQ(e2e::strips(), (std::vector<std::string>{"Overview,Signal flow", "Controls,Panels"}));
    EXPECT_FALSE(app::is_document_modified());

    create_page("Mixer");
    rename_tab(0, "Signal flow", "Routing");
    EXPECT_EQ(e2e::strips(), (std::vector<std::string>{"Overview,Routing,Mixer", "Controls,Panels"}));
    EXPECT_TRUE(app::is_document_modified());

    save_by_accelerator();
    EXPECT_FALSE(app::is_document_modified());
    EXPECT_TRUE(fs::exists(design + ".bak"));
    picture("frame_after_edits.png");
    exit_by_menu();
    EXPECT_FALSE(IsWindow(app::main_frame_window));
  });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(console, "Project file was written by Varnu 1.6.6a\n");
  EXPECT_TRUE(kit.unused_answers().empty());

  // The saved file, read back by the program's reader: the sample with the two edits.
  std::string again_summary;
  code = run_console("/personality=" + personality("e2e") + " /open=" + design, console, [&] {
    EXPECT_EQ(e2e::strips(), (std::vector<std::string>{"Overview,Routing,Mixer", "Controls,Panels"}));
    again_summary = e2e::document_summary();
  });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(console, "Project file was written by Varnu 1.6.6a\n");
  EXPECT_EQ(again_summary, e2e::with_edits(sample_summary));
}

// The sample and the fuzzer's design of far device numbers (unknown classes, members the schema
// lacks) are read whole: the design opened holds one instance for every record of its file.
TEST_F(scenario_test, every_record_of_a_design_reaches_the_document) {
  for (const std::string& source : {std::string(OX_SAMPLE_DESIGN), std::string(OX_E2E_SOURCE_DIR) + "/fixtures/far_device_numbers.qdm"}) {
    SCOPED_TRACE(source);
    const std::string design = kit.folder() + "/" + fs::path(source).filename().string();
    fs::copy_file(source, design);
    const std::size_t records = records_in(read_file(design));
    EXPECT_GE(records, 4u);

    std::size_t in_document = 0;
    std::string console;
    if (source.ends_with("far_device_numbers.qdm")) kit.expect_message_box("^File Version Mismatch$", "", IDOK);
    const int code = run_console("/personality=" + personality("e2e") + " /open=" + design, console, [&] {
      EXPECT_EQ(app::get_current_file(), design);
      for (odb3::instance_t* i : odb3::get_context()->instance_manager->inserted) in_document += i != odb3::get_context()->root;
    });
    EXPECT_EQ(code, 0) << console;
    EXPECT_TRUE(kit.unused_answers().empty());
    EXPECT_EQ(in_document, records) << console;
  }
}

// Closing with a page made and not saved asks: Cancel keeps the program and the page, Yes saves
// before the program ends, No ends it and leaves the file as it was.
TEST_F(scenario_test, closing_with_unsaved_changes_asks_to_save) {
  const std::string design = kit.folder() + "/design.qdm";
  fs::copy_file(OX_SAMPLE_DESIGN, design);
  const std::string sample = read_file(design);
  std::string console;
  run_console("/personality=" + personality("e2e") + " /open=" + design, console, [&] {
    create_page("Mixer");
    kit.expect_message_box("^Save changes$", "^Save changes to design.qdm\\?$", IDCANCEL);
    PostMessageA(app::main_frame_window, WM_CLOSE, 0, 0);
    kit.pump_until_idle();
    ASSERT_TRUE(IsWindow(app::main_frame_window)) << "Cancel closed the program";
    EXPECT_TRUE(app::is_document_modified());
    kit.expect_message_box("^Save changes$", "", IDYES);
    exit_by_menu();
    EXPECT_FALSE(IsWindow(app::main_frame_window));
  });
  EXPECT_TRUE(kit.unused_answers().empty());
  EXPECT_NE(read_file(design), sample);
  const std::string saved = read_file(design);
  run_console("/personality=" + personality("e2e") + " /open=" + design, console, [&] {
    EXPECT_EQ(e2e::strips(), (std::vector<std::string>{"Overview,Signal flow,Mixer", "Controls,Panels"}));
    create_page("Dropped");
    EXPECT_TRUE(app::is_document_modified());
    EXPECT_EQ(e2e::strips(), (std::vector<std::string>{"Overview,Signal flow,Mixer,Dropped", "Controls,Panels"}));
    kit.expect_message_box("^Save changes$", "", IDNO);
  });
  EXPECT_TRUE(kit.unused_answers().empty());
  EXPECT_EQ(read_file(design), saved);
}

class page_menu_scenario_test : public e2e::scenario_fixture_t {
protected:
  // The entry of the menu bar's Page menu that runs the command, as the menu shows it before it
  // opens; chosen afterwards as the menu would choose it.
  std::string choose_page_entry(const std::string& function) {
    const HMENU bar = GetMenu(app::main_frame_window);
    HMENU page = nullptr;
    int at = -1;
    for (int i = 0; i < GetMenuItemCount(bar); ++i) {
      char text[32] = {};
      GetMenuStringA(bar, static_cast<UINT>(i), text, sizeof text, MF_BYPOSITION);
      if (std::string(text) == "&Page") page = GetSubMenu(bar, at = i);
    }
    if (!page) {
      ADD_FAILURE() << "no Page menu";
      return {};
    }
    SendMessageA(app::main_frame_window, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(page), at);
    for (int i = 0; i < GetMenuItemCount(page); ++i) {
      const UINT id = GetMenuItemID(page, i);
      cmd::item_t* item = id + 1 > 1 ? cmd::get_manager().get_item(static_cast<int>(id)) : nullptr;
      if (!item || item->function != function) continue;
      char text[256] = {};
      GetMenuStringA(page, static_cast<UINT>(i), text, sizeof text, MF_BYPOSITION);
      PostMessageA(app::main_frame_window, WM_COMMAND, id, 0);
      kit.pump_until_idle();
      return text;
    }
    ADD_FAILURE() << "no entry for " << function;
    return {};
  }
  // Opens the File menu by Alt+F and chooses the entry that runs the command.
  void choose_file_entry(const std::string& function) {
    const HMENU file = GetSubMenu(GetMenu(app::main_frame_window), 0);
    for (int i = 0; i < GetMenuItemCount(file); ++i) {
      const UINT id = GetMenuItemID(file, i);
      cmd::item_t* item = id + 1 > 1 ? cmd::get_manager().get_item(static_cast<int>(id)) : nullptr;
      if (!item || item->function != function) continue;
      plat::wnd::modal_answer_t choose;
      choose.code = static_cast<INT_PTR>(id);
      kit.expect_modal("popup_menu", "", "", choose);
      kit.key_down(VK_MENU);
      kit.press('F');
      kit.key_up(VK_MENU);
      kit.pump_until_idle();
      return;
    }
    ADD_FAILURE() << "no File entry for " << function;
  }
  // The next "Enter Password" dialog gets the password in each box, then OK.
  void type_password(const std::string& password) {
    plat::wnd::modal_answer_t answer;
    answer.action = [password](HWND dialog) {
      for (HWND edit = FindWindowExA(dialog, nullptr, "EDIT", nullptr); edit;
           edit = FindWindowExA(dialog, edit, "EDIT", nullptr))
        SetWindowTextA(edit, password.c_str());
      SendMessageA(dialog, WM_COMMAND, IDOK, 0);
    };
    kit.expect_modal("dialog", "^Enter Password$", "", answer);
  }
};

TEST_F(page_menu_scenario_test, pages_inserted_hidden_and_locked_from_the_menus_hold_after_saving) {
  const std::string design = kit.folder() + "/design.qdm";
  fs::copy_file(OX_SAMPLE_DESIGN, design);
  std::string console;
  int code = run_console("/personality=" + personality("e2e") + " /open=" + design, console, [&] {
    focus_page("Overview");
    EXPECT_EQ(choose_page_entry("insert_page"), "&Insert Page");
    EXPECT_EQ(e2e::strips(), (std::vector<std::string>{"Page 0,Overview,Signal flow", "Controls,Panels"}));
    focus_page("Page 0");  // the new page is the current tab
    type_password("typed");
    EXPECT_EQ(choose_page_entry("lock_toggle_page"), "Lock 'Page 0'");
    EXPECT_EQ(e2e::strips(), (std::vector<std::string>{"Overview,Signal flow", "Controls,Panels"}));
    focus_page("Controls");
    EXPECT_EQ(choose_page_entry("hide_page"), "Hide 'Controls'");
    EXPECT_EQ(e2e::strips(), (std::vector<std::string>{"Overview,Signal flow", "Panels"}));
    focus_page("Overview");
    save_by_accelerator();
    EXPECT_FALSE(app::is_document_modified());
    exit_by_menu();
  });
  EXPECT_EQ(code, 0);
  EXPECT_TRUE(kit.unused_answers().empty());

  code = run_console("/personality=" + personality("e2e") + " /open=" + design, console, [&] {
    EXPECT_EQ(e2e::strips(), (std::vector<std::string>{"Overview,Signal flow", "Panels"}));
    std::vector<std::string> pages;
    odb3::instance_t* locked = nullptr;
    for (odb3::instance_t* p : doc::pages_in_order(odb3::get_context()->root)) {
      pages.push_back(p->get_string("title") + (doc::is_page_locked(p) ? " locked" : "") +
                      (p->get_bool("visible") ? "" : " hidden"));
      if (doc::is_page_locked(p)) locked = p;
    }
    std::sort(pages.begin(), pages.end());
    EXPECT_EQ(pages, (std::vector<std::string>{"Controls hidden", "Overview", "Page 0 locked hidden", "Panels", "Signal flow"}));
    ASSERT_NE(locked, nullptr);
    EXPECT_EQ(doc::find_page_lock(locked)->get_string("hash"), doc::page_password_hash("typed"));
  });
  EXPECT_EQ(code, 0) << console;
}

// Everything on a page selected and deleted, the deletion undone and redone by key and through
// the Edit menu, the page zoomed to show all; the saved file holds the deletion.
TEST_F(page_menu_scenario_test, deleted_undone_redone_zoomed_and_saved) {
  const std::string design = kit.folder() + "/design.qdm";
  fs::copy_file(OX_SAMPLE_DESIGN, design);
  std::string console, deleted;
  int code = run_console("/personality=" + personality("e2e") + " /open=" + design, console, [&] {
    odb3::context_t* c = odb3::get_context();
    const std::string before = e2e::document_summary();
    focus_page("Overview");
    ctrl_key(VK_NEXT);  // the next tab: "Signal flow"
    doc::viewer_t* viewer = focus_page("Signal flow");
    ASSERT_NE(viewer, nullptr);
    auto on_page = [&] {
      std::size_t n = 0;
      for (odb3::instance_t* o : c->find_all("object_base")) n += o->get_instance("parent") == viewer->root();
      return n;
    };
    const std::size_t objects = on_page();
    ASSERT_GT(objects, 1u);

    ctrl_key('A');
    EXPECT_GE(viewer->get_selection(false).size(), objects);
    EXPECT_FALSE(c->can_undo());  // selecting is no step
    kit.press(VK_DELETE);
    kit.pump_until_idle();
    EXPECT_EQ(on_page(), 0u);
    deleted = e2e::document_summary();
    EXPECT_NE(deleted, before);

    ctrl_key('Z');
    EXPECT_EQ(e2e::document_summary(), before);
    ctrl_key('Y');
    EXPECT_EQ(e2e::document_summary(), deleted);
    const std::string step = c->get_undo_description();
    EXPECT_FALSE(step.empty());
    EXPECT_EQ(choose_by_menu("&Edit", "undo"), "&Undo " + step + "\tCtrl+Z");  // the entry names the step
    EXPECT_EQ(e2e::document_summary(), before);
    EXPECT_FALSE(c->can_undo());

    // Zoomed in by key, then to all: every drawn object inside the window (give or take the
    // scroll range, which ends at the page's extent), and no step taken.
    RECT client{};
    GetClientRect(viewer->hwnd(), &client);
    auto outside = [&] {
      std::size_t n = 0;
      for (doc::graphic_t* g : viewer->draw_list()) {
        const doc::rectd_t r = viewer->page_to_window_rect(g->bounds);
        n += !(r.left >= client.left - 3 && r.top >= client.top - 3 && r.right <= client.right + 3 &&
               r.bottom <= client.bottom + 3);
      }
      return n;
    };
    ctrl_key(VK_OEM_PLUS);
    ctrl_key(VK_OEM_PLUS);
    EXPECT_DOUBLE_EQ(viewer->get_zoom(), 0.25);
    EXPECT_GT(outside(), 0u);
    EXPECT_EQ(choose_by_menu("&Window", "zoom_all"), "Zoom to &All");
    ASSERT_FALSE(viewer->draw_list().empty());
    EXPECT_EQ(outside(), 0u) << "zoom " << viewer->get_zoom();
    EXPECT_FALSE(c->can_undo());
    EXPECT_EQ(e2e::document_summary(), before);

    choose_by_menu("&Edit", "redo");
    EXPECT_EQ(e2e::document_summary(), deleted);
    save_by_accelerator();
    exit_by_menu();
  });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(console, "Project file was written by Varnu 1.6.6a\n");
  EXPECT_TRUE(kit.unused_answers().empty());

  std::string reopened;
  code = run_console("/personality=" + personality("e2e") + " /open=" + design, console,
                     [&] { reopened = e2e::document_summary(); });
  EXPECT_EQ(code, 0) << console;
  EXPECT_EQ(reopened, deleted);
}

// With the mouse in the real main container: a device dragged on its page in steps, one step
// "Move objects"; the saved file holds the new place.
TEST_F(page_menu_scenario_test, a_device_dragged_and_saved) {
  const std::string design = kit.folder() + "/design.qdm";
  fs::copy_file(OX_SAMPLE_DESIGN, design);
  std::string console, edited;
  int code = run_console("/personality=" + personality("e2e") + " /open=" + design, console, [&] {
    odb3::context_t* c = odb3::get_context();
    focus_page("Overview");
    ctrl_key(VK_NEXT);
    doc::viewer_t* upper = focus_page("Signal flow");
    ASSERT_NE(upper, nullptr);
    auto device = [&](const std::string& name) -> odb3::instance_t* {
      for (odb3::instance_t* o : c->find_all("device"))
        if (o->get_string("text") == name) return o;
      return nullptr;
    };
    auto at = [](odb3::instance_t* o) {
      return std::to_string(o->get_int("rc_add_left")) + "," + std::to_string(o->get_int("rc_add_top"));
    };
    auto window_point = [](doc::viewer_t* v, double x, double y) {
      const doc::pointd_t p = v->page_to_window({x, y});
      return POINT{static_cast<LONG>(p.x), static_cast<LONG>(p.y)};
    };
    odb3::instance_t* input = device("Input");
    ASSERT_NE(input, nullptr);
    ASSERT_EQ(at(input), "40,60");
    const std::string before = e2e::document_summary();

    // Input dragged by 40, 80 in steps, as a hand does.
    const POINT grip = window_point(upper, 60, 80);
    kit.mouse_down(upper->hwnd(), grip);
    for (int step = 1; step <= 4; ++step) kit.mouse_move(upper->hwnd(), {grip.x + 10 * step, grip.y + 20 * step});
    kit.mouse_up(upper->hwnd(), {grip.x + 40, grip.y + 80});
    kit.pump_until_idle();
    EXPECT_EQ(at(input), "80,140");
    EXPECT_EQ(c->get_undo_description(), "Move objects");
    edited = e2e::document_summary();
    ctrl_key('Z');
    EXPECT_EQ(e2e::document_summary(), before);
    ctrl_key('Y');
    EXPECT_EQ(e2e::document_summary(), edited);
    save_by_accelerator();
    exit_by_menu();
  });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(console, "Project file was written by Varnu 1.6.6a\n");

  std::string reopened;
  code = run_console("/personality=" + personality("e2e") + " /open=" + design, console,
                     [&] { reopened = e2e::document_summary(); });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(reopened, edited);
}

// Page setup and print from the File menu: one landscape A4 sheet showing the page's devices.
TEST_F(page_menu_scenario_test, the_current_page_prints_to_pdf_from_the_file_menu) {
  const std::string design = kit.folder() + "/design.qdm";
  fs::copy_file(OX_SAMPLE_DESIGN, design);
  const std::string pdf = kit.folder() + "/overview.pdf";
  std::string console;
  const int code = run_console("/personality=" + personality("e2e") + " /open=" + design, console, [&] {
    focus_page("Overview");
    kit.expect_modal(plat::commdlg::kind_page_setup, "^Page Setup$", "", plat::commdlg::accept("", [](HWND d) {
                       CheckDlgButton(d, plat::commdlg::id_portrait, BST_UNCHECKED);
                       CheckDlgButton(d, plat::commdlg::id_landscape, BST_CHECKED);
                     }));
    choose_file_entry("print_setup");
    focus_page("Overview");  // the dialog gave the focus back to the frame
    kit.expect_modal(plat::commdlg::kind_print, "^Print$", "", plat::commdlg::accept(pdf));
    choose_file_entry("file_print");
    EXPECT_FALSE(app::is_document_modified());
    exit_by_menu();
  });
  EXPECT_EQ(code, 0) << console;
  EXPECT_TRUE(kit.unused_answers().empty());
  const std::string info = e2e::command_output("pdfinfo '" + pdf + "'");
  EXPECT_NE(info.find("Pages:           1\n"), std::string::npos) << info;
  EXPECT_NE(info.find("Page size:       841.89 x 595.276 pts (A4)"), std::string::npos) << info;
  const std::string text = e2e::command_output("pdftotext '" + pdf + "' -");
  EXPECT_NE(text.find("Left"), std::string::npos) << text;
  EXPECT_NE(text.find("Right"), std::string::npos) << text;
}

}  // namespace
