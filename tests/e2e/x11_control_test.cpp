// The shipped program on a copy of the sample project under a private X server, with the control
// server simulator as a process of its own on a free port: Connect from the Control menu with the
// password typed into the log-on dialog lights the connection cell; the fader worked with the
// Operate tool reaches the server, and the server's moves show on the fader; the default presets
// from the menu reach the server; polling never makes the document modified. A button set from
// elsewhere works at its next press. Then a server that dies, stops answering or answers garbage:
// the cell says so, the program answers at once, an edit goes on, no thread spins, and the link
// heals once the server is back; what was asked for meanwhile is dropped, and the controls ask for
// the server's values again, so that a button pressed meanwhile works at its next press.
#include "e2e_control_server.h"
#include "x11_shipped.h"

#include "ox/sha0.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;
using e2e::control_server_t;
using e2e::sim_control_t;
using e2e::view_t;
using e2e::wait_for;
using e2e::x11_client_t;
using std::chrono::steady_clock;

const std::string level = "//devices/2/controls/gain.level";
const std::string mute = "//devices/2/controls/gain.mute";
const std::string user = "defaultuser", password = "secret";
constexpr double hardware_level = 0.25;  // the gain's level as the server starts with it

// The connection cell's light: the colour of the disc its icon shows.
enum class light_t { none, idle, ok, warning, error };
std::ostream& operator<<(std::ostream& out, light_t l) {
  static const char* names[] = {"none", "idle", "ok", "warning", "error"};
  return out << names[static_cast<int>(l)];
}

light_t light_in(const std::vector<std::uint32_t>& pixels) {
  long green = 0, red = 0, amber = 0, grey = 0;
  for (std::uint32_t p : pixels) {
    const int r = p >> 16 & 0xFF, g = p >> 8 & 0xFF, b = p & 0xFF;
    green += g > r + 40 && g > b + 40;
    red += r > g + 80 && r > b + 80;
    amber += r > g + 30 && g > b + 60;
    grey += std::abs(r - g) < 12 && std::abs(g - b) < 12 && r > 110 && r < 190;
  }
  // The disc's core, not a stray pixel of the text beside it.
  const long most = std::max({green, red, amber});
  if (most >= 25) return most == green ? light_t::ok : most == red ? light_t::error : light_t::warning;
  return grey >= 40 ? light_t::idle : light_t::none;
}

// CPU time (user and system, in clock ticks) the process has used so far, and its thread count.
struct usage_t {
  long ticks = -1, threads = -1;
};
usage_t usage_of(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::size_t end = text.rfind(')');
  if (end == std::string::npos) return {};
  std::istringstream fields(text.substr(end + 2));
  std::vector<std::string> f;
  for (std::string w; fields >> w;) f.push_back(w);
  if (f.size() < 18) return {};
  return {std::stol(f[11]) + std::stol(f[12]), std::stol(f[17])};  // utime, stime, num_threads
}

class x11_control_test : public e2e::shipped_fixture_t {
protected:
  void SetUp() override {
    shipped_fixture_t::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    std::ofstream(values) << "user " << user << " " << ox::password_hash(user, password) << " rw\n"
                          << "control " << level << " " << hardware_level << " rw -12 dB\n"
                          << "preset 300 1\n";
    places();
  }

  // A headless start-up of the project's design with the same layout: the "Controls" page and its
  // tab, and the icon of the connection cell.
  void places() {
    const place_t place = place_of(unpacked_design(project), "Controls", [&] {
      const RECT part = e2e::status_cell("connection_status");
      ASSERT_GT(part.bottom, part.top) << "no connection cell";
      cell = {part.left, part.top, part.left + 24, part.bottom};
    });
    controls = place.view;
    controls_tab = place.tab;
    ASSERT_GT(controls.scale, 0) << "no viewer shows \"Controls\"";
    ASSERT_GT(cell.right, cell.left) << "no connection cell";
  }

  // Starts the shipped program on the project with the local repository on the port, and waits
  // until it shows the project.
  void start(int kelda_port) {
    varnu = shipped_fixture_t::start(x, frame, "varnu", {"OX_KELDA_PORT=" + std::to_string(kelda_port)});
    ASSERT_NE(frame, 0u) << varnu->output();
    remote = FindWindowA("oxw::app_frame", "Varnu [sample]");
    ASSERT_NE(remote, nullptr);
    DWORD pid = 0;
    GetWindowThreadProcessId(remote, &pid);
    varnu_pid = static_cast<pid_t>(pid);
  }

