// The inspection commands with the viewer stand-ins beside this program: the argument vectors and
// files as the stand-ins log them, private dump files of the runtime folder, selections that write
// nothing, the device plug-in's run and the clone of the selection.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <thread>

#include "app/settings.h"
#include "cmd/item.h"
#include "command_bench_fixture.h"
#include "doc/clipboard.h"
#include "doc/command_debug.h"
#include "doc/viewer.h"
#include "doc/defs.h"
#include "ox/files.h"
#include "plat/kernel.h"
#include "plat/testkit_env.h"
#include "plat/testkit_files.h"

namespace doc_test {
namespace {

namespace fs = std::filesystem;

using plat::testkit::read_file;

class debug_command_test : public bench_test_t {
protected:
  debug_command_test() {
    env.set("OX_DEBUG_VIEWER_LOG", log).set("OX_OUTSIDE_PLUGIN_LOG", plugin_log);
    app::personality.list("dll_path").assign({fs::relative(OUTSIDE_PLUGIN_DIR, ox::module_folder()).string()});
  }
  ~debug_command_test() override {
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

  // The bracketed arguments of each logged line, in order.
  static std::vector<std::string> arguments(const std::string& text) {
    std::vector<std::string> out;
    const std::regex bracketed("\\[([^\\]]*)\\]");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), bracketed); it != std::sregex_iterator(); ++it)
      out.push_back((*it)[1]);
    return out;
  }
  // A dump file: in the runtime folder, named <stem>-XXXXXX<suffix>, 0600.
  static void expect_private(const std::string& path, const std::string& stem, const std::string& suffix) {
    const fs::path p(path);
    EXPECT_EQ(p.parent_path(), fs::path(plat::runtime_folder())) << path;
    EXPECT_TRUE(std::regex_match(p.filename().string(), std::regex(stem + "-[A-Za-z0-9]{6}" + suffix))) << path;
    struct stat st {};
    ASSERT_EQ(::lstat(path.c_str(), &st), 0) << path;
    EXPECT_TRUE(S_ISREG(st.st_mode)) << path;
    EXPECT_EQ(st.st_mode & 0777, 0600u) << path;
  }
  std::size_t runtime_files(const std::string& stem) {
    std::size_t n = 0;
    for (const auto& e : fs::directory_iterator(plat::runtime_folder()))
      if (e.path().filename().string().rfind(stem, 0) == 0) ++n;
    return n;
  }

  std::string temp = ox::temp_path();
  std::string log = kit.folder() + "/viewers.log";
  std::string plugin_log = kit.folder() + "/plugins.log";
  plat::testkit::environment_t env;
};

