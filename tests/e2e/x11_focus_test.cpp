// The shipped program on the sample, where the keys go and what it asks of the X server for them,
// read from the server's record: a click on the Page Editor that a window manager holds in a grab
// while it offers the Page Editor the focus (as kwin does) gives the Page Editor X's focus, asked
// for no other window and at no time older than one asked before; under a window manager (openbox,
// and fluxbox) with xdotool as the task bar, a floater minimised with its frame comes back with it
// when the task bar asks for the floater, a frame minimised and restored has the keys where the
// user last typed, however the window manager offers the focus around, or for its page where the
// user typed into a floater last, a floater chosen there after its in-place editor had the keys has
// them in the editor's list, and a floater minimised alone comes back at one press of its Window
// menu entry; a click from one floater into another asks for that floater alone. With another
// program's window beside it: whatever way the user goes away and comes back (the switcher, a
// workspace, a minimise and restore, the task bar), the keys typed next reach the window typed into
// and never the page; one press of the switcher leaves the program with its floaters shown; a
// refused value's box that opens while the frame is minimised waits for it, asks nothing forward,
// and answered leaves the user in Properties.
#include <gtest/gtest.h>  // before Xlib, whose macros it would meet otherwise

#include "x11_shipped.h"

#include "doc/page_editor.h"
#include "doc/property_editor.h"
#include "plat/xvfb_wm.h"

#include <X11/Xatom.h>
#include <poll.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using e2e::x11_client_t;
using e2e::x11_recorded_t;

// Where the Page Editor's title field lies in it, and the point of its Create button.
struct page_editor_place_t {
  RECT field{};
  POINT create{};
  POINT beside{};  // the editor's own margin left of the field, where no control lies
};

// The program's requests for the keyboard (SetInputFocus) and for an activation (_NET_ACTIVE_WINDOW
// from an application), and the windows it unmapped, read from the record one look at a time; and
// each request whose time is older than one it asked before.
// What the record holds from `from` on of where the keys went, one a line for a failure's message:
// every client's focus changes, offers and activation requests, the window manager's active window
// and windows it manages (WM_STATE), unmaps, and key and button presses as delivered.
inline std::string focus_story(e2e::x11_record_t& record, std::size_t from, const std::function<std::string(Window)>& name) {
  const auto all = record.until_now();
  if (!all) return "(no record)";
  const Atom active = record.atom("_NET_ACTIVE_WINDOW"), protocols = record.atom("WM_PROTOCOLS"),
             take = record.atom("WM_TAKE_FOCUS"), map = record.atom("WM_STATE");
  std::string out;
  for (std::size_t i = from; i < all->size(); ++i) {
    const x11_recorded_t& r = (*all)[i];
    const std::string who = "client " + std::to_string(r.client) + ": ";
    if (r.kind == x11_recorded_t::kind_t::focus)
      out += who + "focus to " + name(r.window) + " at " + std::to_string(r.time) + "\n";
    else if (r.kind == x11_recorded_t::kind_t::message && r.atom == active)
      out += who + "activation of " + name(r.window) + " src " + std::to_string(r.items.at(0)) + " at " +
             std::to_string(r.items.at(1)) + "\n";
    else if (r.kind == x11_recorded_t::kind_t::message && r.atom == protocols && !r.items.empty() && r.items[0] == take)
      out += who + "offer to " + name(r.window) + " at " + std::to_string(r.items.at(1)) + "\n";
    else if (r.kind == x11_recorded_t::kind_t::property && r.atom == active && !r.items.empty())
      out += who + "active window " + name(r.items[0]) + "\n";
    else if (r.kind == x11_recorded_t::kind_t::property && r.atom == map && !r.items.empty())
      out += who + "WM_STATE " + std::to_string(r.items[0]) + " on " + name(r.window) + "\n";
    else if (r.kind == x11_recorded_t::kind_t::unmap)
      out += who + "unmap " + name(r.window) + "\n";
    else if (r.kind == x11_recorded_t::kind_t::input && (r.type == KeyPress || r.type == ButtonPress))
      out += who + (r.type == KeyPress ? "key " : "button ") + std::to_string(r.detail) + " on " + name(r.window) + "\n";
  }
  return out;
}

class program_requests_t {
 public:
  program_requests_t(e2e::x11_record_t& record, XID program, std::function<std::string(Window)> name)
      : record_(record),
        program_(program),
        name_(std::move(name)),
        net_active_window_(record.atom("_NET_ACTIVE_WINDOW")) {}

  // Those since the last look, as "keys to <window>", "activation of <window>" and "<window> unmapped".
  std::vector<std::string> look() {
    std::vector<std::string> out;
    const auto all = record_.until_now();
    EXPECT_TRUE(all) << "the record did not catch up";
    for (; all && seen_ < all->size(); ++seen_) {
      const x11_recorded_t& r = (*all)[seen_];
      if (r.client != program_) continue;
      std::uint32_t time = 0;
      std::string what;
      if (r.kind == x11_recorded_t::kind_t::focus) {
        what = "keys to " + name_(r.window);
        time = r.time;
      } else if (r.kind == x11_recorded_t::kind_t::message && r.atom == net_active_window_ &&
                 r.items.at(0) == 1) {
        what = "activation of " + name_(r.window);
        time = r.items.at(1);
      } else if (r.kind == x11_recorded_t::kind_t::unmap) {
        out.push_back(name_(r.window) + " unmapped");
        continue;
      } else {
        continue;
      }
      // The server drops a focus change older than the last one (CurrentTime is now).
      if (time && latest_ && static_cast<std::uint32_t>(latest_ - time) - 1 < 0x7FFFFFFFu)
        older_.push_back(what + " at " + std::to_string(time) + ", after one at " + std::to_string(latest_));
      else if (time)
        latest_ = time;
      out.push_back(what);
    }
    return out;
  }
  const std::vector<std::string>& older() const { return older_; }

 private:
  e2e::x11_record_t& record_;
  XID program_;
  std::function<std::string(Window)> name_;
  Atom net_active_window_;
  std::size_t seen_ = 0;
  std::uint32_t latest_ = 0;
  std::vector<std::string> older_;
};

// Of the looks' lines, those that do not name the window.
std::vector<std::string> not_naming(const std::vector<std::string>& lines, const std::string& window) {
  std::vector<std::string> out;
  for (const std::string& line : lines)
    if (line.find(window) == std::string::npos) out.push_back(line);
  return out;
}

