// The kiosk inside the shipped program under a private X server, on a copy of the sample project:
// with the user's preference "kiosk_pipe" on, the program serves the wall panel's pipe from its
// start-up; the wall-panel stand-in's project load and ping run on the user-interface thread (the
// project change and the device procedure each say so on the console) while the program keeps
// answering and its document unmodified; File > Exit ends it with 0 and the pipe with it. A flood
// of loads and pings while a load keeps the program busy leaves one more load, with the newest
// name, and one ping; the panels' windows they open show their pages on screen, the one opened last
// over the other.
#include "e2e_peers.h"
#include "x11_shipped.h"

#include "ox/files.h"
#include "plat/testkit_files.h"

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using e2e::wait_for;
using e2e::x11_client_t;

// File > Exit asks nothing, as nothing the wall panel sent was an edit, and the program ends with 0.
void exit_asks_nothing(x11_client_t& x, Window frame, e2e::program_t& varnu) {
  ASSERT_TRUE(x.open_menu(frame, XK_f)) << "no File menu";
  x.press(frame, XK_x);
  Window asked = 0;
  wait_for([&] { return (asked = x.find("Save changes")) != 0 || !varnu.running(); }, 60);
  EXPECT_EQ(asked, 0u) << "the wall panel's messages modified the document";
  if (asked) x.press(asked, XK_n);
  EXPECT_EQ(varnu.wait(60), 0) << varnu.output();
}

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
    fs::create_directories(program_config_folder());
    std::ofstream(program_config_folder() + "preferences.xml", std::ios::binary) << preferences;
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

  // Where the pages of the sample's panels show once the kiosk has opened their windows: a headless
  // start-up does what its ping does, a double click at the top centre of each panel device (the
  // mobile display, then the touch panel) on "Panels" with the gesture tool.
  std::map<std::string, e2e::view_t> panel_pages() {
    std::map<std::string, e2e::view_t> pages;
    headless(unpacked_design(project), [&] {
      doc::set_current_tool("gesture");
      for (odb3::instance_t* device : {named("device", "Mobile display"), named("device", "Touch panel")}) {
        ASSERT_NE(device, nullptr);
        const int x = (device->get_int("rc_add_left") + device->get_int("rc_add_right")) / 2,
                  y = device->get_int("rc_add_top") + 1;
        for (doc::viewer_t* v : doc::all_viewers())
          if (e2e::page_title(v->hwnd()) == "Panels") {
            SetFocus(v->hwnd());
            SendMessageA(v->hwnd(), WM_LBUTTONDBLCLK, 0, MAKELPARAM(x, y));
          }
        kit.pump_until_idle();
      }
      win::run_idle_actions();
      kit.pump_until_idle();
      for (doc::viewer_t* v : doc::all_viewers())
        if (IsWindowVisible(v->hwnd())) pages[e2e::page_title(v->hwnd())] = e2e::view_of(v);
      // The touch panel's window, opened last, lies over the mobile display's, clear of its
      // indicator at the right end of its page.
      ASSERT_TRUE(pages.count("Mobile home"));
      POINT indicator = pages["Mobile home"].at(452, 20);
      RECT top{};
      GetWindowRect(app::main_frame_window, &top);
      indicator = {indicator.x + top.left, indicator.y + top.top};
      EXPECT_EQ(e2e::page_title(WindowFromPoint(indicator)), "Mobile home") << "the indicator is covered";
    });
    return pages;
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
  exit_asks_nothing(x, frame, *varnu);
  EXPECT_EQ(wall_panel({"--connect-ms", "0", "PING"}), "cannot open pipe\n");
}

