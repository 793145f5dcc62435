// The shipped program started as sandboxed launchers start programs: each instance in a pid
// namespace of its own (unshare with /proc of its own, where each is pid 2), all sharing the
// display, the runtime folder, the preferences and the projects' folders, under a private X
// server with a window manager (openbox). An instance asked for a project another one holds brings
// that one forward with the keyboard, never a third, and the keys typed then change that project.
// Two instances without a project, each counting itself the only one running, keep a folder each
// and both save.
#include <gtest/gtest.h>  // before Xlib, whose macros it would meet otherwise

#include "x11_shipped.h"

#include "plat/testkit.h"
#include "plat/testkit_env.h"
#include "plat/testkit_namespace.h"
#include "plat/xvfb_wm.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using e2e::x11_client_t;

class x11_pid_namespace_test : public e2e::shipped_fixture_t {
protected:
  void SetUp() override {
    shipped_fixture_t::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    OX_REQUIRE_WINDOW_MANAGER(manager);
    if (!contained) {
      if (plat::testkit::contained_required())
        FAIL() << contained.why_not << ", and OX_REQUIRE_CONTAINED requires a pid namespace";
      GTEST_SKIP() << contained.why_not << " (OX_REQUIRE_CONTAINED=1 requires a pid namespace)";
    }
    fs::create_directories(data);
    for (const char* name : {"a", "b", "c"}) fs::copy_file(project, archive(name));
    flow = place_of(unpacked_design(project), "Signal flow");
  }

  std::string archive(const std::string& name) const { return kit.folder() + "/" + name + ".vpa"; }

  // The shipped program with the arguments in a pid namespace of its own, its output in
  // "<name>.txt".
  std::unique_ptr<e2e::program_t> launch_contained(const std::vector<std::string>& arguments,
                                                   const std::string& name) {
    std::vector<std::string> words = contained.words({VARNU_PROGRAM});
    words.insert(words.end(), arguments.begin(), arguments.end());
    const std::string unshare = words.front();
    words.erase(words.begin());
    auto varnu = std::make_unique<e2e::program_t>(
        unshare, server.name(), words, kit.folder() + "/" + name + ".txt",
        std::vector<std::string>{"OX_KELDA_PORT=" + e2e::free_port(), "XDG_CONFIG_HOME=" + user_config,
                                 "OX_COMMON_APPDATA_DIR=" + data});
    EXPECT_TRUE(varnu->started());
    return varnu;
  }

  // The shipped program on the project in a pid namespace of its own; waits until the project is
  // ready ("Varnu [<name>]", e2e::wait_project_ready) and its frame mapped, then shows the page
  // "Signal flow" and clicks its empty corner, so that the page has the keyboard when the frame has.
  // A start that ends fails.
  std::unique_ptr<e2e::program_t> start_contained(const std::string& name, Window& frame) {
    auto varnu = launch_contained({archive(name)}, name);
    const std::string title = "Varnu [" + name + "]";
    const std::string unready = e2e::wait_project_ready(*varnu, title, e2e::design_read(*varnu));
    EXPECT_EQ(unready, "") << varnu->output() << "windows:\n" << x.shown_windows();
    frame = unready.empty() ? wait_frame_mapped(x, *varnu, title) : 0;
    if (frame) {
      EXPECT_TRUE(e2e::show_page(x, frame, flow)) << title << ": \"Signal flow\" not shown";
      click_read(x, frame, flow.view.at(10, 10));
    }
    return varnu;
  }

