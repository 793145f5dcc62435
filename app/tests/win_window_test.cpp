// The window base: the message map's conversions, nested dispatch, the special answers of the
// base handlers, exceptions, binding and deletion, class registration, and the execute records.
#include "shell_fixture.h"

#include "win/window.h"

#include <future>
#include <thread>
#include <vector>

namespace {

using shell_test::fixture_t;
using strings = std::vector<std::string>;

std::string pt(geo::api_point_t p) { return std::to_string(p.x) + "," + std::to_string(p.y); }

// Counts destroyed `probe_t` objects. It is shared by all tests in this file, so the fixture sets
// it back to zero before each one.
int deleted = 0;

// Records what its handlers receive.
class probe_t : public win::window_t {
public:
  // With true the object is deleted some time after its window goes, so it must come from `new` if
  // the window is destroyed; objects on the stack that outlive their window pass false.
  explicit probe_t(bool delete_on_destroy = true) : window_t(delete_on_destroy) {}
  ~probe_t() override { ++deleted; }

  const char* get_class_name() const override { return "oxw::probe"; }
  // Returns null when the creation is refused, since `hwnd()` is then empty.
  HWND make(HWND parent = nullptr) {
    create(parent, "probe", parent ? WS_CHILD : WS_OVERLAPPEDWINDOW, 0, 10, 20, 200, 100, nullptr);
    return hwnd();
  }

  LRESULT on_create(tagCREATESTRUCTA*) override {
    // Looks itself up by handle during WM_CREATE, which works only if the binding is made before
    // the creation call returns.
    bound_at_create = win::find_window_by_handle(hwnd()) == this;
    // A test sets -1 here to make Windows abandon the creation.
    return create_result;
  }
  LRESULT on_mouse_move(unsigned keys, geo::api_point_t p) override { return log("mouse_move " + std::to_string(keys) + " " + pt(p)); }
  LRESULT on_keydown(unsigned key, long data) override { return log("keydown " + std::to_string(key) + " " + std::to_string(data)); }
  LRESULT on_activate_app(bool active, unsigned long thread) override { return log("activate_app " + std::to_string(active) + " " + std::to_string(thread)); }
  LRESULT on_size(unsigned type, geo::api_point_t size) override { return log("size " + std::to_string(type) + " " + pt(size)); }
  // Handles differ from run to run, so they are logged as self or other to keep the expected text
  // fixed.
  LRESULT on_command(unsigned id, HWND control) override { return log("command " + std::to_string(id) + (control == hwnd() ? " self" : " other")); }
  LRESULT on_context_menu(HWND w, geo::api_point_t p) override { return log(std::string("context_menu ") + (w == hwnd() ? "self " : "other ") + pt(p)); }
  LRESULT on_timer(WPARAM id) override { return log("timer " + std::to_string(id)); }
  LRESULT on_prefs_changed() override { return log("prefs_changed"); }
  LRESULT on_private_parent_notify(HWND w, long data) override { return log(std::string("private_parent_notify ") + (w == hwnd() ? "self " : "other ") + std::to_string(data)); }
  LRESULT on_execute(wmr::execute_spec_t* request) override { return log("execute " + request->function); }
  LRESULT on_can_execute(wmr::execute_spec_t* request) override { return log("can_execute " + request->function); }
  LRESULT on_nc_destroy() override {
    // Checks the object's marker while the window's last message is handled, to show that the
    // object has not been deleted yet.
    alive_at_nc_destroy = marker() == alive_marker;
    // Thrown before `default_handler`, so the release of the object cannot depend on this handler
    // finishing.
    if (throw_at_nc_destroy) throw ox::exception_t("gone wrong");
    return default_handler();
  }

  LRESULT log(const std::string& line) {
    seen.push_back(line);
    // A value the tests can recognise: getting 7 back from SendMessage proves that the handler's
    // own result reached the sender.
    return 7;
  }