class focus_fixture_t : public e2e::shipped_fixture_t {
 protected:
  // The Page Editor's field and button, from a headless start-up on the project.
  page_editor_place_t page_editor_place() {
    page_editor_place_t out;
    headless(unpacked_design(project), [&] {
      auto* editor = dynamic_cast<doc::page_editor_t*>(
          win::find_window_by_handle(win::find_window_by_name("page_editor")));
      ASSERT_NE(editor, nullptr);
      RECT r{};
      GetClientRect(editor->title_edit(), &r);
      const POINT from = e2e::within_top_level(editor->title_edit(), {0, 0}),
                  to = e2e::within_top_level(editor->title_edit(), {r.right, r.bottom});
      out.field = {from.x, from.y, to.x, to.y};
      POINT margin{0, r.bottom / 2};
      MapWindowPoints(editor->title_edit(), editor->hwnd(), &margin, 1);
      out.beside = e2e::within_top_level(editor->hwnd(), {1, margin.y});
      GetClientRect(editor->create_button(), &r);
      out.create = e2e::within_top_level(editor->create_button(), {r.right / 2, r.bottom / 2});
    });
    EXPECT_GT(out.field.right, out.field.left + 20);
    return out;
  }
  static POINT middle(const RECT& r) { return {(r.left + r.right) / 2, (r.top + r.bottom) / 2}; }
  // "Signal flow" as a headless start-up shows it, and where the Properties window lists the
  // input's colour once the input is clicked there.
  place_t flow_and_colour(RECT& colour) {
    const place_t flow = place_of(unpacked_design(project), "Signal flow", [&] {
      auto* properties = dynamic_cast<doc::property_editor_t*>(
          win::find_window_by_handle(win::find_window_by_name("property_editor")));
      ASSERT_NE(properties, nullptr);
      ShowWindow(GetAncestor(properties->hwnd(), GA_ROOT), SW_SHOWNOACTIVATE);
      click_page("Signal flow", 100, 90);
      UpdateWindow(properties->hwnd());
      colour = e2e::member_cell(*properties, "color_rgb", 1);
    });
    EXPECT_GT(colour.right, colour.left) << "the input's colour is not listed";
    return flow;
  }
  // The sample started with "Signal flow" shown, the Properties window opened from the frame's
  // Window menu and the input clicked, so that it lists the input's members (start_with_properties);
  // no window when one did not come.
  struct started_t {
    std::unique_ptr<e2e::program_t> varnu;
    Window frame = 0, editor = 0, properties = 0;
  };
  // The sample started with "Signal flow" shown, and its Page Editor.
  started_t start_with_editor(x11_client_t& x, const place_t& flow) {
    started_t out;
    out.varnu = start(x, out.frame, "sample");
    if (!out.frame || !e2e::show_page(x, out.frame, flow)) return out;
    EXPECT_TRUE(e2e::wait_for([&] { return (out.editor = x.find("Page Editor")) != 0; }, 60))
        << x.shown_windows();
    return out;
  }
  started_t start_with_properties(x11_client_t& x, const place_t& flow) {
    started_t out = start_with_editor(x, flow);
    if (!out.editor) return out;
    EXPECT_TRUE(x.open_menu(out.frame, XK_w)) << "no Window menu";
    x.press(out.frame, XK_t);  // "Proper&ties"
    EXPECT_TRUE(e2e::wait_for([&] { return (out.properties = x.find("Properties")) != 0; }, 60))
        << x.shown_windows();
    // Shown active: clicked before it has the keys, the page would see them go to it after the click.
    EXPECT_TRUE(e2e::wait_for([&] { return e2e::keyboard_focus(x.display()) == out.properties; }, 30))
        << "the Properties window did not take the keys";
    click_read(x, out.frame, flow.view.at(100, 90));
    if (HasFatalFailure()) out.properties = 0;
    return out;
  }
  // See the definition, below offering_grab_t.
  void click_floaters_in_turn(bool held_for_offers);

  // Leaves the program from its frame, answering No where it asks to save: once the program has
  // handled what came before (the question shown, its button focused: it answers a ping then), and
  // again should the question still be there.
  void leave(e2e::program_t& varnu) {
    PostMessageA(FindWindowA("oxw::app_frame", "Varnu [sample]"), WM_CLOSE, 0, 0);
    x11_client_t x(server.name());
    Window ask = 0;
    for (int i = 0;
         i < 3 &&
         e2e::wait_for([&] { return !varnu.running() || (ask = x.find("Save changes")) != 0; }, 60) &&
         varnu.running();
         ++i) {
      if (!recorded().answered_ping(ask, 30) && !varnu.running()) break;
      x.press(ask, XK_n);
      e2e::wait_for([&] { return !varnu.running() || x.find("Save changes") != ask; }, 30);
    }
    EXPECT_EQ(varnu.wait(120), 0) << varnu.output();
  }
};

// A window manager's hold of the first button on a window, as kwin keeps one on a window it has
// not activated: each press there waits in the grab while, 5 ms later, the window is offered the
// focus (WM_TAKE_FOCUS) with the server's time then, and is let go to the window after the offer
// (ReplayPointer), at once or `let_go_after` later. No window manager runs beside it.
class offering_grab_t {
 public:
  offering_grab_t(const std::string& display, Window w) : d_(XOpenDisplay(display.c_str())), window_(w) {
    if (!d_) return;
    stamp_ = XCreateSimpleWindow(d_, DefaultRootWindow(d_), 0, 0, 1, 1, 0, 0, 0);
    XGrabButton(d_, Button1, AnyModifier, w, False, ButtonPressMask | ButtonReleaseMask, GrabModeSync,
                GrabModeAsync, None, None);
    XSync(d_, False);
    thread_ = std::thread([this] { run(); });
  }
  ~offering_grab_t() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (d_) XCloseDisplay(d_);
  }
  offering_grab_t(const offering_grab_t&) = delete;
  offering_grab_t& operator=(const offering_grab_t&) = delete;

  bool holding() const { return d_ != nullptr; }
  int offers() const { return offers_; }
  std::atomic<int> let_go_after{0};  // ms

 private:
  void run() {
    while (!stop_) {
      if (!XPending(d_)) {
        pollfd p{ConnectionNumber(d_), POLLIN, 0};
        ::poll(&p, 1, 20);
        continue;
      }
      XEvent e;
      XNextEvent(d_, &e);
      if (e.type != ButtonPress) continue;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      const auto now = static_cast<long>(plat::testkit::x_server_time(d_, stamp_));
      plat::testkit::x_protocol_message(d_, window_, "WM_TAKE_FOCUS", {now});
      if (const int ms = let_go_after) {
        XFlush(d_);
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
      }
      XAllowEvents(d_, ReplayPointer, CurrentTime);
      XFlush(d_);
      ++offers_;
    }
  }

  Display* d_;
  Window window_;
  Window stamp_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> offers_{0};
  std::thread thread_;
};

// The sample started, the Properties window listing the input; then the Page Editor's field and
// the input's colour in the Properties window clicked in turn, three times each, the first click
// coming from the frame; each floater's clicks held for an offer of the focus where asked, as kwin
// holds a click on a window it has not activated (no window manager runs then). After each click
// X's focus is on the floater clicked, and the program asked the keyboard and the activation for
// that floater alone (the frame, which a press on a floater gives the activation, asked for on the
// way, would outdate the floater's request where the window manager moves the focus as asked:
// kwin), never at a time older than before.
void focus_fixture_t::click_floaters_in_turn(bool held_for_offers) {
  RECT colour{};
  const place_t flow = flow_and_colour(colour);
  const page_editor_place_t editor_place = page_editor_place();
  ASSERT_FALSE(HasFailure());
  x11_client_t x(server.name());
  ASSERT_NE(x.display(), nullptr);
  e2e::x11_record_t& record = recorded();
  ASSERT_TRUE(record.recording()) << "the X server records nothing";
  const started_t program = start_with_properties(x, flow);
  ASSERT_TRUE(program.properties) << program.varnu->output();
  std::optional<offering_grab_t> editor_grab, properties_grab;
  if (held_for_offers) {
    editor_grab.emplace(server.name(), program.editor);
    properties_grab.emplace(server.name(), program.properties);
    ASSERT_TRUE(editor_grab->holding() && properties_grab->holding());
  }
  program_requests_t requests(record, record.client_of(program.frame), [&](Window w) {
    return w == program.frame        ? std::string("the frame")
           : w == program.editor     ? std::string("the Page Editor")
           : w == program.properties ? std::string("the Properties window")
                                     : std::to_string(w);
  });
  EXPECT_TRUE(e2e::wait_for([&] { return e2e::keyboard_focus(x.display()) == program.frame; }, 30))
      << "the frame has no keys";
  // The program done with what came before.
  EXPECT_TRUE(record.answered_ping(program.frame)) << "the program did not answer a ping";
  requests.look();
  const struct {
    const char* what;
    Window window;
    POINT at;
  } clicks[] = {{"the Page Editor", program.editor, middle(editor_place.field)},
                {"the Properties window", program.properties, middle(colour)}};
  for (int round = 1; round <= 3; ++round)
    for (const auto& click : clicks) {
      SCOPED_TRACE("round " + std::to_string(round) + ", " + click.what + " clicked");
      ASSERT_NO_FATAL_FAILURE(click_read(x, click.window, click.at));
      EXPECT_TRUE(e2e::wait_for([&] { return e2e::keyboard_focus(x.display()) == click.window; }, 30));
      x11_client_t::pause(500);  // a pause for an absence: no request that would come later still
      EXPECT_EQ(e2e::keyboard_focus(x.display()), click.window)
          << "X's focus is on " << e2e::keyboard_focus(x.display()) << ", not on " << click.what;
      EXPECT_EQ(not_naming(requests.look(), click.what), std::vector<std::string>{})
          << "asked for another window than the one clicked";
    }
  EXPECT_EQ(requests.older(), std::vector<std::string>{}) << "requests older than one asked before";
  if (held_for_offers) {
    EXPECT_EQ(editor_grab->offers() + properties_grab->offers(), 6) << "not each click was held for an offer";
  }
  leave(*program.varnu);
}

