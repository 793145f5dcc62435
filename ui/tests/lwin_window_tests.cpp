/*
 * Creates real windows whose objects write what they see into the global journal, then compares
 * the journal with the messages sent. creator_t ties a class name to an object type,
 * register_classes makes the names usable, and creating a window then builds its object, which is
 * deleted along with the window. subclass_t instead takes over an existing window and passes
 * messages on to its old procedure. run_modal blocks in its own message loop, so those tests queue
 * their actions with when_idle before calling it.
 */
#include "lwin/window.h"
#include "ox/console.h"
#include "ox/exception.h"
#include "plat/dialog.h"
#include "plat/testkit.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// What the test windows saw, across objects that delete themselves.
struct journal_t {
  std::vector<std::string> lines;
  HWND last_created = nullptr;
  int destroyed = 0;
  bool refuse_close = false;
  bool throw_on_create = false;
};
// Global because the window layer creates the probe objects itself, so a test cannot pass them
// anything. SetUp empties it before each test.
journal_t journal;

class probe_t : public lwin::window_t {
public:
  // The true makes the object delete itself with its window. The destructor counts this, since a
  // test must not touch the object afterwards.
  explicit probe_t(HWND hwnd) : window_t(hwnd, true) {}
  ~probe_t() override { ++journal.destroyed; }
  LRESULT on_create(CREATESTRUCTA*) override {
    // Throws before last_created is set, so a failed creation leaves the journal as it was.
    if (journal.throw_on_create) throw ox::exception_t("no resources");
    journal.last_created = hwnd();
    journal.lines.push_back("create");
    return 0;
  }
  LRESULT on_size(WPARAM type, POINT size) override {
    journal.lines.push_back("size " + std::to_string(type) + " " + std::to_string(size.x) + " " +
                            std::to_string(size.y));
    return 0;
  }
  LRESULT on_command(UINT code, UINT id, HWND control) override {
    if (id == 99) throw ox::exception_t("command failed");
    if (id == 98) throw 98;  // not a standard exception
    journal.lines.push_back("command " + std::to_string(code) + " " + std::to_string(id) + " " +
                            (control == hwnd() ? "self" : "other"));
    // An unusual value, so that a test can tell that it travels back through SendMessageA.
    return 7;
  }
  void on_nc_destroy() override { journal.lines.push_back("nc_destroy"); }
  bool can_close() override { return !journal.refuse_close; }
};

class lwin_test : public ::testing::Test {
protected:
  void SetUp() override { journal = {}; }
  plat::testkit::session_t kit{[](const std::string& m) { ADD_FAILURE() << m; }};
};

HWND make(const char* cls, HWND parent = nullptr, DWORD style = WS_OVERLAPPEDWINDOW) {
  return lwin::create_window(0, cls, "probe", style, 10, 20, 200, 100, parent, nullptr, nullptr,
                             nullptr);
}

TEST_F(lwin_test, class_windows_exist_after_registration_and_route_messages) {
  lwin::creator_t<probe_t> creator("lwin_test_probe");
  lwin::creator_t<probe_t> duplicate("lwin_test_probe");  // registers and fails quietly
  // The creator has only noted the class so far; until register_classes runs, the name is unknown
  // and no window is created.
  EXPECT_EQ(make("lwin_test_probe"), nullptr);

  lwin::register_classes(nullptr);  // keeps the module instance unset for other tests
  HWND hwnd = make("lwin_test_probe");
  ASSERT_NE(hwnd, nullptr);
  auto* object = lwin::find_window(hwnd);
  ASSERT_NE(object, nullptr);
  EXPECT_EQ(object->hwnd(), hwnd);
  EXPECT_EQ(object->marker(), lwin::base_t::alive_marker);

  // Creating the window has already written lines; only the messages sent below should be
  // compared.
  journal.lines.clear();
  // Sizes above 32767 arrive negative: the size is two signed 16-bit halves.
  SendMessageA(hwnd, WM_SIZE, 2, MAKELPARAM(40000, 300));
  // The low word carries the id (12), the high word the notification code (3).
  EXPECT_EQ(SendMessageA(hwnd, WM_COMMAND, MAKEWPARAM(12, 3), reinterpret_cast<LPARAM>(hwnd)), 7);
  EXPECT_EQ(journal.lines, (std::vector<std::string>{"size 2 -25536 300", "command 3 12 self"}));

  DestroyWindow(hwnd);
  EXPECT_EQ(journal.lines.back(), "nc_destroy");
  EXPECT_EQ(journal.destroyed, 1);
  EXPECT_EQ(lwin::find_window(hwnd), nullptr);
}

