// The shipped program on a copy of the sample project under a private X server, with the
// control-server simulator serving the project: every menu entry, tool-bar button and toolbox
// button that the program shows enabled, and every entry with a key whatever its state, is invoked
// in turn by its command id, as the menu, button or key would invoke it. Connect's password dialog
// is answered with the simulator's user; any other window it opens gets Escape, then Enter. Each
// step waits until the program has taken what was sent (a mark posted through the probe for
// commands, a ping through X for keys), never for a repaint that could be an earlier one. After
// each the program must still repaint its frame within 2 s of a posted Window > Repaint, and it
// ends through File > Exit with exit code 0. A second pass, with the current page's objects
// selected and the link connected, runs what that enabled. The lists of what to invoke come from
// the menu probe, a test plug-in that the crawl personality (the shipped one with one more
// start-up function) runs once the windows exist and again on request.
#include <gtest/gtest.h>

#include "e2e_control_server.h"
#include "e2e_program.h"
#include "x11_client.h"

#include "ox/sha0.h"
#include "plat/testkit.h"
#include "plat/window.h"
#include "plat/xvfb.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using e2e::wait_for;
using e2e::x11_client_t;

struct entry_t {
  unsigned id = 0;
  bool enabled = false;
  std::string where, text;
};

std::vector<entry_t> read_entries(const std::string& path) {
  std::vector<entry_t> out;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) {
    std::vector<std::string> fields;
    std::istringstream parts(line);
    for (std::string field; std::getline(parts, field, '|');) fields.push_back(field);
    if (fields.size() < 4) continue;
    out.push_back({static_cast<unsigned>(std::stoul(fields[0])), fields[1] == "1", fields[2], fields[3]});
  }
  return out;
}

class x11_crawl_test : public ::testing::Test {
protected:
  void SetUp() override {
    OX_REQUIRE_XVFB(server);
  }

  // The mapped top-level windows: X window -> title.
  std::map<Window, std::string> mapped(x11_client_t& x) {
    std::map<Window, std::string> out;
    Display* d = x.display();
    Window root = DefaultRootWindow(d), parent = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(d, root, &root, &parent, &children, &count)) return out;
    for (unsigned i = 0; i < count; ++i) {
      XWindowAttributes a{};
      if (!XGetWindowAttributes(d, children[i], &a) || a.map_state != IsViewable) continue;
      char* name = nullptr;
      std::string title;
      if (XFetchName(d, children[i], &name) && name) {
        title = name;
        XFree(name);
      }
      out[children[i]] = title;
    }
    if (children) XFree(children);
    return out;
  }

  // The program's user-interface thread still works: a patch of its frame painted over from here
  // is painted again within 2 s of Window > Repaint, posted as the menu posts it.
  bool responsive(x11_client_t& x, Window w, HWND frame, unsigned repaint) {
    constexpr unsigned long magenta = 0xFF00FF;
    const RECT patch{300, 250, 316, 266};
    Display* d = x.display();
    GC gc = XCreateGC(d, w, 0, nullptr);
    XSetForeground(d, gc, magenta);
    XFillRectangle(d, w, gc, patch.left, patch.top, 16, 16);
    XFreeGC(d, gc);
    XSync(d, False);
    if (!PostMessageA(frame, WM_COMMAND, repaint, 0)) return false;
    return wait_for(
        [&] {
          const std::vector<std::uint32_t> shown = x.pixels(w, patch);
          return !shown.empty() && std::any_of(shown.begin(), shown.end(), [](std::uint32_t c) { return c != magenta; });
        },
        2);
  }

  // Everything posted to the program before now has been handled: the probe's mark, posted after
  // it, comes back (a modal loop an entry opened handles it too); then the X requests the program
  // made meanwhile (a window it mapped) have reached the server.
  bool settled(x11_client_t& x, Window w, HWND probe, const std::string& marks, e2e::program_t& varnu) {
    const unsigned n = ++marked;
    if (!PostMessageA(probe, RegisterWindowMessageA("ox_menu_probe_mark"), n, 0)) return false;
    const auto mark = [&] {
      std::ifstream in(marks);
      unsigned read = 0;
      return in >> read ? read : 0u;
    };
    return wait_for([&] { return mark() == n || !varnu.running(); }, 60) && varnu.running() && input_taken(x, w);
  }

  // The X input sent before now has been taken: a ping sent after it is answered by the program's
  // user-interface thread, which routes X events in order, each once the messages of the one
  // before are handled.
  bool input_taken(x11_client_t& x, Window w) {
    Display* d = x.display();
    const Window root = DefaultRootWindow(d);
    const Atom ping = XInternAtom(d, "_NET_WM_PING", False);
    const long serial = ++pinged;
    XSelectInput(d, root, SubstructureNotifyMask);
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(ping);
    e.xclient.data.l[1] = serial;
    e.xclient.data.l[2] = static_cast<long>(w);
    XSendEvent(d, w, False, NoEventMask, &e);
    XFlush(d);
    bool answered = false;
    wait_for(
        [&] {
          while (XPending(d)) {
            XEvent r;
            XNextEvent(d, &r);
            answered = answered || (r.type == ClientMessage && r.xclient.window == root &&
                                    r.xclient.data.l[0] == static_cast<long>(ping) && r.xclient.data.l[1] == serial);
          }
          return answered;
        },
        60);
    XSelectInput(d, root, NoEventMask);
    return answered;
  }

  plat::testkit::xvfb_t server;
  plat::testkit::session_t kit{[](const std::string& m) { ADD_FAILURE() << m; }};
  unsigned marked = 0;
  long pinged = 0;
};