class x11_held_click_test : public focus_fixture_t {};

// The page clicked, so that the frame has the keys; then three times the Page Editor's title field
// clicked, and the frame's page again; the Page Editor's clicks let go with their offers, as kwin
// does, and 100 ms after them (the program answers the offer first). Each click on the Page Editor
// is held for its offer, which comes at a time later than the click's. After each click X's focus
// is on the window clicked; the program asked the keyboard for that window alone (the frame, which
// has it, asked again at the offer's time would make the click's request too old), and never at a
// time older than one it asked before.
TEST_F(x11_held_click_test, a_click_held_for_an_offer_of_the_focus_gives_the_window_clicked_the_keys) {
  const place_t flow = place_of(unpacked_design(project), "Signal flow");
  const page_editor_place_t editor_place = page_editor_place();
  ASSERT_FALSE(HasFailure());
  x11_client_t x(server.name());
  ASSERT_NE(x.display(), nullptr);
  Display* d = x.display();
  e2e::x11_record_t& record = recorded();
  ASSERT_TRUE(record.recording()) << "the X server records nothing";
  Window frame = 0;
  auto varnu = start(x, frame, "sample");
  ASSERT_NE(frame, 0u) << varnu->output();
  ASSERT_TRUE(e2e::show_page(x, frame, flow)) << "\"Signal flow\" not shown";
  const POINT corner = flow.view.at(10, 10);  // the page's empty corner
  ASSERT_NO_FATAL_FAILURE(click_read(x, frame, corner));
  Window editor = 0;
  ASSERT_TRUE(e2e::wait_for([&] { return (editor = x.find("Page Editor")) != 0; }, 60)) << x.shown_windows();
  ASSERT_TRUE(e2e::wait_for([&] { return e2e::keyboard_focus(d) == frame; }, 60)) << "the frame has no keys";

  program_requests_t requests(record, record.client_of(frame), [&](Window w) {
    return w == frame    ? std::string("the frame")
           : w == editor ? std::string("the Page Editor")
                         : std::to_string(w);
  });
  offering_grab_t grab(server.name(), editor);
  ASSERT_TRUE(grab.holding());
  requests.look();
  const struct {
    const char* what;
    Window window;
    POINT at;
  } clicks[] = {{"the Page Editor", editor, middle(editor_place.field)}, {"the frame", frame, corner}};
  for (int round = 0; round < 6; ++round) {
    grab.let_go_after = round < 3 ? 0 : 100;
    for (const auto& click : clicks) {
      SCOPED_TRACE(std::string("let go ") + (round < 3 ? "with the offer" : "100 ms after it") + ", round " +
                   std::to_string(round % 3 + 1) + ", " + click.what + " clicked");
      ASSERT_NO_FATAL_FAILURE(click_read(x, click.window, click.at));
      EXPECT_TRUE(e2e::wait_for([&] { return e2e::keyboard_focus(d) == click.window; }, 30));
      x11_client_t::pause(500);  // a pause for an absence: no request that would come later still
      EXPECT_EQ(e2e::keyboard_focus(d), click.window)
          << "X's focus is on " << e2e::keyboard_focus(d) << ", not on " << click.what << " (" << click.window
          << ")";
      EXPECT_EQ(not_naming(requests.look(), click.what), std::vector<std::string>{})
          << "asked for another window than the one clicked";
    }
  }
  EXPECT_EQ(grab.offers(), 6) << "the Page Editor was not offered the focus for each click";
  EXPECT_EQ(requests.older(), std::vector<std::string>{}) << "requests older than one asked before";
  leave(*varnu);
}

// The Page Editor's field and the Properties window clicked in turn, each click held for an offer
// of the focus as kwin holds it: each asks for the floater clicked alone.
TEST_F(x11_held_click_test, a_click_from_one_floater_into_another_asks_for_that_floater_alone) {
  click_floaters_in_turn(true);
}

// Without a window manager: the Properties window clicked, so that it has the keys; then the Page
// Editor clicked beside its field, where no control takes them. The Page Editor gives the
// activation to its frame, which gets X's focus too, once the press has done its work.
TEST_F(x11_held_click_test, a_click_beside_a_floater_s_controls_gives_the_frame_the_keys) {
  RECT colour{};
  const place_t flow = flow_and_colour(colour);
  const page_editor_place_t editor_place = page_editor_place();
  ASSERT_FALSE(HasFailure());
  x11_client_t x(server.name());
  ASSERT_NE(x.display(), nullptr);
  const started_t program = start_with_properties(x, flow);
  ASSERT_TRUE(program.properties) << program.varnu->output();
  ASSERT_NO_FATAL_FAILURE(click_read(x, program.properties, middle(colour)));
  ASSERT_TRUE(e2e::wait_for([&] { return e2e::keyboard_focus(x.display()) == program.properties; }, 30));
  ASSERT_NO_FATAL_FAILURE(click_read(x, program.editor, editor_place.beside));
  EXPECT_TRUE(e2e::wait_for([&] { return e2e::keyboard_focus(x.display()) == program.frame; }, 30))
      << "X's focus is on " << e2e::keyboard_focus(x.display()) << ", not on the frame " << program.frame;
  leave(*program.varnu);
}

// Under a window manager, with xdotool for the task bar: where either is missing these skip, in a
// group of their own (varnu_e2e_x11_task_bar).
class x11_task_bar_test : public focus_fixture_t, public ::testing::WithParamInterface<std::string> {
 protected:
  void SetUp() override {
    focus_fixture_t::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    OX_REQUIRE_WINDOW_MANAGER(manager);
    if (e2e::command_output("command -v xdotool").empty()) {
      if (plat::testkit::xvfb_required()) FAIL() << "xdotool is missing (scripts/install-deps installs it)";
      GTEST_SKIP() << "xdotool is missing; the task bar test skipped";
    }
  }

  // A task bar's minimise, or its choice of a window: xdotool's windowminimize, windowactivate.
  void task_bar(const char* command, Window w) {
    e2e::command_output("DISPLAY=" + server.name() + " xdotool " + command + " " + std::to_string(w));
  }
  bool iconic(Display* d, Window w) {
    const auto state = plat::testkit::x_property(d, w, "WM_STATE").items;
    return !state.empty() && state.front() == IconicState;
  }
  bool shown(Display* d, Window w) {
    XWindowAttributes a{};
    const auto state = plat::testkit::x_property(d, w, "WM_STATE").items;
    return XGetWindowAttributes(d, w, &a) && a.map_state == IsViewable && !state.empty() &&
           state.front() == NormalState;
  }
  // The frame has the keys: it is the window manager's active window, with X's focus.
  static bool keys_in(Display* d, Window w) {
    return e2e::active_window(d) == w && e2e::keyboard_focus(d) == w;
  }
  static std::string where_keys_are(Display* d) {
    return "the window manager's active window is " + std::to_string(e2e::active_window(d)) +
           " and X's focus " + std::to_string(e2e::keyboard_focus(d));
  }
  // Keys on the page that change the sample and save it: "Signal flow" emptied (everything on it
  // selected and deleted), or the emptying undone, then Control+S. True when the design saved shows
  // the page so, its input gone or back; keys that went elsewhere leave it as it was (a save
  // rewrites the archive whether anything changed or not).
  bool page_keys_save(x11_client_t& x, bool& emptied) {
    const std::string before = e2e::read_file(project);
    if (emptied) {
      x.real_control_press(XK_z);
    } else {
      x.real_control_press(XK_a);
      x.real_press(XK_Delete);
    }
    x.real_control_press(XK_s);
    emptied = !emptied;
    if (!e2e::wait_for([&] { return e2e::read_file(project) != before; }, 30)) {
      ADD_FAILURE() << "nothing saved";
      return false;
    }
    bool input = false;
    saved([&] { input = named("device", "Input") != nullptr; });
    EXPECT_EQ(input, !emptied) << (emptied ? "the page was not emptied" : "the page's emptying was not undone");
    return input != emptied;
  }

