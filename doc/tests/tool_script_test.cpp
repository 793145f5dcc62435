// Script tools with handlers in the test plug-in: the answers read back from the event, the
// handler-less defaults, keys, the filter, and the loader's files.
#include <fstream>
#include <functional>

#include "doc/tool_script.h"
#include "tool_fixture.h"

namespace doc_test {
namespace {

// Tools described in XML files are loaded, opened by name in a viewer and driven both directly and
// through window messages. The fixture writes the files into the test folder and returns the
// loader's console output, so an empty string stands for a load without complaint. Handlers named
// in the XML answer each input; the tests check the resulting code, the drag flag, the mouse
// capture and the selection. Loading has to come before opening a viewer with the tool's name.
class script_tool_test : public tool_fixture_t {
protected:
  script_tool_test() {
    a = item("a", 10, 10, 30, 30);
    db.flush_undo();
  }
  std::string write(const std::string& name, const std::string& text) {
    const std::string file = std::string(kit.folder()) + "/" + name;
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // the loader opens it.
    std::ofstream(file) << text;
    return file;
  }
  std::string load(const std::string& file) {
    return console_of([&] { doc::load_script_tool_file(file); });
  }
  odb3::instance_t* a;
};

// The first tool leaves out handlers for mouse move, right up and characters, which is how the
// defaults are reached. The second has an event element without a function.
constexpr const char* script =
    "<tools><tool name='test_script'>"
    "<on_left_down function='@DLL:probe.dll:tool_press'/><on_left_up function='@DLL:probe.dll:tool_release'/>"
    "<on_right_down function='@DLL:probe.dll:tool_code7'/><on_keydown function='@DLL:probe.dll:tool_key'/>"
    "<filter function='@DLL:probe.dll:tool_filter'/></tool>"
    "<tool name='test_bare'><on_left_down/></tool></tools>";

TEST_F(script_tool_test, handlers_answer_through_the_event_and_missing_ones_pass_the_input_on) {
  ASSERT_EQ(load(write("script.xml", script)), "");
  doc::viewer_t* v = open_with("test_script");
  v->rebuild_if_needed();
  doc::tool_t* t = v->current_tool();
  doc::graphic_t* g = v->find_graphic(a);
  using r = doc::tool_result_t;
  struct step_t {
    const char* what;
    std::function<r()> call;
    int code;
    bool dragging;
  };
  const step_t steps[] = {
      {"press selects at the point", [&] { return t->on_left_down(nullptr, 15, 15, false, false); }, r::capture, true},
      {"no move handler", [&] { return t->on_mouse_move(nullptr, 20, 20, false, false); }, r::not_handled, true},
      {"code 7 is 2", [&] { return t->on_right_down(g, 20, 20, false, false); }, r::not_handled, true},
      {"right without handler keeps the drag", [&] { return t->on_right_up(nullptr, 20, 20, false, false); }, r::capture, true},
      {"release on the empty page", [&] { return t->on_left_up(nullptr, 20, 20, false, false); }, r::handled, false},
      {"right without drag", [&] { return t->on_right_up(nullptr, 20, 20, false, false); }, r::not_handled, false},
      {"release on an object", [&] { return t->on_left_up(g, 20, 20, false, false); }, r::handled_other, false},
      {"key taken", [&] { return t->on_keydown('A'); }, r::handled, false},
      {"key passed", [&] { return t->on_keydown('B'); }, r::not_handled, false},
      {"no char handler", [&] { return t->on_char('A'); }, r::not_handled, false},
  };
  // The steps share the tool's drag state, so their order matters: the same right release answers
  // capture while the drag lasts and not_handled once the left release has ended it.
  for (const step_t& s : steps) {
    // The call runs here, before the drag flag is read on the next line; swapping the two checks
    // would test the flag of the step before.
    EXPECT_EQ(s.call().code, s.code) << s.what;
    EXPECT_EQ(t->dragging, s.dragging) << s.what;
  }
  EXPECT_EQ(selected(v), "a");
  EXPECT_TRUE(t->on_filter_get()->accept(g));
  EXPECT_FALSE(t->on_filter_get()->accept(nullptr));
  // The same press through the viewer: the tool keeps the mouse until the release.
  v->graphic_manager_t::deselect_all();
  // The selection was cleared just above, so finding "a" selected again proves that the viewer
  // passed this press to the handler.
  down(v, 15, 15);
  EXPECT_EQ(v->captured_tool(), t);
  EXPECT_EQ(selected(v), "a");
  up(v, 15, 15);
  EXPECT_EQ(v->captured_tool(), nullptr);
  // An empty reference is no handler; without a filter nothing is accepted.
  doc::viewer_t* bare = open_with("test_bare");
  bare->rebuild_if_needed();
  EXPECT_EQ(bare->current_tool()->on_left_down(nullptr, 15, 15, false, false).code, r::not_handled);
  EXPECT_FALSE(bare->current_tool()->on_filter_get()->accept(bare->find_graphic(a)));
}

TEST_F(script_tool_test, files_load_in_order_and_a_bad_one_keeps_what_it_registered_before) {
  // Entries are resolved against the module folder, as the expected message for the last one
  // shows, so the written files are given relative to it.
  app::personality.list("script_tool_xml").assign(
      {std::filesystem::relative(write("one.xml", "<t><tool name='test_twice'/></t>"), ox::module_folder()).string(),
       std::filesystem::relative(write("two.xml", "<t><tool name='test_first'/><tool/><tool name='test_never'/></t>"),
                                 ox::module_folder()).string(),
       std::filesystem::relative(write("three.xml", script), ox::module_folder()).string(),
       "no_such_script_tools.xml"});
  std::string out = console_of([] { doc::load_script_tools(); });
  EXPECT_NE(out.find("two.xml : attribute name not found in element tool\n"), std::string::npos) << out;
  EXPECT_NE(out.find("error load script tool " + ox::module_folder() + "no_such_script_tools.xml : "), std::string::npos) << out;
  EXPECT_TRUE(doc::tool_factory::has("test_first"));
  // The nameless tool ends its file: test_first, ahead of it, stays registered and test_never,
  // behind it, is not reached. The third file is still loaded, hence test_script below.
  EXPECT_FALSE(doc::tool_factory::has("test_never"));
  EXPECT_TRUE(doc::tool_factory::has("test_script"));
  // A later file's tool of the same name replaces the earlier.
  ASSERT_EQ(load(write("again.xml", "<t><tool name='test_first'><filter function='@DLL:probe.dll:tool_filter'/></tool></t>")), "");
  doc::viewer_t* v = open_with("test_first");
  v->rebuild_if_needed();
  // The earlier test_first had no filter and would accept nothing, so acceptance shows that the
  // new definition is in use.
  EXPECT_TRUE(v->current_tool()->on_filter_get()->accept(v->find_graphic(a)));
}

// A script tool file's tool, on the test plug-in: a press on an object selects it and holds the
// mouse, the release lets it go; only "A" is taken from the keyboard.
TEST_F(script_tool_test, a_script_tool_file_selects_through_the_test_plug_in) {
  // This file comes from the test source tree and is not written by the fixture.
  ASSERT_EQ(load(std::string(OX_TEST_SOURCE_DIR) + "/script_tools.xml"), "");
  doc::viewer_t* v = open_with("probe_select");
  down(v, 15, 15);
  // The capture is compared with the current tool itself, so capture by another tool would fail.
  EXPECT_EQ(v->captured_tool(), v->current_tool());
  EXPECT_EQ(selected(v), "a");
  up(v, 15, 15);
  EXPECT_EQ(v->captured_tool(), nullptr);
  using r = doc::tool_result_t;
  EXPECT_EQ(v->current_tool()->on_keydown('A').code, r::handled);
  EXPECT_EQ(v->current_tool()->on_keydown('B').code, r::not_handled);
}

}  // namespace
}  // namespace doc_test
