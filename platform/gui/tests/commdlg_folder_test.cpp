// The folder browser over a temporary tree: the callback's start selection, the list of
// sub-folders, typed paths, the root limit, and item-id lists in and out.
#include "plat/commdlg.h"
#include "plat/controls.h"
#include "plat/testkit.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Runs the folder browser over a temporary tree and answers its dialogs from a script. A test
// queues its answers with the kit before calling SHBrowseForFolderA, because that call is modal
// and returns only once the dialog is done. The browser calls back into CALLBACK_browse, which
// finds the fixture's log through lParam, selects the start folder and records what happens. The
// item-id list that comes back goes through path_of, which turns it into a path and frees it.
struct callback_log_t {
  std::string start;  // selected on BFFM_INITIALIZED
  std::vector<std::string> events;
};

int CALLBACK_browse(HWND hwnd, UINT message, LPARAM lparam, LPARAM data) {
  auto* log = reinterpret_cast<callback_log_t*>(data);
  if (message == BFFM_INITIALIZED) {
    log->events.push_back("initialized");
    // TRUE says that the last argument is a path string and not an item-id list.
    SendMessageA(hwnd, BFFM_SETSELECTIONA, TRUE, reinterpret_cast<LPARAM>(log->start.c_str()));
  }
  if (message == BFFM_SELCHANGED) {
    char path[MAX_PATH];
    // For this message lparam carries the item-id list of the new selection. It is only read here,
    // not freed.
    SHGetPathFromIDListA(reinterpret_cast<PCIDLIST_ABSOLUTE>(lparam), path);
    log->events.push_back(path);
  }
  return 0;
}

