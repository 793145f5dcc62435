// The browse button: a click opens the folder or file dialog and writes the choice into its
// text box, which stores it on OK; a cancelled choice leaves the text as it was.
#include "ox/dlg/browser.h"
#include "ox/dlg/dialog.h"
#include "plat/commdlg.h"
#include "plat/controls.h"
#include "plat/testkit.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace ox::dlg;

// Gives each test a folder with two files and an "out" subfolder to choose from. Modal dialogs are
// answered by actions registered beforehand, since showing one blocks the test until it closes.
class dlg_browser : public ::testing::Test {
protected:
  void SetUp() override {
    root = kit.folder() + "/work";
    std::filesystem::create_directories(root + "/out");
    for (const char* n : {"a.vd", "b.txt"}) std::ofstream(root + "/" + n) << "x";
  }
  // An answer left over means that an expected dialog did not open, which fails the test.
  void TearDown() override { EXPECT_TRUE(kit.unused_answers().empty()); }

  // Shows the dialog; inside it the browse button is clicked, then OK pressed.
  void run(dialog_t& d, browser_t* browser, std::function<void()> before_browse = nullptr) {
    plat::wnd::modal_answer_t answer;
    // Runs inside the open dialog. The callback is captured by value, so the action holds its own
    // copy of it.
    answer.action = [browser, before_browse](HWND dialog) {
      if (before_browse) before_browse();
      // Returns only after the folder or file dialog opened by the click has been answered, so OK
      // is pressed with the choice already in the text box.
      SendMessageA(browser->control_, BM_CLICK, 0, 0);
      SendMessageA(dialog, WM_COMMAND, IDOK, 0);
    };
    kit.expect_modal("dialog", "", "", answer);
    d.show_modal(nullptr, "Settings", false);
  }

  plat::testkit::session_t kit{[](const std::string& m) { ADD_FAILURE() << m; }};
  std::string root;
};

// The box is edited to another path just before the click, yet the dialog must start at root: the
// start comes from the stored value and not from the text on screen. Accepting "out" there gives
// root + "/out".
TEST_F(dlg_browser, folder_mode_starts_at_the_stored_value_and_writes_the_choice) {
  dialog_t d(false);
  auto* box = d.add(new text_box_t(root));
  auto* browser = d.add(new browser_t(box, true));
  EXPECT_EQ(browser->caption_, "Browse...");
  std::string start;
  // Registered before the outer dialog's answer in run(), although it is used later; the kind
  // passed here tells the two apart.
  kit.expect_modal(plat::commdlg::kind_folder, "^Browse for directory$", "", plat::commdlg::accept("out", [&](HWND f) {
                     char text[512] = {};
                     GetDlgItemTextA(f, plat::commdlg::id_folder, text, sizeof text);
                     start = text;
                   }));
  // Changes only the control, and leaves the box's stored text alone until OK.
  run(d, browser, [&] { SetWindowTextA(box->control_, "/being/edited"); });
  EXPECT_EQ(start, root);
  EXPECT_EQ(box->text_, root + "/out");
}

// The first half accepts a file and collects the filter list on the way; the second cancels in a
// fresh dialog and then presses OK in the outer one, which must store the old text again.
TEST_F(dlg_browser, file_mode_offers_its_filters_and_a_cancel_changes_nothing) {
  dialog_t d(false);
  auto* box = d.add(new text_box_t("old.vd"));
  auto* browser = d.add(new browser_t(box, false));
  browser->add_filter("Designs", "*.vd");
  browser->add_filter("Text", "*.txt");
  std::vector<std::string> filters;
  kit.expect_modal(plat::commdlg::kind_open, "", "", plat::commdlg::accept(root + "/b.txt", [&](HWND f) {
                     HWND combo = GetDlgItem(f, plat::commdlg::id_filter);
                     // The combo box is expected to list the filter names in the order they were
                     // added, without their patterns.
                     for (LRESULT i = 0, n = SendMessageA(combo, CB_GETCOUNT, 0, 0); i < n; ++i) {
                       char text[256] = {};
                       SendMessageA(combo, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
                       filters.emplace_back(text);
                     }
                   }));
  run(d, browser);
  EXPECT_EQ(box->text_, root + "/b.txt");
  EXPECT_EQ(filters, (std::vector<std::string>{"Designs", "Text"}));

  dialog_t d2(false);
  auto* box2 = d2.add(new text_box_t("old.vd"));
  auto* browser2 = d2.add(new browser_t(box2, false));
  kit.expect_modal(plat::commdlg::kind_open, "", "", plat::commdlg::cancel());
  run(d2, browser2);
  EXPECT_EQ(box2->text_, "old.vd");
}

}  // namespace