TEST_F(lwin_test, exceptions_stop_at_the_window_procedure_and_are_shown) {
  lwin::creator_t<probe_t> creator("lwin_test_throwing");
  lwin::register_classes(nullptr);
  HWND hwnd = make("lwin_test_throwing");
  ASSERT_NE(hwnd, nullptr);
  testing::internal::CaptureStdout();
  // While the first report is up, the same fault again reaches the console only: no second box.
  kit.expect_modal("message_box", "^Error$", "^_window_proc exception command failed$",
                   {IDOK, {}, [hwnd](HWND) { SendMessageA(hwnd, WM_COMMAND, MAKEWPARAM(99, 0), 0); }});
  EXPECT_EQ(SendMessageA(hwnd, WM_COMMAND, MAKEWPARAM(99, 0), 0), 0);
  kit.expect_message_box("Error", "^_window_proc exception UNKNOWN$", IDOK);
  // A thrown int carries no text, so the report says UNKNOWN. The result is 0, as with the other
  // fault, and the window lives on.
  EXPECT_EQ(SendMessageA(hwnd, WM_COMMAND, MAKEWPARAM(98, 0), 0), 0);
  EXPECT_TRUE(IsWindow(hwnd));
  DestroyWindow(hwnd);

  // A failing WM_CREATE aborts the creation; the object goes with its window.
  journal.throw_on_create = true;
  // Destroying the first window has already counted one object, so the count starts again for the
  // failed creation.
  journal.destroyed = 0;
  kit.expect_message_box("Error", "no resources", IDOK);
  EXPECT_EQ(make("lwin_test_throwing"), nullptr);
  EXPECT_EQ(journal.destroyed, 1);
  // No answer left over means that each expected box really appeared.
  EXPECT_TRUE(kit.unused_answers().empty());
  // The reports are kept here, so none of them shows up later in another test's output.
  ox::console.flush();
  const std::string reports = testing::internal::GetCapturedStdout();
  std::size_t command_failures = 0;
  // Moving on by one character after each match keeps find from returning the same place forever.
  for (std::size_t at = 0; (at = reports.find("_window_proc exception command failed", at)) != std::string::npos; ++at)
    ++command_failures;
  EXPECT_EQ(command_failures, 2u);
  EXPECT_NE(reports.find("_window_proc exception UNKNOWN"), std::string::npos);
  EXPECT_NE(reports.find("_window_proc exception no resources"), std::string::npos);
  // The window whose creation failed must not leave an entry behind either.
  EXPECT_TRUE(lwin::get_window_map().empty());
}

// The procedure underneath a subclass. Its lines start with "plain", so the journal shows whether
// a message reached the object, this procedure or both.
LRESULT plain_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_SIZE)
    journal.lines.push_back("plain size " + std::to_string(LOWORD(lparam)) + "x" +
                            std::to_string(HIWORD(lparam)));
  if (message == WM_COMMAND)
    journal.lines.push_back("plain command " + std::to_string(HIWORD(wparam)) + " " +
                            std::to_string(LOWORD(wparam)));
  if (message == WM_NCDESTROY) journal.lines.push_back("plain nc_destroy");
  if (message == WM_USER) return 42;
  return DefWindowProcA(hwnd, message, wparam, lparam);
}

