// Open and save dialogs over a temporary folder, played through the test kit: listing and
// filters, navigation, single and multiple choices in the caller's buffer, the checks of the
// flags with their message boxes, and a buffer too small.
#include "plat/commdlg.h"
#include "plat/controls.h"
#include "plat/files.h"
#include "plat/testkit.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace std::string_literals;
namespace fs = std::filesystem;

// Returns the entries in list order and as displayed, so folders come back in their brackets, such
// as "[sub]".
std::vector<std::string> listed(HWND d) {
  std::vector<std::string> out;
  HWND list = GetDlgItem(d, plat::commdlg::id_list);
  auto n = SendMessageA(list, LB_GETCOUNT, 0, 0);
  for (LRESULT i = 0; i < n; ++i) {
    char text[300] = {};
    SendMessageA(list, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
    out.emplace_back(text);
  }
  return out;
}

// CB_SETCURSEL sends no notification, so the CBN_SELCHANGE a user would cause is sent by hand
// after it. `index` counts from 0, while nFilterIndex counts from 1.
void select_filter(HWND d, int index) {
  SendDlgItemMessageA(d, plat::commdlg::id_filter, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
  SendMessageA(d, WM_COMMAND, MAKEWPARAM(plat::commdlg::id_filter, CBN_SELCHANGE), 0);
}

std::string folder_of(HWND d) {
  char f[512] = {};
  GetDlgItemTextA(d, plat::commdlg::id_folder, f, sizeof f);
  return f;
}

// Double-clicks the list entry shown as `label`.
void open_entry(HWND d, const std::string& label) {
  HWND list = GetDlgItem(d, plat::commdlg::id_list);
  // Starting at -1 searches the whole list from its first entry.
  auto i = SendMessageA(list, LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(label.c_str()));
  ASSERT_GE(i, 0) << label;
  // The entry must be selected before the notification, which carries no index of its own. The
  // ASSERT above leaves only this helper when the label is missing.
  SendMessageA(list, LB_SETCURSEL, static_cast<WPARAM>(i), 0);
  SendMessageA(d, WM_COMMAND, MAKEWPARAM(plat::commdlg::id_list, LBN_DBLCLK), reinterpret_cast<LPARAM>(list));
}

// Fixture with a small folder tree and an OPENFILENAMEA ready for use. The dialog call does not
// return until the dialog ends, so a test first queues its answer with expect_modal and then calls
// GetOpenFileNameA or GetSaveFileNameA. The action given to accept() runs inside the open dialog,
// before the name is accepted. Results are read afterwards from `buffer` and `ofn`.
class commdlg_file : public ::testing::Test {
protected:
  void SetUp() override {
    root = kit.folder() + "/files";
    fs::create_directories(root + "/sub");
    // Upper and lower case test the pattern match, the dot file must stay out of every listing,
    // and inner.vd can be reached only through the subfolder.
    for (const char* n : {"a.vd", "B.VD", "b.vd", "c.txt", ".hidden.vd", "sub/inner.vd"}) std::ofstream(root + "/" + n) << "x";
    ofn.lStructSize = 88;
    // Pairs of label and pattern, each ended by a NUL. The literal's own terminator adds the
    // second NUL that closes the list.
    ofn.lpstrFilter = "Designs\0*.vd\0Text\0*.txt;*.md\0All\0*.*\0";
    ofn.nFilterIndex = 1;
    ofn.lpstrFile = buffer;
    ofn.nMaxFile = sizeof buffer;
    // Points into `root`, so `root` must not be changed while `ofn` is in use.
    ofn.lpstrInitialDir = root.c_str();
  }
  // An answer left over means that an expected dialog or message box never appeared, which fails
  // the test.
  void TearDown() override { EXPECT_TRUE(kit.unused_answers().empty()); }

  // Problems the session reports through this callback become failures of the running test.
  plat::testkit::session_t kit{[](const std::string& m) { ADD_FAILURE() << m; }};
  std::string root;
  // Zero-filled, so a dialog starts without a name unless the test writes one here first.
  char buffer[5012] = {};
  OPENFILENAMEA ofn{};
};

// The action walks through all three filters and then returns to the second, so the 2 expected in
// nFilterIndex shows that the dialog writes the user's choice back; it started as 1.
TEST_F(commdlg_file, lists_folders_then_files_of_the_chosen_filter) {
  std::vector<std::vector<std::string>> seen;
  kit.expect_modal(plat::commdlg::kind_open, "^Open$", "", plat::commdlg::accept("c.txt", [&](HWND d) {
                     seen.push_back(listed(d));
                     select_filter(d, 1);
                     seen.push_back(listed(d));
                     select_filter(d, 2);
                     seen.push_back(listed(d));
                     select_filter(d, 1);
                   }));
  ofn.Flags = OFN_FILEMUSTEXIST | OFN_HIDEREADONLY | OFN_EXPLORER;
  ASSERT_TRUE(GetOpenFileNameA(&ofn));
  ASSERT_EQ(seen.size(), 3u);
  // The pattern *.vd also takes B.VD, and folders are listed whatever the filter says.
  EXPECT_EQ(seen[0], (std::vector<std::string>{"[..]", "[sub]", "a.vd", "B.VD", "b.vd"}));
  EXPECT_EQ(seen[1], (std::vector<std::string>{"[..]", "[sub]", "c.txt"}));
  EXPECT_EQ(seen[2], (std::vector<std::string>{"[..]", "[sub]", "a.vd", "B.VD", "b.vd", "c.txt"}));
  std::string path = buffer;
  EXPECT_EQ(path, root + "/c.txt");
  // Both offsets are positions in the returned path; the extension starts after the dot.
  EXPECT_EQ(std::string(buffer + ofn.nFileOffset), "c.txt");
  EXPECT_EQ(std::string(buffer + ofn.nFileExtension), "txt");
  EXPECT_EQ(ofn.nFilterIndex, 2u);
}

TEST_F(commdlg_file, navigates_by_list_by_typed_folder_and_by_the_up_button) {
  std::vector<std::string> folders, typed_filter;
  // Everything in the action happens in one open dialog. It ends inside the subfolder, so the bare
  // name "inner.vd" is resolved there and not in the starting folder.
  kit.expect_modal(plat::commdlg::kind_open, "", "", plat::commdlg::accept("inner.vd", [&](HWND d) {
                     open_entry(d, "[sub]");
                     folders.push_back(folder_of(d));
                     SendMessageA(d, WM_COMMAND, MAKEWPARAM(plat::commdlg::id_up, BN_CLICKED), 0);
                     folders.push_back(folder_of(d));
                     SetDlgItemTextA(d, plat::commdlg::id_file_name, "*.txt");
                     SendMessageA(d, WM_COMMAND, IDOK, 0);  // a pattern filters the list
                     typed_filter = listed(d);
                     SetDlgItemTextA(d, plat::commdlg::id_file_name, "sub");
                     SendMessageA(d, WM_COMMAND, IDOK, 0);  // a folder's name opens it
                     folders.push_back(folder_of(d));
                   }));
  ASSERT_TRUE(GetOpenFileNameA(&ofn));
  EXPECT_EQ(folders, (std::vector<std::string>{root + "/sub", root, root + "/sub"}));
  EXPECT_EQ(typed_filter, (std::vector<std::string>{"[..]", "[sub]", "c.txt"}));
  EXPECT_EQ(std::string(buffer), root + "/sub/inner.vd");
}

TEST_F(commdlg_file, an_initial_path_in_the_buffer_gives_folder_and_name) {
  std::string initial = root + "/sub/inner.vd";
  std::copy(initial.begin(), initial.end(), buffer);
  // With no initial folder given, the folder shown can only come from the path in the buffer.
  ofn.lpstrInitialDir = nullptr;
  std::string shown;
  // The empty name leaves the name box as the dialog filled it, so accepting must return the
  // initial path unchanged.
  kit.expect_modal(plat::commdlg::kind_open, "", "/sub$", plat::commdlg::accept("", [&](HWND d) {
                     char f[512];
                     GetDlgItemTextA(d, plat::commdlg::id_file_name, f, sizeof f);
                     shown = f;
                   }));
  ASSERT_TRUE(GetOpenFileNameA(&ofn));
  EXPECT_EQ(shown, "inner.vd");
  EXPECT_EQ(std::string(buffer), initial);
}

TEST_F(commdlg_file, multi_select_writes_folder_then_names_or_one_full_path) {
  ofn.Flags = 0x81204;
  kit.expect_modal(plat::commdlg::kind_open, "", "", plat::commdlg::accept("\"a.vd\" \"b.vd\""));
  ASSERT_TRUE(GetOpenFileNameA(&ofn));
  // After the folder come 1 + 4 + 1 + 4 + 2 = 12 characters: a NUL, "a.vd", a NUL, "b.vd" and the
  // two NULs that end the list. The explicit length is needed because the text has NULs inside.
  EXPECT_EQ(std::string(buffer, root.size() + 12), root + "\0a.vd\0b.vd\0\0"s);
  EXPECT_EQ(ofn.nFileOffset, root.size() + 1);

  // Filled with a visible character so that the closing NULs must be written by the dialog and are
  // not left from the zeroed buffer. The first byte is cleared again to mean no initial name.
  std::fill(std::begin(buffer), std::end(buffer), 'x');
  buffer[0] = '\0';
  kit.expect_modal(plat::commdlg::kind_open, "", "", plat::commdlg::accept("", [](HWND d) {
                     // selecting in the list fills the name box
                     HWND list = GetDlgItem(d, plat::commdlg::id_list);
                     auto i = SendMessageA(list, LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>("B.VD"));
                     // LB_SETSEL sends no notification either, so LBN_SELCHANGE follows by hand.
                     SendMessageA(list, LB_SETSEL, TRUE, i);
                     SendMessageA(d, WM_COMMAND, MAKEWPARAM(plat::commdlg::id_list, LBN_SELCHANGE), 0);
                   }));
  ASSERT_TRUE(GetOpenFileNameA(&ofn));
  std::string one = root + "/B.VD";
  // A single choice gives one full path, with two NULs after it.
  EXPECT_EQ(std::string(buffer, one.size() + 2), one + "\0\0"s);
}

TEST_F(commdlg_file, a_result_too_long_for_the_buffer_fails_with_the_size_needed) {
  ofn.nMaxFile = 8;
  kit.expect_modal(plat::commdlg::kind_open, "", "", plat::commdlg::accept("a.vd"));
  EXPECT_FALSE(GetOpenFileNameA(&ofn));
  EXPECT_EQ(CommDlgExtendedError(), FNERR_BUFFERTOOSMALL);
  WORD needed = 0;
  std::memcpy(&needed, buffer, sizeof needed);
  // The path adds "/a.vd", 5 characters, and a NUL to the folder: a root of 20 characters needs
  // 26. The size is returned as a WORD in the first two bytes of the buffer.
  EXPECT_EQ(needed, root.size() + 6);
  EXPECT_EQ(buffer[8], '\0');  // nothing written past the given size

  kit.expect_modal(plat::commdlg::kind_open, "", "", plat::commdlg::cancel());
  EXPECT_FALSE(GetOpenFileNameA(&ofn));
  // Cancelling returns FALSE as well; error 0 tells it from a failure and shows that the previous
  // error was cleared.
  EXPECT_EQ(CommDlgExtendedError(), 0u);
}

// Each flag's check: the name typed, the message box it raises and its answer, the outcome.
TEST_F(commdlg_file, flags_check_the_chosen_name) {
  // Makes b.vd read-only for the rows that use it; the other files stay writable.
  fs::permissions(root + "/b.vd", fs::perms::owner_write, fs::perm_options::remove);
  struct case_t {
    bool save;
    DWORD flags;
    const char* typed;
    const char* box;  // expected message text, or null for none
    INT_PTR answer;
    const char* result;  // relative to root; null when the dialog returns FALSE
  } cases[] = {
      {false, OFN_FILEMUSTEXIST, "none.vd", "File not found", IDOK, nullptr},
      {false, OFN_FILEMUSTEXIST, "a", nullptr, 0, "a.vd"},  // default extension
      {false, OFN_PATHMUSTEXIST, "gone/x.vd", "Path does not exist", IDOK, nullptr},
      {false, 0, "new.vd", nullptr, 0, "new.vd"},
      {true, OFN_OVERWRITEPROMPT, "a.vd", "already exists", IDNO, nullptr},
      {true, OFN_OVERWRITEPROMPT, "a.vd", "already exists", IDYES, "a.vd"},
      {true, 0x88006, "b.vd", "read-only", IDOK, nullptr},
      {false, OFN_NOREADONLYRETURN, "b.vd", "read-only", IDOK, nullptr},
      {false, OFN_FILEMUSTEXIST, "b.vd", nullptr, 0, "b.vd"},  // read-only opens when allowed
      {true, 0x88006, "out", nullptr, 0, "out.vd"},
      {true, 0x8006, "c.txt", "already exists", IDYES, "c.txt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    // Cleared for each row, since a path left from the row before would be taken as the initial
    // name.
    buffer[0] = '\0';
    ofn.Flags = c.flags;
    ofn.lpstrDefExt = "vd";
    // Queued before the dialog, because the box appears while the dialog call is still running.
    if (c.box) kit.expect_message_box("", c.box, c.answer);
    kit.expect_modal(c.save ? plat::commdlg::kind_save : plat::commdlg::kind_open, "", "", plat::commdlg::accept(c.typed));
    BOOL ok = c.save ? GetSaveFileNameA(&ofn) : GetOpenFileNameA(&ofn);
    EXPECT_EQ(ok != FALSE, c.result != nullptr);
    if (c.result) {
      EXPECT_EQ(std::string(buffer), root + "/" + c.result);
    }
    // Checked in each row too, so an unused answer is reported under its own name and not only at
    // the end.
    EXPECT_TRUE(kit.unused_answers().empty());
  }
}

TEST_F(commdlg_file, a_name_typed_on_the_keyboard_and_enter_choose_it) {
  plat::wnd::modal_answer_t typed;
  // The action ends the dialog itself with Enter. It clicks nothing first, so the name box must
  // have the focus when the dialog opens.
  typed.action = [this](HWND) {
    kit.type_text("b.vd");
    kit.press(VK_RETURN);
  };
  kit.expect_modal(plat::commdlg::kind_open, "", "", typed);
  ASSERT_TRUE(GetOpenFileNameA(&ofn));
  EXPECT_EQ(std::string(buffer), root + "/b.vd");
}

// The file name the caller gave opens selected in the focused box: typing replaces it.
TEST_F(commdlg_file, a_name_typed_over_the_initial_name_replaces_it) {
  std::strcpy(buffer, "sample.vd");
  plat::wnd::modal_answer_t typed;
  typed.action = [this](HWND) {
    kit.type_text("new.vd");
    kit.press(VK_RETURN);
  };
  kit.expect_modal(plat::commdlg::kind_save, "^Save As$", "", typed);
  ASSERT_TRUE(GetSaveFileNameA(&ofn));
  // Had the initial name not been selected, "sample.vd" would still be part of the result.
  EXPECT_EQ(std::string(buffer), root + "/new.vd");
}

TEST_F(commdlg_file, a_missing_buffer_is_an_error_and_shows_nothing) {
  // No answer is queued, as the call must fail before any dialog opens.
  ofn.lpstrFile = nullptr;
  EXPECT_FALSE(GetOpenFileNameA(&ofn));
  EXPECT_EQ(CommDlgExtendedError(), FNERR_INVALIDFILENAME);
}

}  // namespace
