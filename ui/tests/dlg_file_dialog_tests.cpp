/*
 * Checks the file dialog in two stages. Plain tests cover the conversions around the system
 * dialog: filters to text, the result buffer to paths, the initial name to a buffer, and the
 * flags. The fixture then shows real open, save and folder dialogs over a temporary folder with
 * known files. Each show consumes an answer registered beforehand, and the teardown fails if one
 * is left unused.
 */
#include "ox/dlg/file_dialog.h"
#include "ox/exception.h"
#include "plat/commdlg.h"
#include "plat/controls.h"
#include "plat/testkit.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

// The buffer starts zero-filled, so whatever follows the given texts reads as terminators. The
// texts must not be longer than buffer_size, because the copy does not check.
std::vector<char> buffer_of(const std::string& texts) {
  std::vector<char> b(ox::file_dialog_t::buffer_size, '\0');
  std::copy(texts.begin(), texts.end(), b.begin());
  return b;
}

TEST(dlg_file_dialog, filters_become_nul_separated_texts) {
  ox::file_dialog_t d(false, false);
  d.filters_ = {{"Designs", "*.vd"}, {"Issue #3 files", "*.i3"}, {"All", "*.*"}};
  using namespace std::string_literals;
  // Each filter gives its label and its pattern, each ended by a NUL, and one more NUL closes the
  // list. The s suffix matters: without it the literal would be cut at its first NUL.
  EXPECT_EQ(d.filter_text(), "Designs\0*.vd\0Issue #3 files\0*.i3\0All\0*.*\0\0"s);
  EXPECT_EQ(ox::file_dialog_t(true, false).filter_text(), "\0\0"s);
}

TEST(dlg_file_dialog, chosen_files_are_read_from_the_buffer) {
  using namespace std::string_literals;
  ox::file_dialog_t multi(false, true);
  // Several texts mean a folder followed by names, so "/work", "a.vd", "b.vd" gives two paths. A
  // single text is already a full path, a folder ending in a slash gets no second one, and an
  // empty buffer adds nothing. Results add up over the calls.
  multi.take_result(buffer_of("/work\0a.vd\0b.vd\0"s));
  multi.take_result(buffer_of("/one/c.vd\0"s));
  multi.take_result(buffer_of("/\0d.vd\0e.vd\0"s));
  multi.take_result(buffer_of(""));
  EXPECT_EQ(multi.chosen_files_,
            (std::vector<std::string>{"/work/a.vd", "/work/b.vd", "/one/c.vd", "/d.vd", "/e.vd"}));

  ox::file_dialog_t single(true, false);
  single.take_result(buffer_of("/out.vd"));
  EXPECT_EQ(single.file_name_, "/out.vd");
  // Reading must stop at the end of the buffer even when no NUL is found.
  std::vector<char> full(ox::file_dialog_t::buffer_size, 'x');  // no terminator at all
  single.take_result(full);
  EXPECT_EQ(single.file_name_.size(), full.size());
}

TEST(dlg_file_dialog, initial_name_is_bounded_and_flags_follow_the_kind) {
  ox::file_dialog_t d(false, false);
  // The longest name that fits leaves one place for the terminator; one character more must throw.
  d.file_name_ = std::string(ox::file_dialog_t::buffer_size - 1, 'n');
  EXPECT_EQ(d.initial_buffer().back(), '\0');
  d.file_name_ += 'n';
  EXPECT_THROW(d.initial_buffer(), ox::exception_t);
  EXPECT_EQ(d.flags(), 0x81004u);
  // Choosing several files changes only the bit 0x200.
  EXPECT_EQ(ox::file_dialog_t(false, true).flags(), 0x81204u);
  EXPECT_EQ(ox::file_dialog_t(true, false).flags(), 0x88006u);
}

// The dialogs shown for real over a temporary folder, answered through the test kit.
class dlg_file_dialog_shown : public ::testing::Test {
protected:
  void SetUp() override {
    root = kit.folder() + "/designs";
    std::filesystem::create_directories(root + "/sub");
    for (const char* n : {"a.vd", "b.vd", "notes.txt"}) std::ofstream(root + "/" + n) << "x";
  }
  void TearDown() override { EXPECT_TRUE(kit.unused_answers().empty()); }