  // The shipped program without a project, in a pid namespace of its own, its output in
  // "<name>.txt"; waits until a frame titled "Varnu [untitled<N>]" of its own shows and its project
  // is ready (its design written in its folder: e2e::wait_project_ready), and gives the frame (none
  // on a failed start) with its N.
  std::unique_ptr<e2e::program_t> start_untitled(const std::string& name, Window& frame, int& number) {
    std::vector<Window> before;
    for (int n = 0; n < 4; ++n)
      for (const Window w : x.find_all(untitled(n))) before.push_back(w);
    auto varnu = launch_contained({}, name);
    EXPECT_TRUE(e2e::wait_for(
        [&] {
          for (number = 0; number < 4; ++number)
            for (const Window w : x.find_all(untitled(number)))
              if (std::find(before.begin(), before.end(), w) == before.end()) return (frame = w) != 0;
          return !varnu->running();
        },
        120))
        << varnu->output() << "windows:\n" << x.shown_windows();
    if (!frame) return varnu;
    const std::string unready =
        e2e::wait_project_ready(*varnu, untitled(number), e2e::design_written(untitled_folder(number)));
    EXPECT_EQ(unready, "") << varnu->output() << "windows:\n" << x.shown_windows();
    if (!unready.empty()) frame = 0;
    return varnu;
  }
  static std::string untitled(int number) { return "Varnu [untitled" + std::to_string(number) + "]"; }
  std::string untitled_folder(int number) const {
    return data + "/Corvale/Varnu/projects/untitled" + std::to_string(number);
  }
  // Control+S in the frame, which has the keyboard: the untitled project asks its archive's name
  // in the "Save As" dialog, and is saved there.
  void save_untitled(const std::string& archive) {
    x.real_control_press(XK_s);
    Window dialog = 0;
    ASSERT_TRUE(e2e::wait_for([&] { return (dialog = x.find("Save As")) != 0; }, 60)) << x.shown_windows();
    ASSERT_TRUE(answers(dialog)) << "the dialog does not answer";
    x.chord(dialog, XK_Alt_L, XK_n);  // "File &name:"
    x.type(dialog, archive);
    x.press(dialog, XK_Return);
    EXPECT_TRUE(e2e::wait_for([&] { return fs::exists(archive) && x.find("Save As") == 0; }, 60))
        << archive << " was not saved: " << x.shown_windows();
  }

  // The frame chosen from a task bar: A over B, which opened over it at the same place.
  void choose_from_task_bar(Window frame) {
    plat::testkit::x_ask_window_manager(x.display(), frame, "_NET_ACTIVE_WINDOW", {2, CurrentTime, 0});
  }
  // Whether the frame comes to be the active window with the keyboard, and the program has taken
  // the focus coming in (it answers a ping on the frame after it): keys typed then go where it put
  // them.
  bool comes_forward(Window frame) {
    return e2e::wait_for(
               [&] { return e2e::active_window(x.display()) == frame && e2e::keyboard_focus(x.display()) == frame; },
               60) &&
           answers(frame);
  }
  std::string who_is_active(const std::vector<std::pair<const char*, Window>>& frames) {
    std::string out = "active " + std::to_string(e2e::active_window(x.display())) + ", keyboard " +
                      std::to_string(e2e::keyboard_focus(x.display())) + ";";
    for (const auto& [name, frame] : frames) out += std::string(" ") + name + " " + std::to_string(frame);
    // What the clients asked of the window manager and of the X server on the way, the latest last.
    const auto all = recorded().until_now();
    const Atom asked = recorded().atom("_NET_ACTIVE_WINDOW");
    std::vector<std::string> lines;
    for (std::size_t i = 0; all && i < all->size(); ++i) {
      const e2e::x11_recorded_t& r = (*all)[i];
      std::string line;
      if (r.kind == e2e::x11_recorded_t::kind_t::message && r.atom == asked && r.items.size() >= 2)
        line = "activation of " + std::to_string(r.window) + " asked, source " + std::to_string(r.items[0]) + " at " +
               std::to_string(r.items[1]);
      else if (r.kind == e2e::x11_recorded_t::kind_t::focus)
        line = "focus to " + std::to_string(r.window) + " at " + std::to_string(r.time);
      else
        continue;
      lines.push_back("\n  " + std::to_string(i) + ": client " + std::to_string(r.client) + ": " + line);
    }
    for (std::size_t i = lines.size() > 40 ? lines.size() - 40 : 0; i < lines.size(); ++i) out += lines[i];
    return out;
  }
  // Control+A, Delete, Control+S on the real keyboard: the page in front emptied and its project
  // saved.
  void empty_and_save() {
    x.real_control_press(XK_a);
    x.real_press(XK_Delete);
    x.real_control_press(XK_s);
  }
  // The File menu opened with Alt+F on the real keyboard, once the frame has the keyboard.
  bool open_file_menu() {
    x.real_key(XK_Alt_L, true);
    x.real_press(XK_f);
    x.real_key(XK_Alt_L, false);
    return e2e::wait_for([&] { return e2e::popup_of_type(x.display(), "_NET_WM_WINDOW_TYPE_DROPDOWN_MENU") != 0; }, 60);
  }
  // Closes the frame titled so, answering No to a question about changes, and waits until it went.
  void close(const std::string& title) {
    PostMessageA(FindWindowA("oxw::app_frame", title.c_str()), WM_CLOSE, 0, 0);
    EXPECT_TRUE(until_answering(x, "Save changes", XK_n, [&] { return x.find(title) == 0; })) << title << " stayed";
  }

