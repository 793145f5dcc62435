// The installed program on a private X server.
#include "x11_shipped.h"

#include "ox/archive.h"
#include "plat/unique_fd.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

class x11_test : public e2e::shipped_fixture_t {};

// As a user starts it: the installed program with its shipped configuration on a copy of the sample
// project, closed at its window.
TEST_F(x11_test, the_shipped_program_opens_the_sample_project_and_exits_with_0) {
  e2e::x11_client_t x(server.name());
  ASSERT_NE(x.display(), nullptr);
  Window shown = 0;
  const std::unique_ptr<e2e::program_t> varnu = start(x, shown, "out");
  ASSERT_NE(shown, 0u) << varnu->output();
  const HWND frame = FindWindowA("oxw::app_frame", "Varnu [sample]");
  ASSERT_NE(frame, nullptr);
  EXPECT_TRUE(PostMessageA(frame, WM_CLOSE, 0, 0));
  EXPECT_EQ(varnu->wait(120), 0);
  // The project plug-in's account of the opening, and nothing else.
  std::vector<std::string> lines;
  std::istringstream said(varnu->output());
  for (std::string line; std::getline(said, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 4u) << varnu->output();
  EXPECT_EQ(lines[0], "opening project : " + project);
  EXPECT_EQ(lines[1].rfind("dearchiving archive " + project + " to path ", 0), 0u) << lines[1];
  EXPECT_EQ(lines[2], "Project file was written by Varnu 1.6.6a");
  EXPECT_EQ(lines[3].rfind("dearchiving took ", 0), 0u) << lines[3];
}

// What makes the project of a start ready (e2e::project_unready), held at the moments where one
// half of it alone would say ready. A start whose design does not read shows its frame titled with
// the project and a box that answers the hang probe: its design is not read, and the project is
// not ready. A start stopped (SIGSTOP, by the preloaded stop_at library) right after it said the
// design was read, before its message loop ran: the program takes no messages, and the project is
// not ready; continued, it is.
TEST_F(x11_test, the_project_is_ready_once_its_design_is_read_and_its_start_up_is_over) {
  e2e::x11_client_t x(server.name());
  ASSERT_NE(x.display(), nullptr);
  const std::vector<std::string> words{"OX_KELDA_PORT=" + e2e::free_port(), "XDG_CONFIG_HOME=" + user_config};

  // The design cut short inside an archive that unpacks.
  {
    const std::string folder = kit.folder() + "/damaged/", damaged = kit.folder() + "/damaged.vpa";
    ox::unpack_archive(project, folder);
    std::filesystem::resize_file(folder + "data.qdm", 16);
    ASSERT_GT(ox::pack_folder(folder, damaged), 0);
    e2e::program_t varnu(VARNU_PROGRAM, server.name(), {damaged}, kit.folder() + "/damaged.txt", words);
    ASSERT_TRUE(varnu.started());
    Window box = 0;
    ASSERT_TRUE(e2e::wait_for([&] { return (box = x.find("File open failed")) != 0 || !varnu.running(); }, 120))
        << varnu.output() << x.shown_windows();
    ASSERT_NE(box, 0u) << "the program ended: " << varnu.output();
    const std::string title = "Varnu [damaged]";
    ASSERT_NE(FindWindowA("oxw::app_frame", title.c_str()), nullptr) << "no frame titled " << title;
    ASSERT_TRUE(e2e::started_up(title)) << "the box does not answer for the frame";
    EXPECT_NE(e2e::project_unready(title, e2e::design_read(varnu)), "")
        << "ready without its design read: " << varnu.output();
    ASSERT_TRUE(answers(box)) << "the box does not answer";
    x.press(box, XK_Return);
    ASSERT_EQ(e2e::wait_project_ready(varnu, title, [] { return true; }), "") << varnu.output();
    PostMessageA(FindWindowA("oxw::app_frame", title.c_str()), WM_CLOSE, 0, 0);
    EXPECT_TRUE(until_answering(x, "Save changes", XK_n, [&] { return !varnu.running(); })) << varnu.output();
    EXPECT_EQ(varnu.wait(10), 0) << varnu.output();
  }

  // Stopped once it said it read the design.
  {
    std::vector<std::string> stopping = words;
    const char* asan = std::getenv("ASAN_OPTIONS");
    stopping.insert(stopping.end(), {std::string("LD_PRELOAD=") + E2E_STOP_AT,
                                     "OX_STOP_AT=after-write:Project file was written by",
                                     // The library comes before the sanitizers' runtime in a sanitized build.
                                     std::string("ASAN_OPTIONS=") + (asan ? asan : "") + ":verify_asan_link_order=0"});
    e2e::program_t varnu(VARNU_PROGRAM, server.name(), {project}, kit.folder() + "/stopped.txt", stopping);
    ASSERT_TRUE(varnu.started());
    const auto stopped = [&] {
      const std::string stat = e2e::read_output("/proc/" + std::to_string(varnu.pid()) + "/stat");
      const std::size_t end = stat.rfind(')');
      return varnu.running() && end != std::string::npos && stat.size() > end + 2 && stat[end + 2] == 'T';
    };
    ASSERT_TRUE(e2e::wait_for([&] { return stopped() || !varnu.running(); }, 120)) << varnu.output();
    ASSERT_TRUE(stopped()) << "the program ended: " << varnu.output();
    const std::string title = "Varnu [sample]";
    ASSERT_NE(FindWindowA("oxw::app_frame", title.c_str()), nullptr) << "no frame titled " << title;
    ASSERT_TRUE(e2e::design_read(varnu)()) << varnu.output();
    EXPECT_NE(e2e::project_unready(title, e2e::design_read(varnu)), "") << "ready with its start-up stopped";
    ASSERT_TRUE(varnu.signal(SIGCONT));
    EXPECT_EQ(e2e::wait_project_ready(varnu, title, e2e::design_read(varnu)), "") << varnu.output();
    PostMessageA(FindWindowA("oxw::app_frame", title.c_str()), WM_CLOSE, 0, 0);
    EXPECT_EQ(varnu.wait(120), 0) << varnu.output();
  }
}

// The X server the program shows on goes away (it ends, or a remote connection drops) while the
// program starts, and later while it shows the project: the program ends at once with a failing
// status, saying so on standard error, without tearing down what its other thread still uses (the
// sanitizers' report of that, in their build), and the repository daemon it started ends with it.
class x11_lost_display_test : public e2e::startup_fixture_t {
protected:
  // Whether something takes connections on the loopback port.
  static bool served(const std::string& port) {
    const plat::unique_fd_t s(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(std::stoi(port)));
    return s && ::connect(s.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  }
};

TEST_F(x11_lost_display_test, the_program_ends_saying_so_when_its_x_server_goes) {
  // The number of windows at the root: the program's first one is made as soon as it connects.
  const auto windows = [](e2e::x11_client_t& x) {
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(x.display(), DefaultRootWindow(x.display()), &root, &parent, &children, &count))
      return 0u;
    if (children) XFree(children);
    return count;
  };
  const struct {
    const char* when;
    std::function<bool(e2e::x11_client_t&, unsigned at_start, const std::string& output)> reached;
  } moments[] = {
      {"starting, connected", [&](e2e::x11_client_t& x, unsigned at_start, const std::string&) {
         return windows(x) > at_start;
       }},
      {"showing the project", [](e2e::x11_client_t& x, unsigned, const std::string& output) {
         return x.find("Varnu [sample]") != 0 &&
                output.find("Project file was written by") != std::string::npos;
       }},
  };
  int run = 0;
  for (const auto& moment : moments) {
    SCOPED_TRACE(moment.when);
    std::optional<plat::testkit::xvfb_t> server(std::in_place);
    OX_REQUIRE_XVFB(*server);
    const std::string folder = kit.folder() + "/" + std::to_string(++run), project = folder + "/sample.vpa",
                      out = folder + "/out.txt", err = folder + "/err.txt", display = server->name(),
                      daemon_port = e2e::free_port();
    std::filesystem::create_directories(folder);
    std::filesystem::copy_file(OX_SAMPLE_PROJECT, project);
    const plat::unique_fd_t out_fd(::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600)),
        err_fd(::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    ASSERT_TRUE(out_fd && err_fd);
    plat::testkit::child_t varnu;
    {
      e2e::x11_client_t x(display);
      ASSERT_NE(x.display(), nullptr);
      const unsigned at_start = windows(x);
      varnu = plat::testkit::child_t(plat::testkit::spawn_t(
          {VARNU_PROGRAM, project},
          {"DISPLAY=" + display, "OX_PRESENTER", "OX_KELDA_PORT=" + daemon_port,
           "XDG_CONFIG_HOME=" + folder + "/user"},
          -1, out_fd.get(), err_fd.get()));
      ASSERT_GT(varnu.pid(), 0);
      ASSERT_TRUE(e2e::wait_for(
          [&] { return !varnu.running() || moment.reached(x, at_start, e2e::read_output(out)); }, 120))
          << e2e::read_output(out) << e2e::read_output(err);
    }  // this process's own connection goes first
    ASSERT_TRUE(varnu.running()) << "it ended before the server went: " << e2e::read_output(err);
    server.reset();  // ends the server and waits for it

    ASSERT_TRUE(varnu.wait_for(std::chrono::seconds(60)).has_value()) << "it did not end without its server";
    const int status = *varnu.status();
    const std::string said = e2e::read_output(err);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 0)
        << "it ended with status " << plat::testkit::child_t::exit_code(status) << "\n" << said;
    EXPECT_NE(said.find("Varnu: lost the connection to the X display \"" + display + "\"; ending\n"),
              std::string::npos)
        << said;
    EXPECT_EQ(said.find("Sanitizer"), std::string::npos) << said;
    EXPECT_EQ(said.find("runtime error"), std::string::npos) << said;
    EXPECT_TRUE(e2e::wait_for([&] { return !served(daemon_port); }, 30)) << "its repository daemon outlived it";
  }
}

}  // namespace
