// The main job in this process through the test kit: start on a copy of the sample, create a
// page in the page editor, rename a tab, save by the menu's accelerator, exit through the menu,
// start again on the saved file. The sample's generator is checked first: it must still write
// the committed bytes.
#include "e2e_scenario.h"

#include "app/document.h"

#include "ox/files.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;
using e2e::read_file;

TEST(sample_design, the_generator_writes_the_committed_bytes) {
  const fs::path written = fs::temp_directory_path() / ("sample-" + std::to_string(getpid()) + ".qdm");
  const std::string command = std::string(OX_MAKE_SAMPLE) + " " + written.string();
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  const std::string bytes = read_file(written.string());
  fs::remove(written);
  EXPECT_FALSE(bytes.empty());
  EXPECT_TRUE(bytes == read_file(OX_SAMPLE_DESIGN))
      << "data/samples/sample.qdm is not what make_sample writes; see data/samples/README.md";
}

class scenario_test : public e2e::scenario_fixture_t {};

TEST_F(scenario_test, open_edit_save_exit_and_reopen_in_process) {
  const std::string design = kit.folder() + "/design.qdm";
  fs::copy_file(OX_SAMPLE_DESIGN, design);

  std::string console, sample_summary;
  int code = run_console("/personality=" + personality("e2e") + " /open=" + design, console, [&] {
    sample_summary = e2e::document_summary();
    EXPECT_EQ(e2e::strips(), (std::vector<std::string>{"Overview,Signal flow", "Controls"}));
    EXPECT_FALSE(app::is_document_modified());

    create_page("Mixer");
    rename_tab(0, "Signal flow", "Routing");
    EXPECT_EQ(e2e::strips(), (std::vector<std::string>{"Mixer,Overview,Routing", "Controls"}));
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
    EXPECT_EQ(e2e::strips(), (std::vector<std::string>{"Mixer,Overview,Routing", "Controls"}));
    again_summary = e2e::document_summary();
  });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(console, "Project file was written by Varnu 1.6.6a\n");
  EXPECT_EQ(again_summary, e2e::with_edits(sample_summary));
}

}  // namespace
