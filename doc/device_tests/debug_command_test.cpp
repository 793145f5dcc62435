// The inspection commands with the viewer stand-ins beside this program: the argument vectors and
// files as the stand-ins log them, selections that write nothing, the device plug-in's run and the
// clone of the selection.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "app/settings.h"
#include "cmd/item.h"
#include "command_bench_fixture.h"
#include "doc/command_debug.h"
#include "doc/defs.h"
#include "ox/files.h"
#include "plat/testkit_files.h"

namespace doc_test {
namespace {

namespace fs = std::filesystem;

using plat::testkit::read_file;

class debug_command_test : public bench_test_t {
protected:
  debug_command_test() {
    setenv("OX_DEBUG_VIEWER_LOG", log.c_str(), 1);
    setenv("OX_OUTSIDE_PLUGIN_LOG", plugin_log.c_str(), 1);
    app::personality.list("dll_path").assign({fs::relative(OUTSIDE_PLUGIN_DIR, ox::module_folder()).string()});
  }
  ~debug_command_test() override {
    unsetenv("OX_DEBUG_VIEWER_LOG");
    unsetenv("OX_OUTSIDE_PLUGIN_LOG");
    app::environment.clear();
    app::personality.clear();
  }

  bool execute(const std::string& name) {
    cmd::item_t it(std::string(), name, {});
    return doc::get_command_map().at(name)->execute(it, bench.viewer());
  }
  // The log once it holds the lines; the viewer stand-in is not waited for.
  std::string logged(std::size_t lines) {
    for (int i = 0; i < 500; ++i) {
      const std::string text = read_file(log);
      if (static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) >= lines) return text;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return read_file(log);
  }

  std::string temp = ox::temp_path();
  std::string log = kit.folder() + "/viewers.log";
  std::string plugin_log = kit.folder() + "/plugins.log";
};

TEST_F(debug_command_test, settings_stores_are_saved_and_shown) {
  app::environment.items().set("marker", "environment value");
  app::personality.items().set("marker", "personality value");
  const struct {
    const char* command;
    const char* file;
    const char* holds;
  } cases[] = {
      {"DEBUG_show_environment", "varnu_environment.xml", "environment value"},
      {"DEBUG_show_personality", "varnu_personality.xml", "personality value"},
      {"DEBUG_show_preferences", "varnu_preferences.xml", "<"},
  };
  std::string expected;
  std::size_t lines = 0;
  for (const auto& c : cases) {
    EXPECT_FALSE(execute(c.command));
    EXPECT_NE(read_file(temp + c.file).find(c.holds), std::string::npos) << c.command;
    expected += "Quillview [" + temp + c.file + "] xml\n";
    // One at a time: the viewer is not waited for.
    EXPECT_EQ(logged(++lines), expected);
  }
}

TEST_F(debug_command_test, the_graph_tool_gets_the_project_as_four_arguments) {
  EXPECT_FALSE(execute("DEBUG_show_dgml"));
  app::environment.items().set("project_name", "My \"Hall\"");
  app::environment.items().set("archive_path", "C:\\archives\\");
  app::environment.items().set("path_project", "/p q");
  EXPECT_FALSE(execute("DEBUG_show_dgml"));
  EXPECT_EQ(read_file(log),
            "Stavetool [show_dgml] [] [] []\n"
            "Stavetool [show_dgml] [My \"Hall\"] [C:\\archives\\] [/p q]\n");
}

TEST_F(debug_command_test, database_dumps_are_analysed_then_shown) {
  EXPECT_FALSE(execute("DEBUG_odb3_show_all"));
  const std::string all = temp + "ODB3_all";
  EXPECT_EQ(logged(2), "Stavetool [analyse_odb3] [" + all + "_flat.xml]\nQuillview [" + all + "_flat.xml] [" + all +
                           "_tree.xml] [" + all + "_analysis.xml] xml xml xml\n");
  const std::string flat = read_file(all + "_flat.xml");
  EXPECT_NE(flat.find("Page 2"), std::string::npos);
  EXPECT_NE(read_file(all + "_analysis.xml").find("class name=\"device\" instances=\"3\""), std::string::npos);

  // Only nested items selected: nothing written, nothing started.
  fs::remove(log);
  bench.select({bench.p[0], bench.m[0]});
  EXPECT_FALSE(execute("DEBUG_odb3_show_selected"));
  EXPECT_FALSE(fs::exists(temp + "ODB3_selected_flat.xml"));
  EXPECT_FALSE(fs::exists(log));

  // A top-level device: it and its port, not the other device.
  bench.select({bench.d[0], bench.p[1]});
  EXPECT_FALSE(execute("DEBUG_odb3_show_selected"));
  logged(2);
  const std::string selected = read_file(temp + "ODB3_selected_flat.xml");
  EXPECT_NE(selected.find("\"d0\""), std::string::npos);
  EXPECT_EQ(selected.find("\"d1\""), std::string::npos);
  EXPECT_NE(selected.find("class=\"port\""), std::string::npos);
  EXPECT_EQ(selected.find("Page 0"), std::string::npos);  // the page is the unwritten root
}

TEST_F(debug_command_test, a_program_that_does_not_start_is_logged) {
  const std::string console = console_of([] { EXPECT_FALSE(doc::start_debug_program("NoSuchViewer", {"x"}, true)); });
  EXPECT_EQ(console, "could not start " + ox::module_folder() + "NoSuchViewer\n");
}

TEST_F(debug_command_test, the_device_plugin_documents) {
  EXPECT_FALSE(execute("DEBUG_auto_doc"));
  EXPECT_EQ(read_file(plugin_log), "device auto_doc\n");
}

TEST_F(debug_command_test, the_clone_leaves_two_copies) {
  for (const char* needed : {"copy_to_file", "paste_from_file"})
    if (!doc::get_command_map().count(needed)) GTEST_SKIP() << needed << " is not registered";
  bench.select({bench.d[0]});
  const auto devices = [&] { return bench.db.find_all(doc::object_base::class_name).size(); };
  const std::size_t before = devices();
  EXPECT_FALSE(execute("DEBUG_clone_selected_items"));
  bench.settle();
  EXPECT_EQ(devices(), before + 4);  // two devices with their ports
  EXPECT_TRUE(fs::exists(temp + "xxx.dat"));
}

}  // namespace
}  // namespace doc_test
