// The shipped program on a copy of the sample project under a private X server, with the
// control-server simulator serving the project: every menu entry, tool-bar button and toolbox
// button that the program shows enabled, and every entry with a key whatever its state, is invoked
// in turn by its command id, as the menu, button or key would invoke it. Before that, the
// right-click menus are walked as a user walks them: the page's popup menu on a device and on an
// empty spot with the edit and the operate tools, and the menus of a page tab and of the tab strip
// away from the tabs, each opened by a right click of the real pointer and each entry it shows
// enabled chosen with the keyboard, the document change it made undone. Connect's password dialog
// is answered with the simulator's user; any other window it opens gets Escape, then Enter. Each
// step waits until the program has taken what was sent (a mark posted through the probe for
// commands, a ping through X for keys), never for a repaint that could be an earlier one. After
// each the program must still be responsive: the window layer's hang probe is answered within 2 s,
// and the probe's own window, raised above every other and so known to be uncovered, shows within
// 2 s a colour asked of it (a check first shown to fail for the program stopped and for a window
// over the probe's). It ends through File > Exit with exit code 0. A second pass, with the current
// page's objects selected and the link connected, runs what that enabled. The lists of what to
// invoke and where to click come from the menu probe, a test plug-in that the crawl personality
// (the shipped one with one more start-up and shutdown function) runs once the windows exist and
// on request later.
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
#include <signal.h>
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
  int downs = 0;  // of a popup menu's entry: the presses of Down that select it
};

std::vector<entry_t> read_entries(const std::string& path) {
  std::vector<entry_t> out;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) {
    std::vector<std::string> fields;
    std::istringstream parts(line);
    for (std::string field; std::getline(parts, field, '|');) fields.push_back(field);
    if (fields.size() < 4) continue;
    out.push_back({static_cast<unsigned>(std::stoul(fields[0])), fields[1] == "1", fields[2], fields[3],
                   fields.size() > 4 ? std::stoi(fields[4]) : 0});
  }
  return out;
}

