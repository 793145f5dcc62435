// The installation: `cmake --install` into a temporary prefix, the prefix moved elsewhere, and
// from there the compiler builds a sample with the installed tool chain and Varnu starts on a
// private X server. Every installed program loads the platform libraries of the installation, not
// the build's.
#include "e2e_program.h"
#include "plat/window.h"
#include "plat/xvfb.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <filesystem>
#include <regex>
#include <string>

namespace {

namespace fs = std::filesystem;

std::string quoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// Exit status of a shell command, its output in the file.
int shell(const std::string& command, const fs::path& output) {
  const int status = std::system((command + " > " + quoted(output.string()) + " 2>&1").c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class installation : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::string pattern = (fs::temp_directory_path() / "ox_install_XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    const fs::path first = root_ / "first";
    ASSERT_EQ(shell(quoted(OX_CMAKE_COMMAND) + " --install " + quoted(OX_BUILD_DIR) + " --prefix " + quoted(first.string()),
                    root_ / "install.txt"),
              0)
        << plat::testkit::read_file(root_ / "install.txt");
    fs::rename(first, root_ / "moved");
  }
  static void TearDownTestSuite() { fs::remove_all(root_); }

  static fs::path prefix() { return root_ / "moved"; }
  static fs::path root_;
};

fs::path installation::root_;

TEST_F(installation, holds_the_whole_suite) {
  for (const char* path : {"Varnu", "vorn_compiler", "keldad", "Quillview", "Stavetool", "libplat_core.so",
                           "personality/default.xml", "plugins/project.so", "plugins/oxcman_if.so", "plugins/deployment.so",
                           "dsp_tools/app21k", "dsp_tools/a21000", "dsp_tools/ld21k", "dsp_tools/dsp/funcs.lib",
                           "dsp_tools/devices/process_invocation_header.xml", "dsp_tools/product/dsp/kernel.lib",
                           "dsp_tools/algorithms/gain.imp.xml", "samples/stage_2n.xml", "samples/failures/overflow.xml",
                           "tools/control_server_sim", "tools/panel_peer", "tools/wall_panel_client", "tools/editor_standin"})
    EXPECT_TRUE(fs::exists(prefix() / path)) << path;

  // Each program resolves the platform libraries inside the installation.
  for (const char* program : {"Varnu", "vorn_compiler", "keldad", "Quillview", "plugins/project.so", "tools/panel_peer"}) {
    const fs::path listing = root_ / "ldd.txt";
    ASSERT_EQ(shell("ldd " + quoted((prefix() / program).string()), listing), 0) << program;
    const std::string text = plat::testkit::read_file(listing);
    static const std::regex platform(R"((libplat_\w+\.so) => (\S+))");
    for (std::sregex_iterator i(text.begin(), text.end(), platform), end; i != end; ++i)
      EXPECT_EQ(fs::weakly_canonical((*i)[2].str()), fs::canonical(prefix() / (*i)[1].str())) << program;
  }
}

TEST_F(installation, the_compiler_builds_a_sample_with_the_installed_tool_chain) {
  const fs::path samples = prefix() / "samples";
  const int code = shell("cd " + quoted(samples.string()) + " && ../vorn_compiler stage_2n.xml " +
                             quoted((root_ / "report.xml").string()) + " " + quoted((root_ / "fatal.xml").string()),
                         root_ / "compile.txt");
  EXPECT_EQ(code, 0) << plat::testkit::read_file(root_ / "compile.txt");
  for (const char* chip : {"A", "F"}) EXPECT_TRUE(fs::exists(samples / "targets" / "stage" / (std::string(chip) + ".exe"))) << chip;
  EXPECT_TRUE(fs::exists(samples / "targets" / "stage" / "configuration.xml"));
}

TEST_F(installation, varnu_starts_from_it_and_closes) {
  plat::testkit::xvfb_t server;
  OX_REQUIRE_XVFB(server);
  plat::testkit::session_t kit([](const std::string& m) { ADD_FAILURE() << m; });
  e2e::program_t program((prefix() / "Varnu").string(), server.name(), {}, (root_ / "varnu.txt").string());
  ASSERT_TRUE(program.started());
  HWND frame = nullptr;
  ASSERT_TRUE(e2e::wait_for([&] { return (frame = FindWindowA("oxw::app_frame", "Varnu")) != nullptr; }, 120))
      << "no main frame appeared\n" << program.output();
  EXPECT_TRUE(PostMessageA(frame, WM_CLOSE, 0, 0));
  EXPECT_EQ(program.wait(120), 0) << program.output();
}

}  // namespace