  light_t light() { return light_in(x.pixels(frame, cell)); }

  // Control > Connect, the password typed into the log-on dialog (its user name is filled in).
  void connect() {
    ASSERT_TRUE(x.open_menu(frame, XK_c)) << "no Control menu; windows:\n" << x.shown_windows();
    x.press(frame, XK_c);
    Window dialog = 0;
    ASSERT_TRUE(wait_for([&] { return (dialog = x.find("authorization required")) != 0; }, 60)) << "no log-on dialog";
    ASSERT_TRUE(answers(dialog)) << "the log-on dialog does not answer";
    x.press(dialog, XK_Tab);
    x.type(dialog, password);
    x.press(dialog, XK_Return);
    ASSERT_TRUE(wait_for([&] { return light() == light_t::ok; }, 30)) << light() << "\n" << varnu->output();
    EXPECT_EQ(x.find("authorization required"), 0u);
  }

  // Control > Disconnect.
  void disconnect() {
    ASSERT_TRUE(x.open_menu(frame, XK_c)) << "no Control menu; windows:\n" << x.shown_windows();
    x.press(frame, XK_d);
  }

  // Tools > Operate, on the "Controls" page.
  void operate() {
    ASSERT_TRUE(x.open_menu(frame, XK_t)) << "no Tools menu; windows:\n" << x.shown_windows();
    x.press(frame, XK_o);
    ASSERT_TRUE(wait_for([&] {
      const HWND menu = FindWindowA("#menu_popup", nullptr);
      return !menu || !IsWindowVisible(menu);
    }, 60)) << "the Tools menu stays open";
    ASSERT_TRUE(answers(frame)) << "the program does not answer";  // the tool chosen
    ASSERT_NO_FATAL_FAILURE(click_read(x, frame, controls_tab));
  }

  bool fader_shows(double value) { return e2e::knob_shows(x, frame, controls, value); }

  // Whether the mute button shows the state, on (green) or off (grey), in its middle: it draws
  // what the link last read.
  bool mute_shows(bool on) {
    const std::vector<std::uint32_t> middle = x.pixels(frame, controls.around(150, 35, 2));
    return !middle.empty() && std::count(middle.begin(), middle.end(), on ? 0x40C040u : 0xC0C0C0u) == std::ssize(middle);
  }

  // A click on the mute button, each away from the last, so that no two make a double click,
  // however close in time.
  void press_mute() { click_read(x, frame, controls.at(mute_presses++ % 2 ? 165 : 135, 35)); }
  void mute_pressed_on_and_off(sim_control_t& control);

  // The File menu opened and closed: the program has taken every input sent before it, as it
  // takes its input in order.
  void inputs_taken() {
    ASSERT_TRUE(x.open_menu(frame, XK_f)) << "no File menu; windows:\n" << x.shown_windows();
    x.press(frame, XK_Escape);
    ASSERT_TRUE(wait_for([&] {
      const HWND menu = FindWindowA("#menu_popup", nullptr);
      return !menu || !IsWindowVisible(menu);
    }, 10)) << "the File menu stays open";
  }

  // Drags the fader to the page height y, where it asks for 1 - (y - 20) / 160; read by the program
  // before this returns.
  void drag_fader(double to_y) { drag_read(x, frame, controls.at(60, 100), controls.at(60, to_y), 10); }

  // The link lost: the cell says so within the five seconds without a sign of life (and the
  // display's period), the program takes its messages, no thread of it spins, and an edit goes on.
  void link_lost(const char* how) {
    SCOPED_TRACE(how);
    EXPECT_TRUE(wait_for([&] { return light() == light_t::error || light() == light_t::warning; }, 8))
        << "the cell shows " << light();
    EXPECT_TRUE(e2e::responsive(remote)) << "the program does not take its messages";
    const usage_t before = usage_of(varnu_pid);
    x11_client_t::pause(2000);  // the program's time over a while: none spent (an absence)
    const usage_t after = usage_of(varnu_pid);
    EXPECT_LT(after.ticks - before.ticks, sysconf(_SC_CLK_TCK)) << "the program spins while its server is away";
    EXPECT_LE(after.threads, before.threads);
    drag_fader(60);
    EXPECT_TRUE(e2e::responsive(remote));
  }