void register_plain(const char* name) {
  WNDCLASSA wc{};
  wc.style = CS_GLOBALCLASS;  // found whatever module instance the layer creates with
  wc.lpfnWndProc = plain_proc;
  wc.lpszClassName = name;
  // Each test passes a class name of its own, since registering a name twice returns 0 and would
  // fail here.
  ASSERT_NE(RegisterClassA(&wc), 0);
}

struct subclassed_t : lwin::subclass_t {
  using subclass_t::subclass_t;
  void on_nc_destroy() override { journal.lines.push_back("nc_destroy"); }
};

TEST_F(lwin_test, subclassed_control_passes_messages_on_except_nc_destroy) {
  register_plain("lwin_plain");
  HWND hwnd = make("lwin_plain");
  journal.lines.clear();
  // Allocated with new and never deleted here: the true hands the object over to its window, which
  // takes it along on destruction.
  auto* sub = new subclassed_t(hwnd, true);
  EXPECT_EQ(sub->previous_proc(), &plain_proc);
  EXPECT_EQ(lwin::find_window(hwnd), sub);

  SendMessageA(hwnd, WM_SIZE, 0, MAKELPARAM(120, 30));
  SendMessageA(hwnd, WM_COMMAND, MAKEWPARAM(5, 1), 0);
  EXPECT_EQ(SendMessageA(hwnd, WM_USER, 0, 0), 42);
  DestroyWindow(hwnd);
  // "plain nc_destroy" is absent on purpose: the object handles that message itself and does not
  // hand it down, unlike the size and the command.
  EXPECT_EQ(journal.lines, (std::vector<std::string>{"plain size 120x30", "plain command 1 5",
                                                     "nc_destroy"}));
}

TEST_F(lwin_test, window_utilities) {
  register_plain("lwin_plain_utils");
  HWND parent = lwin::create_window(0, "lwin_plain_utils", "parent", WS_OVERLAPPEDWINDOW, 100,
                                    100, 400, 300, nullptr, nullptr, nullptr, nullptr);
  // An owned pop-up: its parent is the owner, and both rectangles are in screen coordinates.
  HWND hwnd = make("lwin_plain_utils", parent, WS_POPUP | WS_CAPTION);
  // The false keeps the object from deleting itself, which it must not do because it lives on the
  // stack.
  lwin::window_t w(hwnd, false);
  EXPECT_EQ(w.get_text(), "probe");
  EXPECT_EQ(w.get_text_length(), 5);

  // The caption takes room of its own, so the window must become larger than 150 x 50 for the
  // client area to match.
  ASSERT_TRUE(w.set_client_size(150, 50));
  RECT client{};
  GetClientRect(hwnd, &client);
  EXPECT_EQ(client.right, 150);
  EXPECT_EQ(client.bottom, 50);

  w.center_on_parent();
  RECT p{}, c{};
  GetWindowRect(parent, &p);
  GetWindowRect(hwnd, &c);
  // The spare room is halved with truncation.
  EXPECT_EQ(c.left - p.left, ((p.right - p.left) - (c.right - c.left)) / 2);
  EXPECT_EQ(c.top - p.top, ((p.bottom - p.top) - (c.bottom - c.top)) / 2);
  // Destroying the owner destroys the owned pop-up as well, so hwnd needs no call of its own.
  DestroyWindow(parent);
}

struct modal_case_t {
  const char* name;
  // Receives the modal window and has to make it close; otherwise run_modal does not return.
  std::function<void(HWND)> end;
};

