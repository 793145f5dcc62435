// Page setup and printing as the application uses them: the page-setup record's printer choice
// handed to the print dialog, which returns a PDF printer DC; margins checked against the paper;
// copies and output file checked; defaults without a dialog.
#include "plat/commdlg.h"
#include "plat/controls.h"
#include "plat/gdi.h"
#include "plat/testkit.h"
#include "plat/testkit_env.h"
#include "plat/testkit_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

using plat::testkit::read_file;

// Drives the page-setup and print dialogs with scripted answers and checks what they leave in the
// caller's records. The printer choice travels in two global memory blocks, hDevMode and
// hDevNames: a dialog creates or replaces them, and the caller must free whichever handles it
// holds last. Blocks held in the fixture's record are freed in TearDown, while a test that prints
// through its own record frees them itself. The small helpers lock a block just long enough to
// copy out what the checks need.
DEVMODEA devmode_of(HGLOBAL block) {
  DEVMODEA dm{};
  if (auto* p = static_cast<const DEVMODEA*>(GlobalLock(block))) {
    dm = *p;
    GlobalUnlock(block);
  }
  return dm;
}

std::string output_of(HGLOBAL block) {
  auto* dn = static_cast<const DEVNAMES*>(GlobalLock(block));
  // wOutputOffset counts characters from the start of the structure, so the pointer is cast to
  // char before the offset is added. The text is copied into the string before the block is
  // unlocked.
  std::string out = dn ? reinterpret_cast<const char*>(dn) + dn->wOutputOffset : "";
  GlobalUnlock(block);
  return out;
}

// Margins go in as raw text in the dialog's unit, so a test can also enter something that is not a
// number.
void set_margins(HWND d, const char* left, const char* top, const char* right, const char* bottom) {
  SetDlgItemTextA(d, plat::commdlg::id_margin_left, left);
  SetDlgItemTextA(d, plat::commdlg::id_margin_top, top);
  SetDlgItemTextA(d, plat::commdlg::id_margin_right, right);
  SetDlgItemTextA(d, plat::commdlg::id_margin_bottom, bottom);
}

class commdlg_print : public ::testing::Test {
protected:
  void SetUp() override {
    out = kit.folder() + "/prints";
    std::filesystem::create_directories(out);
    setup.lStructSize = 84;
  }
  void TearDown() override {
    EXPECT_TRUE(kit.unused_answers().empty());
    // A handle is null when no dialog filled it, as after a refused page setup.
    if (setup.hDevMode) GlobalFree(setup.hDevMode);
    if (setup.hDevNames) GlobalFree(setup.hDevNames);
  }

  plat::testkit::session_t kit{[](const std::string& m) { ADD_FAILURE() << m; }};
  std::string out;
  PAGESETUPDLGA setup{};
};