  strings seen;
  LRESULT create_result = 0;
  bool bound_at_create = false;
  bool alive_at_nc_destroy = false;
  bool throw_at_nc_destroy = false;
};

class window_test : public fixture_t {
protected:
  void SetUp() override { deleted = 0; }
};

TEST_F(window_test, messages_reach_their_handlers_with_converted_arguments) {
  probe_t probe;
  HWND h = probe.make();
  ASSERT_NE(h, nullptr);
  // Creation sends messages of its own, and some may already be in the log.
  probe.seen.clear();
  // The numbers of registered messages are known only at run time, so they are fetched before the
  // table is built.
  const auto& registered = win::registered_messages();
  struct row_t {
    UINT message;
    WPARAM wparam;
    LPARAM lparam;
    const char* handled;  // null: not mapped, the default procedure answers
  };
  // Each row gives raw parameters and the line they must produce. Coordinates are signed 16-bit
  // halves, so a low word of 0xFFFB arrives as -5. Key data arrives whole: 0x1E0001 is 1966081.
  // WM_ACTIVATEAPP turns 2 into the bool 1, and WM_SYSKEYDOWN shares the handler of WM_KEYDOWN
  // while WM_SYSKEYUP has none.
  const row_t rows[] = {
      {WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(static_cast<WORD>(-5), 7), "mouse_move 1 -5,7"},
      {WM_KEYDOWN, 'A', 0x1E0001, "keydown 65 1966081"},
      {WM_SYSKEYDOWN, VK_F10, 0x20000001, "keydown 121 536870913"},
      {WM_ACTIVATEAPP, 2, 1234, "activate_app 1 1234"},
      {WM_SIZE, SIZE_MAXIMIZED, MAKELPARAM(640, 480), "size 2 640,480"},
      {WM_COMMAND, MAKEWPARAM(1001, 0), reinterpret_cast<LPARAM>(h), "command 1001 self"},
      {WM_CONTEXTMENU, reinterpret_cast<WPARAM>(h), MAKELPARAM(static_cast<WORD>(-1), static_cast<WORD>(-1)),
       "context_menu self -1,-1"},
      {WM_TIMER, 77, 0, "timer 77"},
      {registered.prefs_changed, 0, 0, "prefs_changed"},
      {registered.parent_notify, reinterpret_cast<WPARAM>(h), 5, "private_parent_notify self 5"},
      {WM_SYSKEYUP, VK_F10, 0, nullptr},
      {WM_CLOSE + WM_USER, 0, 0, nullptr},
  };
  for (const auto& row : rows) {
    probe.seen.clear();
    const LRESULT result = SendMessageA(h, row.message, row.wparam, row.lparam);
    if (row.handled) {
      // Comparing the whole list also proves that no second handler ran for the same message.
      EXPECT_EQ(probe.seen, strings{row.handled}) << std::hex << row.message;
      EXPECT_EQ(result, 7);
    } else {
      EXPECT_TRUE(probe.seen.empty()) << std::hex << row.message;
    }
  }
}

// A handler that sends another message sees that message as current while it runs and its own
// again afterwards; its default processing then handles its own message.
class nesting_t : public win::window_t {
public:
  nesting_t() : window_t(false) {}
  const char* get_class_name() const override { return "oxw::nesting"; }
  // Sends one message to another window and one to itself while WM_SETTEXT is still being handled,
  // so the current message is replaced and restored twice.
  LRESULT on_set_text(char const*) override {
    win::message_t* own = win::current_message();
    SendMessageA(other, WM_TIMER, 1, 0);
    SendMessageA(hwnd(), WM_TIMER, 2, 0);
    // Compares the pointer and the contents, so a record that was overwritten in place by a nested
    // send would be noticed as well.
    restored = win::current_message() == own && own->message == WM_SETTEXT && own->hwnd == hwnd();
    return default_handler();
  }
  LRESULT on_timer(WPARAM id) override {
    const win::message_t* m = win::current_message();
    // True only if the current message is this very timer message, with its id and its window, and
    // not the WM_SETTEXT that is waiting further out.
    timers.push_back(m && m->message == WM_TIMER && m->wparam == id && m->hwnd == hwnd());
    return 0;
  }
  HWND other = nullptr;
  bool restored = false;
  std::vector<bool> timers;
};

TEST_F(window_test, nested_sends_see_their_own_message_and_the_outer_one_again_after) {
  nesting_t outer, inner;
  // The inner window needs its handle before the outer one can send to it.
  ASSERT_TRUE(inner.create(nullptr, "inner", WS_OVERLAPPEDWINDOW, 0, 0, 0, 50, 50, nullptr));
  ASSERT_TRUE(outer.create(nullptr, "outer", WS_OVERLAPPEDWINDOW, 0, 0, 0, 50, 50, nullptr));
  outer.other = inner.hwnd();
  EXPECT_EQ(win::current_message(), nullptr);
  // SetWindowText sends WM_SETTEXT directly, so the handler and both nested sends are finished
  // when it returns.
  EXPECT_TRUE(SetWindowTextA(outer.hwnd(), "changed"));
  EXPECT_TRUE(outer.restored);
  EXPECT_EQ(outer.get_text(), "changed");  // the default processing saw WM_SETTEXT, not WM_TIMER
  EXPECT_EQ(inner.timers, std::vector<bool>{true});
  EXPECT_EQ(outer.timers, std::vector<bool>{true});
  // The outermost dispatch must leave nothing current behind it.
  EXPECT_EQ(win::current_message(), nullptr);
  DestroyWindow(outer.hwnd());
  DestroyWindow(inner.hwnd());
}

// The default processing answers what the test says.
class answering_t : public win::window_t {
public:
  answering_t() : window_t(false) {}
  const char* get_class_name() const override { return "oxw::answering"; }
  // Replaces the system's answer for two messages so the tests see what the base handlers add to
  // it; everything else goes on to the real default.
  LRESULT def_window_proc(win::message_t& m) override {
    if (m.message == WM_MEASUREITEM) return 1;
    if (m.message == WM_MENUCHAR) return answer;
    return window_t::def_window_proc(m);
  }
  LRESULT answer = 0;
};

// Fills in a height of its own, which must survive because the override replaces the base handler
// that writes zero.
class measuring_t : public answering_t {
public:
  LRESULT on_measure_item(unsigned, MEASUREITEMSTRUCT* item) override {
    item->itemHeight = 25;
    return 1;
  }
};

TEST_F(window_test, enter_closes_a_menu_and_owner_drawn_items_measure_zero_unless_a_class_says_otherwise) {
  answering_t w;
  ASSERT_TRUE(w.create(nullptr, "", WS_POPUP, 0, 0, 0, 10, 10, nullptr));
  struct row_t {
    WORD character;
    LRESULT default_answer;
    LRESULT expected;
  };
  // Character 13 with no default answer gives 1 in the high word, MNC_CLOSE, which is 65536. The
  // letter x stays at 0. An answer that is already set, 0x20003, is passed on untouched even for
  // character 13.
  for (const row_t& row : {row_t{13, 0, LRESULT{1} << 16}, row_t{'x', 0, 0}, row_t{13, 0x20003, 0x20003}}) {
    w.answer = row.default_answer;
    EXPECT_EQ(SendMessageA(w.hwnd(), WM_MENUCHAR, MAKEWPARAM(row.character, MF_POPUP), 0), row.expected)
        << row.character;
  }

  MEASUREITEMSTRUCT item{};
  // Starts at 99 so that a written zero can be told from a field nobody touched.
  item.itemHeight = 99;
  EXPECT_EQ(SendMessageA(w.hwnd(), WM_MEASUREITEM, 0, reinterpret_cast<LPARAM>(&item)), 1);
  EXPECT_EQ(item.itemHeight, 0u);
  EXPECT_EQ(SendMessageA(w.hwnd(), WM_MEASUREITEM, 0, 0), 1);  // no structure: nothing written

  measuring_t m;
  ASSERT_TRUE(m.create(nullptr, "", WS_POPUP, 0, 0, 0, 10, 10, nullptr));
  item.itemHeight = 99;
  SendMessageA(m.hwnd(), WM_MEASUREITEM, 0, reinterpret_cast<LPARAM>(&item));
  EXPECT_EQ(item.itemHeight, 25u);
  DestroyWindow(w.hwnd());
  DestroyWindow(m.hwnd());
}

// Throws the program's own exception type for id 1 and a bare int for any other, to reach both
// ways of reporting.
class thrower_t : public probe_t {
public:
  LRESULT on_command(unsigned id, HWND) override {
    if (id == 1) throw ox::exception_t("boom");
    throw 42;
  }
};

TEST_F(window_test, exceptions_stop_at_the_window_procedure_and_nc_destroy_still_releases_the_object) {
  auto* w = new thrower_t;
  HWND h = w->make();
  ASSERT_NE(h, nullptr);
  const std::string lines = console_of([&] {
    // The exception must not cross into the system code that called the window procedure; the
    // sender just gets 0.
    EXPECT_EQ(SendMessageA(h, WM_COMMAND, 1, 0), 0);
    EXPECT_EQ(SendMessageA(h, WM_COMMAND, 2, 0), 0);
    // Switched on only now, so that the third line of output comes from the destruction.
    w->throw_at_nc_destroy = true;
    DestroyWindow(h);
  });
  EXPECT_EQ(lines,
            "_window_proc exception boom\n_window_proc exception UNKNOWN\n_window_proc exception gone wrong\n");
  // The binding is gone although the handler threw before its default processing.
  EXPECT_EQ(win::find_window_by_handle(h), nullptr);
  // Destruction only puts the object on a waiting list, so `w` stays valid until
  // `delete_condemned` runs.
  EXPECT_EQ(deleted, 0);
  win::delete_condemned();
  EXPECT_EQ(deleted, 1);
}

TEST_F(window_test, objects_are_bound_from_creation_and_deleted_after_destruction_when_they_ask) {
  auto* owned = new probe_t(true);
  HWND h = owned->make();
  ASSERT_NE(h, nullptr);
  EXPECT_TRUE(owned->bound_at_create);
  EXPECT_EQ(win::find_window_by_handle(h), owned);
  DestroyWindow(h);
  EXPECT_TRUE(owned->alive_at_nc_destroy);
  EXPECT_EQ(win::find_window_by_handle(h), nullptr);
  // Even an emptied message queue does not delete the object; code still on the stack may be using
  // it.
  kit.pump_until_idle();
  EXPECT_EQ(deleted, 0);  // only the idle action or the loop's end deletes
  win::delete_condemned();
  EXPECT_EQ(deleted, 1);

  {
    // This object lives on the stack and passes false, so the list must leave it alone. The end of
    // the block destroys it, which brings the count to 2.
    probe_t kept(false);
    HWND k = kept.make();
    DestroyWindow(k);
    win::delete_condemned();
    EXPECT_EQ(deleted, 1);  // its owner deletes it
  }
  EXPECT_EQ(deleted, 2);

  // An object deleted before its window leaves the window to the default procedure.
  auto* early = new probe_t(true);
  HWND e = early->make();
  // The delete itself raises the count to 3. The check after `delete_condemned` shows that
  // destroying the orphaned window does not queue the object a second time.
  delete early;
  EXPECT_EQ(win::find_window_by_handle(e), nullptr);
  EXPECT_TRUE(SetWindowTextA(e, "still works"));
  EXPECT_TRUE(DestroyWindow(e));
  win::delete_condemned();
  EXPECT_EQ(deleted, 3);

  // A creation refused by WM_CREATE leaves no window; the object goes like any destroyed one.
  auto* refused = new probe_t(true);
  refused->create_result = -1;
  // Windows destroys the half-made window when WM_CREATE answers -1, so the object is condemned
  // but can still be read on the next line.
  EXPECT_EQ(refused->make(), nullptr);
  EXPECT_EQ(refused->hwnd(), nullptr);
  win::delete_condemned();
  EXPECT_EQ(deleted, 4);
}

// Two classes under one class name: the first decides the class settings.
class styled_t : public win::window_t {
public:
  explicit styled_t(UINT style) : window_t(false), style_(style) {}
  const char* get_class_name() const override { return "oxw::shared_class"; }
  void get_window_class(WNDCLASSEXA& wc) override {
    // The base fills in the whole structure first; the style has to be changed afterwards or it
    // would be overwritten.
    window_t::get_window_class(wc);
    wc.style = style_;
    // Shows whether this object was asked for its settings at all.
    ++asked;
  }
  UINT style_;
  int asked = 0;
};

TEST_F(window_test, two_classes_with_one_class_name_share_the_first_ones_settings) {
  styled_t first(CS_DBLCLKS), second(0);
  ASSERT_TRUE(first.create(nullptr, "", WS_POPUP, 0, 0, 0, 10, 10, nullptr));
  ASSERT_TRUE(second.create(nullptr, "", WS_POPUP, 0, 0, 0, 10, 10, nullptr));
  EXPECT_EQ(first.asked, 1);
  // The class name is already registered by then, so the second object's style of 0 is never
  // consulted and its window gets CS_DBLCLKS.
  EXPECT_EQ(second.asked, 0);
  EXPECT_EQ(GetClassLongA(second.hwnd(), GCL_STYLE), CS_DBLCLKS);
  probe_t base;
  // the base's own settings
  WNDCLASSEXA wc{};
  // The qualified call runs the base version directly and needs no window, though the class name
  // still comes from the virtual `get_class_name`.
  base.win::window_t::get_window_class(wc);
  EXPECT_EQ(wc.style, 0u);
  EXPECT_EQ(wc.lpfnWndProc, &win::window_t::_window_proc);
  EXPECT_STREQ(wc.lpszClassName, "oxw::probe");
  EXPECT_NE(wc.hCursor, nullptr);
  // Without a background brush the default processing does not erase the window.
  EXPECT_EQ(wc.hbrBackground, nullptr);
  DestroyWindow(first.hwnd());
  DestroyWindow(second.hwnd());
}

TEST_F(window_test, execute_records_are_taken_only_when_sent_in_this_process_and_live) {
  probe_t probe(false);
  HWND h = probe.make();
  const UINT execute = win::registered_messages().execute;
  const UINT can_execute = win::registered_messages().can_execute;
  wmr::execute_spec_t live;
  live.function = "@KIV:repaint";
  auto* gone = new wmr::execute_spec_t;
  // The address is kept from before the delete and is only ever passed as a number, to stand for a
  // record that no longer lives.
  const void* gone_address = gone;
  delete gone;
  // A copy counts as a live record in its own right, as the second send below shows.
  const wmr::execute_spec_t copy = live;
  probe.seen.clear();

  EXPECT_EQ(SendMessageA(h, execute, 0, reinterpret_cast<LPARAM>(&live)), 7);
  EXPECT_EQ(SendMessageA(h, can_execute, 0, reinterpret_cast<LPARAM>(&copy)), 7);
  EXPECT_EQ(probe.seen, (strings{"execute @KIV:repaint", "can_execute @KIV:repaint"}));
  probe.seen.clear();
  std::string foreign = "not a record";
  // Null, real memory of another type, a dead record and an arbitrary number. Each must be turned
  // down with 0 and no log entry, so the address has to be checked before anything is read through
  // it.
  for (LPARAM bad : {LPARAM{0}, reinterpret_cast<LPARAM>(&foreign), reinterpret_cast<LPARAM>(gone_address),
                     LPARAM{0x12345678}})
    EXPECT_EQ(SendMessageA(h, execute, 0, bad), 0);
  // Posted, as any process can post a registered message: even a live record is not taken.
  PostMessageA(h, execute, 0, reinterpret_cast<LPARAM>(&live));
  kit.pump_until_idle();
  EXPECT_TRUE(probe.seen.empty());

  // A record sent from another thread of this process is taken (the way plug-in threads run
  // commands on the GUI thread).
  auto sent = std::async(std::launch::async, [&] {
    wmr::execute_spec_t record;
    record.function = "from a thread";
    // The record is a local of the sending thread, which is enough because the send returns only
    // after the handler has finished.
    return SendMessageA(h, execute, 0, reinterpret_cast<LPARAM>(&record));
  });
  while (sent.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready) kit.pump_until_idle();
  EXPECT_EQ(sent.get(), 7);
  EXPECT_EQ(probe.seen, strings{"execute from a thread"});
  DestroyWindow(h);
}

TEST_F(window_test, thin_operations_act_on_the_window) {
  probe_t parent(false), child(false);
  ASSERT_NE(parent.make(), nullptr);
  // The four numbers are edges, not a size: 45 - 5 gives the width of 40 checked below, and 26 - 6
  // the height of 20.
  ASSERT_TRUE(child.create_at(parent.hwnd(), 5, 6, 45, 26, WS_CHILD, 0));
  EXPECT_EQ(child.get_text(), "");
  RECT r = child.get_window_rect();
  POINT origin{5, 6};
  // `get_window_rect` answers in screen coordinates while a child is placed relative to its
  // parent, so the expected corner is converted first.
  ClientToScreen(parent.hwnd(), &origin);
  EXPECT_EQ(r.left, origin.x);
  EXPECT_EQ(r.right - r.left, 40);
  EXPECT_EQ(r.bottom - r.top, 20);
  EXPECT_TRUE(child.set_text("named"));
  EXPECT_EQ(child.get_text(), "named");
  // The result tells whether the window was visible before the call, not whether the call worked.
  EXPECT_FALSE(child.show(SW_SHOW));  // was hidden
  // IsWindowVisible is also false for a shown child of a hidden parent, and this parent was never
  // shown.
  EXPECT_TRUE(IsWindowVisible(child.hwnd()) || !IsWindowVisible(parent.hwnd()));
  // From 1 to 11 makes the window 10 wide, the width that the later move must keep.
  EXPECT_TRUE(child.move_to(RECT{1, 2, 11, 22}, false));
  EXPECT_TRUE(child.set_position(3, 4));
  r = child.get_window_rect();
  origin = {3, 4};
  ClientToScreen(parent.hwnd(), &origin);
  EXPECT_EQ(r.left, origin.x);
  EXPECT_EQ(r.top, origin.y);
  EXPECT_EQ(r.right - r.left, 10);  // set_position keeps the size
  EXPECT_TRUE(child.set_z_order(HWND_TOP, false));
  // Reads the child's own style bit, because IsWindowVisible would mix in the state of the parent.
  EXPECT_FALSE(GetWindowLongA(child.hwnd(), GWL_STYLE) & WS_VISIBLE);
  // The child window goes with its parent; both objects stay on the stack until the test ends.
  DestroyWindow(parent.hwnd());
  probe_t never(false);
  // An object without a window answers with an empty rectangle.
  EXPECT_EQ(never.get_window_rect().right, 0);
}

}  // namespace
