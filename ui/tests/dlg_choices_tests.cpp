/*
 * Tests the dialog items that offer a choice: radio groups, switches that enable other items,
 * drop-down lists and check boxes drawn with icons. Some tests work on the objects alone, while
 * the test of dependents shows a real dialog and acts inside it through an answer registered with
 * the test kit. Checks made inside the dialog look at the controls; those after it look at the
 * values stored on OK.
 */
#include "ox/dlg/choices.h"
#include "ox/dlg/dialog.h"
#include "plat/controls.h"
#include "plat/dialog.h"
#include "plat/gdi.h"
#include "plat/testkit.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using namespace ox::dlg;

// Joining the third button to the second also makes it a peer of the first, so checking it clears
// both. Joining a button to itself changes nothing, a button is not its own peer, and the separate
// one keeps its check.
TEST(dlg_choices, radio_groups_join_transitively) {
  radio_button_t first("1", true, nullptr);
  radio_button_t second("2", false, &first);
  radio_button_t third("3", false, &second);
  radio_button_t alone("x", true, nullptr);
  third.join(&first);  // already one group: nothing changes
  third.join(&third);
  EXPECT_TRUE(first.is_peer(&third));
  EXPECT_TRUE(third.is_peer(&first));
  EXPECT_FALSE(first.is_peer(&first));
  third.set_checked(true);
  EXPECT_FALSE(first.checked_);
  EXPECT_FALSE(second.checked_);
  EXPECT_TRUE(third.checked_);
  EXPECT_TRUE(alone.checked_);
}

// Runs the dialog headless: `user` acts inside it, then OK.
INT_PTR run(plat::testkit::session_t& session, dialog_t& d, std::function<void()> user) {
  plat::wnd::modal_answer_t answer;
  answer.action = [user](HWND dialog) {
    user();
    SendMessageA(dialog, WM_COMMAND, IDOK, 0);
  };
  // Has to be registered before show_modal, which blocks until the action has pressed OK.
  session.expect_modal("dialog", "", "", answer);
  return d.show_modal(nullptr, "Choices", false);
}

TEST(dlg_choices, switches_enable_their_dependents_and_clicks_check_radios) {
  plat::testkit::session_t session;
  dialog_t d(false);
  auto* enabler = d.add(new enabler_check_box_t("proxy", 1, false));
  auto* host = d.add(new text_box_t("h"));
  auto* direct = d.add(new static_text_t("direct"));
  // The flag tells in which state of the switch the item is enabled: host while it is on, direct
  // while it is off.
  enabler->add_dependent(host, true);
  enabler->add_dependent(direct, false);
  auto* a = d.add(new enabler_radio_button_t("a", true, nullptr));
  auto* b = d.add(new radio_button_t("b", false, a));
  auto* port = d.add(new int_box_t(1, 0, 9));
  a->add_dependent(port, true);
  auto* empty = d.add(new dropdown_list_box_t());
  auto* list = d.add(new dropdown_list_box_t());
  list->add_entry("one", value_t(1), false, false);
  list->add_entry("two", value_t(2), true, false);

  ASSERT_EQ(run(session, d, [&] {
              EXPECT_FALSE(IsWindowEnabled(host->control_));
              EXPECT_TRUE(IsWindowEnabled(direct->control_));
              EXPECT_TRUE(IsWindowEnabled(port->control_));
              EXPECT_FALSE(IsWindowEnabled(empty->control_));
              EXPECT_TRUE(IsWindowEnabled(list->control_));
              // BM_SETCHECK changes the mark without notifying the dialog, so the click
              // notification is dispatched by hand.
              SendMessageA(enabler->control_, BM_SETCHECK, BST_CHECKED, 0);
              d.dispatch(WM_COMMAND, MAKEWPARAM(enabler->id_, BN_CLICKED), 0);
              EXPECT_TRUE(IsWindowEnabled(host->control_));
              EXPECT_FALSE(IsWindowEnabled(direct->control_));
              // Only a is a switch. Choosing b unchecks a, its peer, and that must disable port.
              d.dispatch(WM_COMMAND, MAKEWPARAM(b->id_, BN_CLICKED), 0);
              EXPECT_FALSE(IsWindowEnabled(port->control_));
              SendMessageA(list->control_, CB_SETCURSEL, 0, 0);
            }),
            IDOK);
  // State 0 is the checked one here: the switch was built with 1, which left host disabled, and
  // ends at 0 after being checked.
  EXPECT_EQ(enabler->state_, 0);
  EXPECT_FALSE(a->checked_);
  EXPECT_TRUE(b->checked_);
  EXPECT_EQ(list->get_selected_label(), "one");
  // A list without entries is disabled, counts as mixed and gives -1 as its value.
  EXPECT_TRUE(empty->mixed_);
  EXPECT_EQ(empty->get_selected_value().as_int(), -1);
}

}  // namespace

namespace {

// CreateIconIndirect copies both bitmaps, so they are deleted here, while the icon itself passes
// to the caller.
HICON make_icon() {
  static const BYTE bits[4] = {};
  ICONINFO info{TRUE, 0, 0, CreateBitmap(1, 1, 1, 1, bits), CreateBitmap(1, 1, 1, 32, bits)};
  HICON icon = CreateIconIndirect(&info);
  DeleteObject(info.hbmMask);
  DeleteObject(info.hbmColor);
  return icon;
}

// The value is read before each click, so three rounds show the start and two steps. The two-state
// box runs 1, 0, 1 and the three-state box 1, 0, -1, and its third click brings it back to 1.
TEST(dlg_choices, bitmap_check_box_cycles_and_releases_its_icons) {
  plat::testkit::session_t session;
  HICON on = make_icon(), off = make_icon(), mixed = make_icon();
  ASSERT_TRUE(on && off && mixed);
  {
    ox::dlg::bitmap_check_box_t two(nullptr, nullptr, true);
    ox::dlg::bitmap_check_box_t three(on, off, mixed, 0);
    std::string seen2, seen3;
    for (int i = 0; i < 3; ++i) {
      seen2 += two.get_value_text() + " ";
      seen3 += three.get_value_text() + " ";
      two.on_command(BN_CLICKED);
      three.on_command(BN_CLICKED);
    }
    EXPECT_EQ(seen2, "1 0 1 ");
    EXPECT_EQ(seen3, "1 0 -1 ");
    EXPECT_EQ(three.get_value_text(), "1");
  }
  // DestroyIcon fails for a handle that no longer exists, which shows that the box destroyed its
  // icons when the block above ended.
  EXPECT_FALSE(DestroyIcon(on));  // already released by the check box
  EXPECT_FALSE(DestroyIcon(mixed));
}

}  // namespace
