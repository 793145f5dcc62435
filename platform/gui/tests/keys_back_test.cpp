// Where the keys go when the program gets them back: for each way back, made of the calls a
// presenter makes as it follows a window manager (another program given the keys, the window
// manager's minimise, restore and offers, a task bar's choice), and each place the user was in,
// the keys are back there; a window the user chose instead has them. A program of a frame with its
// page, and floaters (tool windows it owns, hidden while the program has not the keys, as the
// application's are) with a field, a list whose in-place editor ends as it loses the keys, and a
// refused value's box opened as it ends; a box over the frame.
#include "dialog_fixture.h"
#include "wnd_fixture.h"

#include "plat/wnd_system.h"

#include <functional>
#include <string>

using namespace wnd_test;

namespace {

namespace wnd = plat::wnd;

// Public: the ways back below take the fixture's windows.
class keys_back_test : public window_test {
public:
  void SetUp() override {
    window_test::SetUp();
    plat::controls::register_classes();
    frame = top("Frame", WS_OVERLAPPEDWINDOW | WS_VISIBLE, {0, 0, 600, 400});
    page = child(frame, 1, {0, 0, 600, 300});
    // The frame hands the focus it gets itself to its page, as the application's does.
    handlers()[frame] = [this](HWND, UINT m, WPARAM, LPARAM) -> std::optional<LRESULT> {
      if (m != WM_SETFOCUS || !IsWindow(page)) return std::nullopt;
      SetFocus(page);
      return 0;
    };
    tools = floater("Tools", {620, 0, 820, 200});
    field = CreateWindowExA(0, "EDIT", "", WS_CHILD | WS_VISIBLE | WS_BORDER, 10, 10, 150, 24, tools, nullptr,
                            nullptr, nullptr);
    list = child(tools, 2, {10, 50, 180, 150});
    other = floater("Other", {620, 220, 820, 380});
    ASSERT_TRUE(frame && page && tools && field && list && other);
    SetActiveWindow(frame);
    SetFocus(page);
  }
  void TearDown() override {
    EXPECT_TRUE(kit.unused_answers().empty());
    if (IsWindow(frame)) DestroyWindow(frame);
    window_test::TearDown();
  }

  // A tool window the frame owns, hidden while another program has the keys and shown again as the
  // program gets them back, as the application's floaters are: hidden whenever it deems itself
  // shown, also when it went with its minimised frame meanwhile.
  HWND floater(const char* title, RECT r) {
    const HWND w = CreateWindowExA(WS_EX_TOOLWINDOW, "test_wnd", title, WS_POPUP | WS_CAPTION | WS_VISIBLE, r.left,
                                   r.top, r.right - r.left, r.bottom - r.top, frame, nullptr, nullptr, nullptr);
    handlers()[w] = [this](HWND self, UINT m, WPARAM wp, LPARAM) -> std::optional<LRESULT> {
      if (m != WM_ACTIVATEAPP) return std::nullopt;
      if (!wp) {
        hidden_inactive.push_back(self);
        ShowWindow(self, SW_HIDE);
      } else if (wp && std::erase(hidden_inactive, self)) {
        SetWindowPos(self, nullptr, 0, 0, 0, 0,
                     SWP_SHOWWINDOW | SWP_NOACTIVATE | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER);
      }
      return 0;
    };
    return w;
  }

  // An in-place editor in the list, typed into: it ends as it loses the keys, and a value it
  // refuses says so in a box on the way (the refused value's box).
  HWND editor(bool refused) {
    const HWND e = CreateWindowExA(0, "EDIT", refused ? "x50" : "50", WS_CHILD | WS_VISIBLE | WS_BORDER, 0, 0, 150, 24,
                                   list, nullptr, nullptr, nullptr);
    editor_proc = reinterpret_cast<WNDPROC>(GetWindowLongPtrA(e, GWLP_WNDPROC));
    refuses = refused;
    SetWindowLongPtrA(e, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(+[](HWND w, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
                        if (m == WM_KILLFOCUS) {
                          DestroyWindow(w);
                          return 0;
                        }
                        if (m == WM_DESTROY && refuses) {
                          refuses = false;
                          MessageBoxA(GetParent(w), "'x50' is not a valid value", "edit property", MB_OK);
                        }
                        return CallWindowProcA(editor_proc, w, m, wp, lp);
                      }));
    SetFocus(e);
    return e;
  }

