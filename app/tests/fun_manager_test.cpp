// Function references: their grammar, plug-in loading from the "dll_path" folders against the test
// plug-in, host commands and host events, drawing, and the personality's function lists.
#include "shell_fixture.h"

#include "cmd/manager.h"
#include "event_ns/registry.h"
#include "fun/manager.h"
#include "fun_fakes.h"

#include "ox/files.h"
#include "plat/dialog.h"
#include "plat/dll.h"

#include <filesystem>
#include <stdexcept>

namespace {

using namespace fun_test;
using shell_test::fixture_t;
using strings = std::vector<std::string>;

// Host events for the tests: each records its name, keeps what the event carried and answers as
// set (or throws).
struct host_event_log_t {
  strings ran;
  fun::event_t* event = nullptr;
  odb3::context_t* context = nullptr;
  odb3::instance_t* instance = nullptr;
  HWND window = nullptr;
  // A copy, because the event may be gone by the time a test reads the log: run_function_list
  // makes its own event and drops it on return.
  std::map<std::string, std::string> environment;
} host_log;

// The answer picks what execute does: 0 returns false, 1 returns true, 2 throws a
// std::runtime_error and 3 throws a plain int, which no handler for std::exception catches.
class recording_event_t : public event_ns::item_abc {
public:
  explicit recording_event_t(std::string name, int answer) : name_(std::move(name)), answer_(answer) {}
  bool execute(fun::event_t& e) override {
    // Logged before the answer is acted on, so an event that throws still counts as having run.
    host_log.ran.push_back(name_);
    host_log.event = &e;
    host_log.context = e.context;
    host_log.instance = e.instance;
    host_log.window = e.window;
    host_log.environment = e.environment;
    if (answer_ == 2) throw std::runtime_error("host event failed");
    if (answer_ == 3) throw 42;
    return answer_ == 1;
  }

private:
  std::string name_;
  int answer_;
};
// These are built during static initialization, so the four names are ready before the tests in
// this file run.
const event_ns::registrar_t true_event("test_true", new recording_event_t("test_true", 1));
const event_ns::registrar_t false_event("test_false", new recording_event_t("test_false", 0));
const event_ns::registrar_t throwing_event("test_throw", new recording_event_t("test_throw", 2));
const event_ns::registrar_t odd_event("test_throw_int", new recording_event_t("test_throw_int", 3));

// A window that records the commands sent to it, with the item entered under each id.
class receiver_t : public win::window_t {
public:
  receiver_t() : window_t(true) {}
  const char* get_class_name() const override { return "oxw::reference_receiver"; }
  // The low word is the command's id, and the command manager turns it back into the function name
  // and its arguments. Each argument follows as a space and name=value, so repaint with file_name
  // set to a.dsn is kept as repaint file_name=a.dsn. An id without an item is not recorded.
  LRESULT on_command(unsigned id_and_code, HWND) override {
    cmd::item_t* item = cmd::get_manager().get_item(LOWORD(id_and_code));
    if (item) {
      std::string line = item->function;
      for (const auto& [k, v] : item->args) line += " " + k + "=" + v;
      commands.push_back(line);
    }
    return 0;
  }
  strings commands;
};

class reference_test : public fixture_t {
protected:
  // The log is global, so each test starts by emptying what an earlier one left.
  reference_test() { host_log = host_event_log_t{}; }