std::vector<std::string> listed(HWND d) {
  std::vector<std::string> out;
  HWND list = GetDlgItem(d, plat::commdlg::id_list);
  for (LRESULT i = 0, n = SendMessageA(list, LB_GETCOUNT, 0, 0); i < n; ++i) {
    // LB_GETTEXT takes no buffer size, so the longest row has to fit in these 300 bytes with its
    // terminator.
    char text[300] = {};
    SendMessageA(list, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
    out.emplace_back(text);
  }
  return out;
}

// Takes over the list and frees it, so the caller must not use it again. A failed conversion fails
// the test.
std::string path_of(PIDLIST_ABSOLUTE list) {
  char path[MAX_PATH] = {};
  EXPECT_TRUE(SHGetPathFromIDListA(list, path));
  CoTaskMemFree(list);
  return path;
}

class commdlg_folder : public ::testing::Test {
protected:
  void SetUp() override {
    root = kit.folder() + "/tree";
    fs::create_directories(root + "/alpha/deep");
    fs::create_directories(root + "/beta");
    // A plain file beside the folders: it must stay out of the list, and typing its path must be
    // refused.
    std::ofstream(root + "/file.txt") << "x";
    info.pszDisplayName = display;
    info.lpszTitle = "Pick a folder";
    info.ulFlags = BIF_NEWDIALOGSTYLE | BIF_RETURNONLYFSDIRS;
    info.lpfn = CALLBACK_browse;
    info.lParam = reinterpret_cast<LPARAM>(&log);
    log.start = root;
  }
  // An answer still queued here means that an expected dialog or message box never appeared.
  void TearDown() override { EXPECT_TRUE(kit.unused_answers().empty()); }

  plat::testkit::session_t kit{[](const std::string& m) { ADD_FAILURE() << m; }};
  std::string root;
  char display[MAX_PATH] = {};
  callback_log_t log;
  BROWSEINFOA info{};
};

TEST_F(commdlg_folder, starts_where_the_callback_selects_and_returns_the_chosen_folder) {
  std::vector<std::string> shown;
  kit.expect_modal(plat::commdlg::kind_folder, "^Pick a folder$", "", plat::commdlg::accept("", [&](HWND d) {
                     shown = listed(d);
                     HWND list = GetDlgItem(d, plat::commdlg::id_list);
                     // Row 0 is [..], so row 1 is [alpha]. LB_SETCURSEL sends no notification, so
                     // the next line sends LBN_SELCHANGE by hand to make the dialog take up the
                     // new selection.
                     SendMessageA(list, LB_SETCURSEL, 1, 0);  // [alpha]
                     SendMessageA(d, WM_COMMAND, MAKEWPARAM(plat::commdlg::id_list, LBN_SELCHANGE), 0);
                   }));
  EXPECT_EQ(path_of(SHBrowseForFolderA(&info)), root + "/alpha");
  EXPECT_EQ(shown, (std::vector<std::string>{"[..]", "[alpha]", "[beta]"}));
  EXPECT_STREQ(display, "alpha");
  // The first path comes from the callback's own start selection, the second from the row picked
  // in the list.
  EXPECT_EQ(log.events, (std::vector<std::string>{"initialized", root, root + "/alpha"}));
}

TEST_F(commdlg_folder, typed_paths_must_be_folders_and_cancel_gives_nothing) {
  // A relative path counts from the selected folder, here the root that the callback set.
  kit.expect_modal(plat::commdlg::kind_folder, "", "", plat::commdlg::accept("alpha/deep"));
  EXPECT_EQ(path_of(SHBrowseForFolderA(&info)), root + "/alpha/deep");

  kit.expect_message_box("", "does not exist", IDOK);
  kit.expect_modal(plat::commdlg::kind_folder, "", "", plat::commdlg::accept(root + "/file.txt"));
  EXPECT_EQ(SHBrowseForFolderA(&info), nullptr);

  kit.expect_modal(plat::commdlg::kind_folder, "", "", plat::commdlg::cancel());
  // A marker in the buffer shows that cancelling leaves the caller's display name untouched.
  display[0] = 'x';
  EXPECT_EQ(SHBrowseForFolderA(&info), nullptr);
  EXPECT_EQ(display[0], 'x');
}

TEST_F(commdlg_folder, a_root_bounds_selection_and_choice) {
  PIDLIST_ABSOLUTE top = ILCreateFromPathA((root + "/alpha").c_str());
  info.pidlRoot = top;
  log.start = root + "/beta";  // outside: ignored, the browser stays at its root
  std::vector<std::string> shown;
  kit.expect_message_box("", "cannot be chosen", IDOK);
  // From alpha, ".." would lead to the tree's root, which lies above pidlRoot, so the choice is
  // refused.
  kit.expect_modal(plat::commdlg::kind_folder, "", "", plat::commdlg::accept("..", [&](HWND d) { shown = listed(d); }));
  EXPECT_EQ(SHBrowseForFolderA(&info), nullptr);
  // At the browser's root there is no [..] row to climb out by.
  EXPECT_EQ(shown, (std::vector<std::string>{"[deep]"}));
  // The root list stays the caller's: it must live through the browser call and is freed
  // afterwards.
  ILFree(top);
}

TEST(commdlg_item_ids, paths_round_trip_within_max_path) {
  char path[MAX_PATH] = "unchanged";
  EXPECT_FALSE(SHGetPathFromIDListA(nullptr, path));
  EXPECT_STREQ(path, "");
  EXPECT_EQ(ILCreateFromPathA(""), nullptr);

  // MAX_PATH counts the terminator. With its value of 260, a path of 259 characters just fits the
  // buffer and one of 260 does not.
  std::string fits(MAX_PATH - 1, 'a'), too_long(MAX_PATH, 'a');
  fits[0] = too_long[0] = '/';
  PIDLIST_ABSOLUTE a = ILCreateFromPathA(fits.c_str());
  EXPECT_TRUE(SHGetPathFromIDListA(a, path));
  EXPECT_EQ(path, fits);
  PIDLIST_ABSOLUTE b = ILCreateFromPathA(too_long.c_str());
  EXPECT_FALSE(SHGetPathFromIDListA(b, path));
  EXPECT_STREQ(path, "");
  // One list is freed through the shell's allocator and the other with CoTaskMemFree, as both must
  // accept item-id lists.
  IMalloc* shell_allocator = nullptr;
  ASSERT_EQ(SHGetMalloc(&shell_allocator), S_OK);
  shell_allocator->Free(a);
  shell_allocator->Release();
  CoTaskMemFree(b);
}

}  // namespace
