// Two application processes on one archive: the second brings the first to the front and ends
// with 0, leaving the first undisturbed. A launched instance gets its credentials through a
// private file.
#include "project/folders.h"

#include "app/settings.h"
#include "fake_host/host.h"
#include "fun/event.h"

#include "ox/archive.h"

#include "plat/kernel.h"
#include "plat/testkit.h"
#include "plat/testkit_env.h"
#include "plat/testkit_files.h"
#include "plat/unique_fd.h"
#include "plat/window.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <thread>

namespace {

namespace fs = std::filesystem;

using plat::testkit::read_file;

// A process this test did not start itself (the host launched it), pinned by a pid file
// descriptor so that no other process that gets its pid later is ever signalled; killed when the
// test leaves before it ended. Refused unless the pid runs `program`.
class pinned_process_t {
public:
  pinned_process_t(long pid, const std::string& program) {
    if (pid <= 0 || pid > std::numeric_limits<pid_t>::max()) return;
    fd_.reset(static_cast<int>(::syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0)));
    std::error_code error;
    if (fd_ && !fs::equivalent(fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", error), program, error))
      fd_.reset();
  }
  ~pinned_process_t() {
    if (fd_ && !ended(0)) ::syscall(SYS_pidfd_send_signal, fd_.get(), SIGKILL, nullptr, 0);
  }
  pinned_process_t(const pinned_process_t&) = delete;
  pinned_process_t& operator=(const pinned_process_t&) = delete;

  bool pinned() const { return bool(fd_); }
  // Whether it ended within the time.
  bool ended(int milliseconds) {
    pollfd p{fd_.get(), POLLIN, 0};
    return fd_ && ::poll(&p, 1, milliseconds) == 1;
  }

private:
  plat::unique_fd_t fd_;
};

bool wait_for_text(const std::string& path, const std::string& text) {
  for (int i = 0; i < 200; ++i) {
    if (read_file(path).find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

// The second instance finds the first before it makes its windows when the personality's
// "init_functions" ask for it, and never shows its frame then; without that entry it finds it when
// the command line is read, its frame shown already.
TEST(cross_instance, a_second_instance_on_an_open_archive_raises_the_first_and_ends) {
  plat::testkit::session_t kit{[](const std::string& m) { ADD_FAILURE() << m; }};
  for (const bool before_windows : {true, false}) {
    SCOPED_TRACE(before_windows ? "found before the windows" : "found from the command line");
    const std::string folder = kit.folder() + (before_windows ? "/early" : "/late");
    fs::create_directories(folder);
    const fs::path program = fs::path(FAKE_VARNU).parent_path();
    const std::string personality = folder + "/personality.xml";
    // The probe at the head of "startup_functions" tells that the start got past the frame's showing.
    std::ofstream(personality)
        << "<root><preferences><list name=\"dll_path\">"
           "<item value=\"" << fs::relative(PLUGIN_DIR, program).string() << "\"/>"
           "<item value=\"" << fs::relative(OUTSIDE_PLUGIN_DIR, program).string() << "\"/></list>"
        << (before_windows
                ? "<list name=\"init_functions\"><item value=\"@DLL:project.dll:find_project_holder\"/></list>"
                : "")
        << "<list name=\"startup_functions\"><item value=\"@DLL:entry_probe.dll:report_credentials\"/>"
           "<item value=\"@DLL:project.dll:parse_cmd_line\"/></list>"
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

    const std::string second_out = folder + "/second.out", second_probe = folder + "/second.probe";
    const int status = std::system(("OX_PROBE_CREDENTIALS=" + second_probe + " " + common + " < /dev/null > " +
                                    second_out + " 2>&1")
                                       .c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(read_file(second_out).find("started"), std::string::npos) << read_file(second_out);
    EXPECT_EQ(fs::exists(second_probe), !before_windows) << read_file(second_out);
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
}

TEST(cross_instance, a_launched_instance_takes_its_hash_word_from_a_file_and_leaves_none) {
  plat::testkit::session_t kit{[](const std::string& m) { ADD_FAILURE() << m; }};
  const std::string folder = kit.folder();
  const std::string report = folder + "/credentials.txt", log = folder + "/outside.log";
  plat::testkit::environment_t env;
  env.set("OX_PROBE_CREDENTIALS", report).set("OX_OUTSIDE_PLUGIN_LOG", log);
  const fs::path program = fs::path(FAKE_VARNU).parent_path();
  const std::string personality = folder + "/personality.xml";
  std::ofstream(personality) << "<root><preferences><list name=\"dll_path\">"
                                "<item value=\"" << fs::relative(PLUGIN_DIR, program).string() << "\"/>"
                                "<item value=\"" << fs::relative(OUTSIDE_PLUGIN_DIR, program).string() << "\"/></list>"
                                "<list name=\"startup_functions\"><item value=\"@DLL:project.dll:parse_cmd_line\"/>"
                                "<item value=\"@DLL:entry_probe.dll:report_credentials\"/></list>"
                                "<list name=\"shutdown_functions\"><item value=\"@DLL:project.dll:project_archive_on_exit\"/></list>"
                                "</preferences></root>";
  fs::create_directories(folder + "/src");
  std::ofstream(folder + "/src/note.txt") << "note";
  const std::string archive = folder + "/Creds.zip";
  ox::pack_folder(folder + "/src/", archive);

  std::string line;
  {
    fake_host::host_t host{folder, {}};
    SetWindowTextA(host.main_frame(), "launcher");
    app::environment.items()["personality"] = personality;
    app::environment.items()["/personality"] = personality;
    host.set_launch_program(FAKE_VARNU);
    fun::event_t event;
    host.prepare(event);
    event.environment = {{"connect", "true"}, {"username", "ann"}, {"hashword", "0123abcd"}};
    project::launch_new_instance(&event, archive);
    ASSERT_EQ(host.launches().size(), 1u);
    line = host.launches()[0];
  }
  EXPECT_EQ(line.find("0123abcd"), std::string::npos) << line;
  EXPECT_NE(line.find("/hash_file="), std::string::npos) << line;

  ASSERT_TRUE(wait_for_text(report, "hash=")) << read_file(report);
  std::istringstream fields(read_file(report));
  long pid = 0;
  std::string user, hash, project_folder;
  fields >> pid >> user >> hash >> project_folder;
  pinned_process_t instance(pid, FAKE_VARNU);
  ASSERT_TRUE(instance.pinned()) << "no running instance with the pid reported: " << read_file(report);
  EXPECT_EQ(user, "user=ann");
  EXPECT_EQ(hash, "hash=0123abcd");
  // The file is gone, and the hash word reached no command line and no log.
  for (const auto& entry : fs::directory_iterator(plat::runtime_folder()))
    EXPECT_NE(entry.path().filename().string().rfind("hash-", 0), 0u) << entry.path();
  EXPECT_NE(read_file(log).find("deployment connect"), std::string::npos) << read_file(log);
  EXPECT_EQ(read_file(log).find("0123abcd"), std::string::npos);

  // Closed through its frame, it removes its project and lets the lock go.
  project_folder.erase(0, project_folder.find('=') + 1);
  EXPECT_TRUE(project::project_lock_exists(project_folder)) << project_folder;
  HWND frame = FindWindowA(nullptr, "Varnu [Creds]");
  EXPECT_NE(frame, nullptr);
  if (frame) PostMessageA(frame, WM_CLOSE, 0, 0);
  EXPECT_TRUE(instance.ended(10000)) << "the launched instance did not close";
  EXPECT_FALSE(fs::exists(project_folder));
  EXPECT_FALSE(project::project_lock_exists(project_folder));
}

}  // namespace
