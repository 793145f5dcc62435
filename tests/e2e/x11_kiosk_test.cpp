// The kiosk inside the shipped program under a private X server, on a copy of the sample project:
// with the user's preference "kiosk_pipe" on, the program serves the wall panel's pipe from its
// start-up; the wall-panel stand-in's project load and ping run on the user-interface thread (the
// project change and the device procedure each say so on the console) while the program keeps
// answering and its document unmodified; File > Exit ends it with 0 and the pipe with it.
#include "e2e_peers.h"
#include "x11_shipped.h"

#include "ox/files.h"
#include "plat/testkit_files.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using e2e::wait_for;
using e2e::x11_client_t;

std::size_t occurrences(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
  return n;
}

class x11_kiosk_test : public e2e::shipped_fixture_t {
protected:
  // The user's preferences as shipped but for the kiosk's pipe, which they turn on.
  void kiosk_preference() {
    std::string preferences = plat::testkit::read_file(std::string(OX_SHIPPED_CONFIG) + "/preferences.xml");
    const std::string off = "name=\"kiosk_pipe\" value=\"false\"";
    const std::size_t at = preferences.find(off);
    ASSERT_NE(at, std::string::npos) << "the shipped preferences name no kiosk_pipe";
    preferences.replace(at, off.size(), "name=\"kiosk_pipe\" value=\"true\"");
    fs::create_directories(ox::user_config_folder());
    std::ofstream(ox::user_config_folder() + "preferences.xml", std::ios::binary) << preferences;
  }

  // What the wall-panel stand-in printed, run with the steps to its end.
  std::string wall_panel(const std::vector<std::string>& steps) {
    const std::string output = kit.folder() + "/wall_panel" + std::to_string(++clients) + ".txt";
    {
      e2e::peer_t client(E2E_WALL_PANEL_CLIENT, steps, output);
      EXPECT_NE(client.wait(60000), -1) << "the wall panel did not end";
    }
    return e2e::read_output(output);
  }

  int clients = 0;
};

TEST_F(x11_kiosk_test, the_wall_panels_load_and_ping_run_in_the_program_and_the_pipe_ends_with_it) {
  kiosk_preference();
  if (HasFatalFailure()) return;
  x11_client_t x(server.name());
  ASSERT_NE(x.display(), nullptr);
  Window frame = 0;
  std::unique_ptr<e2e::program_t> varnu = start(x, frame, "kiosk");
  ASSERT_NE(frame, 0u) << varnu->output();
  const HWND remote = FindWindowA("oxw::app_frame", "Varnu [sample]");
  ASSERT_NE(remote, nullptr);

  // The stand-in waits for the pipe as long as the program's start-up may take on a loaded machine.
  EXPECT_EQ(wall_panel({"--connect-ms", "60000", "LOAD=sample", "PING", "DISC"}),
            "connected\nsent LOAD\nsent PING\nsent DISC\n");
  // The load runs the project change and the device procedure, the ping the device procedure.
  EXPECT_TRUE(wait_for([&] { return occurrences(varnu->output(), "OpenMobileDevices called\n") == 2; }, 60))
      << varnu->output();
  EXPECT_EQ(occurrences(varnu->output(), "OnProjectChange function called\n"), 1u) << varnu->output();
  EXPECT_TRUE(e2e::responsive(remote)) << "the program does not take its messages";

  // Nothing the wall panel asked was an edit: File > Exit asks nothing and ends with 0, and the
  // pipe goes with the program.
  ASSERT_TRUE(x.open_menu(frame, XK_f)) << "no File menu";
  x.press(frame, XK_x);
  Window asked = 0;
  wait_for([&] { return (asked = x.find("Save changes")) != 0 || !varnu->running(); }, 60);
  EXPECT_EQ(asked, 0u) << "the wall panel's messages modified the document";
  if (asked) x.press(asked, XK_n);
  EXPECT_EQ(varnu->wait(60), 0) << varnu->output();
  EXPECT_EQ(wall_panel({"--connect-ms", "0", "PING"}), "cannot open pipe\n");
}

}  // namespace