  static std::vector<std::string> filter_names(HWND d) {
    std::vector<std::string> out;
    HWND combo = GetDlgItem(d, plat::commdlg::id_filter);
    for (LRESULT i = 0, n = SendMessageA(combo, CB_GETCOUNT, 0, 0); i < n; ++i) {
      // CB_GETLBTEXT is given no buffer size, so the labels must stay under 256 characters.
      char text[256] = {};
      SendMessageA(combo, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
      out.emplace_back(text);
    }
    return out;
  }

  // Problems the kit reports become failures of the running test through this handler.
  plat::testkit::session_t kit{[](const std::string& m) { ADD_FAILURE() << m; }};
  std::string root;
};

TEST_F(dlg_file_dialog_shown, several_files_are_chosen_in_one_folder_and_accumulate) {
  ox::file_dialog_t d(false, true);
  d.filters_ = {{"Issue #3 designs", "*.vd"}, {"All", "*.*"}};
  d.initial_folder_ = root;
  d.title_ = "Pick designs";
  std::vector<std::string> shown_filters;
  // The callback runs while the dialog is open, the only time its filter list can be read.
  kit.expect_modal(plat::commdlg::kind_open, "^Pick designs$", "", plat::commdlg::accept("\"a.vd\" \"b.vd\"", [&](HWND dlg) {
                     shown_filters = filter_names(dlg);
                   }));
  kit.expect_modal(plat::commdlg::kind_open, "", "", plat::commdlg::accept("notes.txt"));
  ASSERT_TRUE(d.show(nullptr));
  ASSERT_TRUE(d.show(nullptr));
  EXPECT_EQ(shown_filters, (std::vector<std::string>{"Issue #3 designs", "All"}));
  EXPECT_EQ(d.chosen_files_, (std::vector<std::string>{root + "/a.vd", root + "/b.vd", root + "/notes.txt"}));
}

TEST_F(dlg_file_dialog_shown, save_asks_before_replacing_and_adds_the_default_extension) {
  ox::file_dialog_t d(true, false);
  d.initial_folder_ = root;
  d.default_extension_ = "vd";
  d.file_name_ = "a.vd";
  // The file a.vd exists from SetUp, so accepting the initial name raises the question. Answering
  // No makes show return false and leaves file_name_ as it was.
  kit.expect_message_box("", "already exists", IDNO);
  kit.expect_modal(plat::commdlg::kind_save, "", "", plat::commdlg::accept(""));
  EXPECT_FALSE(d.show(nullptr));
  EXPECT_EQ(d.file_name_, "a.vd");

  kit.expect_modal(plat::commdlg::kind_save, "", "", plat::commdlg::accept("fresh"));
  ASSERT_TRUE(d.show(nullptr));
  // The typed name had no extension and no folder, and gains both.
  EXPECT_EQ(d.file_name_, root + "/fresh.vd");

  d.file_name_ = std::string(ox::file_dialog_t::buffer_size, 'n');
  EXPECT_THROW(d.show(nullptr), ox::exception_t);  // refused before any dialog shows
}

TEST_F(dlg_file_dialog_shown, the_folder_browser_starts_at_the_given_folder) {
  // A recognisable starting value shows that cancelling does not touch the result.
  std::string result = "kept";
  kit.expect_modal(plat::commdlg::kind_folder, "^Where$", "", plat::commdlg::cancel());
  EXPECT_FALSE(ox::browse_for_folder(result, nullptr, "Where", root));
  EXPECT_EQ(result, "kept");

  std::string started_at;
  // Accepting with no text takes the folder the browser opened on, so the result must equal the
  // starting folder.
  kit.expect_modal(plat::commdlg::kind_folder, "", "", plat::commdlg::accept("", [&](HWND dlg) {
                     char text[512] = {};
                     GetDlgItemTextA(dlg, plat::commdlg::id_folder, text, sizeof text);
                     started_at = text;
                   }));
  ASSERT_TRUE(ox::browse_for_folder(result, nullptr, "Where", root + "/sub"));
  EXPECT_EQ(started_at, root + "/sub");
  EXPECT_EQ(result, root + "/sub");
}

}  // namespace