  // The link back: the cell lights up again and the fader shows the value the server holds; then
  // the server's move shows on it.
  void link_healed(sim_control_t& control, int seconds) {
    EXPECT_TRUE(wait_for([&] { return light() == light_t::ok; }, seconds)) << "the cell shows " << light();
    double held = -1;
    EXPECT_TRUE(wait_for([&] { return fader_shows(held = control.position(level).value_or(-1)); }, 10))
        << "the fader does not show the server's value";
    EXPECT_TRUE(control.move(level, 0.7f, "-2 dB"));
    EXPECT_TRUE(wait_for([&] { return fader_shows(0.7); }, 10)) << "the server's move does not show";
  }

  // File > Exit; a question about unsaved changes gets the answer, when one is given; the program
  // ends with 0 within the seconds.
  void exit_program(std::optional<KeySym> answer, int seconds = 60) {
    // On a loaded machine the first chord after the log-on dialog is now and then lost while the
    // program idles in its message loop: sent once more.
    ASSERT_TRUE(x.open_menu(frame, XK_f, 10) || x.open_menu(frame, XK_f))
        << "no File menu; the program " << (varnu->running() ? "runs" : "ended") << "; windows:\n"
        << x.shown_windows() << "it printed:\n" << varnu->output();
    x.press(frame, XK_x);
    Window asked = 0;
    wait_for([&] { return (asked = x.find("Save changes")) != 0 || !varnu->running(); }, 30);
    if (answer) {
      ASSERT_NE(asked, 0u) << "the edit did not make the document modified";
      ASSERT_TRUE(answers(asked)) << "the question does not answer";
      x.press(asked, *answer);
    } else {
      EXPECT_EQ(asked, 0u) << "the document is modified";
      if (asked) x.press(asked, XK_n);
    }
    EXPECT_EQ(varnu->wait(seconds), 0) << varnu->output();
  }

  // The fader's "ctl_pos_next" in the project as saved.
  double saved_level() {
    double value = -1;
    saved([&] {
      for (odb3::instance_t* o : odb3::get_context()->find_all("ctl_fader"))
        if (o->get_string("ruid") == "gain.level") value = o->get_double("ctl_pos_next");
    });
    return value;
  }

  x11_client_t x{server.name()};
  const std::string values = kit.folder() + "/values.txt";
  std::unique_ptr<e2e::program_t> varnu;
  Window frame = 0;
  int mute_presses = 0;
  HWND remote = nullptr;
  pid_t varnu_pid = 0;
  view_t controls;
  POINT controls_tab{};
  RECT cell{};
};

TEST_F(x11_control_test, connect_operate_follow_presets_and_polling_leaves_the_document_unmodified) {
  control_server_t sim({"--values", values, "--project", OX_SAMPLE_PROJECT_FOLDER}, kit.folder() + "/sim.txt");
  ASSERT_GT(sim.port(), 0) << sim.process().seen();
  sim_control_t control(sim.locator("sim_control"));
  start(sim.port());
  if (HasFatalFailure()) return;
  EXPECT_TRUE(wait_for([&] { return light() == light_t::idle; }, 60))
      << "before Connect the cell shows " << light();
  connect();
  if (HasFatalFailure()) return;
  EXPECT_EQ(control.calls("logon"), 1u);

  // What the hardware holds shows on the fader; the Operate tool sets it there.
  operate();
  EXPECT_TRUE(wait_for([&] { return fader_shows(hardware_level); }, 10)) << "the fader does not show the hardware";
  drag_fader(40);
  EXPECT_TRUE(wait_for([&] { return std::fabs(control.position(level).value_or(-1) - 0.875) < 0.02; }, 10))
      << "the server holds " << control.position(level).value_or(-1);
  EXPECT_TRUE(wait_for([&] { return fader_shows(0.875); }, 10)) << "the fader does not show the value set";
  x.chord(frame, XK_Control_L, XK_s);
  ASSERT_TRUE(wait_for([&] { return fs::exists(project + ".bak"); }, 60)) << "not saved";

  // The hardware moves: the fader follows within two polling periods (100 ms each).
  ASSERT_TRUE(control.move(level, 0.4f, "-8 dB"));
  const auto moved = steady_clock::now();
  ASSERT_TRUE(wait_for([&] { return fader_shows(0.4); }, 10)) << "the fader does not follow the hardware";
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(steady_clock::now() - moved).count();
  RecordProperty("follow_ms", static_cast<int>(took));

  // The default presets, saved and loaded from the menu, reach the server; each one's window
  // closes by itself once the server has done it.
  for (const auto& [letter, caption] : {std::pair{XK_s, "Saving Settings"}, std::pair{XK_l, "Loading Settings"}}) {
    const unsigned long issued = control.calls("preset_issue"), queried = control.calls("preset_query");
    ASSERT_TRUE(x.open_menu(frame, XK_c));
    x.press(frame, letter);
    EXPECT_TRUE(wait_for([&] { return control.calls("preset_issue") > issued; }, 10)) << caption;
    EXPECT_TRUE(wait_for(
        [&, caption = caption] { return control.calls("preset_query") > queried && x.find(caption) == 0; },
        20))
        << caption << " did not finish";
  }

  // Polling went on all along (the server's values arrived), and nothing of it is an edit: none
  // comes within a while (an absence).
  x11_client_t::pause(500);  // an edit, had the polling made one, has had time to come: an absence
  EXPECT_TRUE(e2e::responsive(remote));
  exit_program(std::nullopt);
  EXPECT_NEAR(saved_level(), 0.875, 0.02);
}