// The first load holds the program (the outside loader still loading) while a flood of 202 loads
// and 600 pings arrives: once it is let go, one more load runs, with the newest name, and one
// ping; the program answers, and the touch panel's window that the pings open shows its page with
// its indicator lit, above the mobile display's.
TEST_F(x11_kiosk_test, a_flood_of_loads_and_pings_leaves_one_load_with_the_newest_name_and_one_ping) {
  kiosk_preference();
  if (HasFatalFailure()) return;
  const std::map<std::string, e2e::view_t> pages = panel_pages();
  ASSERT_TRUE(pages.count("Panel home") && pages.count("Mobile home")) << "the panels' windows did not open";
  const std::string hold = kit.folder() + "/loading", outside = kit.folder() + "/outside.log";
  std::ofstream(hold) << "";
  x11_client_t x(server.name());
  ASSERT_NE(x.display(), nullptr);
  Window frame = 0;
  std::unique_ptr<e2e::program_t> varnu =
      start(x, frame, "flood", {"OX_KIOSK_STANDIN_HOLD=" + hold, "OX_OUTSIDE_PLUGIN_LOG=" + outside});
  ASSERT_NE(frame, 0u) << varnu->output();
  const HWND remote = FindWindowA("oxw::app_frame", "Varnu [sample]");
  ASSERT_NE(remote, nullptr);
  const auto loads = [&] {
    std::string names;
    std::istringstream lines(e2e::read_output(outside));
    for (std::string line; std::getline(lines, line);)
      if (line.rfind("kiosk on_project_change ", 0) == 0)
        names += line.substr(line.find("project_change_string=") + 22) + "\n";
    return names;
  };

  EXPECT_EQ(wall_panel({"--connect-ms", "60000", "LOAD=first", "DISC"}), "connected\nsent LOAD\nsent DISC\n");
  ASSERT_TRUE(wait_for([&] { return loads() == "first\n"; }, 60)) << loads() << varnu->output();
  const std::string flood = wall_panel({"LOAD=alpha", "300*PING", "200*LOAD=beta", "300*PING", "LOAD=newest", "DISC"});
  EXPECT_EQ(occurrences(flood, "sent LOAD\n"), 202u) << flood;
  EXPECT_EQ(occurrences(flood, "sent PING\n"), 600u) << flood;
  // All of it taken from the pipe (its end is read after the rest) while the load still runs.
  ASSERT_TRUE(wait_for([&] { return occurrences(varnu->output(), "has received a 'disconnect' message\n") == 2; }, 60))
      << varnu->output();
  EXPECT_NE(varnu->output().find("has received a 'project_change' message <newest>\n"), std::string::npos);
  EXPECT_EQ(occurrences(varnu->output(), "OnProjectChange function called\n"), 1u);
  fs::remove(hold);

  // One load more, of the newest name, and one ping: the two loads' device procedures and the
  // ping's. A last ping, taken after whatever was queued, makes the count final.
  EXPECT_TRUE(e2e::responsive(remote, 10000)) << "the program does not take its messages";
  EXPECT_TRUE(wait_for([&] { return loads() == "first\nnewest\n"; }, 60)) << loads();
  EXPECT_EQ(wall_panel({"PING", "DISC"}), "connected\nsent PING\nsent DISC\n");
  EXPECT_TRUE(wait_for([&] { return occurrences(varnu->output(), "OpenMobileDevices called\n") >= 4; }, 60))
      << varnu->output();
  EXPECT_TRUE(e2e::responsive(remote)) << "the program does not take its messages";
  EXPECT_EQ(occurrences(varnu->output(), "OpenMobileDevices called\n"), 4u);
  EXPECT_EQ(occurrences(varnu->output(), "OnProjectChange function called\n"), 2u);
  EXPECT_EQ(loads(), "first\nnewest\n");

  // The windows the device procedure opened: the touch panel's page, its indicator lit, in front.
  const e2e::view_t& touch = pages.at("Panel home");
  const auto shows = [&](const RECT& r, std::uint32_t colour) {
    return x.pixels(frame, r) == std::vector<std::uint32_t>(121, colour);
  };
  const RECT button = touch.around(100, 70, 5), indicator = touch.around(292, 20, 5);
  EXPECT_TRUE(wait_for([&] { return shows(button, 0xC0C0C0) && shows(indicator, 0x40C040); }, 60))
      << "the touch panel's page is not shown; at its button: " << e2e::describe(x.pixels(frame, button))
      << "; at its indicator: " << e2e::describe(x.pixels(frame, indicator)) << "\nwindows:\n" << x.shown_windows();
  // The mobile display's page, under the touch panel's window, where that leaves it: its lit
  // indicator.
  const RECT mobile_indicator = pages.at("Mobile home").around(452, 20, 5);
  EXPECT_TRUE(wait_for([&] { return shows(mobile_indicator, 0x40C040); }, 60))
      << "the mobile display's page is not shown: " << e2e::describe(x.pixels(frame, mobile_indicator));

  // Nothing of it was an edit: File > Exit asks nothing and ends with 0.
  exit_asks_nothing(x, frame, *varnu);
}

}  // namespace