TEST_F(lwin_test, run_modal_ends_on_escape_close_and_close_message) {
  lwin::creator_t<probe_t> creator("lwin_test_modal");
  lwin::register_classes(nullptr);
  register_plain("lwin_modal_parent");
  HWND parent = lwin::create_window(0, "lwin_modal_parent", "parent", WS_OVERLAPPEDWINDOW, 0, 0,
                                    300, 300, nullptr, nullptr, nullptr, nullptr);
  const modal_case_t cases[] = {
      {"escape", [](HWND h) { SendMessageA(h, WM_KEYDOWN, VK_ESCAPE, 0); }},
      // A posted key goes through dialog navigation first, which turns Escape into Cancel.
      {"posted escape", [](HWND h) { PostMessageA(h, WM_KEYDOWN, VK_ESCAPE, 0); }},
      {"WM_CLOSE", [](HWND h) { PostMessageA(h, WM_CLOSE, 0, 0); }},
      {"request_close", [](HWND h) { lwin::request_close(h); }},
  };
  for (const auto& c : cases) {
    // Queued beforehand because run_modal returns only after the window has closed. Capturing by
    // reference works since the callback runs within this pass of the loop.
    kit.when_idle([&] {
      EXPECT_FALSE(IsWindowEnabled(parent)) << c.name;
      c.end(journal.last_created);
    });
    lwin::run_modal(0, "lwin_test_modal", "modal", WS_POPUP, 0, 0, 100, 100, parent, nullptr,
                    nullptr, nullptr, nullptr);
    EXPECT_FALSE(IsWindow(journal.last_created)) << c.name;
    // The parent is disabled while the modal window is up and must be usable again afterwards,
    // with the focus back on it.
    EXPECT_TRUE(IsWindowEnabled(parent)) << c.name;
    EXPECT_EQ(GetFocus(), parent) << c.name;
  }
  MSG msg{};
  // Closing a modal window must end only its own loop; a WM_QUIT left in the queue would end the
  // outer one too.
  EXPECT_FALSE(PeekMessageA(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
  DestroyWindow(parent);
}

TEST_F(lwin_test, refused_close_keeps_the_modal_window_and_quit_reaches_the_outer_loop) {
  lwin::creator_t<probe_t> creator("lwin_test_refusing");
  lwin::register_classes(nullptr);
  journal.refuse_close = true;
  kit.when_idle([] { SendMessageA(journal.last_created, WM_KEYDOWN, VK_ESCAPE, 0); });
  // Runs after the Escape above, so it sees whether the refusal held. Since closing is refused,
  // quitting is the way out of the loop.
  kit.when_idle([] {
    EXPECT_TRUE(IsWindow(journal.last_created));  // the object said no
    PostQuitMessage(3);
  });
  lwin::run_modal(0, "lwin_test_refusing", "modal", WS_POPUP, 0, 0, 100, 100, nullptr, nullptr,
                  nullptr, nullptr, nullptr);
  // On quit the window is destroyed without regard to the refusal, which is still set.
  EXPECT_FALSE(IsWindow(journal.last_created));
  MSG msg{};
  // run_modal has to put the WM_QUIT it met back into the queue with its exit code, or the outer
  // loop would keep running.
  ASSERT_TRUE(PeekMessageA(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
  EXPECT_EQ(msg.wParam, 3u);
}

TEST_F(lwin_test, close_request_without_object_is_always_posted) {
  register_plain("lwin_plain_close");
  HWND hwnd = make("lwin_plain_close");
  // A window without an object has nobody to ask whether it may close, so the request goes into
  // its queue as the close message.
  lwin::request_close(hwnd);
  MSG msg{};
  ASSERT_TRUE(PeekMessageA(&msg, hwnd, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, lwin::close_message());
  DestroyWindow(hwnd);
}

// Neither call needs a window, so this test runs without the fixture and its session.
TEST(lwin_system, reports_themes_only_where_the_theme_library_exists) {
  EXPECT_TRUE(lwin::is_xp_or_later());
  EXPECT_FALSE(lwin::is_app_themed());  // no "uxtheme.dll" on this system
}

}  // namespace