  // Clicked, the window has the keys. Clicked once it is on the screen: a floater is mapped again
  // only after the program got the keys back, and a click made before lands beside it.
  void click_into(x11_client_t& x, Window w, POINT at) {
    ASSERT_TRUE(e2e::wait_for([&] { return shown(x.display(), w); }, 30))
        << "the window to click is not shown; windows:\n" << x.shown_windows();
    ASSERT_NO_FATAL_FAILURE(click_read(x, w, at));
    ASSERT_TRUE(e2e::wait_for([&] { return keys_in(x.display(), w); }, 30)) << where_keys_are(x.display());
  }
  // The input's colour (its cell in the Properties window) edited in the in-place editor that a
  // double click on it opens: its last digit replaced by the text.
  void edit_in_place(x11_client_t& x, Window properties, const RECT& colour, const char* text) {
    ASSERT_NO_FATAL_FAILURE(click_into(x, properties, middle(colour)));
    x11_client_t::pause(300);  // the row shown selected, which the editor's opening is told from
    const std::vector<std::uint32_t> listed = x.pixels(properties, colour);
    ASSERT_NO_FATAL_FAILURE(click_read(x, properties, middle(colour), 2));
    ASSERT_TRUE(x.wait_changed(properties, colour, listed, 30)) << "no in-place editor opened";
    x.real_press(XK_End);
    x.real_press(XK_BackSpace);
    x.real_type(text);
  }

  // Create pressed in the Page Editor, the page's point clicked and the project saved (Control+S),
  // the program left: a page of the title is among those saved.
  void expect_page_created(x11_client_t& x, e2e::program_t& varnu, const page_editor_place_t& place,
                           Window frame, POINT in_page, const std::string& title) {
    ASSERT_NO_FATAL_FAILURE(click_read(x, x.find("Page Editor"), place.create));
    ASSERT_NO_FATAL_FAILURE(click_read(x, frame, in_page));
    ASSERT_TRUE(e2e::wait_for([&] { return keys_in(x.display(), frame); }, 30))
        << where_keys_are(x.display());
    const std::string before = e2e::read_file(project);
    x.real_control_press(XK_s);
    EXPECT_TRUE(e2e::wait_for([&] { return e2e::read_file(project) != before; }, 30))
        << "the new page was not saved";
    leave(varnu);
    std::vector<std::string> titles;
    saved([&] {
      for (odb3::instance_t* page : odb3::get_context()->find_all("page_base"))
        titles.push_back(page->get_string("title"));
    });
    EXPECT_TRUE(std::find(titles.begin(), titles.end(), title) != titles.end())
        << "no page \"" << title << "\" made from the field: " << ::testing::PrintToString(titles);
  }

  plat::testkit::window_manager_t manager{server.name(), GetParam()};
};

// The page clicked, so that the frame has the keys. The Page Editor minimised from the task bar
// (openbox minimises its frame with it), and then the frame minimised (the window manager minimises
// the Page Editor with it); each time the Page Editor is chosen in the task bar a moment later. It
// comes back, and the frame with it; the frame has the keys, which change and save the sample. The
// program never withdrew the Page Editor, and asked nothing at a time older than before.
TEST_P(x11_task_bar_test, a_floater_minimised_with_its_frame_comes_back_with_it_when_chosen_in_the_task_bar) {
  const place_t flow = place_of(unpacked_design(project), "Signal flow");
  ASSERT_FALSE(HasFailure());
  x11_client_t x(server.name());
  ASSERT_NE(x.display(), nullptr);
  Display* d = x.display();
  e2e::x11_record_t& record = recorded();
  ASSERT_TRUE(record.recording()) << "the X server records nothing";
  Window frame = 0;
  auto varnu = start(x, frame, "sample");
  ASSERT_NE(frame, 0u) << varnu->output();
  ASSERT_TRUE(e2e::show_page(x, frame, flow)) << "\"Signal flow\" not shown";
  ASSERT_NO_FATAL_FAILURE(click_read(x, frame, flow.view.at(10, 10)));  // the page's empty corner
  Window editor = 0;
  ASSERT_TRUE(e2e::wait_for([&] { return (editor = x.find("Page Editor")) != 0; }, 60)) << x.shown_windows();
  ASSERT_TRUE(e2e::wait_for([&] { return keys_in(d, frame); }, 60)) << where_keys_are(d);
  program_requests_t requests(record, record.client_of(frame), [&](Window w) {
    return w == frame    ? std::string("the frame")
           : w == editor ? std::string("the Page Editor")
                         : std::to_string(w);
  });
  requests.look();

  bool emptied = false;
  for (const auto& [minimised, what] :
       {std::pair{editor, "the Page Editor"}, std::pair{frame, "the frame"}}) {
    SCOPED_TRACE(std::string(what) + " minimised");
    task_bar("windowminimize", minimised);
    ASSERT_TRUE(e2e::wait_for([&] { return iconic(d, minimised) && !x.find("Page Editor"); }, 60))
        << "not minimised; windows:\n"
        << x.shown_windows();
    // The minimise taken by the program, which answers a ping once it has handled what came before.
    ASSERT_TRUE(recorded().answered_ping(frame)) << "the program did not answer a ping";
    task_bar("windowactivate", editor);
    EXPECT_TRUE(e2e::wait_for([&] { return shown(d, editor) && shown(d, frame); }, 30))
        << "the Page Editor and its frame did not come back; windows:\n"
        << x.shown_windows();
    EXPECT_TRUE(e2e::wait_for([&] { return keys_in(d, frame); }, 30))
        << where_keys_are(d) << ", not the frame " << frame;
    EXPECT_TRUE(page_keys_save(x, emptied)) << "the keys typed did not change and save the sample";
    const std::vector<std::string> asked = requests.look();
    EXPECT_EQ(std::count(asked.begin(), asked.end(), "the Page Editor unmapped"), 0)
        << "the Page Editor withdrawn";
  }
  EXPECT_EQ(requests.older(), std::vector<std::string>{}) << "requests older than one asked before";
  leave(*varnu);
}

