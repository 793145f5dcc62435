// Two application processes on one archive: the second brings the first to the front and ends
// with 0, leaving the first undisturbed.
#include "project/folders.h"

#include "ox/archive.h"

#include "plat/testkit.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace {

namespace fs = std::filesystem;

std::string read_file(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

bool wait_for_text(const std::string& path, const std::string& text) {
  for (int i = 0; i < 200; ++i) {
    if (read_file(path).find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

TEST(cross_instance, a_second_instance_on_an_open_archive_raises_the_first_and_ends) {
  plat::testkit::session_t kit{[](const std::string& m) { ADD_FAILURE() << m; }};
  const std::string folder = kit.folder();
  const std::string plugins = fs::relative(PLUGIN_DIR, fs::path(FAKE_VARNU).parent_path()).string();
  const std::string personality = folder + "/personality.xml";
  std::ofstream(personality) << "<root><preferences>"
                                "<list name=\"dll_path\"><item value=\"" << plugins << "\"/></list>"
                                "<list name=\"startup_functions\"><item value=\"@DLL:project.dll:parse_cmd_line\"/></list>"
                                "<list name=\"shutdown_functions\"><item value=\"@DLL:project.dll:project_archive_on_exit\"/></list>"
                                "</preferences></root>";
  // An archive with one file; the host's document load fails on it, which only goes to its console.
  fs::create_directories(folder + "/src");
  std::ofstream(folder + "/src/note.txt") << "note";
  const std::string archive = folder + "/Show.zip";
  ox::pack_folder(folder + "/src/", archive);

  const std::string common = std::string(FAKE_VARNU) + " /personality=" + personality + " /host_folder=" + folder +
                             "/host /open=" + archive;
  const std::string first_out = folder + "/first.out";
  FILE* first = ::popen((common + " > " + first_out + " 2>&1").c_str(), "w");
  ASSERT_NE(first, nullptr);
  ASSERT_TRUE(wait_for_text(first_out, "fake_varnu: started")) << read_file(first_out);
  const std::string project_folder = project::project_folder_in(folder + "/host/data/", archive).folder;
  EXPECT_TRUE(project::project_lock_exists(project_folder));

  const std::string second_out = folder + "/second.out";
  const int status = std::system((common + " < /dev/null > " + second_out + " 2>&1").c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(read_file(second_out).find("started"), std::string::npos) << read_file(second_out);
  EXPECT_TRUE(wait_for_text(first_out, "fake_varnu: front")) << read_file(first_out);
  EXPECT_EQ(read_file(project_folder + "note.txt"), "note");

  std::fputs("quit\n", first);
  std::fflush(first);
  const int first_status = ::pclose(first);
  EXPECT_TRUE(WIFEXITED(first_status) && WEXITSTATUS(first_status) == 0) << read_file(first_out);
  EXPECT_FALSE(fs::exists(project_folder));
  EXPECT_FALSE(project::project_lock_exists(project_folder));
  EXPECT_TRUE(fs::exists(archive));
}

}  // namespace
