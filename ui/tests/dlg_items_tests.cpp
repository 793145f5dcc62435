/*
 * Runs the concrete dialog items through a real modal dialog: check, edit, number, combo, list,
 * address and image items. Values are set up on the item objects, the dialog is shown, a callback
 * acts on the live controls, and OK then moves the control contents back into the objects. The
 * tests therefore look at controls inside the callback and at stored values after it. An item's
 * control can be used only while the dialog is open.
 */
#include "ox/dlg/dialog.h"
#include "ox/dlg/items.h"
#include "plat/commctrl.h"
#include "plat/controls.h"
#include "plat/dialog.h"
#include "plat/gdi.h"
#include "plat/testkit.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using namespace ox::dlg;

// Shows the dialog headless; `user` plays the user inside it, then OK is pressed once.
class dlg_items : public ::testing::Test {
protected:
  // Stores last, so it tells whether OK was accepted.
  struct sentinel_t : item_t {
    explicit sentinel_t(bool& stored) : item_t("", 0x50000000, atom_static, "", -1), stored_(stored) {}
    void store() override { stored_ = true; }
    bool& stored_;
  };

  // Adds the sentinel behind the items already present, so the caller must add its own items first
  // and run each dialog once. The result is IDOK when the items were stored and IDCANCEL when OK
  // was refused. The flag is reset here because one test runs many dialogs in a loop.
  INT_PTR run(dialog_t& d, std::function<void()> user) {
    stored = false;
    d.add(new sentinel_t(stored));
    plat::wnd::modal_answer_t answer;
    answer.action = [&, user](HWND dialog) {
      user();
      // SendMessage returns only after OK has been handled, so stored is already final on the next
      // line.
      SendMessageA(dialog, WM_COMMAND, IDOK, 0);
      if (!stored) EndDialog(dialog, IDCANCEL);  // OK refused: leave with Cancel
    };
    session.expect_modal("dialog", "", "", answer);
    return d.show_modal(nullptr, "Items", false);
  }
  static void type(item_t* item, const std::string& text) { SetWindowTextA(item->control_, text.c_str()); }
  static std::string shown(item_t* item) {
    // Longer texts are cut to 299 characters plus the terminator.
    char buffer[300] = {};
    GetWindowTextA(item->control_, buffer, sizeof buffer);
    return buffer;
  }

  plat::testkit::session_t session;
  bool stored = false;
};

TEST_F(dlg_items, check_boxes_store_their_state_and_report_it) {
  dialog_t d(false);
  auto* on = d.add(new check_box_t("on", true));
  auto* off = d.add(new check_box_t("off", false));
  auto* three = d.add(new check_box_t("three", 1, true));
  auto* mixed = d.add(new check_box_t("mixed", true));
  // Set before the dialog is shown, so the control starts out indeterminate although the box was
  // built as checked.
  mixed->mixed_ = true;
  ASSERT_EQ(run(d, [&] {
              EXPECT_EQ(SendMessageA(mixed->control_, BM_GETCHECK, 0, 0), BST_INDETERMINATE);
              SendMessageA(three->control_, BM_SETCHECK, BST_INDETERMINATE, 0);
            }),
            IDOK);
  // A state_ of 0 goes with the value text "1" here, so the two must not be read as the same
  // number. A mixed box reports "-1" as text.
  EXPECT_EQ(on->state_, 0);
  EXPECT_EQ(on->get_value_text(), "1");
  EXPECT_EQ(off->get_value_text(), "0");
  EXPECT_EQ(three->get_value_text(), "-1");
  EXPECT_TRUE(three->mixed_);
  EXPECT_EQ(mixed->state_, 2);
  EXPECT_TRUE(mixed->mixed_);
}

