// The installation: `cmake --install` into a temporary prefix, the prefix moved elsewhere, and
// from there, through the programs of its bin/, the compiler builds a sample with the installed
// tool chain and Varnu opens a project named relative to the current folder on a private X
// server. Every installed program loads the platform libraries of the installation, not the
// build's; the desktop entry is valid.
#include "e2e_program.h"
#include "plat/window.h"
#include "plat/xvfb.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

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

bool on_path(const std::string& program) {
  return std::system(("command -v " + program + " > /dev/null 2>&1").c_str()) == 0;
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
  static fs::path program_folder() { return prefix() / "lib" / "varnu"; }
  static fs::path root_;
};

fs::path installation::root_;

TEST_F(installation, holds_the_whole_suite_in_its_program_folder) {
  for (const char* path : {"Varnu", "vorn_compiler", "keldad", "Quillview", "Stavetool", "libplat_core.so",
                           "personality/default.xml", "plugins/project.so", "plugins/oxcman_if.so", "plugins/deployment.so",
                           "plugins/oxcman/icons", "dsp_tools/app21k", "dsp_tools/a21000", "dsp_tools/ld21k",
                           "dsp_tools/dsp/funcs.lib", "dsp_tools/devices/process_invocation_header.xml",
                           "dsp_tools/product/dsp/kernel.lib", "dsp_tools/algorithms/gain.imp.xml", "samples/stage_2n.xml",
                           "samples/failures/overflow.xml", "samples/sample.vpa", "templates/Sample.qdm",
                           "tools/control_server_sim", "tools/panel_peer", "tools/wall_panel_client", "tools/editor_standin"})
    EXPECT_TRUE(fs::exists(program_folder() / path)) << path;
  // Nothing of the suite's own lies loose in the prefix.
  for (const auto& entry : fs::directory_iterator(prefix()))
    EXPECT_TRUE(entry.path().filename() == "lib" || entry.path().filename() == "bin" || entry.path().filename() == "share")
        << entry.path();

  // Each program resolves the platform libraries inside the installation.
  for (const char* program : {"Varnu", "vorn_compiler", "keldad", "Quillview", "plugins/project.so", "tools/panel_peer"}) {
    const fs::path listing = root_ / "ldd.txt";
    ASSERT_EQ(shell("ldd " + quoted((program_folder() / program).string()), listing), 0) << program;
    const std::string text = plat::testkit::read_file(listing);
    static const std::regex platform(R"((libplat_\w+\.so) => (\S+))");
    for (std::sregex_iterator i(text.begin(), text.end(), platform), end; i != end; ++i)
      EXPECT_EQ(fs::weakly_canonical((*i)[2].str()), fs::canonical(program_folder() / (*i)[1].str())) << program;
  }
}

// The README's account of the program folder: every folder it names there ("`plugins/`") is one
// of the installation's program folder.
TEST_F(installation, the_readme_names_the_folders_the_program_folder_holds) {
  const std::string readme = std::regex_replace(plat::testkit::read_file(OX_README), std::regex("\\s+"), " ");
  const std::size_t from = readme.find("Its program folder `<prefix>/lib/varnu/`");
  const std::size_t to = readme.find("`<prefix>/bin/`", from);
  ASSERT_TRUE(from != std::string::npos && to != std::string::npos) << "the README does not say what it holds";
  const std::string account = readme.substr(from, to - from);
  static const std::regex folder("`([\\w.-]+(?:/[\\w.-]+)*/)`");
  int named = 0;
  for (std::sregex_iterator i(account.begin(), account.end(), folder), end; i != end; ++i, ++named)
    EXPECT_TRUE(fs::is_directory(program_folder() / (*i)[1].str())) << "the README names " << (*i)[1].str();
  EXPECT_GT(named, 0) << account;
}