// Text typed into the Page Editor's title field, and then the frame given the keys back: clicked
// and typed into, clicked, or given the keys by the window manager (as its keyboard switch does)
// and typed into. Then the frame is minimised from the task bar and chosen there again a moment
// later, and the window manager offers the Page Editor the focus as it comes back (fluxbox does);
// or the Page Editor is offered the focus as a window manager offers it by its own rules (focus
// following the pointer, a desktop switched), sent by another client. The keys typed next go to
// the frame, where the user last put them, and change and save the sample. What went to the field
// is all it holds: Create makes a page of that title.
TEST_P(x11_task_bar_test, the_keys_stay_where_the_user_last_typed_when_the_page_editor_is_offered_the_focus) {
  const place_t flow = place_of(unpacked_design(project), "Signal flow");
  const page_editor_place_t editor_place = page_editor_place();
  ASSERT_FALSE(HasFailure());
  x11_client_t x(server.name());
  ASSERT_NE(x.display(), nullptr);
  Display* d = x.display();
  e2e::x11_record_t& record = recorded();
  ASSERT_TRUE(record.recording()) << "the X server records nothing";
  Window frame = 0;
  auto varnu = start(x, frame, "sample");
  ASSERT_NE(frame, 0u) << varnu->output();
  ASSERT_TRUE(e2e::show_page(x, frame, flow)) << "\"Signal flow\" not shown";
  const POINT corner = flow.view.at(10, 10);  // the page's empty corner
  Window editor = 0;
  ASSERT_TRUE(e2e::wait_for([&] { return (editor = x.find("Page Editor")) != 0; }, 60)) << x.shown_windows();
  program_requests_t requests(record, record.client_of(frame), [&](Window w) {
    return w == frame    ? std::string("the frame")
           : w == editor ? std::string("the Page Editor")
                         : std::to_string(w);
  });

  const auto restored = [&] {
    task_bar("windowminimize", frame);
    ASSERT_TRUE(e2e::wait_for([&] { return iconic(d, frame) && !x.find("Page Editor"); }, 60))
        << "not minimised; windows:\n"
        << x.shown_windows();
    ASSERT_TRUE(recorded().answered_ping(frame)) << "the program did not take the minimise";
    task_bar("windowactivate", frame);
    ASSERT_TRUE(e2e::wait_for([&] { return shown(d, editor) && shown(d, frame); }, 30))
        << "the frame and the Page Editor did not come back; windows:\n"
        << x.shown_windows();
  };
  const auto offered = [&] {
    plat::testkit::x_protocol_message(d, editor, "WM_TAKE_FOCUS", {static_cast<long>(x.server_time())});
    XFlush(d);
  };
  const auto keyboard_switch = [&] {
    XSetInputFocus(d, frame, RevertToParent, CurrentTime);
    XFlush(d);
  };
  bool emptied = false;
  const struct {
    const char* how;
    const char* typed;  // into the field first
    std::function<void()> to_the_frame;
    bool typed_in_frame;
    std::function<void()> then;
  } rows[] = {
      {"clicked and typed into, minimised and restored", "Mix", [&] { click_read(x, frame, corner); }, true,
       restored},
      {"clicked, the Page Editor offered the focus", "ed", [&] { click_read(x, frame, corner); }, false,
       offered},
      {"given the keys by the window manager and typed into, the Page Editor offered the focus", " Bus",
       keyboard_switch, true, offered},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string("the frame ") + row.how);
    ASSERT_NO_FATAL_FAILURE(click_read(x, editor, middle(editor_place.field)));
    ASSERT_TRUE(e2e::wait_for([&] { return keys_in(d, editor); }, 30)) << where_keys_are(d);
    x.real_press(XK_End);
    if (&row == rows)
      for (int i = 0; i < 8; ++i) x.real_press(XK_BackSpace);  // "New Page"
    x.real_type(row.typed);
    ASSERT_TRUE(recorded().answered_ping(editor)) << "the program did not read the keys";
    row.to_the_frame();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(e2e::wait_for([&] { return keys_in(d, frame); }, 30)) << where_keys_are(d);
    if (row.typed_in_frame) {
      ASSERT_TRUE(page_keys_save(x, emptied)) << "the keys typed in the frame did not save";
    }
    row.then();
    if (HasFatalFailure()) return;
    EXPECT_TRUE(e2e::wait_for([&] { return keys_in(d, frame); }, 30))
        << where_keys_are(d) << ", not the frame " << frame;
    EXPECT_TRUE(page_keys_save(x, emptied)) << "the keys typed did not change and save the sample";
  }
  requests.look();
  EXPECT_EQ(requests.older(), std::vector<std::string>{}) << "requests older than one asked before";

  expect_page_created(x, *varnu, editor_place, frame, corner, "Mixed Bus");
}

// A device on "Signal flow" clicked, so that it is selected and the page has the keys; then text
// typed into a floater: the in-place editor the Properties window opens on the input's colour (its
// last digit typed anew, or again), or the Page Editor's title field. The frame is minimised from
// the task bar (the in-place editor stays, its group's focus kept), and a moment later the frame or
// the floater typed into is chosen there (fluxbox restores a floater alone, and the program its
// frame). The window chosen has the keys: for the frame, the page, where Delete takes the device
// away (the editor ends as the page takes the keys); for the Properties window, its editor, where
// Delete leaves the page as it is and the colour is what the editor held; for the Page Editor, its
// field, so that what is typed next is in the title of the page Create makes.
TEST_P(x11_task_bar_test, after_the_frame_s_minimise_from_the_task_bar_the_window_chosen_there_has_the_keys) {
  RECT colour{};  // the input's colour in the Properties window
  const place_t flow = flow_and_colour(colour);
  const page_editor_place_t editor_place = page_editor_place();
  ASSERT_FALSE(HasFailure());
  x11_client_t x(server.name());
  ASSERT_NE(x.display(), nullptr);
  Display* d = x.display();
  const started_t program = start_with_properties(x, flow);
  ASSERT_TRUE(program.properties) << program.varnu->output();
  const Window frame = program.frame, editor = program.editor, properties = program.properties;

  const auto into = [&](Window w, POINT at) { click_into(x, w, at); };
  const auto edit_colour = [&](const char* digit) { edit_in_place(x, properties, colour, digit); };
  const auto type_in_field = [&](const char* typed) {
    ASSERT_NO_FATAL_FAILURE(into(editor, middle(editor_place.field)));
    x.real_press(XK_End);
    x.real_type(typed);
  };
  // Delete on the page takes the device there away.
  const auto deletes = [&](doc::pointd_t at) {
    const RECT device = flow.view.around(at.x, at.y, 4);
    x.real_press(XK_Delete);
    EXPECT_TRUE(e2e::fill_gone(x, frame, device, flow.page.of(device))) << "Delete did not take the device away";
  };
  // Delete where the Properties window has the keys leaves the page as it is: the page then
  // clicked in its empty corner (the in-place editor ends) and the design saved, the input is in
  // it, with the colour its editor held.
  const auto deletes_nothing = [&] {
    x.real_press(XK_Delete);
    ASSERT_NO_FATAL_FAILURE(into(frame, flow.view.at(10, 10)));
    const std::string before = e2e::read_file(project);
    x.real_control_press(XK_s);
    ASSERT_TRUE(e2e::wait_for([&] { return e2e::read_file(project) != before; }, 30))
        << "the design was not saved";
    saved([&] {
      odb3::instance_t* input = named("device", "Input");
      ASSERT_NE(input, nullptr) << "Delete took the input away";
      EXPECT_EQ(input->get("color_rgb").get_int(), 13166281) << "the in-place editor's text went elsewhere";
    });
  };
  const struct {
    const char* typed_in;
    doc::pointd_t clicked;  // on the page first
    std::function<void()> type;
    Window chosen;  // in the task bar
    std::function<void()> keys_go_on;
  } rows[] = {
      {"the Properties window's in-place editor, the Properties window chosen", {100, 90},
       [&] { edit_colour("1"); }, properties, deletes_nothing},
      {"the Properties window's in-place editor, the frame chosen", {100, 90},
       [&] { edit_colour("0"); },  // 13166280 again
       frame, [&] { deletes({100, 90}); }},
      {"the Page Editor's title field, the frame chosen", {500, 90}, [&] { type_in_field("pq"); }, frame,
       [&] { deletes({500, 90}); }},
      {"the Page Editor's title field, the Page Editor chosen", {10, 10}, [&] { type_in_field("rs"); }, editor,
       [&] { x.real_type("tu"); }},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string("typed last in ") + row.typed_in);
    ASSERT_NO_FATAL_FAILURE(into(frame, flow.view.at(row.clicked.x, row.clicked.y)));
    row.type();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(recorded().answered_ping(frame)) << "the program did not read the keys";
    task_bar("windowminimize", frame);
    ASSERT_TRUE(e2e::wait_for([&] { return iconic(d, frame) && !x.find("Page Editor"); }, 60))
        << "not minimised; windows:\n"
        << x.shown_windows();
    ASSERT_TRUE(recorded().answered_ping(frame)) << "the program did not take the minimise";
    task_bar("windowactivate", row.chosen);
    ASSERT_TRUE(
        e2e::wait_for([&] { return shown(d, editor) && shown(d, frame) && shown(d, properties); }, 30))
        << "the frame and its floaters did not come back; windows:\n"
        << x.shown_windows();
    EXPECT_TRUE(e2e::wait_for([&] { return keys_in(d, row.chosen); }, 30))
        << where_keys_are(d) << ", not the window chosen " << row.chosen;
    row.keys_go_on();
    if (HasFatalFailure()) return;
  }
  expect_page_created(x, *program.varnu, editor_place, frame, flow.view.at(10, 10), "New Pagepqrstu");
}