  // A copy of the test plug-in as <folder>/<file> under the session folder; returns the folder
  // as a "dll_path" entry (relative to the program's folder).
  std::string place_probe(const std::string& folder, const std::string& file) {
    const std::filesystem::path dir = std::filesystem::path(kit.folder()) / folder;
    std::filesystem::create_directories(dir);
    // Throws if the target file already exists, so one folder and file name can be placed only
    // once in a session folder.
    std::filesystem::copy_file(KIV_PROBE, dir / file);
    return std::filesystem::relative(dir, ox::module_folder()).string();
  }
  std::string empty_folder(const std::string& folder) {
    const std::filesystem::path dir = std::filesystem::path(kit.folder()) / folder;
    std::filesystem::create_directories(dir);
    return std::filesystem::relative(dir, ox::module_folder()).string();
  }
  void set_dll_path(const strings& folders) {
    auto& list = app::personality.list("dll_path");
    list.assign(folders.begin(), folders.end());
  }
  receiver_t* receiver() {
    auto* r = new receiver_t;
    r->create(nullptr, "receiver", WS_OVERLAPPED, 0, 0, 0, 10, 10, nullptr);
    return r;
  }
};

TEST_F(reference_test, references_parse_into_kind_file_and_name) {
  struct case_t {
    const char* reference;
    int kind;
    const char* file;
    const char* name;
  };
  // The kind is 1 for @DLL, 2 for @KIV, 3 for @EVT and 0 for text that doesn't parse. The prefix
  // counts only in capitals. @DLL needs a file and a name, so @DLL:x.dll gives 0, and @KIV takes a
  // single part, so @KIV:a:b gives 0 too. Quotes keep a colon inside a file name from separating.
  const case_t cases[] = {
      {"@DLL:oxcman_if.dll:on_timer", 1, "oxcman_if.dll", "on_timer"},
      {"@KIV:file_save_raw", 2, "", "file_save_raw"},
      {"@EVT:file_save_page", 3, "", "file_save_page"},
      {"@DLL::x.dll:::f", 1, "x.dll", "f"},  // runs of colons are one separator
      {"@DLL:\"odd:name.dll\":f", 1, "odd:name.dll", "f"},
      {"@DLL:x.dll", 0, "", ""},
      {"@KIV:a:b", 0, "", ""},
      {"@dll:x.dll:f", 0, "", ""},
      {"@kiv:repaint", 0, "", ""},
      {"", 0, "", ""},
      {"file_save", 0, "", ""},
  };
  for (const case_t& c : cases) {
    // Fresh strings for each case, so for a rejected reference the checks show that nothing is
    // left in them.
    std::string file, name;
    EXPECT_EQ(fun::manager_t::parse_reference(c.reference, file, name), c.kind) << c.reference;
    EXPECT_EQ(file, c.file) << c.reference;
    EXPECT_EQ(name, c.name) << c.reference;
  }
}

TEST_F(reference_test, a_plug_in_loads_once_from_the_first_folder_that_has_it) {
  // The first folder has no plug-in, so the search must go on to the second. The file there is
  // probe.so although the references say probe.dll: the name in a reference needn't carry the
  // extension of the file on disk.
  set_dll_path({empty_folder("first"), place_probe("second", "probe.so")});
  fun::manager_t manager;  // an unexpected box would fail the test
  fun::event_t event;
  manager.execute("@DLL:probe.dll:count", event);
  manager.execute("@DLL:probe.dll:count", event);
  EXPECT_EQ(event.results["count"], "2");  // one library, one counter
  EXPECT_TRUE(event.result);

  fun::module_t* module = manager.module_get("probe.dll");
  ASSERT_NE(module->handle(), nullptr);
  EXPECT_EQ(module, manager.module_get("probe.dll"));
  // built with hidden visibility: the entry points are all it exports
  EXPECT_NE(GetProcAddress(module->handle(), "cpp_event_func_get"), nullptr);
  EXPECT_NE(GetProcAddress(module->handle(), "cpp_draw_func_get"), nullptr);
  EXPECT_NE(GetProcAddress(module->handle(), "cpp_event_func_flags_get"), nullptr);
  // A later test runs members through a reference, so handlers are reached through
  // cpp_event_func_get and not by their symbol name.
  EXPECT_EQ(GetProcAddress(module->handle(), "members"), nullptr);

  // a function the plug-in does not have: one console line, then silence
  EXPECT_EQ(console_of([&] {
              manager.execute("@DLL:probe.dll:nothing", event);
              manager.execute("@DLL:probe.dll:nothing", event);
              EXPECT_EQ(manager.resolve("@DLL:probe.dll:nothing"), nullptr);
            }),
            "Function nothing not found in probe.dll\n");
}

TEST_F(reference_test, a_plug_in_no_folder_holds_shows_one_box_and_then_names_each_missing_function_once) {
  set_dll_path({empty_folder("only")});
  fun::manager_t manager;
  fun::event_t event;
  // Set beforehand so that a plug-in that can't be loaded can be seen to leave the flag alone,
  // unlike an unknown host event, which clears it.
  event.result = true;
  // One box is allowed for four calls; a second would be unexpected and fail the test. The reason
  // after the colon can vary, so the pattern leaves it open.
  kit.expect_message_box(exactly("Plugin Error"), "^Failed to load plugin DLL absent\\.dll : .+$", IDOK);
  const std::string console = console_of([&] {
    manager.execute("@DLL:absent.dll:first", event);
    manager.execute("@DLL:absent.dll:first", event);
    manager.execute("@DLL:absent.dll:second", event);
    manager.execute("@DLL:absent.dll:second", event);
  });
  EXPECT_NE(console.find("Failed to load plugin DLL absent.dll : "), std::string::npos) << console;
  EXPECT_NE(console.find("Function first not found in absent.dll\n"), std::string::npos);
  // The load error's text varies, so the comparison starts at the first Function. Exactly two
  // lines for four calls means one report per missing name.
  EXPECT_EQ(console.substr(console.find("Function")),
            "Function first not found in absent.dll\nFunction second not found in absent.dll\n");
  EXPECT_TRUE(event.result);  // untouched
  EXPECT_TRUE(kit.unused_answers().empty());
}

TEST_F(reference_test, a_library_name_with_a_folder_is_refused_without_loading_anything) {
  const std::string folder = place_probe("plugins", "probe.so");
  // Copies lie where the references below point, so the refusal can't be mistaken for a file that
  // isn't there.
  place_probe("plugins/inner", "probe.so");
  set_dll_path({folder});
  fun::manager_t manager;
  fun::event_t event;
  const std::string console = console_of([&] {
    // The repeated inner/probe.dll and the resolve after the loop add no lines: five runs name
    // four different libraries, and each is reported once. The backslash form counts as a name of
    // its own.
    for (const char* reference : {"@DLL:inner/probe.dll:count", "@DLL:inner/probe.dll:count",
                                  "@DLL:\"inner\\probe.dll\":count", "@DLL:..:count", "@DLL:../plugins/probe.dll:count"})
      manager.execute(reference, event);
    EXPECT_EQ(manager.resolve("@DLL:inner/probe.dll:count"), nullptr);
  });
  EXPECT_EQ(console,
            "plugin library refused, not a bare file name: inner/probe.dll\n"
            "plugin library refused, not a bare file name: inner\\probe.dll\n"
            "plugin library refused, not a bare file name: ..\n"
            "plugin library refused, not a bare file name: ../plugins/probe.dll\n");
  EXPECT_TRUE(event.results.empty());
  EXPECT_EQ(manager.module_get("inner/probe.dll"), nullptr);
}

TEST_F(reference_test, a_handler_reads_and_writes_the_events_members_across_the_library_boundary) {
  set_dll_path({place_probe("p", "members.so")});
  fun::event_t event;
  event.environment["in"] = "input";
  event.argument = "arg";
  // The first four values are added up by the handler, 1 + 2 + 3 + 4 = 10, and come back as the
  // text in sum.
  event.values[0] = 1;
  event.values[1] = 2;
  event.values[2] = 3;
  event.values[3] = 4;
  event.values[4] = 21;
  event.tool_code = 2;
  event.tool_dragging = true;
  event.key = 13;
  fun::execute("@DLL:members.dll:members", event);
  EXPECT_TRUE(event.result);
  EXPECT_EQ(event.results["out"], "input/arg");
  EXPECT_EQ(event.results["sum"], "10");
  EXPECT_EQ(event.results["tool"], "2 dragging 13");
  EXPECT_EQ(event.values[7], 42.0);
  // out above still holds arg, the value the handler read, while the field now has what it wrote:
  // reads and writes both reach the same event.
  EXPECT_EQ(event.argument, "argument from probe");
  EXPECT_EQ(event.environment["touched"], "yes");
  EXPECT_EQ(event.text, "probed");
  EXPECT_TRUE(event.checked);
  EXPECT_TRUE(event.enabled);
  EXPECT_EQ(event.tool_code, 1);
  EXPECT_FALSE(event.tool_dragging);
  EXPECT_EQ(event.key, 'k');

  // a chain shares one event: environment, results and result flag
  fun::event_t chained;
  // chain runs the reference it finds in next on the event it was given, so what fail does to the
  // flag and the environment shows in chained.
  chained.environment["next"] = "@DLL:members.dll:fail";
  fun::execute("@DLL:members.dll:chain", chained);
  EXPECT_EQ(chained.results["chain"], "+");
  EXPECT_FALSE(chained.result);
  EXPECT_EQ(chained.environment["error"], "probe failed");
}

TEST_F(reference_test, a_handler_uses_the_events_operations_across_the_library_boundary) {
  set_dll_path({place_probe("p", "ops.so")});
  document_t doc;
  odb3::instance_t* page = doc.make("page", "page", nullptr);
  odb3::instance_t* item = doc.make("object", "item", page);
  fun::event_t plain;
  plain.instance = item;
  fun::execute("@DLL:ops.dll:objects", plain);
  // the host's instance objects (over null for the missing page), application and window (over
  // null); no context
  EXPECT_EQ(plain.results, (std::map<std::string, std::string>{{"application", "object"}, {"context", "empty"},
                                                                {"instance", "object"}, {"odb3_context", "null"},
                                                                {"page", "object"}, {"same_instance", "yes"},
                                                                {"window", "object"}}));
  EXPECT_EQ(plain.instance, nullptr);  // set from the page object, which holds no instance

  // Installed from here to the end of the test; the part above had to run before it to see the
  // host's own objects.
  fake_source_t source;
  fake_viewer_t viewer;
  viewer.hits = {page, item};
  std::map<std::string, std::int32_t> counts{{"n", 7}};
  fun::event_t event;
  event.instance = item;
  event.page = page;
  event.context = &doc.context;
  event.viewer = &viewer;
  event.named_values = &counts;
  event.values[6] = 10;
  event.values[7] = 20;
  // The entries tell the plug-in's handler what to do: sorted asks for a sorted selection, and
  // detach makes it drop the viewer once the viewer has been used.
  event.environment = {{"sorted", "yes"}, {"detach", "yes"}};
  fun::execute("@DLL:ops.dll:selection", event);
  EXPECT_EQ(viewer.selection, std::vector<odb3::instance_t*>{item});
  EXPECT_TRUE(viewer.last_sorted);
  EXPECT_EQ(event.results["selection"], "1");
  EXPECT_EQ(event.results["hits"], "2");
  EXPECT_EQ(viewer.hit_at, (std::pair<double, double>{10, 20}));
  EXPECT_EQ(event.results["named"], "7");
  EXPECT_EQ(event.viewer, nullptr);

  fun::execute("@DLL:ops.dll:objects", event);
  EXPECT_EQ(event.results["instance"], "object");
  EXPECT_EQ(event.results["same_instance"], "yes");
  EXPECT_EQ(event.results["window"], "object");
  EXPECT_EQ(event.results["odb3_context"], "set");
  // The handler sets the instance from the page object. Above there was no page and the instance
  // became null; here it becomes the page.
  EXPECT_EQ(event.instance, page);

  fun::event_t own;
  own.instance = item;
  own.environment = {{"clear", "yes"}};
  fun::execute("@DLL:ops.dll:selection", own);
  EXPECT_EQ(own.results["selection"], "1");
  EXPECT_EQ(own.results["after_clear"], "0");
  EXPECT_EQ(own.results["named"], "0");  // no table
}

TEST_F(reference_test, a_host_command_runs_on_the_events_window_with_the_environment_as_arguments) {
  receiver_t* window = receiver();
  fun::event_t event;
  event.environment = {{"file_name", "a.dsn"}};
  fun::execute("@KIV:repaint", event);  // no window: nothing
  EXPECT_TRUE(window->commands.empty());
  event.window = window->hwnd();
  event.result = true;
  fun::execute("@KIV:repaint", event);
  EXPECT_EQ(window->commands, strings{"repaint file_name=a.dsn"});
  EXPECT_TRUE(event.result);  // a host command leaves the flag

  const HWND saved = app::main_frame_window;
  app::main_frame_window = window->hwnd();
  fun::event_t without;
  without.execute("@KIV:file_save");  // the event's own execute fills in the main window
  EXPECT_EQ(window->commands.back(), "file_save");
  app::main_frame_window = saved;
}

TEST_F(reference_test, a_host_event_that_is_unknown_or_fails_clears_the_result) {
  struct case_t {
    const char* reference;
    bool result;
    const char* console;
  };
  const case_t cases[] = {
      {"@EVT:test_true", true, ""},
      {"@EVT:test_false", false, ""},
      {"@EVT:nope", false, "event function nope not found\n"},
  };
  for (const case_t& c : cases) {
    fun::event_t event;
    event.result = true;
    EXPECT_EQ(console_of([&] { fun::execute(c.reference, event); }), c.console) << c.reference;
    EXPECT_EQ(event.result, c.result) << c.reference;
  }
  fun::event_t event;
  // fun::execute lets the exception through; run_function_list is where one is turned into an
  // error box.
  EXPECT_THROW(fun::execute("@EVT:test_throw", event), std::runtime_error);  // to the caller's edge
}

// Records the drawing calls a draw function makes.
class recording_drawing_t : public kiv::draw_if {
public:
  kiv::ref_t<kiv::context_if> get_context() override { return {}; }
  kiv::instance_ref_t get_instance() override { return {}; }
  void draw(const std::string& r) override { calls.push_back("draw " + r); }
  // The empty overrides leave no entry in calls, so a test that needs to see another drawing call
  // must have it recorded here first.
  void set_pen(std::int32_t, COLORREF) override {}
  void set_brush(COLORREF c) override { calls.push_back("brush " + std::to_string(c)); }
  void set_font(const std::string&, std::int32_t, std::int32_t) override {}
  void set_brush_alpha(COLORREF, std::int32_t) override {}
  void set_pen_alpha(std::int32_t, COLORREF, std::int32_t) override {}
  void set_brush_gradient_alpha(const kiv::point_t&, const kiv::point_t&, COLORREF, std::int32_t, COLORREF,
                                std::int32_t, bool) override {}
  void set_brush_gradient(const kiv::point_t&, const kiv::point_t&, COLORREF, COLORREF, bool) override {}
  void draw_text(const std::string&, const kiv::rect_t&, std::int32_t, std::int32_t, bool, bool, bool) override {}
  void draw_line(const kiv::point_t& a, const kiv::point_t& b, bool relative) override {
    // These are two end points, whereas fill_rectangle records a corner and a size, so the last
    // two numbers differ in meaning.
    calls.push_back("line " + text(a.x, a.y, b.x, b.y, relative));
  }
  void draw_ellipse(const kiv::rect_t&, bool) override {}
  void fill_ellipse(const kiv::rect_t&, bool) override {}
  void draw_rectangle(const kiv::rect_t&, bool) override {}
  void fill_rectangle(const kiv::rect_t& r, bool relative) override {
    calls.push_back("fill " + text(r.x, r.y, r.width, r.height, relative));
  }
  void draw_round_rectangle(const kiv::rect_t&, double, double, bool) override {}
  void fill_round_rectangle(const kiv::rect_t&, double, double, bool) override {}
  void draw_polygon(const std::vector<kiv::point_t>&, bool) override {}
  void fill_polygon(const std::vector<kiv::point_t>&, bool) override {}
  void draw_beziers(const std::vector<kiv::point_t>&, bool) override {}
  void fill_beziers(const std::vector<kiv::point_t>&, bool) override {}
  void draw_lines(const std::vector<kiv::point_t>&, bool) override {}
  void draw_image(const std::string&, const kiv::rect_t&, bool) override {}
  void fill_texture(const std::string&, const kiv::rect_t&, bool) override {}
  void fill_translucent(const kiv::rect_t&, bool) override {}
  void draw_shading(const kiv::rect_t&, std::int32_t, double, bool, bool, bool) override {}
  void fill_shape() override {}
  void draw_shape() override {}
  void draw_noise(const kiv::rect_t&, COLORREF, DWORD, std::int32_t, bool) override {}
  void fill_vertical_gradient(const kiv::rect_t&, COLORREF, COLORREF, bool) override {}
  void draw_star(const kiv::rect_t&, double, std::int32_t, double, bool) override {}