TEST_F(debug_command_test, settings_stores_are_saved_to_private_files_and_shown) {
  app::environment.items().set("marker", "environment value");
  app::personality.items().set("marker", "personality value");
  const struct {
    const char* command;
    const char* stem;
    const char* holds;
  } cases[] = {
      {"DEBUG_show_environment", "varnu_environment", "environment value"},
      {"DEBUG_show_personality", "varnu_personality", "personality value"},
      {"DEBUG_show_preferences", "varnu_preferences", "<"},
  };
  std::size_t lines = 0;
  std::vector<std::string> paths;
  for (const auto& c : cases) {
    // A file planted where the dump once went is neither read nor written.
    const std::string planted = temp + c.stem + ".xml";
    std::ofstream(planted) << "planted";
    EXPECT_FALSE(execute(c.command));
    // One at a time: the viewer is not waited for.
    const std::string text = logged(++lines);
    const std::vector<std::string> shown = arguments(text);
    ASSERT_EQ(shown.size(), lines) << text;
    const std::string path = shown.back();
    EXPECT_EQ(text.substr(text.rfind("Quillview")), "Quillview [" + path + "] xml\n");
    expect_private(path, c.stem, "\\.xml");
    EXPECT_NE(read_file(path).find(c.holds), std::string::npos) << c.command;
    EXPECT_EQ(read_file(planted), "planted");
    fs::remove(planted);
    paths.push_back(path);
  }
  // A second dump of a store is a new file.
  EXPECT_FALSE(execute("DEBUG_show_preferences"));
  const std::vector<std::string> shown = arguments(logged(++lines));
  ASSERT_EQ(shown.size(), lines);
  EXPECT_NE(shown.back(), paths.back());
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

TEST_F(debug_command_test, database_dumps_are_analysed_then_shown_from_private_files) {
  // A link planted where the analysis once went is never written through.
  const std::string victim = kit.folder() + "/victim.txt";
  std::ofstream(victim) << "victim";
  fs::create_symlink(victim, temp + "ODB3_all_tree.xml");
  EXPECT_FALSE(execute("DEBUG_odb3_show_all"));
  const std::string text = logged(2);
  const std::vector<std::string> shown = arguments(text);
  ASSERT_EQ(shown.size(), 5u) << text;
  const std::string flat = shown[1];
  ASSERT_GT(flat.size(), 9u);
  const std::string all = flat.substr(0, flat.size() - 9);  // without "_flat.xml"
  EXPECT_EQ(text, "Stavetool [analyse_odb3] [" + all + "_flat.xml]\nQuillview [" + all + "_flat.xml] [" + all +
                      "_tree.xml] [" + all + "_analysis.xml] xml xml xml\n");
  for (const std::string suffix : {"_flat", "_tree", "_analysis"})
    expect_private(all + suffix + ".xml", "ODB3_all", suffix + "\\.xml");
  EXPECT_NE(read_file(all + "_flat.xml").find("Page 2"), std::string::npos);
  EXPECT_NE(read_file(all + "_analysis.xml").find("class name=\"device\" instances=\"3\""), std::string::npos);
  EXPECT_EQ(read_file(victim), "victim");
  fs::remove(temp + "ODB3_all_tree.xml");

  // Only nested items selected: nothing written, nothing started.
  fs::remove(log);
  const std::size_t dumps = runtime_files("ODB3_selected");
  bench.select({bench.p[0], bench.m[0]});
  EXPECT_FALSE(execute("DEBUG_odb3_show_selected"));
  EXPECT_EQ(runtime_files("ODB3_selected"), dumps);
  EXPECT_FALSE(fs::exists(log));

  // A top-level device: it and its port, not the other device.
  bench.select({bench.d[0], bench.p[1]});
  EXPECT_FALSE(execute("DEBUG_odb3_show_selected"));
  const std::vector<std::string> files = arguments(logged(2));
  ASSERT_EQ(files.size(), 5u);
  const std::string selected = read_file(files[1]);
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

TEST_F(debug_command_test, the_clone_pastes_only_what_it_copied) {
  for (const char* needed : {"copy_to_file", "paste_from_file"})
    ASSERT_TRUE(doc::get_command_map().count(needed)) << needed << " is not registered";
  const auto devices = [&] { return bench.db.find_all(doc::object_base::class_name).size(); };
  const std::size_t clones = runtime_files("clone");
  // A copy file planted where the clone once copied to: a copy that writes nothing pastes nothing.
  bench.select({bench.d[0]});
  const std::string planted = temp + "xxx.dat";
  doc::copy_selection_to_file(planted, bench.viewer(), 0);
  bench.select({bench.p[0]});  // a nested item: nothing to copy
  std::size_t before = devices();
  const std::string console = console_of([&] { EXPECT_FALSE(execute("DEBUG_clone_selected_items")); });
  bench.settle();
  EXPECT_EQ(devices(), before);
  EXPECT_EQ(console, "DEBUG_clone_selected_items: nothing was copied, nothing pasted\n");

  bench.select({bench.d[0]});
  before = devices();
  const std::string document = bench.dump();
  const std::size_t steps = bench.steps();
  EXPECT_FALSE(execute("DEBUG_clone_selected_items"));
  bench.settle();
  EXPECT_EQ(devices(), before + 4);  // two devices with their ports
  EXPECT_EQ(runtime_files("clone"), clones);  // its private file is gone
  // Each paste is a step of its own; undoing both gives back the document.
  ASSERT_EQ(bench.steps(), steps + 2);
  EXPECT_EQ(bench.last_step(), "paste");
  bench.undo();
  EXPECT_EQ(devices(), before + 2);
  bench.undo();
  EXPECT_EQ(bench.dump(), document);
}

}  // namespace
}  // namespace doc_test