// Killed mid-session, then a server answering garbage on its port, then the real one again.
TEST_F(x11_control_test, a_server_killed_or_answering_garbage_leaves_the_program_working_and_the_link_heals) {
  auto sim = std::make_unique<control_server_t>(
      std::vector<std::string>{"--values", values, "--project", OX_SAMPLE_PROJECT_FOLDER}, kit.folder() + "/sim.txt");
  const int port = sim->port();
  ASSERT_GT(port, 0) << sim->process().seen();
  start(port);
  if (HasFatalFailure()) return;
  connect();
  if (HasFatalFailure()) return;
  operate();
  ASSERT_TRUE(wait_for([&] { return fader_shows(hardware_level); }, 10))
      << "the fader does not show the hardware";

  // Killed: its handler resets every connection and leaves at once, so its port is free again
  // (a plain SIGKILL leaves the accepted connections closing for a minute).
  ASSERT_TRUE(sim->process().signal(SIGTERM));
  ASSERT_NE(sim->process().wait(5000), -1);
  link_lost("killed");
  // Garbage on the server's port, where the repository and the manager were.
  {
    control_server_t garbage({"--garbage", "--garbage-port", std::to_string(port)}, kit.folder() + "/garbage.txt");
    ASSERT_GT(garbage.port(), 0) << garbage.process().seen();
    ASSERT_NE(garbage.process().seen().find("garbage " + std::to_string(port)), std::string::npos)
        << garbage.process().seen();
    link_lost("answering garbage");
    ASSERT_TRUE(garbage.process().signal(SIGTERM));
    ASSERT_NE(garbage.process().wait(5000), -1);
  }
  sim = std::make_unique<control_server_t>(
      std::vector<std::string>{"--values", values, "--project", OX_SAMPLE_PROJECT_FOLDER, "--port", std::to_string(port)},
      kit.folder() + "/sim2.txt");
  ASSERT_EQ(sim->port(), port) << sim->process().seen();
  sim_control_t control(sim->locator("sim_control"));
  // The next connection starts 5 s after the failure, and takes the unchanged reference only at
  // its sixth look, 5 s later.
  link_healed(control, 30);
  EXPECT_EQ(x.find("authorization required"), 0u) << "asked for the password again";
  // The edits made meanwhile were never sent: the fader asks for what the server holds (its own
  // move since), and the document, edited, is saved so on the way out.
  const double held = control.position(level).value_or(-1);
  exit_program(XK_y);
  EXPECT_NEAR(saved_level(), held, 0.02);
}