  // A box over the frame with two fields, the second typed into; `inside` runs while it is up.
  void box(const std::function<void(HWND dialog, HWND typed_in)>& inside) {
    dlg_test::template_writer_t form("Project Properties", dlg_test::system_dialog_style | DS_SETFONT);
    form.item(0x81, "", WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_BORDER, 10, 10, 100, 12, 101, "48000")
        .item(0x81, "", WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_BORDER, 10, 30, 100, 12, 102, "Sample")
        .item(0x80, "", WS_CHILD | WS_VISIBLE | WS_TABSTOP, 10, 60, 40, 14, IDOK, "OK");
    kit.expect_modal("dialog", "", "", wnd::modal_answer_t{IDOK, "", [&](HWND dialog) {
                                        const HWND title = GetDlgItem(dialog, 102);
                                        SetFocus(title);
                                        inside(dialog, title);
                                        EndDialog(dialog, IDOK);
                                      }});
    DialogBoxIndirectParamA(nullptr, form.get(), frame, dlg_test::test_dlg_proc, 0);
  }

  // Where the keys are, by the window that has them.
  std::string keys() const {
    const HWND f = GetFocus();
    if (!f) return "nowhere";
    if (f == page) return "the page";
    if (f == field) return "the field";
    if (f == list) return "the list";
    if (f == in_place && IsWindow(in_place)) return "the in-place editor";
    char cls[64] = {}, title[64] = {};
    GetClassNameA(GetAncestor(f, GA_ROOT), cls, sizeof cls);
    GetWindowTextA(GetAncestor(f, GA_ROOT), title, sizeof title);
    return std::string("a control of ") + (*title ? title : cls);
  }

  HWND frame = nullptr, page = nullptr, tools = nullptr, field = nullptr, list = nullptr, other = nullptr;
  HWND in_place = nullptr;
  std::vector<HWND> hidden_inactive;
  static inline WNDPROC editor_proc = nullptr;
  static inline bool refuses = false;
};

// A way back, as a presenter follows a window manager.
struct way_t {
  const char* name;
  // The keys go to the frame's page, however the user was elsewhere, but for a box up: the user
  // chose the frame.
  bool frame_chosen;
  // Another program had the keys meanwhile: an in-place editor ended as the program lost them.
  bool elsewhere;
  std::function<void(keys_back_test&)> go;
};

// Another program has the keys: the window system hears of it (the presenter deactivates it).
void elsewhere(keys_back_test&) { SetActiveWindow(nullptr); }
// Minimised by the window manager: a group going away moves neither the keys nor the activation.
void minimised(HWND w) {
  const HWND active = GetActiveWindow(), focus = GetFocus();
  ShowWindow(w, SW_SHOWMINNOACTIVE);
  EXPECT_EQ(GetActiveWindow(), active) << "the minimise moved the activation";
  EXPECT_EQ(GetFocus(), focus) << "the minimise moved the keys";
}
void restored(HWND w) { ShowWindow(w, SW_SHOWNOACTIVATE); }

const way_t ways[] = {
    // Alt+Tab away and back: the switcher has the program's frame alone to offer.
    {"a switcher", false, true,
     [](keys_back_test& t) {
       elsewhere(t);
       wnd::keys_back(t.frame, nullptr);
     }},
    // A desktop put away and shown again: each window iconified and restored by the window manager,
    // the floaters first, then the frame focused.
    {"a workspace", false, false,
     [](keys_back_test& t) {
       for (HWND w : {t.tools, t.other, t.frame}) minimised(w);
       for (HWND w : {t.tools, t.other, t.frame}) restored(w);
       wnd::keys_back(t.frame, nullptr);
     }},
    // The frame minimised and restored by the window manager, which focuses it.
    {"a restore", false, false,
     [](keys_back_test& t) {
       minimised(t.frame);
       restored(t.frame);
       wnd::keys_back(t.frame, nullptr);
     }},
    // A window manager's offer of another window of the program, the user having chosen none.
    {"an offer", false, false, [](keys_back_test& t) { wnd::keys_back(t.other, nullptr); }},
    // The frame minimised from a task bar, another program given the keys, and the frame chosen
    // in the task bar.
    {"a task bar", true, true,
     [](keys_back_test& t) {
       minimised(t.frame);
       elsewhere(t);
       restored(t.frame);
       wnd::keys_back(t.frame, t.frame);
     }},
};

TEST_F(keys_back_test, whatever_way_the_program_comes_back_the_keys_are_where_the_user_was) {
  struct place_t {
    const char* name;
    // Puts the user there and runs the way; what has the keys then, and after any box went.
    std::function<void(const way_t&, std::string& back, std::string& after)> run;
    const char* expected;
    const char* after = "";  // once the box is answered, of a box
  };
  // The user typing in `control` when going away.
  const auto typing_in = [&](HWND control) {
    return [&, control](const way_t& way, std::string& back, std::string&) {
      SetFocus(control);
      way.go(*this);
      back = keys();
    };
  };
  const place_t places[] = {
      {"the page", typing_in(page), "the page"},
      {"a floater's field", typing_in(field), "the field"},
      // The editor stays through a minimise and is back with the keys; it ends as the program
      // loses them to another program, and the list where it was has them back.
      {"an in-place editor",
       [&](const way_t& way, std::string& back, std::string&) {
         in_place = editor(false);
         way.go(*this);
         back = keys();
         if (way.elsewhere && back == "the list") back = "the in-place editor";
       },
       "the in-place editor"},
      // The box keeps the keys whichever window is chosen: it waits for its answer; answered, it
      // gives them back to the page it was opened from.
      {"a box's field",
       [&](const way_t& way, std::string& back, std::string& after) {
         SetFocus(page);
         box([&](HWND, HWND title) {
           way.go(*this);
           back = GetFocus() == title ? "the box's field" : keys();
         });
         after = keys();
       },
       "the box's field", "the page"},
      // The refused value's box, opened as the editor ended: it keeps the keys; answered, they are
      // in the list where the editor was.
      {"a refused value's box",
       [&](const way_t& way, std::string& back, std::string& after) {
         kit.expect_modal("message_box", "", "", wnd::modal_answer_t{IDOK, "", [&](HWND message) {
                                                  way.go(*this);
                                                  back = GetActiveWindow() == message && IsChild(message, GetFocus())
                                                             ? "the refused value's box"
                                                             : keys();
                                                  PostMessageA(message, WM_COMMAND, IDOK, 0);
                                                }});
         in_place = editor(true);
         DestroyWindow(in_place);  // its value entered: it ends, refusing it
         after = keys();
       },
       "the refused value's box", "the list"},
  };
  for (const way_t& way : ways) {
    for (const place_t& place : places) {
      SCOPED_TRACE(std::string(way.name) + " back to " + place.name);
      ASSERT_EQ(keys(), "the page") << "not back where each case starts";
      std::string back, after;
      place.run(way, back, after);
      const bool box = *place.after != 0;
      EXPECT_EQ(back, way.frame_chosen && !box ? "the page" : place.expected);
      EXPECT_EQ(after, place.after) << "once the box was answered";
      // Nothing left minimised or hidden, and the page has the keys again for the next case.
      for (HWND w : {tools, other}) {
        RECT r{};
        GetWindowRect(w, &r);
        EXPECT_TRUE(IsWindowVisible(w) && r.right - r.left == 200) << "a floater is not back as it was";
      }
      EXPECT_FALSE(IsIconic(frame));
      SetFocus(page);
    }
  }
}

}  // namespace