// Each case: what the user types, and whether OK is then accepted.
TEST_F(dlg_items, edit_boxes_validate_what_is_typed) {
  // The case holds a factory and not an item, because each case needs a new item for its own
  // dialog.
  struct case_t {
    const char* what;
    std::function<item_t*()> make;
    std::string typed;
    bool accepted;
  };
  // The inner lambda copies min and max, since it is called long after the outer one has returned.
  auto text_box = [](int min, int max) { return [=] { return new text_box_t("", false, min, max); }; };
  // The bounds are inclusive: the case that types 1 is accepted and 1.5 is refused.
  auto double_box = [] { return new double_box_t(0.25, 0, 1); };
  auto even = [] {
    // The case that types 4 passes although it lies outside 100 to 200, which proves the range is
    // ignored once an expression is set. Typing 3 leaves a remainder of 1 and is refused.
    auto* box = new int_box_t(0, 100, 200);  // the expression replaces the range
    box->expression_ = "value % 2 == 0";
    return box;
  };
  const case_t cases[] = {
      {"empty text under minimum 1", text_box(1, 255), "", false},
      {"256 characters over maximum 255", text_box(0, 255), std::string(256, 'x'), false},
      {"255 characters", text_box(0, 255), std::string(255, 'x'), true},
      {"int in range", [] { return new int_box_t(0, -5, 5); }, "-5", true},
      {"int out of range", [] { return new int_box_t(0, -5, 5); }, "6", false},
      {"int not a number", [] { return new int_box_t(0, -5, 5); }, "", false},
      {"even expression, 4", even, "4", true},
      {"even expression, 3", even, "3", false},
      {"double 0.5", double_box, "0.5", true},
      {"double 1", double_box, "1", true},
      {"double 1.5", double_box, "1.5", false},
      {"double abc", double_box, "abc", false},
      {"double empty", double_box, "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    dialog_t d(false);
    item_t* item = d.add(c.make());
    // A refused OK shows up as IDCANCEL, because run then closes the dialog itself.
    EXPECT_EQ(run(d, [&] { type(item, c.typed); }), c.accepted ? IDOK : IDCANCEL);
  }
}

TEST_F(dlg_items, number_boxes_store_values_and_keep_mixed_ones) {
  dialog_t d(false);
  auto* i = d.add(new int_box_t(7, 0, 100));
  auto* tilde = d.add(new int_box_t(7, 0, 100));
  // A mixed box shows "~", which is no number, yet OK accepts it if left alone. The old value 7
  // and the mixed mark both survive.
  tilde->mixed_ = true;
  auto* x = d.add(new double_box_t(0.5, 0, 10));
  ASSERT_EQ(run(d, [&] {
              EXPECT_EQ(shown(i), "7");
              EXPECT_EQ(shown(tilde), "~");
              EXPECT_EQ(shown(x), "0.5");
              type(i, "42");
              type(x, "2.25");
            }),
            IDOK);
  EXPECT_EQ(i->value_, 42);
  EXPECT_FALSE(i->mixed_);
  EXPECT_EQ(tilde->value_, 7);
  EXPECT_TRUE(tilde->mixed_);
  // 2.25 has an exact binary form, so comparing for equality is sound here.
  EXPECT_EQ(x->value_, 2.25);
}

// An expression that cannot be evaluated is an invalid value: the dialog stays open.
TEST_F(dlg_items, a_failing_expression_refuses_ok_and_stores_nothing) {
  dialog_t d(false);
  auto* box = d.add(new int_box_t(1, 0, 10));
  box->expression_ = "value +* (";
  EXPECT_EQ(run(d, [&] { type(box, "5"); }), IDCANCEL);
  // The typed 5 lies within 0 to 10, so only the broken expression can have refused it.
  EXPECT_EQ(box->value_, 1);
}

TEST_F(dlg_items, combo_box_keeps_a_text_that_is_no_choice) {
  // "ab" is the start of both choices, "zzz" matches neither and "abc" is one exactly. Selecting
  // by prefix would turn "ab" into "abc" and lose the text.
  for (const char* text : {"ab", "zzz", "abc"}) {
    SCOPED_TRACE(text);
    dialog_t d(false);
    auto* combo = d.add(new combo_box_t(text));
    combo->add_choice("abc");
    combo->add_choice("abd");
    ASSERT_EQ(run(d, [&] { EXPECT_EQ(shown(combo), text); }), IDOK);
    EXPECT_EQ(combo->text_, text);
    EXPECT_EQ(combo->get_size().cy, 200);
  }
}

TEST_F(dlg_items, list_box_selection_follows_list_order) {
  list_box_t single;
  single.add_entry("a", value_t(1), true, false);
  // In a single-selection list a later selected entry replaces the earlier one, so "b" wins over
  // "a".
  single.add_entry("b", value_t(2), true, false);
  EXPECT_EQ(single.get_selected_label(), "b");
  single.clear();
  // Clearing drops the selection as well; the value then reads -1 and the text is empty.
  EXPECT_EQ(single.get_selected_value().as_int(), -1);
  EXPECT_EQ(single.get_value_text(), "");

  dialog_t d(false);
  auto* multi = d.add(new list_box_t(true));
  for (int n = 0; n < 600; ++n) multi->add_entry("e" + std::to_string(n), value_t(n), false, false);
  ASSERT_EQ(run(d, [&] {
              // Selects from the bottom up and then drops entry 0, leaving 599 entries. They must
              // still come back as e1 to e599, in list order and not in the order they were
              // selected.
              for (int n = 599; n >= 0; n -= 1) SendMessageA(multi->control_, LB_SETSEL, TRUE, n);
              SendMessageA(multi->control_, LB_SETSEL, FALSE, 0);
            }),
            IDOK);
  std::vector<std::string> labels;
  multi->get_selected_labels(labels);
  ASSERT_EQ(labels.size(), 599u);  // more than 512, none cut
  EXPECT_EQ(labels.front(), "e1");
  EXPECT_EQ(labels.back(), "e599");
  // This is the value of e1, the first entry still selected.
  EXPECT_EQ(multi->get_value_text(), "1");
}

TEST_F(dlg_items, ip_address_goes_into_the_control_and_comes_back) {
  // The address control's class comes from the common controls library, so this call precedes
  // showing the dialog.
  InitCommonControls();
  dialog_t d(false);
  auto* ip = d.add(new ox::dlg::ip_t(ox::ip_t("192.168.1.20"), 300));
  EXPECT_EQ(ip->class_name_, "SysIPAddress32");
  // The window class is given by name, so the atom stays 0.
  EXPECT_EQ(ip->atom_, 0);
  EXPECT_EQ(ip->style_, 0x50000000u);
  ASSERT_EQ(run(d, [&] {
              DWORD shown = 0;
              // A failed ASSERT leaves only this lambda; run still presses OK and closes the
              // dialog.
              ASSERT_NE(ip->control_, nullptr);
              SendMessageA(ip->control_, IPM_GETADDRESS, 0, reinterpret_cast<LPARAM>(&shown));
              EXPECT_EQ(shown, MAKEIPADDRESS(192, 168, 1, 20));
              // While the dialog is open, a new address must reach the control at once and not
              // wait for OK.
              ip->set_address(ox::ip_t("10.0.0.1"));
              SendMessageA(ip->control_, IPM_GETADDRESS, 0, reinterpret_cast<LPARAM>(&shown));
              EXPECT_EQ(shown, MAKEIPADDRESS(10, 0, 0, 1));
              // what the user leaves in the control is what OK stores
              SendMessageA(ip->control_, IPM_SETADDRESS, 0, MAKEIPADDRESS(172, 16, 254, 3));
            }),
            IDOK);
  EXPECT_EQ(ip->get_address().to_string(), "172.16.254.3");
}

// The control keeps the bitmap it shows; the one it showed before is deleted, never the one it
// is still showing.
TEST_F(dlg_items, static_image_replaces_and_releases_the_shown_bitmap) {
  EXPECT_EQ(static_image_t(nullptr).style_, 0x5000000Eu);
  EXPECT_EQ(static_image_t(nullptr, true).style_, 0x5000000Eu | SS_CENTERIMAGE);
  HBITMAP first = CreateBitmap(8, 8, 1, 32, nullptr);
  HBITMAP second = CreateBitmap(4, 4, 1, 32, nullptr);
  BITMAP info{};
  dialog_t d(false);
  auto* image = d.add(new static_image_t(first));
  auto* empty = d.add(new static_image_t(nullptr));
  ASSERT_EQ(run(d, [&] {
              auto shown = [](item_t* item) {
                return reinterpret_cast<HBITMAP>(SendMessageA(item->control_, STM_GETIMAGE, IMAGE_BITMAP, 0));
              };
              EXPECT_EQ(shown(image), first);
              EXPECT_EQ(shown(empty), nullptr);
              image->set_image(first);  // again: still shown, not deleted
              // GetObjectA returns 0 for a deleted bitmap, so it serves as the test of whether a
              // handle is still alive.
              EXPECT_NE(GetObjectA(first, sizeof info, &info), 0);
              image->set_image(second);
              EXPECT_EQ(shown(image), second);
              EXPECT_EQ(GetObjectA(first, sizeof info, &info), 0);
              image->enable(false);
              EXPECT_FALSE(IsWindowEnabled(image->control_));
            }),
            IDOK);
  EXPECT_NE(GetObjectA(second, sizeof info, &info), 0);
  // Closing the dialog leaves the bitmap it last showed alive, so the test deletes it here.
  DeleteObject(second);
}

}  // namespace