// Text typed into the Page Editor's title field, and the frame's page clicked. Then the Page Editor
// is minimised alone: from the task bar under fluxbox (openbox minimises a window's frame with it),
// and under openbox by another client that sets its _NET_WM_STATE hidden and its WM_STATE Iconic, as
// a window manager that minimises a floater alone does. The frame keeps the keys, which change and save the sample (the
// page emptied); the Window menu's entry (Alt+W, E) pressed once brings the Page Editor back on the
// screen with the keys, into its field: what is typed then is in the title of the page Create makes.
TEST_P(x11_task_bar_test, a_floater_minimised_alone_comes_back_at_one_press_of_its_window_menu_entry) {
  const place_t flow = place_of(unpacked_design(project), "Signal flow");
  const page_editor_place_t editor_place = page_editor_place();
  ASSERT_FALSE(HasFailure());
  x11_client_t x(server.name());
  ASSERT_NE(x.display(), nullptr);
  Display* d = x.display();
  const started_t program = start_with_editor(x, flow);
  ASSERT_TRUE(program.editor) << program.varnu->output();
  const Window frame = program.frame, editor = program.editor;
  ASSERT_NO_FATAL_FAILURE(click_read(x, editor, middle(editor_place.field)));
  ASSERT_TRUE(e2e::wait_for([&] { return keys_in(d, editor); }, 30)) << where_keys_are(d);
  x.real_press(XK_End);
  x.real_type("vw");
  const POINT corner = flow.view.at(10, 10);
  ASSERT_NO_FATAL_FAILURE(click_read(x, frame, corner));
  ASSERT_TRUE(e2e::wait_for([&] { return keys_in(d, frame); }, 30)) << where_keys_are(d);

  if (GetParam() == "fluxbox") {
    task_bar("windowminimize", editor);
  } else {
    // As a window manager minimises it: hidden in _NET_WM_STATE, then WM_STATE Iconic.
    long hidden = static_cast<long>(XInternAtom(d, "_NET_WM_STATE_HIDDEN", False));
    XChangeProperty(d, editor, XInternAtom(d, "_NET_WM_STATE", False), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&hidden), 1);
    const Atom wm_state = XInternAtom(d, "WM_STATE", False);
    long items[2] = {IconicState, None};
    XChangeProperty(d, editor, wm_state, wm_state, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(items), 2);
    XFlush(d);
  }
  ASSERT_TRUE(e2e::wait_for([&] { return iconic(d, editor); }, 30)) << "the Page Editor is not minimised";
  // The minimise taken by the program, which answers a ping once it has handled what came before.
  ASSERT_TRUE(recorded().answered_ping(frame)) << "the program did not answer a ping";
  ASSERT_TRUE(e2e::wait_for([&] { return keys_in(d, frame); }, 30))
      << "the frame lost the keys: " << where_keys_are(d);
  bool emptied = false;
  ASSERT_TRUE(page_keys_save(x, emptied)) << "the keys typed did not change and save the sample";
  ASSERT_TRUE(x.open_menu(frame, XK_w)) << "no Window menu";
  x.press(frame, XK_e);  // "Page &Editor"
  // Under openbox the Iconic state is the other client's, which openbox never knew: the window is
  // still mapped, and stays so.
  const auto back = [&] {
    XWindowAttributes a{};
    return GetParam() == "openbox" ? XGetWindowAttributes(d, editor, &a) && a.map_state == IsViewable
                                   : shown(d, editor);
  };
  EXPECT_TRUE(e2e::wait_for([&] { return back() && keys_in(d, editor); }, 30))
      << "the Page Editor did not come back with the keys; " << where_keys_are(d) << "; windows:\n"
      << x.shown_windows();
  x.real_type("xy");
  expect_page_created(x, *program.varnu, editor_place, frame, corner, "New Pagevwxy");
}

// The same clicks between the Page Editor and the Properties window under the window manager,
// which offers each floater clicked the focus (see click_floaters_in_turn).
TEST_P(x11_task_bar_test, a_click_from_one_floater_into_another_asks_for_that_floater_alone) {
  click_floaters_in_turn(false);
}

// Another program's window, a plain X window at the screen's bottom right clear of the program's,
// which takes the keys when a window manager gives them; gone with the object.
class other_program_t {
 public:
  explicit other_program_t(const std::string& display) : d_(XOpenDisplay(display.c_str())) {
    if (!d_) return;
    const int width = DisplayWidth(d_, DefaultScreen(d_)), height = DisplayHeight(d_, DefaultScreen(d_));
    window_ = XCreateSimpleWindow(d_, DefaultRootWindow(d_), width - 180, height - 120, 160, 100, 0, 0, 0xFFFFFF);
    XStoreName(d_, window_, "Another program");
    XWMHints hints{};
    hints.flags = InputHint;
    hints.input = True;
    XSetWMHints(d_, window_, &hints);
    XMapWindow(d_, window_);
    XSync(d_, False);
  }
  ~other_program_t() {
    if (d_) XCloseDisplay(d_);
  }
  other_program_t(const other_program_t&) = delete;
  other_program_t& operator=(const other_program_t&) = delete;
  Window window() const { return window_; }

 private:
  Display* d_;
  Window window_ = 0;
};

// The program's windows, another program's beside them, and where the keys go whatever way the
// program comes back: the ways of the window manager, a switcher's, a pager's and a task bar's, as a
// user takes them, each a step away and a step back.
class x11_ways_back_test : public x11_task_bar_test {
 protected:
  struct way_t {
    const char* name;
    std::function<void()> away, back;
  };
  // Alt held and Tab pressed once, through XTest: the window manager's switcher. It holds the
  // keyboard while it switches, from a moment after the Tab (Alt let go before would end it with
  // nothing chosen) until a moment after Alt is let go (fluxbox): Alt is let go once the switcher
  // holds the keyboard, and this returns once it let it go, so that keys typed next reach the
  // window it chose. A window manager still taking in windows just mapped (openbox, the floaters
  // shown again as the program comes back) may let the Tab go by and switch nothing: then nothing
  // holds the keyboard, and the keys are pressed again.
  static void switcher(x11_client_t& x) {
    Display* d = x.display();
    const auto keyboard_free = [d] {
      if (XGrabKeyboard(d, DefaultRootWindow(d), False, GrabModeAsync, GrabModeAsync, CurrentTime) != GrabSuccess)
        return false;
      XUngrabKeyboard(d, CurrentTime);
      XSync(d, False);
      return true;
    };
    bool switching = false;
    for (int i = 0; i < 3 && !switching; ++i) {
      x.real_key(XK_Alt_L, true);
      x.real_press(XK_Tab);
      // Waits 3 s for a hold that does not come, at most: a switch that did nothing.
      switching = e2e::wait_for([&] { return !keyboard_free(); }, 3);
      x.real_key(XK_Alt_L, false);
    }
    EXPECT_TRUE(switching) << "the switcher did not take the keyboard";
    EXPECT_TRUE(e2e::wait_for(keyboard_free, 30)) << "the switcher did not let the keyboard go";
  }
  // The pager's desktop (xdotool set_desktop).
  void desktop(int number) {
    e2e::command_output("DISPLAY=" + server.name() + " xdotool set_desktop " + std::to_string(number));
  }
  bool viewable(Display* d, Window w) {
    XWindowAttributes a{};
    return XGetWindowAttributes(d, w, &a) && a.map_state == IsViewable;
  }
  // The ways back, each away from the program and back to it: another program clicked and the
  // switcher pressed (the program's floaters are hidden while it has not the keys, so the switcher
  // offers its frame); the desktop switched and switched back; the frame minimised from the task
  // bar, and restored (its icon mapped again, the window manager's own restore) or chosen there.
  // Each step waits until the program took it (it answers a ping once it has handled what came
  // before).
  std::vector<way_t> ways(x11_client_t& x, Window frame, const other_program_t& other, bool chosen_in_task_bar) {
    Display* d = x.display();
    const auto taken = [this, frame] {
      ASSERT_TRUE(recorded().answered_ping(frame)) << "the program did not answer a ping";
    };
    return {
        {"the switcher",
         [&, d, frame, taken] {
           x.pointer_click(other.window(), {80, 50});
           ASSERT_TRUE(e2e::wait_for([&] { return keys_in(d, other.window()) && !x.find("Page Editor"); }, 30))
               << "another program clicked did not take the keys: " << where_keys_are(d) << ", its window "
               << other.window() << (x.find("Page Editor") ? "; the Page Editor still shown" : "");
           taken();
         },
         [&] { switcher(x); }},
        {"a workspace",
         [this, d, frame, taken] {
           desktop(1);
           ASSERT_TRUE(e2e::wait_for([&] { return !viewable(d, frame); }, 30)) << "the desktop was not switched";
           taken();
         },
         [this] { desktop(0); }},
        {chosen_in_task_bar ? "a task bar" : "a restore",
         [this, d, frame, taken] {
           task_bar("windowminimize", frame);
           ASSERT_TRUE(e2e::wait_for([&] { return iconic(d, frame) && !viewable(d, frame); }, 30))
               << "the frame was not minimised";
           taken();
         },
         [this, frame, chosen_in_task_bar] {
           if (chosen_in_task_bar)
             task_bar("windowactivate", frame);
           else
             e2e::command_output("DISPLAY=" + server.name() + " xdotool windowmap " + std::to_string(frame));
         }},
    };
  }
};