  const plat::testkit::pid_namespace_t contained = plat::testkit::pid_namespace();
  plat::testkit::window_manager_t manager{server.name()};
  x11_client_t x{server.name()};
  const std::string data = kit.folder() + "/data";  // every instance's (the projects' locks are there)
  place_t flow;
};

// A, then B, each in a namespace of its own; A chosen from the task bar. In A, File > Open of B's
// project: B comes
// forward with the keyboard, no box is shown, and the keys typed then empty and save B's project.
// Then A's project started again from a shell, in a namespace of its own too: that start ends with
// 0, A comes forward with the keyboard, and the keys change A's project.
TEST_F(x11_pid_namespace_test, a_project_held_in_another_namespace_comes_forward_with_the_keys) {
  Window frame_a = 0, frame_b = 0;
  auto a = start_contained("a", frame_a);
  ASSERT_NE(frame_a, 0u) << a->output();
  auto b = start_contained("b", frame_b);
  ASSERT_NE(frame_b, 0u) << b->output();
  ASSERT_TRUE(comes_forward(frame_b)) << "B is not in front: " << who_is_active({{"A", frame_a}, {"B", frame_b}});
  choose_from_task_bar(frame_a);
  ASSERT_TRUE(comes_forward(frame_a)) << "A is not in front: " << who_is_active({{"A", frame_a}, {"B", frame_b}});
  const std::string a_before = e2e::read_file(archive("a")), b_before = e2e::read_file(archive("b"));

  ASSERT_TRUE(open_file_menu()) << "no File menu";
  x.real_press(XK_o);
  Window open = 0;
  ASSERT_TRUE(e2e::wait_for([&] { return (open = x.find("Open")) != 0; }, 60)) << x.shown_windows();
  ASSERT_TRUE(answers(open)) << "the dialog does not answer";
  x.chord(open, XK_Alt_L, XK_n);  // "File &name:"
  x.type(open, archive("b"));
  x.press(open, XK_Return);
  ASSERT_TRUE(comes_forward(frame_b)) << who_is_active({{"A", frame_a}, {"B", frame_b}}) << "\n" << x.shown_windows();
  EXPECT_EQ(x.find("Project Open"), 0u) << "a box tells of the project instead";
  empty_and_save();
  EXPECT_TRUE(e2e::wait_for([&] { return e2e::read_file(archive("b")) != b_before; }, 60)) << "B's project was not saved";
  x11_client_t::pause(1000);  // a save of A's, had it taken a key, has had time to come: an absence
  EXPECT_TRUE(e2e::read_file(archive("a")) == a_before) << "the keys changed A's project";

  // Nor later, within the pause above (an absence); one shown is answered to go on.
  const Window ask = x.find("Project Open");
  EXPECT_EQ(ask, 0u) << "a box told of the project after it came forward";
  if (ask) x.press(ask, XK_Return);
  const std::string b_saved = e2e::read_file(archive("b"));
  // A start meant to end: it hands the project to A.
  auto again = launch_contained({archive("a")}, "a_again");
  EXPECT_TRUE(e2e::wait_for([&] { return !again->running(); }, 120)) << "the start did not end: " << again->output();
  EXPECT_EQ(again->wait(10), 0) << again->output();
  ASSERT_TRUE(comes_forward(frame_a)) << who_is_active({{"A", frame_a}, {"B", frame_b}}) << "\n" << x.shown_windows();
  empty_and_save();
  EXPECT_TRUE(e2e::wait_for([&] { return e2e::read_file(archive("a")) != a_before; }, 60)) << "A's project was not saved";
  x11_client_t::pause(1000);  // a save of B's, had it taken a key, has had time to come: an absence
  EXPECT_TRUE(e2e::read_file(archive("b")) == b_saved) << "the keys changed B's project";

  close("Varnu [b]");
  close("Varnu [a]");
  EXPECT_EQ(b->wait(120), 0) << b->output();
  EXPECT_EQ(a->wait(120), 0) << a->output();
}