// The window keeps the control that had its keys through a hide and a deactivation; a box given
// the focus itself hands it there; a control destroyed hands its place to the nearest window left
// inside (an in-place editor's list), also when what is destroyed is a container further up than
// the control itself.
TEST_F(keys_back_test, the_control_that_had_the_keys_is_kept_and_a_destroyed_one_hands_its_place_up) {
  HWND typed_in = nullptr, given = nullptr;
  box([&](HWND dialog, HWND title) {
    typed_in = title;
    SetFocus(nullptr);
    SetFocus(dialog);
    given = GetFocus();
  });
  EXPECT_EQ(given, typed_in) << "a box given the focus itself did not hand it to its control that had it";
  const HWND pane = child(tools, 3, {0, 160, 200, 200});
  const HWND holder = child(pane, 4, {0, 0, 100, 40});
  const HWND inner = child(holder, 5, {0, 0, 50, 20});
  SetFocus(inner);
  ShowWindow(tools, SW_HIDE);
  SetActiveWindow(nullptr);
  EXPECT_EQ(GetFocus(), nullptr);
  ShowWindow(tools, SW_SHOWNOACTIVATE);
  EXPECT_EQ(wnd::last_focus_within(tools), inner) << "hidden and deactivated, the window lost what had its keys";
  // Destroyed with the window holding it, it hands its place to the holder's parent, not the holder.
  DestroyWindow(holder);
  EXPECT_EQ(wnd::last_focus_within(tools), pane);
  // A control of the window itself destroyed leaves it none.
  SetFocus(field);
  DestroyWindow(field);
  EXPECT_EQ(wnd::last_focus_within(tools), nullptr);
}