TEST_F(commdlg_print, the_page_setup_choice_reaches_the_printed_pdf) {
  // The summary pattern is checked against the dialog's defaults; the changes below are made
  // before it is accepted.
  kit.expect_modal(plat::commdlg::kind_page_setup, "^Page Setup$", "^A4, portrait$", plat::commdlg::accept("", [](HWND d) {
                     SendDlgItemMessageA(d, plat::commdlg::id_paper, CB_SETCURSEL, 3, 0);  // Letter
                     // CheckDlgButton changes just the one button it names, so the old choice is
                     // cleared by hand before the new one is set.
                     CheckDlgButton(d, plat::commdlg::id_portrait, BST_UNCHECKED);
                     CheckDlgButton(d, plat::commdlg::id_landscape, BST_CHECKED);
                     set_margins(d, "10", "12.5", "10", "12.5");
                   }));
  ASSERT_TRUE(PageSetupDlgA(&setup));
  // Sizes are in hundredths of a millimetre, and landscape puts the long side on x: 11 in is 279.4
  // mm, so 27940, and 8.5 in is 215.9 mm, so 21590.
  EXPECT_EQ(setup.ptPaperSize.x, 27940);
  EXPECT_EQ(setup.ptPaperSize.y, 21590);
  EXPECT_EQ(setup.rtMargin.left, 1000);
  EXPECT_EQ(setup.rtMargin.top, 1250);
  // The caller set no unit flag; the dialog reports the unit it used, without which the numbers
  // above could not be read.
  EXPECT_TRUE(setup.Flags & PSD_INHUNDREDTHSOFMILLIMETERS);
  DEVMODEA dm = devmode_of(setup.hDevMode);
  EXPECT_EQ(dm.dmPaperSize, DMPAPER_LETTER);
  EXPECT_EQ(dm.dmOrientation, DMORIENT_LANDSCAPE);

  std::string pdf = out + "/page.pdf";
  PRINTDLGA pd{};
  pd.lStructSize = 66;
  pd.Flags = PD_RETURNDC;
  pd.hDevMode = setup.hDevMode;
  pd.hDevNames = setup.hDevNames;
  kit.expect_modal(plat::commdlg::kind_print, "^Print$", "", plat::commdlg::accept(pdf));
  ASSERT_TRUE(PrintDlgA(&pd));
  // TearDown frees what setup holds, so it must hold the current handles and not ones the print
  // dialog has replaced.
  setup.hDevMode = pd.hDevMode;  // the record keeps the blocks, possibly replaced
  setup.hDevNames = pd.hDevNames;
  ASSERT_NE(pd.hDC, nullptr);
  EXPECT_EQ(output_of(pd.hDevNames), pdf);

  // The document names no output of its own (the null third member), so the file chosen in the
  // dialog is used.
  DOCINFOA doc{20, "design.kiv", nullptr, nullptr, 0};
  ASSERT_GT(StartDocA(pd.hDC, &doc), 0);
  ASSERT_GT(StartPage(pd.hDC), 0);
  Rectangle(pd.hDC, 100, 100, 600, 400);
  EndPage(pd.hDC);
  EndDoc(pd.hDC);
  // A DC returned for PD_RETURNDC belongs to the caller. The file is read only after EndDoc has
  // finished it.
  DeleteDC(pd.hDC);
  std::string bytes = read_file(pdf);
  EXPECT_EQ(bytes.rfind("%PDF", 0), 0u);
  // PDF lengths are points of 1/72 inch: 11 x 72 = 792 and 8.5 x 72 = 612.
  EXPECT_NE(bytes.find("/MediaBox [ 0 0 792 612 ]"), std::string::npos);  // Letter, landscape

  // the next print starts from the remembered output file
  PRINTDLGA again{};
  again.lStructSize = 66;
  again.hDevMode = setup.hDevMode;
  again.hDevNames = setup.hDevNames;
  kit.expect_modal(plat::commdlg::kind_print, "", "/page\\.pdf$", plat::commdlg::cancel());
  EXPECT_FALSE(PrintDlgA(&again));
  // PrintDlgA returns FALSE both for cancel and for failure; an extended error of 0 tells that
  // this was a cancel.
  EXPECT_EQ(CommDlgExtendedError(), 0u);
  EXPECT_EQ(again.hDC, nullptr);
}