// A, then B, each in a namespace of its own; A chosen from the task bar. A, with changes, opens a
// third project with File > Open:
// an instance C is started for it, in A's namespace. In C, the recent entry of A's project: A, not
// B, comes forward with the keyboard, and Control+S typed then saves A's project.
TEST_F(x11_pid_namespace_test, the_recent_entry_in_an_instance_another_started_brings_its_holder_forward) {
  Window frame_a = 0, frame_b = 0;
  auto a = start_contained("a", frame_a);
  ASSERT_NE(frame_a, 0u) << a->output();
  auto b = start_contained("b", frame_b);
  ASSERT_NE(frame_b, 0u) << b->output();
  ASSERT_TRUE(comes_forward(frame_b)) << "B is not in front: " << who_is_active({{"A", frame_a}, {"B", frame_b}});
  choose_from_task_bar(frame_a);
  ASSERT_TRUE(comes_forward(frame_a)) << "A is not in front: " << who_is_active({{"A", frame_a}, {"B", frame_b}});
  const std::string a_before = e2e::read_file(archive("a")), b_before = e2e::read_file(archive("b"));
  const std::vector<std::uint32_t> full = x.pixels(frame_a, flow.view.shown);
  x.real_control_press(XK_a);
  x.real_press(XK_Delete);
  ASSERT_TRUE(x.wait_changed(frame_a, flow.view.shown, full)) << "A's page was not emptied";

  ASSERT_TRUE(open_file_menu()) << "no File menu";
  x.real_press(XK_o);
  Window open = 0;
  ASSERT_TRUE(e2e::wait_for([&] { return (open = x.find("Open")) != 0; }, 60)) << x.shown_windows();
  ASSERT_TRUE(answers(open)) << "the dialog does not answer";
  x.chord(open, XK_Alt_L, XK_n);  // "File &name:"
  x.type(open, archive("c"));
  x.press(open, XK_Return);
  // C's project ready: C writes into A's output, so its design is read once A's output tells of a
  // second design.
  const auto c_read = [&] {
    const std::string out = a->output(), line = "Project file was written by";
    const std::size_t first = out.find(line);
    return first != std::string::npos && out.find(line, first + 1) != std::string::npos;
  };
  ASSERT_EQ(e2e::wait_project_ready(*a, "Varnu [c]", c_read), "") << x.shown_windows() << a->output();
  const Window frame_c = wait_frame_mapped(x, *a, "Varnu [c]");
  ASSERT_TRUE(comes_forward(frame_c)) << who_is_active({{"A", frame_a}, {"B", frame_b}, {"C", frame_c}});

  // The File menu, then up from below (Exit, Preferences, the two print entries and the four
  // project entries) to the last recent project, A's (C's, B's and A's are listed, the latest
  // opened first).
  ASSERT_TRUE(open_file_menu()) << "no File menu in C";
  const Window menu = e2e::popup_of_type(x.display(), "_NET_WM_WINDOW_TYPE_DROPDOWN_MENU");
  XWindowAttributes shown{};
  ASSERT_TRUE(XGetWindowAttributes(x.display(), menu, &shown));
  const RECT whole{0, 0, shown.width, shown.height};
  ASSERT_TRUE(e2e::wait_for([&] { return e2e::varied(x.pixels(menu, whole)); }, 60)) << "the menu is not drawn";
  for (int i = 0; i < 9; ++i) {
    const std::vector<std::uint32_t> before = x.pixels(menu, whole);
    x.real_press(XK_Up);
    ASSERT_TRUE(x.wait_changed(menu, whole, before)) << "Up " << i << " was not taken";
  }
  x.real_press(XK_Return);
  ASSERT_TRUE(comes_forward(frame_a)) << who_is_active({{"A", frame_a}, {"B", frame_b}, {"C", frame_c}}) << "\n"
                                      << x.shown_windows();
  EXPECT_EQ(x.find("Project Open"), 0u) << "a box tells of the project instead";
  x.real_control_press(XK_s);
  EXPECT_TRUE(e2e::wait_for([&] { return e2e::read_file(archive("a")) != a_before; }, 60)) << "A's project was not saved";
  x11_client_t::pause(1000);  // a save of B's, had it taken a key, has had time to come: an absence
  EXPECT_TRUE(e2e::read_file(archive("b")) == b_before) << "the keys reached B";

  // Nor later, within the pause above (an absence); one shown is answered to go on.
  const Window ask = x.find("Project Open");
  EXPECT_EQ(ask, 0u) << "a box told of the project after it came forward";
  if (ask) x.press(ask, XK_Return);
  close("Varnu [c]");
  EXPECT_TRUE(e2e::wait_for([&] { return x.find("Varnu [c]") == 0; }, 120)) << "C did not end";
  close("Varnu [b]");
  close("Varnu [a]");
  EXPECT_EQ(b->wait(120), 0) << b->output();
  EXPECT_EQ(a->wait(120), 0) << a->output();
}