// Connected, with the Operate tool on "Controls", the mute button pressed on and off, each press
// reaching the server: the button scenarios below start so, the button showing off and asking for
// off.
void x11_control_test::mute_pressed_on_and_off(sim_control_t& control) {
  connect();
  if (HasFatalFailure()) return;
  operate();
  ASSERT_TRUE(wait_for([&] { return fader_shows(hardware_level); }, 10)) << "the fader does not show the hardware";
  for (const bool on : {true, false}) {
    ASSERT_TRUE(wait_for([&] { return mute_shows(!on); }, 10)) << "the button does not show the server's state";
    press_mute();
    ASSERT_TRUE(wait_for([&] { return control.position(mute) == (on ? 1.0f : 0.0f); }, 10))
        << "the press does not reach the server, which holds " << control.position(mute).value_or(-1);
  }
  ASSERT_TRUE(wait_for([&] { return mute_shows(false); }, 10)) << "the button does not show the server's state";
}

// The mute button set from elsewhere (another operator, the hardware) after the last press asked
// for it off: the next press, asking for it off again, is sent; nothing went back to the server
// meanwhile.
TEST_F(x11_control_test, a_button_set_elsewhere_works_at_its_next_press) {
  auto sim = std::make_unique<control_server_t>(
      std::vector<std::string>{"--values", values, "--project", OX_SAMPLE_PROJECT_FOLDER}, kit.folder() + "/sim.txt");
  ASSERT_GT(sim->port(), 0) << sim->process().seen();
  auto control = std::make_unique<sim_control_t>(sim->locator("sim_control"));
  start(sim->port());
  if (HasFatalFailure()) return;
  mute_pressed_on_and_off(*control);
  if (HasFatalFailure()) return;

  const unsigned long sets = control->calls("control_position_setget");
  ASSERT_TRUE(control->move(mute, 1.0f, ""));
  ASSERT_TRUE(wait_for([&] { return mute_shows(true); }, 10)) << "the button does not show the move";
  EXPECT_EQ(control->calls("control_position_setget"), sets) << "the move was sent back";
  press_mute();
  EXPECT_TRUE(wait_for([&] { return control->position(mute) == 0.0f; }, 10))
      << "the press after the move does not reach the server, which holds " << control->position(mute).value_or(-1);
  EXPECT_TRUE(wait_for([&] { return mute_shows(false); }, 10)) << "the button does not show the server's state";
  EXPECT_EQ(control->calls("control_position_setget"), sets + 1) << "the server was not sent the press alone";
  exit_program(XK_n);
}

// Pressed while the server is away (asking for on, what the next press asks for again): the press
// is lost with the link. Once the link is back by itself, a text asked of the button is on its way
// when the new link's values arrive (the server holds the call), so that the button's requests
// are not all brought into step then: the lost press goes back all the same, and the next press,
// made while the text is still held, sets the mute once the server lets the text go. Nothing else
// is sent.
TEST_F(x11_control_test, a_button_pressed_while_the_server_is_away_works_at_its_next_press) {
  auto sim = std::make_unique<control_server_t>(
      std::vector<std::string>{"--values", values, "--project", OX_SAMPLE_PROJECT_FOLDER}, kit.folder() + "/sim.txt");
  const int port = sim->port();
  ASSERT_GT(port, 0) << sim->process().seen();
  auto control = std::make_unique<sim_control_t>(sim->locator("sim_control"));
  start(port);
  if (HasFatalFailure()) return;
  mute_pressed_on_and_off(*control);
  if (HasFatalFailure()) return;

  control.reset();
  ASSERT_TRUE(sim->process().signal(SIGTERM));
  ASSERT_NE(sim->process().wait(5000), -1);
  ASSERT_TRUE(wait_for([&] { return light() == light_t::error || light() == light_t::warning; }, 8))
      << "the cell shows " << light();
  press_mute();

  // Back with the level elsewhere, its first read held until the program has asked the button for
  // a text, which the server then holds.
  const std::string moved = kit.folder() + "/values2.txt";
  std::ofstream(moved) << "user " << user << " " << ox::password_hash(user, password) << " rw\n"
                       << "control " << level << " 0.6 rw -4 dB\n";
  sim = std::make_unique<control_server_t>(std::vector<std::string>{"--values", moved, "--project",
                                                                    OX_SAMPLE_PROJECT_FOLDER, "--port",
                                                                    std::to_string(port), "--hang", "changes_read"},
                                           kit.folder() + "/sim2.txt");
  ASSERT_EQ(sim->port(), port) << sim->process().seen();
  control = std::make_unique<sim_control_t>(sim->locator("sim_control"));
  ASSERT_TRUE(control->hang("control_string_setget"));
  // The new link's read is held (the program's call gives up after 10 s): the text is asked for at
  // once, and the read let go as soon as the program has taken the keys.
  ASSERT_TRUE(wait_for([&] { return control->calls("changes_read") == 1; }, 30)) << "the link did not come back";
  x.chord(frame, XK_Shift_L, XK_Up);  // "++" asked of the selected button, the one pressed
  inputs_taken();
  if (HasFatalFailure()) return;
  ASSERT_TRUE(control->release("changes_read"));
  ASSERT_TRUE(wait_for([&] { return control->calls("control_string_setget") == 1; }, 10)) << "the text was not sent";
  ASSERT_TRUE(wait_for([&] { return fader_shows(0.6); }, 10)) << "the fader does not show the server's value";
  EXPECT_TRUE(mute_shows(false)) << "the button shows what the server does not hold";
  press_mute();
  inputs_taken();
  if (HasFatalFailure()) return;
  ASSERT_TRUE(control->release_all());
  EXPECT_TRUE(wait_for([&] { return control->position(mute) == 1.0f; }, 10))
      << "the press after the link healed does not reach the server, which holds "
      << control->position(mute).value_or(-1);
  EXPECT_EQ(control->calls("control_position_setget"), 1u) << "the server was not sent the press alone";
  EXPECT_EQ(control->calls("control_string_setget"), 1u);
  EXPECT_TRUE(wait_for([&] { return light() == light_t::ok; }, 30)) << "the cell shows " << light();
  exit_program(XK_n);
}