TEST_F(commdlg_print, margins_that_do_not_fit_the_paper_are_refused) {
  // The top and bottom margins stay at 10, so a message can only be about left or right. 105 + 105
  // = 210 leaves no width at all, and that already counts as overlap. 1e999 is too large for a
  // double, yet it must be reported as out of range and not as something other than a number.
  struct case_t {
    const char* left;
    const char* right;
    const char* message;
  } cases[] = {
      {"105", "105", "overlap"},  // A4 is 210 mm wide
      {"abc", "10", "^Each margin must be a number\\.\nThe left margin is not one\\.$"},
      {"10", "12abc", "^Each margin must be a number\\.\nThe right margin is not one\\.$"},
      {"-1", "10", "^The left margin must lie between 0 and 10000 millimetres\\.$"},
      {"10", "99999", "^The right margin must lie between 0 and 10000 millimetres\\.$"},
      {"10", "1e999", "^The right margin must lie between 0 and 10000 millimetres\\.$"},
      {"2", "10", "overlap"},  // below the caller's minimum of 5 mm
  };
  setup.Flags = PSD_MARGINS | PSD_MINMARGINS;
  // In hundredths of a millimetre: a minimum of 5 mm and starting margins of 7 mm.
  setup.rtMinMargin = RECT{500, 500, 500, 500};
  setup.rtMargin = RECT{700, 700, 700, 700};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.left);
    kit.expect_message_box("^Page Setup$", c.message, IDOK);
    kit.expect_modal(plat::commdlg::kind_page_setup, "", "",
                     plat::commdlg::accept("", [&](HWND d) { set_margins(d, c.left, "10", c.right, "10"); }));
    EXPECT_FALSE(PageSetupDlgA(&setup));
    // A refused dialog must leave the caller's margins alone, which also gives the next case the
    // same start.
    EXPECT_EQ(setup.rtMargin.left, 700);
  }
}

TEST_F(commdlg_print, inches_are_used_when_asked_for) {
  setup.Flags = PSD_INTHOUSANDTHSOFINCHES | PSD_MARGINS;
  // In thousandths of an inch, so 750 has to appear in the dialog as 0.75.
  setup.rtMargin = RECT{500, 750, 500, 750};
  std::string shown;
  kit.expect_modal(plat::commdlg::kind_page_setup, "", "", plat::commdlg::accept("", [&](HWND d) {
                     char text[32] = {};
                     GetDlgItemTextA(d, plat::commdlg::id_margin_top, text, sizeof text);
                     shown = text;
                   }));
  ASSERT_TRUE(PageSetupDlgA(&setup));
  EXPECT_EQ(shown, "0.75");
  // 210 mm / 25.4 = 8.2677 in, rounded to 8268; 297 mm / 25.4 = 11.6929 in, rounded to 11693.
  EXPECT_EQ(setup.ptPaperSize.x, 8268);  // A4 in thousandths of an inch
  EXPECT_EQ(setup.ptPaperSize.y, 11693);
  // Nothing was edited, so going from number to text and back must not shift the value.
  EXPECT_EQ(setup.rtMargin.top, 750);
}

TEST_F(commdlg_print, copies_and_output_file_are_checked) {
  // An existing file, used both as an output to be overwritten and as a path component that is not
  // a folder.
  std::ofstream(out + "/taken.pdf") << "keep";
  struct case_t {
    std::string output;
    const char* copies;
    const char* message;
    // The button the message box is answered with. IDNO declines to overwrite the existing file.
    INT_PTR answer;
  } cases[] = {
      {out + "/a.pdf", "0", "copies", IDOK},
      {out + "/missing/a.pdf", "1", "cannot be written there: No such file or directory", IDOK},
      {out, "1", "cannot be written there: Is a directory", IDOK},
      {out + "/taken.pdf/a.pdf", "1", "cannot be written there: Not a directory", IDOK},
      {out + "/taken.pdf", "1", "already exists", IDNO},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.output);
    PRINTDLGA pd{};
    pd.lStructSize = 66;
    pd.Flags = PD_RETURNDC;
    kit.expect_message_box("^Print$", c.message, c.answer);
    kit.expect_modal(plat::commdlg::kind_print, "", "", plat::commdlg::accept(c.output, [&](HWND d) {
                       SetDlgItemTextA(d, plat::commdlg::id_copies, c.copies);
                     }));
    EXPECT_FALSE(PrintDlgA(&pd));
    EXPECT_EQ(pd.hDC, nullptr);
    // A refused print hands out neither a DC nor blocks, so this test has nothing to free.
    EXPECT_EQ(pd.hDevMode, nullptr);
  }
  // Checked after the loop: neither the declined overwrite nor the path running through the file
  // may have changed it.
  EXPECT_EQ(read_file(out + "/taken.pdf"), "keep");
}