// A device on "Signal flow" selected, then keys typed in Properties' in-place editor on the input's
// colour, in Project Properties' title field, or in the Page Editor's title field; each time the
// user goes away and comes back (the switcher, a workspace, the frame's minimise and restore, and for
// the box the frame chosen in the task bar), the window typed into has the keys again, and they go
// on there: Delete in Properties (its editor, or the list where it was when it ended as the program
// lost the keys), a letter in the box's title, BackSpace and a letter in the field. The design saved
// holds them all: the colour the editor held last, the project's title, a page of the field's title
// made, and the device selected still there (Delete or BackSpace on the page would have taken it
// away). While the box is up and the program away, the program asks no window of it forward (a
// window manager would undo a minimise for it: mutter does).
TEST_P(x11_ways_back_test, keys_typed_after_any_way_back_reach_the_window_typed_into_and_never_the_page) {
  RECT colour{};
  const place_t flow = flow_and_colour(colour);
  const page_editor_place_t editor_place = page_editor_place();
  ASSERT_FALSE(HasFailure());
  x11_client_t x(server.name());
  ASSERT_NE(x.display(), nullptr);
  Display* d = x.display();
  e2e::x11_record_t& record = recorded();
  ASSERT_TRUE(record.recording()) << "the X server records nothing";
  const started_t program = start_with_properties(x, flow);
  ASSERT_TRUE(program.properties) << program.varnu->output();
  const Window frame = program.frame, editor = program.editor, properties = program.properties;
  other_program_t other(server.name());
  ASSERT_NE(other.window(), 0u);
  // Mapped, the other program takes the keys (the window manager focuses a new window).
  ASSERT_TRUE(e2e::wait_for([&] { return keys_in(d, other.window()); }, 30)) << where_keys_are(d);
  program_requests_t requests(record, record.client_of(frame), [](Window w) { return std::to_string(w); });
  const POINT input = flow.view.at(100, 90), corner = flow.view.at(10, 10);
  const auto name = [&](Window w) {
    return w == frame ? std::string("frame") : w == editor ? std::string("editor")
         : w == properties ? std::string("properties") : w == other.window() ? std::string("other")
         : std::to_string(w);
  };

  // Typed into the window, then for each way away and back: the window has the keys again, and the
  // keys typed then (`go_on`, given the way's number) are read. With the box up, no window of the
  // program is asked forward while its frame is minimised.
  const auto each_way = [&](Window typed_into, bool box, const std::function<void(int)>& go_on) {
    int n = 0;
    for (const way_t& way : ways(x, frame, other, box)) {
      SCOPED_TRACE(way.name);
      requests.look();
      const std::size_t story_from = record.until_now()->size();
      way.away();
      if (HasFatalFailure()) return;
      if (box) {
        std::vector<std::string> asked = requests.look();
        std::erase_if(asked, [](const std::string& line) { return line.rfind("activation of", 0) != 0; });
        EXPECT_EQ(asked, std::vector<std::string>{}) << "a window asked forward while the program was away";
      }
      way.back();
      ASSERT_TRUE(e2e::wait_for([&] { return keys_in(d, typed_into); }, 30))
          << where_keys_are(d) << ", not the window typed into " << typed_into << "\n"
          << focus_story(record, story_from, name);
      go_on(n++);
      ASSERT_TRUE(record.answered_ping(frame)) << "the program did not read the keys";
    }
  };

  {
    // Each time its colour's last digit replaced (1, 2, 3): the editor ends as the program loses
    // the keys to another program (then the list has them back), or stays; Delete goes to either.
    SCOPED_TRACE("Properties' in-place editor");
    int n = 0;
    for (const way_t& way : ways(x, frame, other, false)) {
      SCOPED_TRACE(way.name);
      ASSERT_NO_FATAL_FAILURE(click_into(x, frame, input));
      ASSERT_NO_FATAL_FAILURE(edit_in_place(x, properties, colour, std::to_string(++n).c_str()));
      ASSERT_TRUE(record.answered_ping(frame)) << "the program did not read the keys";
      const std::size_t story_from = record.until_now()->size();
      way.away();
      if (HasFatalFailure()) return;
      way.back();
      ASSERT_TRUE(e2e::wait_for([&] { return keys_in(d, properties); }, 30))
          << where_keys_are(d) << ", not the Properties window " << properties << "\n"
          << focus_story(record, story_from, name);
      x.real_press(XK_Delete);
      ASSERT_TRUE(record.answered_ping(frame)) << "the program did not read the keys";
    }
  }
  {
    SCOPED_TRACE("Project Properties' title field");
    ASSERT_NO_FATAL_FAILURE(click_into(x, frame, input));
    ASSERT_TRUE(x.open_menu(frame, XK_f)) << "no File menu";
    x.press(frame, XK_t);  // "Project Proper&ties..."
    Window box = 0;
    ASSERT_TRUE(e2e::wait_for([&] { return (box = x.find("Project Properties")) != 0 && keys_in(d, box); }, 60))
        << "no Project Properties with the keys; " << where_keys_are(d) << "; windows:\n" << x.shown_windows();
    x.real_press(XK_Tab);
    x.real_press(XK_Tab);
    x.real_type("T7");
    ASSERT_TRUE(record.answered_ping(frame)) << "the program did not read the keys";
    each_way(box, true, [&](int n) { x.real_type(std::string(1, static_cast<char>('q' + n))); });
    if (HasFatalFailure()) return;
    x.real_press(XK_Return);
    ASSERT_TRUE(e2e::wait_for([&] { return !x.find("Project Properties") && keys_in(d, frame); }, 30))
        << "the box did not close on Return, its page with the keys again; windows:\n" << x.shown_windows();
  }
  {
    SCOPED_TRACE("the Page Editor's title field");
    ASSERT_NO_FATAL_FAILURE(click_into(x, frame, input));
    ASSERT_NO_FATAL_FAILURE(click_into(x, editor, middle(editor_place.field)));
    x.real_press(XK_End);
    x.real_type("Z");
    ASSERT_TRUE(record.answered_ping(frame)) << "the program did not read the keys";
    each_way(editor, false, [&](int n) {
      x.real_press(XK_BackSpace);
      x.real_type(std::string(1, static_cast<char>('a' + n)) + "Z");
    });
    if (HasFatalFailure()) return;
    ASSERT_NO_FATAL_FAILURE(click_read(x, editor, editor_place.create));
  }
  ASSERT_NO_FATAL_FAILURE(click_into(x, frame, corner));
  const std::string before = e2e::read_file(project);
  x.real_control_press(XK_s);
  ASSERT_TRUE(e2e::wait_for([&] { return e2e::read_file(project) != before; }, 30)) << "the design was not saved";
  leave(*program.varnu);
  saved([&] {
    std::vector<std::string> titles;
    for (odb3::instance_t* page : odb3::get_context()->find_all("page_base")) titles.push_back(page->get_string("title"));
    EXPECT_TRUE(std::find(titles.begin(), titles.end(), "New PageabcZ") != titles.end())
        << "no page of the field's title: " << ::testing::PrintToString(titles);
    odb3::instance_t* device = named("device", "Input");
    ASSERT_NE(device, nullptr) << "keys went to the page and took the device selected away";
    EXPECT_EQ(device->get("color_rgb").get_int(), 13166283) << "the in-place editor's last text is not the colour";
    // The project's properties, each an argument of its settings.
    const auto value = [](const char* property) {
      odb3::instance_t* argument = named("device_argument", property);
      return argument ? argument->get_string("value") : std::string("(none)");
    };
    EXPECT_EQ(value("project_title"), "T7qrs") << "the project's title is not what was typed into its field";
    EXPECT_EQ(value("sample_rate").rfind("48000", 0), 0u) << "keys went to the sample rate: " << value("sample_rate");
  });
}

