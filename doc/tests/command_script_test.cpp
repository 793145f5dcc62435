// Script and property-sheet commands on the bench, calling the test plug-in; the incremental
// compile toggle.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "app/settings.h"
#include "command_bench_fixture.h"
#include "doc/command_script.h"
#include "doc/defs.h"
#include "doc/tool.h"
#include "doc/tool_hottrack.h"
#include "doc/viewer.h"
#include "event_ns/registry.h"
#include "fun/event.h"
#include "fun/manager.h"
#include "odb3/instance.h"
#include "ox/files.h"
#include "ox/progress_window.h"
#include "plat/controls.h"
#include "plat/prsht.h"
#include "tmr/timer.h"

namespace doc_test {
namespace {

class recording_caret_t : public doc::caret_abc {
public:
  void set_position(double x, double y) override {
    at = {x, y};
    ++moves;
  }
  doc::pointd_t get_position() override { return at; }
  void show() override {}
  void hide() override {}
  doc::pointd_t at{12, 34};
  int moves = 0;
};

// Its count is only ever compared as a difference across a run_for call, so ticks from before the
// measurement don't matter.
class ticks_t : public tmr::event_t {
public:
  ticks_t() : tmr::event_t(10) {}
  void on_timer() override { ++count; }
  int count = 0;
};

// "@EVT:test_script_progress": what a script sees while it runs with progress.
struct progress_seen_t {
  bool given = false;
  std::string title, text;
  bool cancel_enabled = false;
  // Stays -1 if the probe never ran or had no kit and timer to measure with, so the expected 0
  // can't come from a skipped measurement.
  int ticks_during = -1;
};
// The probe is created during static initialization, before any fixture exists, so test and probe
// meet through these globals. The fixture sets running_kit and the progress test sets
// running_ticks; both point to objects that die with their test, which is why the fixture's
// destructor nulls them.
progress_seen_t seen;
plat::testkit::session_t* running_kit = nullptr;
ticks_t* running_ticks = nullptr;

class progress_probe_t : public event_ns::item_abc {
public:
  bool execute(fun::event_t& event) override {
    // Gives null for an event without progress as well as for some other progress type, and both
    // are recorded as not given.
    auto* progress = dynamic_cast<ox::progress_t*>(event.progress);
    seen.given = progress != nullptr;
    if (progress) {
      char title[128] = {};
      GetWindowTextA(progress->window(), title, sizeof title);
      seen.title = title;
      seen.text = progress->text();
      // the window's thread applies the Cancel state when it gets to it
      const bool wanted = event.environment["progress_cancel"] == "true";
      HWND cancel = GetDlgItem(progress->window(), ox::progress_id_cancel);
      // Polls at most 500 times with 10 ms between, about 5 s, and stops as soon as the button
      // matches. On a timeout it falls through, so the test fails on the recorded state instead of
      // hanging.
      for (int i = 0; i < 500 && (IsWindowEnabled(cancel) != FALSE) != wanted; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      seen.cancel_enabled = IsWindowEnabled(cancel) != FALSE;
    }
    if (running_kit && running_ticks) {
      // Runs the kit while the script command is still in progress; a timer that isn't held back
      // would raise the count here.
      const int before = running_ticks->count;
      running_kit->run_for(100);
      seen.ticks_during = running_ticks->count - before;
    }
    return true;
  }
};
const event_ns::registrar_t progress_probe("test_script_progress", new progress_probe_t);

class script_commands_test : public bench_test_t {
protected:
  script_commands_test() {
    const std::filesystem::path dir = std::filesystem::path(kit.folder()) / "plugins";
    std::filesystem::create_directories(dir);
    std::filesystem::copy_file(KIV_PROBE, dir / "probe.so");
    // The search folder is given relative to the module folder. The items refer to probe.dll
    // although the file copied above is probe.so, so the tests also rest on the loader matching
    // the two.
    app::personality.list("dll_path").assign({std::filesystem::relative(dir, ox::module_folder()).string()});
    // The record outlives a single test, so each one starts with it blank.
    seen = {};
    running_kit = &kit;
  }
  ~script_commands_test() override {
    running_kit = nullptr;
    running_ticks = nullptr;
    // The viewer holds a plain pointer to this fixture's caret, and members of this class are
    // destroyed before the bench in the base class. The pointer has to go first; the viewer itself
    // may already be absent.
    if (doc::viewer_t* v = bench.viewer()) v->caret = nullptr;
    // These settings are shared by the whole process and would otherwise carry over into the next
    // test.
    app::personality.clear();
    app::preferences.clear();
  }