TEST_F(x11_crawl_test, every_enabled_entry_and_button_runs_and_the_program_stays_responsive) {
  const std::string user = "defaultuser", password = "secret";
  const std::string values = kit.folder() + "/values.txt";
  std::ofstream(values) << "user " << user << " " << ox::password_hash(user, password) << " rw\n";
  e2e::control_server_t sim({"--values", values, "--project", OX_SAMPLE_PROJECT_FOLDER, "--max-seconds", "600"},
                            kit.folder() + "/sim.txt");
  ASSERT_NE(sim.port(), 0) << sim.process().seen();
  e2e::sim_control_t control(sim.locator("sim_control"));

  const std::string project = kit.folder() + "/sample.vpa", entries_file = kit.folder() + "/entries.txt";
  fs::copy_file(OX_SAMPLE_PROJECT, project);
  e2e::program_t varnu(E2E_VARNU, server.name(), {"/personality=crawl", project}, kit.folder() + "/out.txt",
                       {"OX_MENU_LIST=" + entries_file, "OX_KELDA_PORT=" + std::to_string(sim.port())});
  ASSERT_TRUE(varnu.started());
  ASSERT_TRUE(wait_for([&] { return fs::exists(entries_file) || !varnu.running(); }, 120)) << varnu.output();
  ASSERT_TRUE(varnu.running()) << varnu.output();
  const HWND frame = FindWindowA("oxw::app_frame", "Varnu [sample]");
  ASSERT_NE(frame, nullptr) << "no frame titled with the project";
  x11_client_t x(server.name());
  ASSERT_NE(x.display(), nullptr);
  Window main_window = 0;
  ASSERT_TRUE(wait_for([&] { return (main_window = e2e::sample_frame(x)) != 0; }, 60));
  x11_client_t::pause(500);

  // What the probe listed, with the entries whose state reads in their label once.
  const std::vector<entry_t> entries = read_entries(entries_file);
  std::map<std::string, const entry_t*> listed;
  for (const entry_t& e : entries) listed[e.where + "/" + e.text] = &e;
  for (const char* expected : {"menu/&File/E&xit", "menu/&Control/&Connect", "menu/&Tools/&Operate\tF3",
                               "menu/&Window/Hide Status Bar", "menu/&Window/Enter Fullscreen\tF11",
                               "menu/&Window/&Repaint\tF5", "menu/&Edit/Select &All\tCtrl+A", "tool bar/Save"})
    EXPECT_TRUE(listed.count(expected)) << expected << " is not among what the probe listed";
  ASSERT_TRUE(listed.count("menu/&Window/&Repaint\tF5"));
  const unsigned repaint = listed["menu/&Window/&Repaint\tF5"]->id;
  const entry_t* connect = listed["menu/&Control/&Connect"];
  ASSERT_GT(entries.size(), 60u);
  const HWND probe = FindWindowA("ox_menu_probe", nullptr);
  ASSERT_NE(probe, nullptr);
  const std::string marks = entries_file + ".mark";

  std::map<Window, std::string> baseline = mapped(x);
  std::set<std::string> invoked;  // run while enabled
  std::string trail;              // what was run and answered, for a failure's message
  const auto started = std::chrono::steady_clock::now();
  const auto note = [&](const std::string& what) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
    trail += std::to_string(ms.count()) + " ms: " + what + "\n";
  };
  const auto invoke = [&](const entry_t& e) {
    SCOPED_TRACE(e.where + "/" + e.text + " (" + std::to_string(e.id) + ")");
    note(e.where + "/" + e.text);
    ASSERT_TRUE(PostMessageA(frame, WM_COMMAND, e.id, 0)) << "the program is gone";
    if (e.enabled) invoked.insert(e.where + "/" + e.text);
    ASSERT_TRUE(settled(x, main_window, probe, marks, varnu))
        << "the program did not take the command within 60 s; the crawl so far:\n" << trail << varnu.output();
    // Connect asks for the password from its link's timer once the link thread has found the
    // server: it is answered before anything gets a key that could reach it.
    if (&e == connect) {
      Window box = 0;
      ASSERT_TRUE(wait_for([&] { return (box = x.find("authorization required")) != 0; }, 30))
          << "no password asked; the crawl so far:\n" << trail << "the program said:\n" << varnu.output();
      note("  \"authorization required\": the password");
      x.press(box, XK_Tab);  // the user name it offers is the simulator's user
      x.type(box, password);
      x.press(box, XK_Return);
      ASSERT_TRUE(settled(x, main_window, probe, marks, varnu)) << "the program did not take the password";
    }
    // What the entry opened is open now. Those windows get Escape, then Enter; one that stays is
    // one the entry shows for good (a floater, the connection window) and joins the baseline.
    std::map<Window, int> tries;
    for (int round = 0; round < 10; ++round) {
      bool pending = false;
      for (const auto& [w, title] : mapped(x)) {
        if (baseline.count(w)) continue;
        const int n = tries[w]++;
        if (n >= 2) {
          note("  \"" + title + "\" stays");
          baseline[w] = title;
          continue;
        }
        note("  \"" + title + "\": " + (n == 0 ? "Escape" : "Enter"));
        x.press(w, n == 0 ? XK_Escape : XK_Return);
        pending = true;
      }
      if (!pending) break;
      ASSERT_TRUE(settled(x, main_window, probe, marks, varnu))
          << "the program did not take the keys within 60 s; the crawl so far:\n" << trail << varnu.output();
    }
    if (!responsive(x, main_window, frame, repaint)) {
      std::string shown;
      for (const auto& [w, title] : mapped(x)) shown += " \"" + title + "\"";
      FAIL() << "the program did not repaint within 2 s; windows:" << shown << "\nthe crawl so far:\n" << trail;
    }
    // Other instances an entry started (New Window, a project opened elsewhere) are closed.
    for (int round = 0; round < 100; ++round) {
      std::vector<HWND> others;
      EnumWindows(
          [](HWND h, LPARAM data) -> BOOL {
            char name[64] = {};
            GetClassNameA(h, name, sizeof name);
            if (std::string(name) == "oxw::app_frame") reinterpret_cast<std::vector<HWND>*>(data)->push_back(h);
            return TRUE;
          },
          reinterpret_cast<LPARAM>(&others));
      others.erase(std::remove(others.begin(), others.end(), frame), others.end());
      if (others.empty()) break;
      if (round == 0) note("  another program's frame closed");
      for (HWND other : others) PostMessageA(other, WM_CLOSE, 0, 0);
      x11_client_t::pause(100);
    }
    ASSERT_TRUE(varnu.running()) << "the program ended: " << varnu.output();
  };
  const entry_t* exit = listed["menu/&File/E&xit"];
  // A disabled entry with a key runs by its key all the same: it must cope with the state too.
  for (const entry_t& e : entries) {
    if ((!e.enabled && e.text.find('\t') == std::string::npos) || &e == exit) continue;
    invoke(e);
    if (HasFatalFailure()) return;
  }
  EXPECT_GT(invoked.size(), 60u);
  // Connect reached the simulator and logged on with the password typed into the dialog.
  EXPECT_TRUE(wait_for([&] { return control.calls("logon") > 0; }, 10)) << "Connect did not reach the server";

  // Again with everything on the current page selected and the link connected: what that enables
  // (the clipboard, arranging, Disconnect and the presets) runs too.
  ASSERT_TRUE(listed.count("menu/&Edit/Select &All\tCtrl+A"));
  invoke(*listed["menu/&Edit/Select &All\tCtrl+A"]);
  if (HasFatalFailure()) return;
  ASSERT_TRUE(PostMessageA(probe, RegisterWindowMessageA("ox_menu_probe_list"), 2, 0));
  ASSERT_TRUE(wait_for([&] { return fs::exists(entries_file + ".2"); }, 30)) << "no second list";
  const std::vector<entry_t> second = read_entries(entries_file + ".2");
  int newly = 0;
  for (const entry_t& e : second) {
    if (!e.enabled || e.text == "E&xit" || invoked.count(e.where + "/" + e.text)) continue;
    invoke(e);
    if (HasFatalFailure()) return;
    ++newly;
  }
  EXPECT_TRUE(invoked.count("menu/&Control/&Disconnect")) << "Disconnect was not enabled: the link did not connect";
  EXPECT_GT(newly, 10);

  // File > Exit: the crawl changed the document, so the program asks; No ends it.
  ASSERT_NE(exit, nullptr);
  ASSERT_TRUE(PostMessageA(frame, WM_COMMAND, exit->id, 0));
  Window asked = 0;
  ASSERT_TRUE(wait_for([&] { return (asked = x.find("Save changes")) != 0 || !varnu.running(); }, 60));
  if (asked) x.press(asked, XK_n);
  EXPECT_EQ(varnu.wait(120), 0) << varnu.output();
}

}  // namespace