// The page has the keys, a device on it selected, both floaters shown: one press of the switcher
// (Alt held, Tab pressed) leaves the program for the other one, which the floaters, in no switcher,
// do not hold back, and the Delete typed next is the other program's. Back in the program, a colour
// typed into Properties' in-place editor that Properties refuses ("1316628x"), then the frame
// minimised from the task bar and the other program clicked: the editor ends as the program loses
// the keys, and its box says why, waiting hidden with its minimised group: the program asks no
// window forward, and the frame stays minimised. The frame chosen in the task bar, the box is back
// with the keys; answered (Return), it leaves the user in Properties, both floaters shown: Delete
// there leaves the page as it is. The design saved holds the device, with its colour unchanged.
TEST_P(x11_ways_back_test, one_switch_leaves_the_program_and_a_refused_value_s_box_leaves_the_user_in_properties) {
  RECT colour{};
  const place_t flow = flow_and_colour(colour);
  ASSERT_FALSE(HasFailure());
  x11_client_t x(server.name());
  ASSERT_NE(x.display(), nullptr);
  Display* d = x.display();
  e2e::x11_record_t& record = recorded();
  ASSERT_TRUE(record.recording()) << "the X server records nothing";
  const started_t program = start_with_properties(x, flow);
  ASSERT_TRUE(program.properties) << program.varnu->output();
  const Window frame = program.frame, editor = program.editor, properties = program.properties;
  other_program_t other(server.name());
  ASSERT_NE(other.window(), 0u);
  ASSERT_TRUE(e2e::wait_for([&] { return keys_in(d, other.window()); }, 30)) << where_keys_are(d);
  program_requests_t requests(record, record.client_of(frame), [&](Window w) {
    return w == frame        ? std::string("the frame")
           : w == editor     ? std::string("the Page Editor")
           : w == properties ? std::string("the Properties window")
                             : std::to_string(w);
  });
  const POINT input = flow.view.at(100, 90), corner = flow.view.at(10, 10);
  const auto floaters_shown = [&] { return shown(d, editor) && shown(d, properties); };

  const std::size_t story_from = record.until_now()->size();
  ASSERT_NO_FATAL_FAILURE(click_into(x, frame, input));
  ASSERT_TRUE(e2e::wait_for(floaters_shown, 30)) << "the floaters are not shown; windows:\n" << x.shown_windows();
  switcher(x);
  ASSERT_TRUE(e2e::wait_for([&] { return keys_in(d, other.window()) && !x.find("Page Editor"); }, 30))
      << "one press of the switcher did not leave the program: " << where_keys_are(d) << "\n"
      << focus_story(record, story_from, [&](Window w) {
           return w == frame ? std::string("frame") : w == editor ? std::string("editor")
                : w == properties ? std::string("properties") : w == other.window() ? std::string("other")
                : std::to_string(w);
         });
  x.real_press(XK_Delete);
  ASSERT_TRUE(record.answered_ping(frame)) << "the program did not answer a ping";

  ASSERT_NO_FATAL_FAILURE(click_into(x, frame, input));
  ASSERT_TRUE(e2e::wait_for(floaters_shown, 30)) << "the floaters are not back; windows:\n" << x.shown_windows();
  ASSERT_NO_FATAL_FAILURE(edit_in_place(x, properties, colour, "x"));
  ASSERT_TRUE(record.answered_ping(frame)) << "the program did not read the keys";
  task_bar("windowminimize", frame);
  ASSERT_TRUE(e2e::wait_for([&] { return iconic(d, frame) && !x.find("Page Editor"); }, 30))
      << "the frame was not minimised";
  ASSERT_TRUE(record.answered_ping(frame)) << "the program did not take the minimise";
  requests.look();
  x.pointer_click(other.window(), {80, 50});
  ASSERT_TRUE(e2e::wait_for([&] { return keys_in(d, other.window()); }, 30))
      << "the other program clicked did not take the keys: " << where_keys_are(d);
  // Everything the program did so far is in the record once it answers a ping.
  ASSERT_TRUE(record.answered_ping(frame)) << "the program did not answer a ping";
  std::vector<std::string> asked = requests.look();
  std::erase_if(asked, [](const std::string& line) { return line.rfind("activation of", 0) != 0; });
  EXPECT_EQ(asked, std::vector<std::string>{}) << "a window of the minimised group asked forward";
  EXPECT_TRUE(iconic(d, frame) && !x.find("edit property")) << "the box came up over the minimised group";

  task_bar("windowactivate", frame);
  Window box = 0;
  ASSERT_TRUE(e2e::wait_for([&] { return (box = x.find("edit property")) != 0 && keys_in(d, box); }, 30))
      << "the refused value's box is not back with the keys; " << where_keys_are(d) << "; windows:\n"
      << x.shown_windows();
  x.real_press(XK_Return);
  ASSERT_TRUE(e2e::wait_for([&] { return !x.find("edit property") && keys_in(d, properties) && floaters_shown(); }, 30))
      << "answered, the box did not leave the user in Properties, both floaters shown; " << where_keys_are(d)
      << "; windows:\n" << x.shown_windows();
  x.real_press(XK_Delete);
  ASSERT_TRUE(record.answered_ping(frame)) << "the program did not read the keys";

  ASSERT_NO_FATAL_FAILURE(click_into(x, frame, corner));
  const std::string before = e2e::read_file(project);
  x.real_control_press(XK_s);
  ASSERT_TRUE(e2e::wait_for([&] { return e2e::read_file(project) != before; }, 30)) << "the design was not saved";
  leave(*program.varnu);
  saved([&] {
    odb3::instance_t* device = named("device", "Input");
    ASSERT_NE(device, nullptr) << "a Delete meant for another window took the device selected away";
    EXPECT_EQ(device->get("color_rgb").get_int(), 13166280) << "the refused value changed the colour";
  });
}

INSTANTIATE_TEST_SUITE_P(managers, x11_ways_back_test, ::testing::Values("openbox", "fluxbox"),
                         [](const auto& info) { return info.param; });

INSTANTIATE_TEST_SUITE_P(managers, x11_task_bar_test, ::testing::Values("openbox", "fluxbox"),
                         [](const auto& info) { return info.param; });

}  // namespace