TEST_F(installation, bin_links_the_programs_and_share_describes_them_to_the_desktop) {
  for (const char* program : {"Varnu", "vorn_compiler"}) {
    const fs::path link = prefix() / "bin" / program;
    ASSERT_TRUE(fs::is_symlink(link)) << link;
    EXPECT_EQ(fs::read_symlink(link), fs::path("../lib/varnu") / program);
    EXPECT_EQ(fs::canonical(link), fs::canonical(program_folder() / program));
  }

  const fs::path entry = prefix() / "share/applications/varnu.desktop";
  const std::string text = plat::testkit::read_file(entry);
  for (const char* line : {"\nExec=Varnu %f\n", "\nIcon=varnu\n", "\nMimeType=application/x-varnu-project;\n"})
    EXPECT_NE(text.find(line), std::string::npos) << line;
  const std::string types = plat::testkit::read_file(prefix() / "share/mime/packages/varnu.xml");
  EXPECT_NE(types.find("<mime-type type=\"application/x-varnu-project\">"), std::string::npos) << types;
  EXPECT_NE(types.find("<glob pattern=\"*.vpa\"/>"), std::string::npos) << types;

  // A 48x48 PNG: the signature, then the header chunk's width and height.
  const std::string icon = plat::testkit::read_file(prefix() / "share/icons/hicolor/48x48/apps/varnu.png");
  ASSERT_GT(icon.size(), 24u);
  EXPECT_EQ(icon.substr(0, 8), "\x89PNG\r\n\x1a\n");
  EXPECT_EQ(icon.substr(16, 8), std::string("\0\0\0\x30\0\0\0\x30", 8));

  // Without a display the program says so and ends: it ran through the link, with its libraries.
  EXPECT_EQ(shell("env -u DISPLAY -u OX_PRESENTER " + quoted((prefix() / "bin/Varnu").string()), root_ / "bare.txt"), 1);
  EXPECT_NE(plat::testkit::read_file(root_ / "bare.txt").find("no display"), std::string::npos)
      << plat::testkit::read_file(root_ / "bare.txt");

  if (!on_path("desktop-file-validate")) {
    if (plat::testkit::xvfb_required()) FAIL() << "desktop-file-validate is missing (scripts/install-deps installs it)";
    GTEST_SKIP() << "desktop-file-validate is missing; the entry is not validated";
  }
  EXPECT_EQ(shell("desktop-file-validate " + quoted(entry.string()), root_ / "validate.txt"), 0)
      << plat::testkit::read_file(root_ / "validate.txt");
  EXPECT_EQ(plat::testkit::read_file(root_ / "validate.txt"), "") << "warnings and hints too";
}

TEST_F(installation, the_compiler_builds_a_sample_with_the_installed_tool_chain) {
  const fs::path samples = program_folder() / "samples";
  const int code = shell("cd " + quoted(samples.string()) + " && " + quoted((prefix() / "bin/vorn_compiler").string()) +
                             " stage_2n.xml " + quoted((root_ / "report.xml").string()) + " " +
                             quoted((root_ / "fatal.xml").string()),
                         root_ / "compile.txt");
  EXPECT_EQ(code, 0) << plat::testkit::read_file(root_ / "compile.txt");
  for (const char* chip : {"A", "F"}) EXPECT_TRUE(fs::exists(samples / "targets" / "stage" / (std::string(chip) + ".exe"))) << chip;
  EXPECT_TRUE(fs::exists(samples / "targets" / "stage" / "configuration.xml"));
}

// As a shell user starts it: `Varnu mine.vpa` in the folder that holds the project.
TEST_F(installation, varnu_opens_a_project_named_from_the_current_folder_and_closes) {
  plat::testkit::xvfb_t server;
  OX_REQUIRE_XVFB(server);
  plat::testkit::session_t kit([](const std::string& m) { ADD_FAILURE() << m; });
  const fs::path work = root_ / "work";
  fs::create_directories(work);
  fs::copy_file(program_folder() / "samples/sample.vpa", work / "mine.vpa");
  const fs::path before = fs::current_path();
  fs::current_path(work);
  e2e::program_t program((prefix() / "bin/Varnu").string(), server.name(), {"mine.vpa"}, (root_ / "varnu.txt").string());
  fs::current_path(before);
  ASSERT_TRUE(program.started());
  HWND frame = nullptr;
  ASSERT_TRUE(e2e::wait_for([&] { return (frame = FindWindowA("oxw::app_frame", "Varnu [mine]")) != nullptr; }, 120))
      << "no main frame with the project appeared\n" << program.output();
  EXPECT_NE(program.output().find("opening project : " + (work / "mine.vpa").string() + "\n"), std::string::npos)
      << program.output();
  EXPECT_TRUE(PostMessageA(frame, WM_CLOSE, 0, 0));
  EXPECT_EQ(program.wait(120), 0) << program.output();
}

}  // namespace
