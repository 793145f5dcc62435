// The focus after modal UI closes: back on the window that had it (a viewer inside the frame),
// not on the frame that closing the modal window activates.
#include "wnd_fixture.h"

#include "plat/commdlg.h"

using namespace wnd_test;

namespace {

// One way of opening modal UI: kind is what the kit's expected answer is matched with, and open
// blocks until that answer has closed the window, checking the cancelled result itself.
struct modal_case_t {
  const char* name;
  const char* kind;
  std::function<void(HWND owner)> open;
};

const std::vector<modal_case_t>& modal_cases() {
  static const std::vector<modal_case_t> cases = {
      {"open", plat::commdlg::kind_open,
       [](HWND owner) {
         // The buffer starts with a null character, so the dialog gets no initial file name, and
         // it lives until the call has returned.
         char buffer[260] = {};
         OPENFILENAMEA ofn{};
         ofn.lStructSize = 88;
         ofn.hwndOwner = owner;
         ofn.lpstrFile = buffer;
         ofn.nMaxFile = sizeof buffer;
         EXPECT_FALSE(GetOpenFileNameA(&ofn));
       }},
      {"save", plat::commdlg::kind_save,
       [](HWND owner) {
         char buffer[260] = {};
         OPENFILENAMEA ofn{};
         ofn.lStructSize = 88;
         ofn.hwndOwner = owner;
         ofn.lpstrFile = buffer;
         ofn.nMaxFile = sizeof buffer;
         EXPECT_FALSE(GetSaveFileNameA(&ofn));
       }},
      {"folder", plat::commdlg::kind_folder,
       [](HWND owner) {
         BROWSEINFOA info{};
         info.hwndOwner = owner;
         EXPECT_EQ(SHBrowseForFolderA(&info), nullptr);
       }},
      {"page setup", plat::commdlg::kind_page_setup,
       [](HWND owner) {
         PAGESETUPDLGA psd{};
         psd.lStructSize = 84;
         psd.hwndOwner = owner;
         EXPECT_FALSE(PageSetupDlgA(&psd));
       }},
      {"print", plat::commdlg::kind_print,
       [](HWND owner) {
         PRINTDLGA pd{};
         pd.lStructSize = 66;
         pd.hwndOwner = owner;
         EXPECT_FALSE(PrintDlgA(&pd));
       }},
      {"message box", "message_box",
       [](HWND owner) { EXPECT_EQ(MessageBoxA(owner, "Sure?", "Varnu", MB_OKCANCEL), IDCANCEL); }},
  };
  return cases;
}

class modal_focus_test : public window_test {
protected:
  void SetUp() override {
    window_test::SetUp();
    frame = top("Frame", WS_OVERLAPPEDWINDOW | WS_VISIBLE);
    viewer = child(frame, 1, {10, 10, 200, 150});
    ASSERT_TRUE(frame && viewer);
    SetFocus(viewer);
    ASSERT_EQ(GetFocus(), viewer);
  }
  void TearDown() override {
    // An answer still queued here means that an expected modal window never opened, so the test's
    // callback checks never ran.
    EXPECT_TRUE(kit.unused_answers().empty());
    // Destroying the frame takes the viewer with it, as its child.
    if (IsWindow(frame)) DestroyWindow(frame);
    window_test::TearDown();
  }

  HWND frame = nullptr;
  HWND viewer = nullptr;
};

TEST_F(modal_focus_test, the_window_that_had_the_focus_gets_it_back) {
  for (const auto& c : modal_cases()) {
    SCOPED_TRACE(c.name);
    // Declared outside the callback, which fills it in while open is still blocked, so that it can
    // be compared after the modal window has closed.
    HWND inside = nullptr;
    kit.expect_modal(c.kind, "", "", plat::wnd::modal_answer_t{IDCANCEL, "", [&](HWND dialog) {
                                      inside = GetFocus();
                                      // Posted, not sent: the command waits in the queue until the
                                      // callback has returned and the modal loop picks it up.
                                      PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
                                    }});
    c.open(frame);
    EXPECT_NE(inside, viewer);  // the modal window really took it
    EXPECT_EQ(GetActiveWindow(), frame);
    EXPECT_EQ(GetFocus(), viewer);
  }
}

TEST_F(modal_focus_test, a_window_gone_or_hidden_meanwhile_leaves_the_focus_on_the_frame) {
  // What happens to the viewer while the box is open; after each of these changes it can no longer
  // take the focus back.
  struct case_t {
    const char* name;
    std::function<void(HWND)> change;
  };
  const case_t cases[] = {
      {"destroyed", [](HWND w) { DestroyWindow(w); }},
      {"hidden", [](HWND w) { ShowWindow(w, SW_HIDE); }},
      {"disabled", [](HWND w) { EnableWindow(w, FALSE); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The destroyed case leaves no viewer for the next round, so a new one is made. The two calls
    // below undo the hidden and disabled cases, since all rounds share one fixture.
    if (!IsWindow(viewer)) viewer = child(frame, 1, {10, 10, 200, 150});
    ShowWindow(viewer, SW_SHOW);
    EnableWindow(viewer, TRUE);
    SetFocus(viewer);
    kit.expect_modal("message_box", "", "", plat::wnd::modal_answer_t{IDOK, "", [&](HWND box) {
                                             // The change comes after the box has opened with the
                                             // viewer focused, and before the box closes, so it is
                                             // the restoring step that meets the unusable window.
                                             c.change(viewer);
                                             PostMessageA(box, WM_COMMAND, IDOK, 0);
                                           }});
    EXPECT_EQ(MessageBoxA(frame, "Sure?", "Varnu", MB_OK), IDOK);
    EXPECT_NE(GetFocus(), viewer);
    EXPECT_EQ(GetActiveWindow(), frame);
  }
}

}  // namespace
