// Controls as framework windows, and the in-place editor.
#include "shell_fixture.h"

#include "win/subclass.h"

#include "plat/controls.h"
#include "plat/gdi.h"

namespace {

using shell_test::fixture_t;

class parent_t : public win::window_t {
public:
  parent_t() : window_t(false) {}
  const char* get_class_name() const override { return "oxw::subclass_parent"; }
};

// Sees the characters before the edit control does.
class watched_edit_t : public win::subclass_t {
public:
  watched_edit_t() : subclass_t("EDIT", false) {}
  // The control gets a character only through default_handler(), so returning without that call
  // swallows it: "ok!" is recorded in full while the control holds "ok".
  LRESULT on_char(unsigned character, long) override {
    typed += static_cast<char>(character);
    return character == '!' ? 0 : default_handler();  // swallowed here, never reaches the control
  }
  std::string typed;
};

class subclass_test : public fixture_t {
protected:
  void SetUp() override {
    ASSERT_TRUE(parent.create(nullptr, "parent", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 0, 300, 200, nullptr));
  }
  void TearDown() override {
    // Some tests destroy the parent themselves, hence the check.
    if (IsWindow(parent.hwnd())) DestroyWindow(parent.hwnd());
  }
  parent_t parent;
};

TEST_F(subclass_test, the_control_does_what_the_handlers_leave_and_keeps_its_class_settings) {
  watched_edit_t a, b;
  ASSERT_TRUE(a.create_at(parent.hwnd(), 0, 0, 100, 20, WS_CHILD | WS_VISIBLE, 0));
  ASSERT_TRUE(b.create_at(parent.hwnd(), 0, 30, 100, 50, WS_CHILD | WS_VISIBLE, 0));
  char name[64] = {};
  GetClassNameA(b.hwnd(), name, sizeof name);
  EXPECT_STREQ(name, "oxw::subclass_t::EDIT");
  // The framework registers a class of its own for the control. Style, extra window bytes and
  // cursor must match the control's class, as the control's code depends on them; the window
  // procedure is replaced, and the control's own stays available through control_proc().
  WNDCLASSEXA edit{}, framework{};
  ASSERT_TRUE(GetClassInfoExA(nullptr, "EDIT", &edit));
  ASSERT_TRUE(GetClassInfoExA(app::module_instance, "oxw::subclass_t::EDIT", &framework));
  EXPECT_EQ(framework.style, edit.style);
  EXPECT_EQ(framework.cbWndExtra, edit.cbWndExtra);
  EXPECT_EQ(framework.hCursor, edit.hCursor);
  EXPECT_EQ(framework.lpfnWndProc, &win::window_t::_window_proc);
  EXPECT_EQ(a.control_proc(), edit.lpfnWndProc);

  SetFocus(b.hwnd());
  kit.type_text("ok!");
  kit.pump_until_idle();
  EXPECT_EQ(b.typed, "ok!");
  EXPECT_EQ(b.get_text(), "ok");
  EXPECT_TRUE(SetWindowTextA(a.hwnd(), "set"));
  EXPECT_EQ(a.get_text(), "set");
  DestroyWindow(parent.hwnd());  // while the objects live, so the controls free their state
}

TEST_F(subclass_test, a_control_class_unknown_at_construction_makes_no_window) {
  win::subclass_t missing("NO_SUCH_CONTROL", false);
  EXPECT_EQ(missing.control_proc(), nullptr);
  EXPECT_FALSE(missing.create(parent.hwnd(), "", WS_CHILD, 0, 0, 0, 10, 10, nullptr));
  EXPECT_EQ(missing.hwnd(), nullptr);
  // The message borrows the parent's handle, as this object has no window. With no control
  // procedure to call, the result has to be 0.
  win::message_t m{parent.hwnd(), WM_GETTEXTLENGTH, 0, 0};
  EXPECT_EQ(missing.def_window_proc(m), 0);
}

// Records what a derived editor would commit.
class committing_edit_t : public win::edit_t {
public:
  // The editor writes through this pointer when it loses the focus, so the string must outlive the
  // editor's window.
  explicit committing_edit_t(std::string* out) : edit_t("start"), out_(out) {}
  // The outcome is written nowhere else, so Enter and Escape must also end in a loss of focus to
  // be recorded. The text is read before the base handler runs.
  LRESULT on_kill_focus() override {
    *out_ = commit() ? "commit " + get_text() : "cancel";
    return edit_t::on_kill_focus();
  }

private:
  std::string* out_;
};

TEST_F(subclass_test, an_editor_ends_on_enter_escape_or_focus_loss_and_goes_at_idle) {
  struct row_t {
    const char* name;
    std::function<void(plat::testkit::session_t&, HWND other)> end;
    const char* outcome;
  };
  const row_t rows[] = {
      {"enter", [](auto& kit, HWND) { kit.press(VK_RETURN); }, "commit start+"},
      {"escape", [](auto& kit, HWND) { kit.press(VK_ESCAPE); }, "cancel"},
      {"focus", [](auto&, HWND other) { SetFocus(other); }, "commit start+"},
  };
  // A second control in the same parent, to which the last row moves the focus.
  watched_edit_t other;
  ASSERT_TRUE(other.create_at(parent.hwnd(), 0, 100, 50, 120, WS_CHILD | WS_VISIBLE, 0));
  for (const row_t& row : rows) {
    std::string outcome;
    auto* editor = new committing_edit_t(&outcome);
    ASSERT_TRUE(editor->create_at(parent.hwnd(), 10, 10, 110, 30, WS_CHILD | WS_VISIBLE | ES_AUTOHSCROLL, 0));
    HWND h = editor->hwnd();
    EXPECT_EQ(editor->get_text(), "start");
    EXPECT_EQ(SendMessageA(h, WM_GETFONT, 0, 0), reinterpret_cast<LRESULT>(GetStockObject(DEFAULT_GUI_FONT)));
    EXPECT_EQ(SendMessageA(h, WM_MOUSEACTIVATE, reinterpret_cast<WPARAM>(parent.hwnd()), 0), MA_ACTIVATE);
    SetFocus(h);
    // Puts the caret behind the five letters of "start", so the typed "+" is appended and does not
    // replace anything.
    SendMessageA(h, EM_SETSEL, 5, 5);
    kit.type_text("+");
    kit.pump_until_idle();
    row.end(kit, other.hwnd());
    kit.pump_until_idle();
    EXPECT_FALSE(IsWindow(h)) << row.name;
    EXPECT_EQ(outcome, row.outcome) << row.name;
    // The handle no longer leads to the object, even before delete_condemned() has run.
    EXPECT_EQ(win::find_window_by_handle(h), nullptr);
    // Runs inside the loop, so each editor is gone before the outcome string it points to.
    win::delete_condemned();  // the editor goes with its window
  }
  DestroyWindow(parent.hwnd());
}

}  // namespace