// Where a right-click menu opens: a tool chosen first, then a right click at a spot the probe
// names; `deselect` clicks the spot first. The menu is recognised by an entry, which is enabled
// (1), disabled (0) or either (-1) there.
struct popup_place_t {
  const char* what;
  const char* tool;
  const char* spot;
  bool deselect;
  const char* entry;
  int enabled;
};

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

  // Whether a viewable window above `w` in the stacking order overlaps it.
  static bool covered(x11_client_t& x, Window w) {
    Display* d = x.display();
    XWindowAttributes mine{};
    if (!XGetWindowAttributes(d, w, &mine)) return true;
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &count)) return true;
    bool above = false, over = false;
    for (unsigned i = 0; i < count && !over; ++i) {  // bottom to top
      if (children[i] == w) {
        above = true;
        continue;
      }
      XWindowAttributes a{};
      if (!above || !XGetWindowAttributes(d, children[i], &a) || a.map_state != IsViewable) continue;
      over = a.x < mine.x + mine.width && mine.x < a.x + a.width && a.y < mine.y + mine.height && mine.y < a.y + a.height;
    }
    if (children) XFree(children);
    return !above || over;
  }

  // The probe's window shows the next colour asked of it within 2 s: the program's user-interface
  // thread took the request and painted. Every pixel must have the colour, so a window over it
  // fails this.
  bool painted(x11_client_t& x) {
    static const unsigned long colours[] = {0x20C040, 0xC02060, 0x2060C0, 0xC0A020};
    const unsigned long colour = colours[++paints % std::size(colours)];
    if (!PostMessageA(probe, RegisterWindowMessageA("ox_menu_probe_paint"), colour, 0)) return false;
    XWindowAttributes a{};
    if (!XGetWindowAttributes(x.display(), paint_window, &a)) return false;
    return wait_for(
        [&] {
          const std::vector<std::uint32_t> shown = x.pixels(paint_window, {0, 0, a.width, a.height});
          return !shown.empty() && std::all_of(shown.begin(), shown.end(), [&](std::uint32_t c) { return c == colour; });
        },
        2);
  }

  // The program's user-interface thread still works: the window layer's hang probe (a WM_NULL that
  // thread must dispatch) is answered within 2 s, and the probe's own window, raised above every
  // other and found uncovered, is painted as asked. Empty when so, else what failed.
  std::string responsive(x11_client_t& x, HWND frame) {
    if (!SendMessageTimeoutA(frame, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 2000, nullptr))
      return "the hang probe was not answered within 2 s";
    // A window the program raises meanwhile may cover the probe's: then again.
    for (int round = 0; round < 3; ++round) {
      XRaiseWindow(x.display(), paint_window);
      XSync(x.display(), False);
      if (covered(x, paint_window)) continue;
      if (painted(x)) return {};
      if (!covered(x, paint_window)) return "its own window, uncovered, was not painted within 2 s";
    }
    return "its own window stayed covered by another";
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
    plat::testkit::x_protocol_message(d, w, "_NET_WM_PING", {serial, static_cast<long>(w)});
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
  unsigned marked = 0, paints = 0;
  long pinged = 0;
  HWND probe = nullptr;        // the probe's hidden window
  Window paint_window = 0;     // the probe's window painted on request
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
                       {"OX_MENU_LIST=" + entries_file, "OX_KELDA_PORT=" + std::to_string(sim.port())},
                       plat::testkit::group_t::own);  // stopped below
  ASSERT_TRUE(varnu.started());
  ASSERT_TRUE(wait_for([&] { return fs::exists(entries_file) || !varnu.running(); }, 120)) << varnu.output();
  ASSERT_TRUE(varnu.running()) << varnu.output();
  const HWND frame = FindWindowA("oxw::app_frame", "Varnu [sample]");
  ASSERT_NE(frame, nullptr) << "no frame titled with the project";
  x11_client_t x(server.name());
  ASSERT_NE(x.display(), nullptr);
  Window main_window = 0;
  ASSERT_TRUE(wait_for([&] { return (main_window = e2e::sample_frame(x)) != 0; }, 60));
  // The crawl posts its commands to a program whose start-up is over.
  ASSERT_EQ(e2e::wait_project_ready(varnu, "Varnu [sample]", e2e::design_read(varnu)), "") << varnu.output();

  // What the probe listed, with the entries whose state reads in their label once.
  const std::vector<entry_t> entries = read_entries(entries_file);
  std::map<std::string, const entry_t*> listed;
  for (const entry_t& e : entries) listed[e.where + "/" + e.text] = &e;
  for (const char* expected : {"menu/&File/E&xit", "menu/&Control/&Connect", "menu/&Tools/&Operate\tF3",
                               "menu/&Tools/&Edit\tF2", "menu/&Window/Hide Status Bar",
                               "menu/&Window/Enter Fullscreen\tF11", "menu/&Window/&Repaint\tF5",
                               "menu/&Edit/Select &All\tCtrl+A", "tool bar/Save"})
    ASSERT_TRUE(listed.count(expected)) << expected << " is not among what the probe listed";
  const entry_t* connect = listed["menu/&Control/&Connect"];
  // Undo, its label naming what it takes back.
  const auto undo = std::find_if(entries.begin(), entries.end(), [](const entry_t& e) {
    return e.where == "menu/&Edit" && e.text.ends_with("\tCtrl+Z");
  });
  ASSERT_NE(undo, entries.end()) << "no Undo in the Edit menu";
  ASSERT_GT(entries.size(), 60u);
  probe = FindWindowA("ox_menu_probe", nullptr);
  ASSERT_NE(probe, nullptr);
  const std::string marks = entries_file + ".mark";
  ASSERT_TRUE(wait_for([&] { return (paint_window = x.find("ox_menu_probe paint")) != 0; }, 60))
      << "the probe's window is not shown; shown:\n" << x.shown_windows();
  unsigned requests = 0;  // answered in a file each
  const auto ask = [&](const char* request, const std::string& suffix) {
    const std::string file = entries_file + "." + suffix + "." + std::to_string(++requests);
    EXPECT_TRUE(PostMessageA(probe, RegisterWindowMessageA(request), requests, 0));
    EXPECT_TRUE(wait_for([&] { return fs::exists(file) || !varnu.running(); }, 60)) << "no answer to " << request;
    return file;
  };

  // The responsiveness check sees what it looks for: a program that takes no messages, and a
  // window over the probe's.
  ASSERT_EQ(responsive(x, frame), "");
  ASSERT_TRUE(varnu.signal(SIGSTOP));
  EXPECT_NE(responsive(x, frame), "") << "a stopped program passed";
  EXPECT_FALSE(painted(x)) << "a stopped program painted";
  ASSERT_TRUE(varnu.signal(SIGCONT)) << "the program ended (" << varnu.wait(0) << "): " << varnu.output();
  {
    Display* d = x.display();
    XWindowAttributes a{};
    ASSERT_TRUE(XGetWindowAttributes(d, paint_window, &a));
    XSetWindowAttributes cover_attributes{};
    cover_attributes.override_redirect = True;
    cover_attributes.background_pixel = WhitePixel(d, DefaultScreen(d));
    const Window cover = XCreateWindow(d, DefaultRootWindow(d), a.x, a.y, 8, 8, 0, CopyFromParent, InputOutput,
                                       CopyFromParent, CWOverrideRedirect | CWBackPixel, &cover_attributes);
    XMapRaised(d, cover);
    XSync(d, False);
    EXPECT_TRUE(covered(x, paint_window));
    EXPECT_FALSE(painted(x)) << "a covered window passed as painted";
    XDestroyWindow(d, cover);
    XSync(d, False);
  }
  ASSERT_EQ(responsive(x, frame), "") << "once the program runs again, and nothing covers its window";

  std::map<Window, std::string> baseline = mapped(x);
  std::set<std::string> invoked;  // run while enabled
  std::string trail;              // what was run and answered, for a failure's message
  const auto started = std::chrono::steady_clock::now();
  const auto note = [&](const std::string& what) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
    trail += std::to_string(ms.count()) + " ms: " + what + "\n";
  };
  // Once something was sent: the program took it, the windows it opened are answered, it is still
  // responsive, and other instances it started are closed.
  const auto answered = [&](const entry_t* entry) {
    ASSERT_TRUE(settled(x, main_window, probe, marks, varnu))
        << "the program did not take the command within 60 s; the crawl so far:\n" << trail << varnu.output();
    // Connect asks for the password from its link's timer once the link thread has found the
    // server: it is answered before anything gets a key that could reach it.
    if (entry == connect) {
      Window box = 0;
      ASSERT_TRUE(wait_for([&] { return (box = x.find("authorization required")) != 0; }, 30))
          << "no password asked; the crawl so far:\n" << trail << "the program said:\n" << varnu.output()
          << "windows shown:\n" << x.shown_windows();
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
    if (const std::string failed = responsive(x, frame); !failed.empty()) {
      std::string shown;
      for (const auto& [w, title] : mapped(x)) shown += " \"" + title + "\"";
      FAIL() << "the program is not responsive: " << failed << "; windows:" << shown << "\nthe crawl so far:\n" << trail;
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
  const auto invoke = [&](const entry_t& e) {
    SCOPED_TRACE(e.where + "/" + e.text + " (" + std::to_string(e.id) + ")");
    note(e.where + "/" + e.text);
    ASSERT_TRUE(PostMessageA(frame, WM_COMMAND, e.id, 0)) << "the program is gone";
    if (e.enabled) invoked.insert(e.where + "/" + e.text);
    answered(&e);
  };

  // The right-click menus, each opened anew for each entry it shows enabled, which the keyboard
  // chooses; Edit > Undo then takes back what the entry changed in the document, so that every
  // entry finds the page as the first did.
  const Window root = DefaultRootWindow(x.display());
  const popup_place_t places[] = {
      // Delete takes what is selected: the device the right click selected, and nothing where the
      // click before cleared the selection.
      {"the page's popup menu, edit tool, on a device", "menu/&Tools/&Edit\tF2", "device", false, "&Delete", 1},
      {"the page's popup menu, edit tool, on an empty spot", "menu/&Tools/&Edit\tF2", "empty", true, "&Delete", 0},
      {"the page's popup menu, operate tool, on a device", "menu/&Tools/&Operate\tF3", "device", false, "&Delete", -1},
      {"the page's popup menu, operate tool, on an empty spot", "menu/&Tools/&Operate\tF3", "empty", false, "&Delete",
       -1},
      {"the page tab's menu", "menu/&Tools/&Edit\tF2", "tab", false, "&Insert Page", 1},
      {"the tab strip's menu away from the tabs", "menu/&Tools/&Edit\tF2", "strip", false, "&Insert Page", 1},
  };
  // The place's tool chosen and its spot asked of the probe, once for the place: the entries run
  // there are undone.
  const auto prepare = [&](const popup_place_t& place, POINT& spot) {
    ASSERT_TRUE(PostMessageA(frame, WM_COMMAND, listed[place.tool]->id, 0)) << "the program is gone";
    ASSERT_TRUE(settled(x, main_window, probe, marks, varnu)) << "the program did not take the tool";
    // Asked until the spot is there: the page undone back out of the other pane is shown again a
    // moment after the program took the Undo, and meanwhile the probe finds no page at all.
    std::map<std::string, POINT> spots;
    std::string answer;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
      std::ifstream in(ask("ox_menu_probe_spots", "spots"));
      std::stringstream text;
      text << in.rdbuf();
      answer = text.str();
      spots.clear();
      std::istringstream words(answer);
      std::string name;
      for (POINT at{}; words >> name >> at.x >> at.y;) spots[name] = at;
      if (spots.count(place.spot) || !varnu.running() || std::chrono::steady_clock::now() > deadline) break;
      x11_client_t::pause(100);
    }
    ASSERT_TRUE(spots.count(place.spot)) << "the probe found no " << place.spot << " spot; it answered:\n"
                                         << answer << "the crawl so far:\n" << trail;
    spot = spots[place.spot];
    note("  at " + std::to_string(spot.x) + "," + std::to_string(spot.y));
  };
  // Right clicks in turn a few points apart: two at one point within the double-click time are a
  // double click, which opens no menu.
  int clicks = 0;
  const auto open_popup = [&](const popup_place_t& place, POINT spot) {
    if (clicks++ % 2) spot.y += GetSystemMetrics(SM_CYDOUBLECLK) / 2 + 2;
    if (place.deselect) {
      x.pointer_click(root, spot);
      ASSERT_TRUE(settled(x, main_window, probe, marks, varnu)) << "the program did not take the click";
    }
    const auto shown = [] {
      const HWND menu = FindWindowA("#menu_popup", nullptr);
      return menu && IsWindowVisible(menu);
    };
    x.pointer_click(root, spot, Button3);
    if (!wait_for(shown, 10)) {
      note("  no menu: right click again");
      x.pointer_click(root, spot, Button3);
    }
    ASSERT_TRUE(wait_for(shown, 50)) << "no menu opened at the " << place.spot << " spot; the crawl so far:\n"
                                     << trail;
  };
  int popup_entries = 0;
  for (const popup_place_t& place : places) {
    SCOPED_TRACE(place.what);
    note(place.what);
    POINT spot{};
    prepare(place, spot);
    if (HasFatalFailure()) return;
    open_popup(place, spot);
    if (HasFatalFailure()) return;
    const std::vector<entry_t> shown = read_entries(ask("ox_menu_probe_popup", "popup"));
    x.press(main_window, XK_Escape);
    ASSERT_TRUE(settled(x, main_window, probe, marks, varnu));
    const auto mark = std::find_if(shown.begin(), shown.end(), [&](const entry_t& e) { return e.text == place.entry; });
    ASSERT_NE(mark, shown.end()) << "not the menu expected there: no entry " << place.entry << "\n" << trail;
    if (place.enabled >= 0) {
      EXPECT_EQ(mark->enabled, place.enabled == 1) << place.entry << "\n" << trail;
    }
    for (const entry_t& e : shown) {
      if (!e.enabled) continue;
      SCOPED_TRACE(e.text);
      note("  " + e.text);
      open_popup(place, spot);
      if (HasFatalFailure()) return;
      for (int i = 0; i < e.downs; ++i) x.press(main_window, XK_Down);
      x.press(main_window, XK_Return);
      answered(nullptr);
      if (HasFatalFailure()) return;
      ++popup_entries;
      ASSERT_TRUE(PostMessageA(frame, WM_COMMAND, undo->id, 0));
      ASSERT_TRUE(settled(x, main_window, probe, marks, varnu)) << "the program did not take Undo";
    }
  }
  EXPECT_GT(popup_entries, 30);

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