  // Builds one menu item as XML. The texts are inserted without escaping, so they must hold no
  // quotes or markup of their own; attributes may be empty, as in <item text="Nothing"
  // function="script" />.
  static std::string item(const std::string& text, const std::string& function, const std::string& attributes) {
    return "<item text=\"" + text + "\" function=\"" + function + "\" " + attributes + "/>";
  }
  std::string page_title() { return bench.page[0]->get_string(doc::page_base::title); }

  recording_caret_t caret;
};

TEST_F(script_commands_test, a_script_changes_the_page_in_one_step_named_by_its_item_and_moves_the_caret) {
  bench.viewer()->caret = &caret;
  expect_one_step("Rename", [&] {
    EXPECT_TRUE(bench.choose(item("Rename", "script",
                                  "execute=\"@DLL:probe.dll:script\" title=\"Renamed\" caret_x=\"40\" caret_y=\"50\""),
                             "Rename"));
  });
  EXPECT_EQ(page_title(), "Renamed");
  EXPECT_EQ(caret.at, (doc::pointd_t{40, 50}));
  EXPECT_EQ(caret.moves, 1);

  // A function that leaves doubles 7 and 8 alone leaves the caret alone.
  expect_one_step("Again", [&] {
    bench.choose(item("Again", "script", "execute=\"@DLL:probe.dll:script\" title=\"Again\""), "Again");
  });
  // The count is what proves this: a second move to the same (40, 50) would leave the position
  // looking right.
  EXPECT_EQ(caret.moves, 1);
}

TEST_F(script_commands_test, an_empty_execute_changes_nothing_and_failures_abort_their_step) {
  // The operation is committed, but the history keeps no empty step.
  const std::string before = bench.dump();
  // Step count and dump are compared separately, since an empty step would add to the history
  // without altering the content.
  const std::size_t steps = bench.steps();
  const std::string quiet = console_of([&] { bench.choose(item("Nothing", "script", ""), "Nothing"); });
  EXPECT_EQ(quiet, "");
  EXPECT_EQ(bench.steps(), steps);
  EXPECT_EQ(bench.dump(), before);

  const struct {
    const char* execute;
    const char* line;
  } failures[] = {
      {"@DLL:probe.dll:script", "exception in plugin : @DLL:probe.dll:script : script failure\n"},
      {"@EVT:no_such_event", ""},  // the function manager's business: committed, nothing changed
  };
  // Attached before the failing script, so that the zero moves checked below say something about
  // the failure path.
  bench.viewer()->caret = &caret;
  {
    const std::string before = bench.dump();
    const std::size_t steps = bench.steps();
    const std::string out = console_of([&] {
      // The item asks for a new title and a caret position besides the exception, so a missing
      // rollback would show in the dump or in the move count.
      bench.choose(item("Broken", "script",
                        std::string("execute=\"") + failures[0].execute + "\" title=\"Lost\" throw=\"yes\" caret_x=\"1\""),
                   "Broken");
    });
    EXPECT_NE(out.find(failures[0].line), std::string::npos) << out;
    EXPECT_EQ(bench.steps(), steps);
    EXPECT_EQ(bench.dump(), before);
    EXPECT_EQ(caret.moves, 0);
  }
  std::string out;
  expect_no_change([&] {
    out = console_of([&] {
      bench.choose(item("Missing", "script", std::string("execute=\"") + failures[1].execute + "\""), "Missing");
    });
  });
  // The unknown event must be named on the console even though the step itself ends normally.
  EXPECT_NE(out.find("no_such_event"), std::string::npos) << out;

  // A script that runs itself again is stopped before it exhausts the stack.
  const std::string nested = console_of(
      [&] { bench.choose(item("Loop", "script", "execute=\"@KIV:script\""), "Loop"); });
  // The innermost call hits the depth limit of 32, and its message comes out inside the usual
  // plug-in exception line, so the nested script fails like any other.
  EXPECT_NE(nested.find("exception in plugin : @KIV:script : function references nested deeper than 32: @KIV:script\n"),
            std::string::npos)
      << nested;
}

TEST_F(script_commands_test, the_function_sees_the_item_argument_the_caret_and_the_popup_instance) {
  bench.viewer()->caret = &caret;
  // A global that the command reads when it runs; it is put back to null right after each choice
  // so that no later command picks up this instance.
  doc::popup_instance = bench.d[1];
  struct capture_t : event_ns::item_abc {
    bool execute(fun::event_t& e) override {
      argument = e.argument;
      instance = e.instance;
      page = e.page;
      window = e.window;
      // Indexes 4 to 7 count from zero, so the last two are the doubles 7 and 8 that a script
      // overwrites to move the caret.
      values = {e.values[4], e.values[5], e.values[6], e.values[7]};
      other = e.environment["other"];
      return true;
    }
    std::string argument, other;
    odb3::instance_t* instance = nullptr;
    odb3::instance_t* page = nullptr;
    HWND window = nullptr;
    std::vector<double> values;
  };
  // The registry receives this pointer while the test keeps a copy to read the results, so the
  // object must stay alive until the last check. Each run overwrites the fields of the one before.
  auto* capture = new capture_t;
  event_ns::get_registry().insert("test_capture", capture);
  bench.choose(item("Look", "script", "execute=\"@EVT:test_capture\" argument=\"arg\" other=\"o\""), "Look");
  doc::popup_instance = nullptr;
  EXPECT_EQ(capture->argument, "arg");
  EXPECT_EQ(capture->other, "o");
  EXPECT_EQ(capture->instance, bench.d[1]);
  EXPECT_EQ(capture->page, bench.page[0]);
  EXPECT_EQ(capture->window, bench.viewer()->hwnd());
  // The caret's (12, 34) is handed in twice. A script that leaves the second pair alone hands back
  // the same position, which is the case where the caret isn't moved.
  EXPECT_EQ(capture->values, (std::vector<double>{12, 34, 12, 34}));
  // The property sheet's event has no instance; without a caret the doubles are 0.
  bench.viewer()->caret = nullptr;
  doc::popup_instance = bench.d[1];
  bench.choose(item("Look", "script", "execute=\"@EVT:test_capture\""), "Look");
  doc::popup_instance = nullptr;
  EXPECT_EQ(capture->values, (std::vector<double>{0, 0, 0, 0}));
}

TEST_F(script_commands_test, with_progress_the_function_reports_to_a_window_and_no_timer_ticks_meanwhile) {
  ticks_t ticks;
  running_ticks = &ticks;
  const struct {
    const char* cancel;
    bool enabled;
  } cases[] = {{"true", true}, {"TRUE", false}, {"", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cancel);
    // Without this reset a probe that didn't run would pass on the results of the previous case.
    seen = {};
    expect_one_step("Compile", [&] {
      // The title includes the cancel text, giving "Compiled true", "Compiled TRUE" and "Compiled
      // ", so each run has a real change to commit as its one step.
      bench.choose(item("Compile", "script_with_progress",
                        std::string("execute=\"@DLL:probe.dll:script\" progress=\"@EVT:test_script_progress\" "
                                    "progress_text=\"Working\" progress_cancel=\"") +
                            c.cancel + "\" title=\"Compiled " + c.cancel + "\""),
                   "Compile");
    });
    EXPECT_TRUE(seen.given);
    EXPECT_EQ(seen.title, "Compile");
    EXPECT_EQ(seen.text, "Working");
    EXPECT_EQ(seen.cancel_enabled, c.enabled);
    // Zero ticks although the probe ran the kit for 100 in the middle of the command: timers are
    // held for as long as the function runs.
    EXPECT_EQ(seen.ticks_during, 0);
  }
  // The window is gone and the timers tick again.
  EXPECT_EQ(FindWindowA(nullptr, "Compile"), nullptr);
  // Counterpart to the zero above: the same run of 100 now has to produce ticks, which rules out a
  // timer that was simply dead.
  const int before = ticks.count;
  kit.run_for(100);
  EXPECT_GT(ticks.count, before);
}

TEST_F(script_commands_test, a_clip_name_that_is_not_a_bare_file_name_shows_no_animation) {
  // One path climbing out of the folder, one absolute and one into a subfolder; each contains a
  // separator.
  for (const char* clip : {"../outside.avi", "/tmp/x.avi", "a/b.avi"}) {
    SCOPED_TRACE(clip);
    const std::string out = console_of([&] {
      expect_one_step("Clip", [&] {
        // A refused clip costs only the animation. The script still runs and commits its step, and
        // using the clip as title makes every pass a different change.
        bench.choose(item("Clip", "script_with_progress",
                          std::string("execute=\"@DLL:probe.dll:script\" title=\"") + clip + "\" progress_avi=\"" + clip + "\""),
                     "Clip");
      });
    });
    EXPECT_NE(out.find(std::string("progress_avi refused, not a bare file name: ") + clip), std::string::npos) << out;
  }
}

TEST_F(script_commands_test, the_init_function_sets_the_menu_state_and_a_failing_one_leaves_it) {
  // Ends in a blank so that further attributes can be appended directly.
  const std::string init = "init=\"@DLL:probe.dll:script_init\" ";
  const struct {
    std::string attributes;
    entry_t expected;
  } cases[] = {
      {"", {"Plain", true, false}},
      // a menu entry shows its own text followed by the one handed back
      {init + "enable=\"yes\" check=\"yes\" label=\"Shown\"", {"Plain Shown", true, true}},
      {init + "label=\"Grey\"", {"Plain Grey", false, false}},
      {init + "throw=\"yes\"", {"Plain", true, false}},  // the entry as the menu made it
  };
  // All three functions must treat the init attribute alike, so every case runs against each of
  // them.
  for (const char* function : {"script", "script_with_progress", "property_sheet"}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(function) + " " + c.attributes);
      const std::vector<entry_t> entries = bench.menu(item("Plain", function, c.attributes));
      // Stops the test here, because the checks below index the first entry.
      ASSERT_EQ(entries.size(), 1u);
      EXPECT_EQ(entries[0].text, c.expected.text);
      EXPECT_EQ(entries[0].enabled, c.expected.enabled);
      EXPECT_EQ(entries[0].checked, c.expected.checked);
    }
  }
}

// ---- property sheets ---------------------------------------------------------------------------

class property_sheet_test : public script_commands_test {
protected:
  property_sheet_test() {
    // The list that the items name as their section; each entry is a function asked to supply a
    // page. The base constructor has already set up the plug-in folder, and the base destructor
    // clears this list with the other settings.
    app::personality.list("probe_pages").assign({"@DLL:probe.dll:page_supplier"});
  }
  // Answers the next sheet with a button (PSBTN_OK, PSBTN_CANCEL).
  void answer_sheet(int button, std::string* caption = nullptr) {
    plat::wnd::modal_answer_t a;
    // Runs only once the sheet is up, after answer_sheet has returned. Both captures are therefore
    // copies, and the string behind caption must live until the command is done.
    a.action = [button, caption](HWND sheet) {
      if (caption) {
        char text[128] = {};
        GetWindowTextA(sheet, text, sizeof text);
        *caption = text;
      }
      // Sent last, since the button may end the sheet and the caption has to be read before that.
      SendMessageA(sheet, PSM_PRESSBUTTON, static_cast<WPARAM>(button), 0);
    };
    kit.expect_modal("property_sheet", "", "", a);
  }
  // Whatever is passed as more lands behind the standard attributes, which is how a test spoils a
  // single handback value.
  std::string sheet_item(const std::string& more = "") {
    return item("Sheet", "property_sheet",
                "section=\"probe_pages\" title=\"Device Properties\" sheet_member=\"title\" sheet_value=\"From sheet\" " +
                    more);
  }
};

TEST_F(property_sheet_test, ok_commits_what_the_page_wrote_as_one_step_named_by_the_title) {
  std::string caption;
  answer_sheet(PSBTN_OK, &caption);
  // The step takes the title attribute, not the menu text "Sheet".
  expect_one_step("Device Properties", [&] { bench.choose(sheet_item(), "Sheet"); });
  EXPECT_EQ(caption, "Device Properties");
  EXPECT_EQ(page_title(), "From sheet");  // the page got its value untouched
  EXPECT_TRUE(kit.unused_answers().empty());
}

TEST_F(property_sheet_test, cancel_no_page_and_a_failing_sheet_abandon_the_operation) {
  answer_sheet(PSBTN_CANCEL);
  expect_no_change([&] { bench.choose(sheet_item(), "Sheet"); });

  // Suppliers that hand back no usable page: no sheet is shown at all.
  const char* const no_page[] = {
      "supply=\"no\"",  // the result flag counts, not the texts
      "tmpl=\"\"",     "proc=\"\"",   "tmpl=\"abc\"", "proc=\"-1\"", "tmpl=\"0x10\"",
      "proc=\"1234567890123456789012345678901234567890\"", "tmpl=\" 12\"", "proc=\"12 \"",
  };
  // No answer is queued for these, so a sheet that opened anyway would find none waiting. The
  // malformed numbers read as 0, and a 0 template or procedure counts as no page.
  for (const char* more : no_page) {
    SCOPED_TRACE(more);
    expect_no_change([&] { bench.choose(sheet_item(more), "Sheet"); });
  }
  // An unknown list and a missing plug-in function give no page either.
  expect_no_change([&] { bench.choose(item("Sheet", "property_sheet", "section=\"no_such_list\""), "Sheet"); });
  app::personality.list("probe_pages").assign({"@DLL:probe.dll:no_such_function"});
  expect_no_change([&] { bench.choose(sheet_item(), "Sheet"); });
  // Restored because the failing sheet below needs a usable page to be shown at all.
  app::personality.list("probe_pages").assign({"@DLL:probe.dll:page_supplier"});

  // A sheet that fails while it is shown: one console line, the operation abandoned.
  plat::wnd::modal_answer_t broken;
  broken.action = [](HWND) { throw std::runtime_error("sheet broke"); };
  kit.expect_modal("property_sheet", "", "", broken);
  // The console capture wraps the change check, so a single run proves both the message and the
  // rollback.
  const std::string out = console_of([&] { expect_no_change([&] { bench.choose(sheet_item(), "Sheet"); }); });
  EXPECT_NE(out.find("property_sheet exception : sheet broke\n"), std::string::npos) << out;
  // Both queued answers were used up, which shows that the cancelled and the failing sheet really
  // opened.
  EXPECT_TRUE(kit.unused_answers().empty());
}

TEST_F(property_sheet_test, the_handback_reads_whole_decimal_texts_only) {
  const struct {
    const char* text;
    std::uintptr_t value;
  } cases[] = {
      {"", 0},   {"abc", 0}, {"-1", 0},  {"0x10", 0},   {"12abc", 0}, {" 12", 0},
      {"1234567890123456789012345678901234567890", 0}, {"0", 0}, {"16", 16}, {"007", 7},
  };
  // The text must consist of digits from start to end: "12abc" and " 12" give 0, not 12. Too large
  // a number also gives 0 instead of a clamped value, and "007" is read as decimal 7, so leading
  // zeros don't mean octal.
  for (const auto& c : cases) EXPECT_EQ(doc::handback_value(c.text), c.value) << c.text;
}

TEST_F(property_sheet_test, the_event_runs_the_sheet_of_its_environment_over_its_window) {
  std::string caption;
  answer_sheet(PSBTN_OK, &caption);
  expect_one_step("From Event", [&] {
    fun::event_t event;
    event.context = &bench.db;
    event.page = bench.page[0];
    event.window = bench.viewer()->hwnd();
    // Takes the place of the item attributes: the same keys choose the page list, name the step
    // and tell the page what to write.
    event.environment = {{"section", "probe_pages"}, {"title", "From Event"}, {"sheet_member", "title"},
                         {"sheet_value", "Evented"}};
    // Called directly, with no menu item or script command around it, so the one step expected
    // here comes from the event itself.
    fun::execute("@EVT:property_sheet", event);
    bench.settle();
  });
  EXPECT_EQ(caption, "From Event");
  EXPECT_EQ(page_title(), "Evented");
}

// ---- incremental compile -------------------------------------------------------------------------

TEST_F(script_commands_test, incremental_compile_toggles_its_preference) {
  EXPECT_FALSE(bench.state("incremental_compile").checked);  // missing reads as "false"
  EXPECT_TRUE(bench.state("incremental_compile").enabled);
  // The toggle lives in the preferences, so the document and its history must stay as they were.
  expect_no_change([&] { bench.run("incremental_compile"); });
  EXPECT_EQ(app::preferences.items().get("incremental_compile_enabled", ""), "true");
  EXPECT_TRUE(bench.state("incremental_compile").checked);
  bench.run("incremental_compile");
  EXPECT_EQ(app::preferences.items().get("incremental_compile_enabled", ""), "false");
  app::preferences.items().set("incremental_compile_enabled", "TRUE");  // only the exact text is on
  EXPECT_FALSE(bench.state("incremental_compile").checked);
  // "TRUE" counts as off, so toggling it gives "true"; had it been read as on, the result would be
  // "false".
  bench.run("incremental_compile");
  EXPECT_EQ(app::preferences.items().get("incremental_compile_enabled", ""), "true");
}

}  // namespace
}  // namespace doc_test