// By default the PDF is print.pdf in the user's documents folder as the desktop names it, made
// when it is missing; without a documents folder named, the home folder.
TEST_F(commdlg_print, the_default_output_lies_in_the_documents_folder_made_when_missing) {
  const std::string home = kit.folder() + "/home", config = kit.folder() + "/config";
  std::filesystem::create_directories(home);
  std::filesystem::create_directories(config);
  plat::testkit::environment_t env;
  // The variable is unset so that a value from the machine running the test cannot take the place
  // of the user-dirs.dirs file.
  env.set("HOME", home).set("XDG_CONFIG_HOME", config).unset("XDG_DOCUMENTS_DIR");
  // Without the file the home folder is used. With it, $HOME inside the quoted value must be
  // expanded, and Dokumente, which the test never creates, must be made.
  const struct {
    const char* user_dirs;  // the user-dirs.dirs file, none when null
    std::string output;
  } cases[] = {
      {nullptr, home + "/print.pdf"},
      {"XDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n",
       home + "/Dokumente/print.pdf"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.output);
    std::filesystem::remove(config + "/user-dirs.dirs");
    // The stream is a temporary, so the file is written and closed before the dialog reads it.
    if (c.user_dirs) std::ofstream(config + "/user-dirs.dirs") << c.user_dirs;
    PRINTDLGA pd{};
    pd.lStructSize = 66;
    pd.Flags = PD_RETURNDC;
    // An empty answer accepts the output path that the dialog proposes.
    kit.expect_modal(plat::commdlg::kind_print, "^Print$", "/print\\.pdf$", plat::commdlg::accept(""));
    ASSERT_TRUE(PrintDlgA(&pd));
    EXPECT_EQ(output_of(pd.hDevNames), c.output);
    DOCINFOA doc{20, "design.kiv", nullptr, nullptr, 0};
    EXPECT_GT(StartDocA(pd.hDC, &doc), 0);
    StartPage(pd.hDC);
    EndPage(pd.hDC);
    EXPECT_GT(EndDoc(pd.hDC), 0);
    DeleteDC(pd.hDC);
    // The record is local to the loop, so TearDown does not know these blocks.
    GlobalFree(pd.hDevMode);
    GlobalFree(pd.hDevNames);
    EXPECT_EQ(read_file(c.output).rfind("%PDF", 0), 0u);
  }
}

TEST_F(commdlg_print, defaults_come_without_a_dialog_into_new_blocks_only) {
  PRINTDLGA pd{};
  pd.lStructSize = 66;
  pd.Flags = PD_RETURNDEFAULT;
  ASSERT_TRUE(PrintDlgA(&pd));
  EXPECT_EQ(devmode_of(pd.hDevMode).dmPaperSize, DMPAPER_A4);
  EXPECT_NE(output_of(pd.hDevNames).find("print.pdf"), std::string::npos);
  // The record still carries the two blocks from the first call, whereas PD_RETURNDEFAULT requires
  // both handles to be null.
  EXPECT_FALSE(PrintDlgA(&pd));  // blocks given: refused, not overwritten
  EXPECT_EQ(CommDlgExtendedError(), PDERR_RETDEFFAILURE);
  GlobalFree(pd.hDevMode);
  GlobalFree(pd.hDevNames);

  setup.Flags = PSD_RETURNDEFAULT;
  ASSERT_TRUE(PageSetupDlgA(&setup));
  // A4 is 210 x 297 mm, here in hundredths of a millimetre.
  EXPECT_EQ(setup.ptPaperSize.x, 21000);
  EXPECT_EQ(setup.ptPaperSize.y, 29700);
}

}  // namespace