// A without a project, then B without one, each in a namespace of its own, where neither counts
// the other among the running programs: B's start-up clean-up leaves A's folder, which A holds, and
// B takes a folder of its own. Each saves its project, A first (a save moves the project's folder
// to the archive's), and each archive holds its design.
TEST_F(x11_pid_namespace_test, untitled_starts_in_namespaces_of_their_own_keep_their_folders_and_both_save) {
  Window frame_a = 0, frame_b = 0;
  int number_a = -1, number_b = -1;
  auto a = start_untitled("untitled_a", frame_a, number_a);
  ASSERT_NE(frame_a, 0u) << a->output();
  ASSERT_EQ(number_a, 0);
  struct stat held {};
  ASSERT_EQ(::stat(untitled_folder(0).c_str(), &held), 0) << untitled_folder(0);

  auto b = start_untitled("untitled_b", frame_b, number_b);
  ASSERT_NE(frame_b, 0u) << b->output();
  EXPECT_EQ(number_b, 1) << "B took A's name";
  struct stat now {};
  EXPECT_TRUE(::stat(untitled_folder(0).c_str(), &now) == 0 && now.st_ino == held.st_ino &&
              now.st_dev == held.st_dev)
      << "A's folder " << untitled_folder(0) << " was removed";
  EXPECT_TRUE(fs::exists(untitled_folder(0) + "/data.qdm"));

  const std::string saved_a = kit.folder() + "/saved_a.vpa", saved_b = kit.folder() + "/saved_b.vpa";
  choose_from_task_bar(frame_a);
  ASSERT_TRUE(comes_forward(frame_a)) << "A is not in front: " << who_is_active({{"A", frame_a}, {"B", frame_b}});
  save_untitled(saved_a);
  if (HasFatalFailure()) return;
  EXPECT_TRUE(e2e::wait_for([&] { return x.find("Varnu [saved_a]") == frame_a; }, 60)) << x.shown_windows();
  EXPECT_TRUE(fs::exists(untitled_folder(number_b) + "/data.qdm")) << "A's save took B's folder";

  choose_from_task_bar(frame_b);
  ASSERT_TRUE(comes_forward(frame_b)) << "B is not in front: " << who_is_active({{"A", frame_a}, {"B", frame_b}});
  save_untitled(saved_b);
  if (HasFatalFailure()) return;
  EXPECT_TRUE(e2e::wait_for([&] { return x.find("Varnu [saved_b]") == frame_b; }, 60)) << x.shown_windows();
  for (const std::string& archive : {saved_a, saved_b})
    EXPECT_TRUE(fs::exists(archive) && fs::exists(unpacked_design(archive))) << archive << " holds no design";

  close("Varnu [saved_b]");
  close("Varnu [saved_a]");
  EXPECT_EQ(b->wait(120), 0) << b->output();
  EXPECT_EQ(a->wait(120), 0) << a->output();
}

}  // namespace