  static std::string text(double a, double b, double c, double d, bool relative) {
    return std::to_string(static_cast<int>(a)) + "," + std::to_string(static_cast<int>(b)) + "," +
           std::to_string(static_cast<int>(c)) + "," + std::to_string(static_cast<int>(d)) +
           (relative ? " relative" : "");
  }
  strings calls;
};

TEST_F(reference_test, draw_runs_plug_in_draw_functions_only_and_reports_no_missing_one) {
  set_dll_path({place_probe("p", "drawing.so")});
  recording_drawing_t drawing;
  // x 10, y 20, width 30 and height 40, so the far corner is 10 + 30 = 40 and 20 + 40 = 60, which
  // is where the expected line ends.
  drawing.bounds = {10, 20, 30, 40};
  // The missing function prints nothing here, while execute reports one; a host command or event
  // is passed over because it is no draw function.
  const std::string console = console_of([&] {
    fun::draw("@DLL:drawing.dll:box", &drawing);
    fun::draw("@DLL:drawing.dll:missing", &drawing);
    fun::draw("@KIV:repaint", &drawing);
    fun::draw("@EVT:test_true", &drawing);
    fun::draw("", &drawing);
  });
  EXPECT_EQ(console, "");
  // 255 is red alone, since a COLORREF keeps red in its lowest byte.
  EXPECT_EQ(drawing.calls, (strings{"brush 255", "fill 0,0,1,1 relative", "line 10,20,40,60"}));
  EXPECT_EQ(drawing.attributes["drawn"], "box");
  EXPECT_TRUE(host_log.ran.empty());

  // Gives the plug-in's own function, which is called here without the manager. The count is 1
  // because this copy of the library hasn't counted before.
  kiv::event_func_t resolved = fun::resolve("@DLL:drawing.dll:count");
  ASSERT_NE(resolved, nullptr);
  fun::event_t event;
  resolved(&event);
  EXPECT_EQ(event.results["count"], "1");
  EXPECT_EQ(fun::resolve("@KIV:count"), nullptr);
  EXPECT_EQ(fun::resolve(""), nullptr);
}

TEST_F(reference_test, function_lists_and_their_results) {
  set_dll_path({place_probe("p", "lists.so")});
  receiver_t* window = receiver();
  const HWND saved = app::main_frame_window;
  app::main_frame_window = window->hwnd();
  struct case_t {
    const char* name;
    strings list;
    bool run_all;
    bool result;
    strings commands;  // host commands that ran, in order
    std::string box;   // the text of the one error box, if any
  };
  // A list starts as a success and a host command leaves the flag alone, so two of them give true.
  // With run_all false the first failure ends the list, so second doesn't run after fail; with
  // run_all true second runs, and the answer stays false although count succeeds afterwards. An
  // exception ends the list even with run_all true.
  const case_t cases[] = {
      {"empty", {}, false, true, {}, ""},
      {"a host command counts as success", {"@KIV:first", "@DLL:lists.dll:count"}, false, true, {"first"}, ""},
      {"only host commands", {"@KIV:first", "@KIV:second"}, false, true, {"first", "second"}, ""},
      {"stops at the first failure", {"@DLL:lists.dll:fail", "@KIV:second"}, false, false, {}, ""},
      {"or runs all", {"@DLL:lists.dll:fail", "@KIV:second", "@DLL:lists.dll:count"}, true, false, {"second"}, ""},
      {"an exception stops the list", {"@DLL:lists.dll:throw", "@KIV:second"}, true, false, {},
       "@DLL:lists.dll:throw : probe exception"},
      {"a foreign exception", {"@KIV:first", "@EVT:test_throw_int", "@KIV:second"}, true, false, {"first"},
       "@EVT:test_throw_int : UNKNOWN"},
  };
  for (const case_t& c : cases) {
    window->commands.clear();
    auto& list = app::personality.list("the_list");
    list.assign(c.list.begin(), c.list.end());
    // The title names the list and the text names the reference. The int thrown by test_throw_int
    // has no message, so its box says UNKNOWN.
    if (!c.box.empty()) kit.expect_message_box(exactly("the_list Error"), exactly(c.box), IDOK);
    EXPECT_EQ(fun::run_function_list("the_list", {{"k", "v"}}, c.run_all), c.result) << c.name;
    strings ran;
    // Keeps the part before the first space, so first k=v is compared as first; the arguments are
    // checked further down.
    for (const std::string& line : window->commands) ran.push_back(line.substr(0, line.find(' ')));
    EXPECT_EQ(ran, c.commands) << c.name;
    EXPECT_TRUE(kit.unused_answers().empty()) << c.name;
  }
  // A list the personality doesn't have counts as an empty one, which succeeds.
  EXPECT_TRUE(fun::run_function_list("no_such_list", {}, false));

  // one event for the whole list: the document, the main window and the arguments
  window->commands.clear();
  app::personality.list("the_list").assign({"@EVT:test_true", "@KIV:first"});
  fun::run_function_list("the_list", {{"k", "v"}}, true);
  // The list works on the process's current document, since the caller gives no context.
  EXPECT_EQ(host_log.context, odb3::get_context());
  EXPECT_EQ(host_log.window, window->hwnd());
  EXPECT_EQ(host_log.environment, (std::map<std::string, std::string>{{"k", "v"}}));
  EXPECT_EQ(window->commands, strings{"first k=v"});
  app::main_frame_window = saved;
}

// ---- what a reference may run, by where it was read ---------------------------------------------

TEST_F(reference_test, a_documents_references_run_opted_in_plug_in_functions_and_view_commands_only) {
  set_dll_path({place_probe("p", "probe.so")});
  receiver_t* window = receiver();
  using fun::origin_t;
  // Two different refusals: the first limits what a document may run, the second holds back
  // commands even when the configuration asks. For a document the first text is used, as the
  // DEBUG_show_preferences row shows.
  const std::string refused = "function reference refused from a document: ";
  const std::string menus_only = "function reference refused, the command runs from menus only: ";
  struct case_t {
    const char* reference;
    origin_t origin;
    const char* ran;  // the command the window got, or the host event or plug-in call; "" for none
    std::string console;
  };
  // A document gets through with repaint, zoom_all, query_current_tool and the plug-in's chain.
  // The file_save, test_true and count that it is refused do run when the configuration asks for
  // them.
  const case_t cases[] = {
      {"@KIV:file_save", origin_t::document, "", refused + "@KIV:file_save\n"},
      {"@KIV:launch_instance", origin_t::document, "", refused + "@KIV:launch_instance\n"},
      {"@EVT:test_true", origin_t::document, "", refused + "@EVT:test_true\n"},
      {"@KIV:DEBUG_show_preferences", origin_t::document, "", refused + "@KIV:DEBUG_show_preferences\n"},
      {"@KIV:DEBUG_show_dgml", origin_t::configuration, "", menus_only + "@KIV:DEBUG_show_dgml\n"},
      {"@KIV:DEBUG_clone_selected_items", origin_t::configuration, "",
       menus_only + "@KIV:DEBUG_clone_selected_items\n"},
      {"@KIV:repaint", origin_t::document, "repaint", ""},
      {"@KIV:zoom_all", origin_t::document, "zoom_all", ""},
      {"@EVT:query_current_tool", origin_t::document, "query_current_tool", ""},
      {"@DLL:probe.dll:chain", origin_t::document, "chain", ""},
      // A plug-in function registered without the flag runs from the configuration only.
      {"@DLL:probe.dll:count", origin_t::document, "", refused + "@DLL:probe.dll:count\n"},
      {"@KIV:file_save", origin_t::configuration, "file_save", ""},
      {"@EVT:test_true", origin_t::configuration, "test_true", ""},
      {"@DLL:probe.dll:count", origin_t::configuration, "count", ""},
  };
  for (const case_t& c : cases) {
    window->commands.clear();
    host_log.ran.clear();
    fun::event_t event;
    event.window = window->hwnd();
    event.origin = c.origin;
    event.result = true;
    const std::string console = console_of([&] { fun::execute(c.reference, event); });
    EXPECT_EQ(console, c.console) << c.reference;
    std::string ran;
    // Each reference leaves its trace in a different place: a command in the window, a host event
    // in the log, a plug-in call in results and query_current_tool in the environment. The first
    // trace found names what ran.
    if (!window->commands.empty())
      ran = window->commands.front();
    else if (!host_log.ran.empty())
      ran = host_log.ran.front();
    else if (event.results.count("chain"))
      ran = "chain";
    else if (event.results.count("count"))
      ran = "count";
    else if (event.environment.count("current_tool"))
      ran = "query_current_tool";
    EXPECT_EQ(ran, c.ran) << c.reference;
    if (!*c.ran) {
      EXPECT_FALSE(event.result) << c.reference;
    }
  }
  // One line per refused reference, however often a document asks.
  fun::event_t again;
  // A new event, but the same reference was refused in the first row: what has been reported is
  // remembered outside the event.
  again.origin = origin_t::document;
  EXPECT_EQ(console_of([&] { fun::execute("@KIV:file_save", again); }), "");
}

TEST_F(reference_test, what_a_plug_in_runs_for_a_document_keeps_the_documents_limits) {
  set_dll_path({place_probe("p", "probe.so")});
  receiver_t* window = receiver();
  const HWND saved = app::main_frame_window;
  // The application's fresh event doesn't carry event.window, so its commands go to the main
  // window; both have to be the receiver for one check to cover both ways.
  app::main_frame_window = window->hwnd();
  // Through the same event and through the application object's fresh event alike.
  for (const char* through : {"@DLL:probe.dll:chain", "@DLL:probe.dll:through_application"}) {
    for (const char* next : {"@KIV:file_save", "@EVT:test_true", "@KIV:repaint"}) {
      window->commands.clear();
      host_log.ran.clear();
      fun::event_t event;
      event.window = window->hwnd();
      event.origin = fun::origin_t::document;
      event.environment["next"] = next;
      // The returned text is not checked: a refusal is printed once per reference, so whether a
      // line appears depends on what ran before.
      console_of([&] { fun::execute(through, event); });
      const bool view = std::string(next) == "@KIV:repaint";
      // The limit follows the reference through the plug-in: of the three only the view command
      // arrives, once.
      EXPECT_EQ(window->commands.size(), view ? 1u : 0u) << through << " " << next;
      EXPECT_TRUE(host_log.ran.empty()) << through << " " << next;
    }
  }
  // Once the document's reference is done, configured references run as before.
  fun::event_t configured;
  // The origin is left at its default, which lets file_save run; if the document's limit outlived
  // its reference, this would be refused.
  configured.environment["next"] = "@KIV:file_save";
  window->commands.clear();
  fun::execute("@DLL:probe.dll:through_application", configured);
  EXPECT_EQ(window->commands, strings{"file_save via=application"});
  app::main_frame_window = saved;
}

TEST_F(reference_test, references_nested_past_the_limit_stop_with_an_error) {
  set_dll_path({place_probe("p", "probe.so")});
  fun::event_t event;
  event.environment["next"] = "@DLL:probe.dll:chain";  // runs itself for ever
  try {
    fun::execute("@DLL:probe.dll:chain", event);
    ADD_FAILURE() << "no error";
  } catch (const ox::exception_t& e) {
    EXPECT_STREQ(e.what(), "function references nested deeper than 32: @DLL:probe.dll:chain");
  }
  // chain adds its plus sign before it runs next, so the 32 levels that were entered leave 32
  // signs and the attempt after them throws.
  EXPECT_EQ(event.results["chain"], std::string(fun::manager_t::max_depth, '+'));
  // The depth is given back on the way out.
  fun::event_t after;
  // Were the depth not given back while the exception unwound, this chain would start at the limit
  // and throw at once.
  after.environment["next"] = "@EVT:test_true";
  fun::execute("@DLL:probe.dll:chain", after);
  EXPECT_EQ(host_log.ran, strings{"test_true"});
}

TEST_F(reference_test, the_database_hook_runs_a_reference_with_the_context_and_instance_only) {
  document_t doc;
  odb3::instance_t* item = doc.make("object", "item", nullptr);
  const HWND saved = app::main_frame_window;
  // A made-up main window, set to show that the hook doesn't put it into the event the way the
  // event's own execute would.
  app::main_frame_window = reinterpret_cast<HWND>(0x42);
  kiv::execute_function_hook(&doc.context, "@EVT:test_true", item);
  EXPECT_EQ(host_log.ran, strings{"test_true"});
  EXPECT_EQ(host_log.context, &doc.context);
  EXPECT_EQ(host_log.instance, item);
  EXPECT_EQ(host_log.window, nullptr);
  app::main_frame_window = saved;
}

}  // namespace
