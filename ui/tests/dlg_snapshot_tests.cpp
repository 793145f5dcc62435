// A dialog laid out by the layout engines, drawn headless and compared with a kept snapshot.
#include "ox/dlg/dialog.h"
#include "ox/dlg/items.h"
#include "plat/dialog.h"
#include "plat/testkit.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace {

using namespace ox::dlg;

TEST(dlg_snapshot, dialog_from_a_layout_draws_as_kept) {
  plat::testkit::session_t session;
  dialog_t d(false);
  auto* frame = new group_box_t("Connection");
  auto* label = new static_text_t("Host name:");
  auto* host = new text_box_t("localhost");
  auto* port = new int_box_t(8080, 1, 65535);
  auto* secure = new check_box_t("Use a secure channel", true);
  auto* mode = new combo_box_t("fast");
  mode->add_choice("fast");
  mode->add_choice("safe");
  auto* ok = new ok_button_t();
  auto* cancel = new cancel_button_t();
  {
    // The items are plain pointers until render_t hands them to the dialog. The nested scopes
    // close from the inside out, and the outermost one ends before rendering begins.
    ox::lyt::builder_t b;
    {
      ox::lyt::column_scope_t outer(b, nullptr, 7, 7, 7, 7, 7, 0);
      {
        ox::lyt::column_scope_t group(b, frame, 7, 12, 7, 7, 4, 0);
        {
          ox::lyt::row_scope_t row(b, nullptr, 0, 0, 0, 0, 4, 0);
          // Ten characters at 4 units each make the label 40 wide.
          b.insert(label, text_extent("Host name:").width, 10, 0, 2, 0, 0, 0);
          b.insert(host, 90, 14, 0, 0, 0, 0, 0);
          b.insert(port, 30, 14, 0, 0, 0, 0, 0);
        }
        b.insert(secure, 120, 10, 0, 0, 0, 0, 0);
        b.insert(mode, 80, 14, 0, 0, 0, 0, 0);
      }
      {
        ox::lyt::row_scope_t buttons(b, nullptr, 0, 0, 0, 0, 4, 0);
        b.insert(ok, 50, 14, 0, 0, 0, 0, 0);
        b.insert(cancel, 50, 14, 0, 0, 0, 0, 0);
      }
    }
    render_t render(b, d);
  }
  // The frame has to come before the items it surrounds.
  ASSERT_EQ(d.items().front().get(), frame);

  std::string actual = session.folder() + "/dialog_layout.png";
  bool written = false;
  plat::wnd::modal_answer_t answer;
  answer.action = [&](HWND dialog) {
    // Repaints the dialog with its children at once, and the pump then handles what is still
    // queued, so the picture does not catch a half-drawn window.
    RedrawWindow(dialog, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_FRAME | RDW_UPDATENOW);
    session.pump_until_idle();
    written = plat::testkit::snapshot(dialog, actual);
    // The snapshot needs a live window, so the dialog ends only after it. Leaving with Cancel
    // avoids validation and storing.
    EndDialog(dialog, IDCANCEL);
  };
  session.expect_modal("dialog", "Connection settings", "", answer);
  EXPECT_EQ(d.show_modal(nullptr, "Connection settings", false), IDCANCEL);
  // Checked out here because the callback only notes the result, so a failed snapshot still lets
  // the dialog close.
  ASSERT_TRUE(written);

  // OX_TEST_SOURCE_DIR must be a string literal, since it is joined to the path at compile time.
  const auto kept = plat::testkit::compare_with_kept(actual, OX_TEST_SOURCE_DIR "/fixtures/dialog_layout.png", 8, 199);
  EXPECT_TRUE(kept.same) << kept.message;
}

}  // namespace
