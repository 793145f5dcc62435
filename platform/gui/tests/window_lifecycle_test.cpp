// Creation and destruction: message order, failures, classes, the tree and window data.
#include "wnd_fixture.h"

using namespace wnd_test;
using strings = std::vector<std::string>;

namespace {

// Creates and destroys windows and compares the recorded messages, return values and last errors
// with what Windows would give. Tests make windows with top and child or call CreateWindowExA
// directly, then record through a trace_t or a handler. A handler in handlers() is keyed by an
// existing handle, so messages sent during creation are reached through creation_handler()
// instead. Class tests register under made-up module handles, and the last tests cover window
// data, subclassing and searching the tree. The list below only filters a trace: its order means
// nothing, as WM_KILLFOCUS stands last here yet is expected before WM_DESTROY.
const std::vector<UINT> lifecycle = {WM_GETMINMAXINFO, WM_NCCREATE, WM_NCCALCSIZE, WM_CREATE,
                                     WM_PARENTNOTIFY, WM_DESTROY, WM_NCDESTROY, WM_KILLFOCUS};

class lifecycle_test : public window_test {};

TEST_F(lifecycle_test, parent_with_two_children_is_created_and_destroyed_in_windows_order) {
  plat::testkit::trace_t trace;
  HWND parent = top("parent");
  // The name is given after creation, yet the creation messages are expected under it, so naming
  // also covers what was recorded earlier.
  trace.name(parent, "parent");
  HWND a = child(parent, 1);
  trace.name(a, "a");
  HWND b = child(parent, 2);
  trace.name(b, "b");
  // The parent hears of each child only after that child's WM_CREATE has been answered. The size
  // query WM_GETMINMAXINFO goes to the top-level window and not to the children.
  EXPECT_EQ(trace.lines(lifecycle),
            (strings{"parent WM_GETMINMAXINFO", "parent WM_NCCREATE", "parent WM_NCCALCSIZE", "parent WM_CREATE",
                     "a WM_NCCREATE", "a WM_NCCALCSIZE", "a WM_CREATE", "parent WM_PARENTNOTIFY",
                     "b WM_NCCREATE", "b WM_NCCALCSIZE", "b WM_CREATE", "parent WM_PARENTNOTIFY"}));
  // The newest child is at the bottom of the z-order; children go in z-order from the top.
  EXPECT_EQ(GetWindow(parent, GW_CHILD), a);
  EXPECT_EQ(GetWindow(a, GW_HWNDNEXT), b);

  // Drops the creation lines so that the next comparison holds the destruction alone.
  trace.clear();
  ASSERT_TRUE(DestroyWindow(parent));
  // WM_DESTROY runs from the parent down, while WM_NCDESTROY reaches the parent last, after its
  // children. Children that go down with their parent send it no WM_PARENTNOTIFY.
  EXPECT_EQ(trace.lines(lifecycle), (strings{"parent WM_DESTROY", "a WM_DESTROY", "b WM_DESTROY",
                                             "a WM_NCDESTROY", "b WM_NCDESTROY", "parent WM_NCDESTROY"}));
  EXPECT_FALSE(IsWindow(parent));
  EXPECT_FALSE(IsWindow(a));
}

TEST_F(lifecycle_test, parent_notify_carries_event_id_and_child_and_honours_noparentnotify) {
  HWND parent = top("p");
  std::vector<std::pair<WPARAM, LPARAM>> seen;
  handlers()[parent] = [&](HWND, UINT m, WPARAM w, LPARAM l) -> std::optional<LRESULT> {
    if (m == WM_PARENTNOTIFY) seen.push_back({w, l});
    // An empty optional leaves the message to its normal handling, so the handler watches without
    // changing the outcome.
    return std::nullopt;
  };
  HWND c = child(parent, 7);
  HWND quiet = CreateWindowExA(WS_EX_NOPARENTNOTIFY, "test_wnd", "", WS_CHILD, 0, 0, 5, 5, parent,
                               reinterpret_cast<HMENU>(8), nullptr, nullptr);
  ASSERT_TRUE(quiet);
  DestroyWindow(c);
  DestroyWindow(quiet);
  // Two windows were created and destroyed, but the quiet one contributes nothing: the two entries
  // are the creation and the destruction of c.
  ASSERT_EQ(seen.size(), 2u);
  // The low word holds the event and the high word the child's id: WM_CREATE is 1, so id 7 gives
  // 0x00070001, and the destruction gives 0x00070002.
  EXPECT_EQ(seen[0].first, MAKEWPARAM(WM_CREATE, 7));
  EXPECT_EQ(seen[0].second, reinterpret_cast<LPARAM>(c));
  EXPECT_EQ(seen[1].first, MAKEWPARAM(WM_DESTROY, 7));
}

TEST_F(lifecycle_test, creation_parameter_reaches_nccreate_and_failed_creations_return_null) {
  // Its address is what counts: it goes in as the last argument of CreateWindowExA and must come
  // out unchanged.
  int marker = 0;
  struct case_t {
    // The message to refuse, the answer that refuses it and the messages expected as a result. A
    // window refused at WM_NCCREATE never saw WM_CREATE, so it gets WM_NCDESTROY without
    // WM_DESTROY; one refused at WM_CREATE gets both.
    UINT refuse_at;
    LRESULT answer;
    strings expected;
  } cases[] = {
      {WM_NCCREATE, FALSE, {"x WM_NCCREATE", "x WM_NCDESTROY"}},
      {WM_CREATE, -1, {"x WM_NCCREATE", "x WM_CREATE", "x WM_DESTROY", "x WM_NCDESTROY"}},
  };
  for (auto& c : cases) {
    plat::testkit::trace_t trace;
    void* param = nullptr;
    creation_handler() = [&](HWND h, UINT m, WPARAM, LPARAM l) -> std::optional<LRESULT> {
      // The handle has to be named in here, because the failed creation returns null and the
      // caller never learns it.
      trace.name(h, "x");
      // For WM_NCCREATE, lParam points to the CREATESTRUCTA. The structure is valid only during
      // the message, so the pointer inside it is copied out.
      if (m == WM_NCCREATE) param = reinterpret_cast<CREATESTRUCTA*>(l)->lpCreateParams;
      if (m == c.refuse_at) return c.answer;
      return std::nullopt;
    };
    HWND h = CreateWindowExA(0, "test_wnd", "t", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, &marker);
    EXPECT_EQ(h, nullptr);
    EXPECT_EQ(param, &marker);
    EXPECT_EQ(trace.lines({WM_NCCREATE, WM_CREATE, WM_DESTROY, WM_NCDESTROY}), c.expected);
  }
}

// Each refused call is followed at once by GetLastError, since a later call may overwrite the
// code. The cases are an unknown class, a WS_CHILD window without a parent and a handle that
// belongs to no window.
TEST_F(lifecycle_test, creation_errors) {
  EXPECT_EQ(CreateWindowExA(0, "no_such_class", "", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_CANNOT_FIND_WND_CLASS);
  EXPECT_EQ(CreateWindowExA(0, "test_wnd", "", WS_CHILD, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_TLW_WITH_WSCHILD);
  EXPECT_FALSE(DestroyWindow(reinterpret_cast<HWND>(0x1234)));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
}

TEST_F(lifecycle_test, default_positions_sizes_and_the_min_max_query) {
  HWND t = CreateWindowExA(0, "test_wnd", "t", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, 0, CW_USEDEFAULT, 0,
                           nullptr, nullptr, nullptr, nullptr);
  RECT r;
  GetWindowRect(t, &r);
  // With CW_USEDEFAULT a top-level window takes three quarters of the screen width, so a screen
  // 1024 wide would give 768. The child below gets no such default and ends up with width 0.
  EXPECT_EQ(r.right - r.left, GetSystemMetrics(SM_CXSCREEN) * 3 / 4);
  HWND c = CreateWindowExA(0, "test_wnd", "", WS_CHILD, CW_USEDEFAULT, 0, CW_USEDEFAULT, 0, t, nullptr,
                           nullptr, nullptr);
  GetWindowRect(c, &r);
  EXPECT_EQ(r.right - r.left, 0);
  // A top-level window's size is held to what WM_GETMINMAXINFO allows.
  creation_handler() = [](HWND, UINT m, WPARAM, LPARAM l) -> std::optional<LRESULT> {
    // The handler changes one field and still returns nullopt, so creation goes on and reads the
    // changed limit: the requested 500 by 500 becomes 200 by 150.
    if (m == WM_GETMINMAXINFO) reinterpret_cast<MINMAXINFO*>(l)->ptMaxTrackSize = POINT{200, 150};
    return std::nullopt;
  };
  HWND small = top("small", WS_OVERLAPPEDWINDOW, {0, 0, 500, 500});
  GetWindowRect(small, &r);
  EXPECT_EQ(r.right - r.left, 200);
  EXPECT_EQ(r.bottom - r.top, 150);
}

TEST_F(lifecycle_test, destroying_the_focused_child_kills_its_focus_first) {
  HWND parent = top("p", WS_OVERLAPPEDWINDOW | WS_VISIBLE);
  HWND edit = child(parent, 1);
  SetFocus(edit);
  plat::testkit::trace_t trace;
  trace.name(edit, "edit");
  trace.name(parent, "parent");
  DestroyWindow(edit);
  // The parent is told first, then the focus is taken while the window still exists, and only then
  // does WM_DESTROY arrive.
  EXPECT_EQ(trace.lines(lifecycle), (strings{"parent WM_PARENTNOTIFY", "edit WM_KILLFOCUS", "edit WM_DESTROY",
                                             "edit WM_NCDESTROY"}));
  // The focus is not passed on to the parent; afterwards no window has it.
  EXPECT_EQ(GetFocus(), nullptr);
}

TEST_F(lifecycle_test, owned_windows_die_with_their_owner) {
  HWND owner = top("owner");
  // Because the style is WS_POPUP and not WS_CHILD, the window given as parent becomes the owner.
  HWND owned = CreateWindowExA(0, "test_wnd", "owned", WS_POPUP, 0, 0, 10, 10, owner, nullptr, nullptr, nullptr);
  EXPECT_EQ(GetWindow(owned, GW_OWNER), owner);
  EXPECT_EQ(GetParent(owned), owner);  // pop-ups report their owner as parent
  DestroyWindow(owner);
  EXPECT_FALSE(IsWindow(owned));
}

TEST_F(lifecycle_test, classes_local_global_and_superclassed) {
  // The handles only need to differ, as they tell apart the modules that register classes; no
  // module is loaded for them.
  auto inst_a = reinterpret_cast<HINSTANCE>(0x1000), inst_b = reinterpret_cast<HINSTANCE>(0x2000);
  WNDCLASSA wc{};
  wc.lpfnWndProc = test_proc;
  wc.lpszClassName = "shared";
  wc.style = CS_GLOBALCLASS;
  wc.hInstance = inst_a;
  EXPECT_NE(RegisterClassA(&wc), 0);
  EXPECT_EQ(RegisterClassA(&wc), 0);  // the second registration of a name fails
  EXPECT_EQ(GetLastError(), ERROR_CLASS_ALREADY_EXISTS);
  wc.lpszClassName = "local";
  wc.style = 0;
  EXPECT_NE(RegisterClassA(&wc), 0);
  wc.hInstance = inst_b;
  EXPECT_NE(RegisterClassA(&wc), 0);  // the same local name in another module is fine

  WNDCLASSEXA info{};
  EXPECT_TRUE(GetClassInfoExA(inst_b, "SHARED", &info));  // global, any module, any case
  // The third module registered nothing, and a class without CS_GLOBALCLASS is not found from
  // there, unlike the global one above.
  EXPECT_FALSE(GetClassInfoExA(reinterpret_cast<HINSTANCE>(0x3000), "local", &info));

  // Superclassing a system class: copy its information, change the procedure, register anew.
  WNDCLASSEXA sys{};
  sys.lpfnWndProc = DefWindowProcA;
  sys.lpszClassName = "SYSEDIT";
  sys.cbWndExtra = 8;
  WNDCLASSEXA super{};
  // The system class is registered only if the lookup fails, so the test also works when the class
  // is already there.
  if (!GetClassInfoExA(nullptr, "SYSEDIT", &super)) {
    ASSERT_NE(plat::wnd::register_system_class(sys), 0);
  }
  // Looks the class up again so that super is filled whichever way the branch went; the lower-case
  // name must find it too.
  ASSERT_TRUE(GetClassInfoExA(nullptr, "sysedit", &super));
  EXPECT_EQ(super.lpfnWndProc, &DefWindowProcA);
  // Only the procedure, name and module are replaced. The rest of the copied information, such as
  // the extra bytes, goes into the new class.
  super.lpfnWndProc = test_proc;
  super.lpszClassName = "my_edit";
  super.hInstance = inst_a;
  ASSERT_NE(RegisterClassExA(&super), 0);
  HWND e = CreateWindowExA(0, "my_edit", "", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, inst_a, nullptr);
  ASSERT_TRUE(e);
  char name[32];
  // The result is the length without the terminator: "my_edit" has 7 characters.
  EXPECT_EQ(GetClassNameA(e, name, sizeof name), 7);
  EXPECT_STREQ(name, "my_edit");
  EXPECT_FALSE(UnregisterClassA("my_edit", inst_a));  // still has a window
  DestroyWindow(e);
  EXPECT_TRUE(UnregisterClassA("my_edit", inst_a));
}

// A class registered and unregistered again and again (a window system reset, a plug-in loaded
// and unloaded) takes back atoms given up: the 16384 atoms of the class range never run out, and
// an atom names the class it was given to, not an older one.
TEST_F(lifecycle_test, class_atoms_given_back_are_taken_again) {
  WNDCLASSA wc{};
  wc.lpfnWndProc = test_proc;
  wc.hInstance = reinterpret_cast<HINSTANCE>(0x4000);
  wc.lpszClassName = "kept";
  // Stays registered through all the rounds, so its atom must not be handed to the other class.
  const ATOM kept = RegisterClassA(&wc);
  ASSERT_NE(kept, 0);
  wc.lpszClassName = "again";
  // 0x4000 + 16 is 16400 rounds, 16 more than the range has atoms. If each round used up an atom
  // for good, registration would fail before the end.
  for (int round = 0; round < 0x4000 + 16; ++round) {
    const ATOM atom = RegisterClassA(&wc);
    ASSERT_NE(atom, 0) << "round " << round;
    ASSERT_NE(atom, kept) << "round " << round;
    WNDCLASSEXA info{};
    // An atom can take the place of a class name when its value is passed as the pointer itself.
    // The name that comes back shows which class the atom stands for now.
    ASSERT_TRUE(GetClassInfoExA(wc.hInstance, reinterpret_cast<LPCSTR>(static_cast<std::uintptr_t>(atom)), &info));
    ASSERT_STREQ(info.lpszClassName, "again");
    ASSERT_TRUE(UnregisterClassA("again", wc.hInstance)) << "round " << round;
  }
  WNDCLASSEXA info{};
  ASSERT_TRUE(GetClassInfoExA(wc.hInstance, reinterpret_cast<LPCSTR>(static_cast<std::uintptr_t>(kept)), &info));
  EXPECT_STREQ(info.lpszClassName, "kept");
  EXPECT_TRUE(UnregisterClassA("kept", wc.hInstance));
}

TEST_F(lifecycle_test, window_longs_extra_bytes_and_subclassing) {
  HWND h = top("t");
  // The call returns the value it replaces, which is 0 for a new window.
  EXPECT_EQ(SetWindowLongPtrA(h, GWL_USERDATA, 0x1234), 0);
  EXPECT_EQ(GetWindowLongPtrA(h, GWL_USERDATA), 0x1234);
  int object;
  SetWindowLongPtrA(h, 8, reinterpret_cast<LONG_PTR>(&object));  // a pointer in the extra bytes
  EXPECT_EQ(GetWindowLongPtrA(h, 8), reinterpret_cast<LONG_PTR>(&object));
  // A read returning 0 could also be a stored zero, so the last error is what shows that the index
  // was refused.
  EXPECT_EQ(GetWindowLongPtrA(h, 16), 0);  // past the 16 extra bytes
  EXPECT_EQ(GetLastError(), ERROR_INVALID_INDEX);

  // Static because a lambda used as a WNDPROC cannot capture; the unary plus turns it into a plain
  // function pointer.
  static WNDPROC previous;
  static int intercepted;
  // Statics keep their values if the test is run again in the same process, so the counter is
  // reset here.
  intercepted = 0;
  previous = reinterpret_cast<WNDPROC>(SetWindowLongPtrA(
      h, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(+[](HWND w, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
        if (m == WM_USER + 5) return ++intercepted;
        return CallWindowProcA(previous, w, m, wp, lp);
      })));
  EXPECT_EQ(previous, &test_proc);
  EXPECT_EQ(SendMessageA(h, WM_USER + 5, 0, 0), 1);
  EXPECT_TRUE(SetWindowTextA(h, "renamed"));  // falls through to the default procedure
  char text[16];
  EXPECT_EQ(GetWindowTextA(h, text, sizeof text), 7);
  EXPECT_EQ(GetWindowTextLengthA(h), 7);
  // A buffer of 4 holds three characters and the terminator, and the result counts the three.
  EXPECT_EQ(GetWindowTextA(h, text, 4), 3);  // cut to the buffer, terminated
  EXPECT_STREQ(text, "ren");
}

TEST_F(lifecycle_test, tree_enumeration_and_finding) {
  HWND a = top("Alpha");
  HWND b = top("Beta");
  HWND c1 = child(a, 1);
  // A grandchild of a: the enumeration below must go down the whole tree and list it after its
  // parent.
  HWND c2 = child(c1, 2);
  std::vector<HWND> kids;
  // The callback cannot capture, so the vector travels as the LPARAM. Returning TRUE keeps the
  // enumeration going.
  EnumChildWindows(a, [](HWND h, LPARAM p) {
    reinterpret_cast<std::vector<HWND>*>(p)->push_back(h);
    return TRUE;
  }, reinterpret_cast<LPARAM>(&kids));
  EXPECT_EQ(kids, (std::vector<HWND>{c1, c2}));
  std::vector<HWND> tops;
  EnumWindows([](HWND h, LPARAM p) {
    reinterpret_cast<std::vector<HWND>*>(p)->push_back(h);
    return TRUE;
  }, reinterpret_cast<LPARAM>(&tops));
  // An exact comparison, so it also needs the test to start with no top-level window left over.
  EXPECT_EQ(tops, (std::vector<HWND>{b, a}));  // z-order, newest first
  // Titles match without regard to case, and a null class or title, as in the next two calls,
  // matches any.
  EXPECT_EQ(FindWindowA("test_wnd", "alpha"), a);
  EXPECT_EQ(FindWindowA(nullptr, "Beta"), b);
  EXPECT_EQ(FindWindowA("other", nullptr), nullptr);
  EXPECT_TRUE(IsChild(a, c2));
  EXPECT_EQ(GetAncestor(c2, GA_ROOT), a);
  EXPECT_EQ(GetParent(a), nullptr);
}

}  // namespace