// Stopped (SIGSTOP) mid-session, then continued; stopped again for a Disconnect, and for File >
// Exit, neither of which waits for it.
TEST_F(x11_control_test, a_server_that_stops_answering_leaves_the_program_working_and_the_link_heals) {
  control_server_t sim({"--values", values, "--project", OX_SAMPLE_PROJECT_FOLDER}, kit.folder() + "/sim.txt");
  ASSERT_GT(sim.port(), 0) << sim.process().seen();
  sim_control_t control(sim.locator("sim_control"));
  start(sim.port());
  if (HasFatalFailure()) return;
  connect();
  if (HasFatalFailure()) return;
  operate();
  ASSERT_TRUE(wait_for([&] { return fader_shows(hardware_level); }, 10))
      << "the fader does not show the hardware";

  ASSERT_TRUE(sim.process().signal(SIGSTOP));
  link_lost("stopped");
  // Then its call to the stopped server times out (10 s of call time-out) and the link is lost for
  // good: the edit made meanwhile is dropped, and the link made anew starts from what the server
  // holds, the fader asking for that too. Continued before that, the server would take the edit
  // from the call's connection, whenever the polling thread gets to it: after the server's own
  // move below, too.
  EXPECT_TRUE(wait_for([&] { return light() == light_t::error; }, 30)) << "the cell shows " << light();
  ASSERT_TRUE(sim.process().signal(SIGCONT));
  link_healed(control, 40);

  // Its polling thread inside a call the stopped server never answers (10 s of call time-out):
  // Disconnect lets the program go on at once; a later Connect works once it is back.
  ASSERT_TRUE(sim.process().signal(SIGSTOP));
  x11_client_t::pause(500);  // the polling, every 100 ms, has gone into a call meanwhile: no state to see from here
  disconnect();
  EXPECT_TRUE(wait_for([&] { return light() == light_t::idle; }, 2)) << "the cell shows " << light();
  EXPECT_TRUE(e2e::responsive(remote)) << "Disconnect waits for the stopped server";
  ASSERT_TRUE(sim.process().signal(SIGCONT));
  connect();
  if (HasFatalFailure()) return;
  EXPECT_TRUE(wait_for([&] { return fader_shows(control.position(level).value_or(-1)); }, 10))
      << "the fader does not show the server's value";

  // Stopped again: Exit saves the document, edited while the link was lost, its fader asking for
  // what the server holds, and ends the program at once.
  const double held = control.position(level).value_or(-1);
  ASSERT_TRUE(sim.process().signal(SIGSTOP));
  x11_client_t::pause(500);  // the polling, every 100 ms, has gone into a call meanwhile: no state to see from here
  EXPECT_TRUE(e2e::responsive(remote));
  exit_program(XK_y, 8);
  ASSERT_TRUE(sim.process().signal(SIGCONT));
  EXPECT_NEAR(saved_level(), held, 0.02);
}

}  // namespace
