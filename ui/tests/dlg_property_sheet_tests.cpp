/*
 * Exercises the property sheet from adding pages to their deletion. Probe items and pages write
 * what is asked of them to one log, which shows the order of leaving, validating, storing and
 * deleting. The fixture supplies an owner window and a kit that plays the user inside the modal
 * sheet. Pages made by add_pages are handed over to the sheet and are gone once show returns, so
 * their pointers may be used only before or during the show.
 */
#include "ox/dlg/dialog.h"
#include "ox/dlg/property_sheet.h"
#include "ox/exception.h"
#include "plat/prsht.h"
#include "plat/testkit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using namespace ox::dlg;

TEST(dlg_property_sheet, pages_are_bounded_and_the_last_page_is_remembered_per_caption) {
  dialog_t page(false);
  const void* tmpl = page.page_template("General");
  ASSERT_NE(tmpl, nullptr);
  property_sheet_t sheet;
  // One stack dialog fills every slot, which is enough because these sheets are only asked for
  // their pages and start page and are never shown.
  for (std::size_t i = 0; i < property_sheet_t::max_pages; ++i) sheet.add_page(tmpl, &page, dlg_proc);
  EXPECT_THROW(sheet.add_page(tmpl, &page, dlg_proc), ox::exception_t);
  EXPECT_EQ(sheet.pages().size(), property_sheet_t::max_pages);

  // The remembered page is static and shared by the sheets of the whole process. Tests should use
  // captions of their own, or they will influence each other.
  property_sheet_t::remember_page("Preferences", 3);
  property_sheet_t::remember_page("Small", 5);
  EXPECT_EQ(sheet.start_page("Preferences"), 3u);
  EXPECT_EQ(sheet.start_page("Never shown"), 0u);
  property_sheet_t two;
  two.add_page(tmpl, &page, dlg_proc);
  two.add_page(tmpl, &page, dlg_proc);
  EXPECT_EQ(two.start_page("Small"), 0u);  // page 5 no longer exists
}

// An item whose check a test decides; it records checks and stores.
class probe_t : public item_t {
 public:
  probe_t(std::vector<std::string>& log, std::string tag)
      : item_t(tag, 0x50010000, atom_button, "", -1), log_(log), tag_(std::move(tag)) {}
  bool validate() override {
    log_.push_back("validate " + tag_);
    return valid;
  }
  void store() override { log_.push_back("store " + tag_); }

  bool valid = true;

 private:
  std::vector<std::string>& log_;
  std::string tag_;
};

// A page that records what the sheet asks of it, down to its deletion.
class page_t : public dialog_t {
 public:
  // The log must outlive the page, because the destructor still writes to it. Passing false keeps
  // invalid values from raising message boxes.
  page_t(std::vector<std::string>& log, std::string name)
      : dialog_t(false), log_(log), name_(std::move(name)) {
    // Reads name_, because the parameter has already been moved from.
    item = add(new probe_t(log, name_));
    item->x_ = item->y_ = 10;
    width_ = 160;
    height_ = 80;
  }
  ~page_t() override { log_.push_back("deleted " + name_); }
  // Returning false vetoes the change quietly, while the exception is the noisy way to refuse.
  // Both leave a log entry first.
  bool on_kill_active() override {
    log_.push_back("leave " + name_);
    if (leave_throws) throw ox::exception_t("cannot leave");
    return !stay;
  }
  void on_ok() override {
    // The base call comes first, so the validate and store entries it causes stand before "ok".
    dialog_t::on_ok();
    log_.push_back("ok " + name_);
  }

  // The dialog owns the item, so this pointer is good for as long as the page lives.
  probe_t* item;
  bool stay = false;
  bool leave_throws = false;

 private:
  std::vector<std::string>& log_;
  std::string name_;
};

class dlg_property_sheet_shown : public ::testing::Test {
 protected:
  dlg_property_sheet_shown() {
    WNDCLASSEXA wc{};
    wc.cbSize = 48;
    wc.lpfnWndProc = DefWindowProcA;
    wc.lpszClassName = "dlg_property_sheet_owner";
    RegisterClassExA(&wc);
    // The owner starts enabled, so the tests can check that it is enabled again after a sheet
    // closes or fails to open.
    owner = CreateWindowExA(0, wc.lpszClassName, "owner", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 400, 300,
                            nullptr, nullptr, nullptr, nullptr);
  }
  ~dlg_property_sheet_shown() override { DestroyWindow(owner); }

  // A sheet of the pages "General" and "Advanced", made the way the application makes one.
  void add_pages(property_sheet_t& sheet) {
    general = new page_t(log, "General");
    advanced = new page_t(log, "Advanced");
    sheet.add_page(general->page_template("General"), general, page_proc);
    sheet.add_page(advanced->page_template("Advanced"), advanced, page_proc);
  }
  static int current_index(HWND sheet) {
    // The sheet gives the current page as a window, which a second message turns into its index.
    LRESULT page = SendMessageA(sheet, PSM_GETCURRENTPAGEHWND, 0, 0);
    return static_cast<int>(SendMessageA(sheet, PSM_HWNDTOINDEX, static_cast<WPARAM>(page), 0));
  }

  plat::testkit::session_t kit{[](const std::string& m) { ADD_FAILURE() << m; }};
  HWND owner = nullptr;
  std::vector<std::string> log;
  page_t* general = nullptr;
  page_t* advanced = nullptr;
};

TEST_F(dlg_property_sheet_shown,
       a_vetoed_change_keeps_the_page_ok_applies_every_page_and_invalid_values_keep_it_open) {
  property_sheet_t sheet;
  add_pages(sheet);
  // Expected once, for the exception; the plain veto that comes before it shows no box.
  kit.expect_message_box("Error", "cannot leave", IDOK);
  kit.expect_modal("property_sheet", "^Vetoes$", "",
                   {0, {}, [&](HWND s) {
                      EXPECT_EQ(general->hwnd_,
                                reinterpret_cast<HWND>(SendMessageA(s, PSM_GETCURRENTPAGEHWND, 0, 0)));
                      EXPECT_NE(advanced->hwnd_, nullptr);  // every page is created when the sheet opens
                      general->stay = true;
                      EXPECT_FALSE(SendMessageA(s, PSM_SETCURSEL, 1, 0));
                      general->stay = false;
                      general->leave_throws = true;  // a failure is shown and keeps the page
                      EXPECT_FALSE(SendMessageA(s, PSM_SETCURSEL, 1, 0));
                      general->leave_throws = false;
                      EXPECT_TRUE(SendMessageA(s, PSM_SETCURSEL, 1, 0));
                      // Removes the entries of the three page changes, so the next comparison
                      // covers only the OK press.
                      log.clear();

                      // Advanced is the active page now, and General holds the bad value. OK asks
                      // Advanced to leave, fails on General, stores nothing and switches back to
                      // index 0.
                      general->item->valid = false;
                      SendMessageA(s, PSM_PRESSBUTTON, PSBTN_OK, 0);
                      EXPECT_TRUE(IsWindow(s));
                      EXPECT_EQ(current_index(s), 0);  // back on the page to correct
                      EXPECT_EQ(log, (std::vector<std::string>{"leave Advanced", "validate General"}));
                      log.clear();
                      general->item->valid = true;
                      SendMessageA(s, PSM_PRESSBUTTON, PSBTN_OK, 0);
                    }});
  EXPECT_TRUE(sheet.show(owner, "Vetoes"));
  // each page validates before it applies, and once more in its own OK; the pages go with their
  // windows, in the order the windows are destroyed
  ASSERT_EQ(log.size(), 13u);
  std::vector<std::string> deleted(log.end() - 2, log.end());
  log.resize(11);
  EXPECT_EQ(
      log, (std::vector<std::string>{"leave General", "validate General", "store General", "validate General",
                                     "store General", "ok General", "validate Advanced", "store Advanced",
                                     "validate Advanced", "store Advanced", "ok Advanced"}));
  // Sorted because the test does not fix which page is destroyed first.
  std::sort(deleted.begin(), deleted.end());
  EXPECT_EQ(deleted, (std::vector<std::string>{"deleted Advanced", "deleted General"}));
  EXPECT_TRUE(sheet.pages().empty());
  // Showing used up the pages, so the same sheet object has nothing left to show.
  EXPECT_FALSE(sheet.show(owner, "Vetoes"));
  EXPECT_TRUE(IsWindowEnabled(owner));
  EXPECT_TRUE(kit.unused_answers().empty());
}

TEST_F(dlg_property_sheet_shown, a_sheet_reopens_on_the_page_last_active_under_its_caption) {
  struct case_t {
    const char* caption;
    int switch_to;  // -1: stay
    int opens_on;
  };
  // the second sheet of a caption opens where the first was left; a cancelled sheet counts too
  for (auto c : {case_t{"Remembered", 1, 0}, case_t{"Remembered", -1, 1}, case_t{"Other caption", -1, 0}}) {
    SCOPED_TRACE(c.caption);
    property_sheet_t sheet;
    add_pages(sheet);
    // Stays -1 if the callback never runs, which then fails the comparison.
    int opened = -1;
    kit.expect_modal("property_sheet", c.caption, "", {0, {}, [&](HWND s) {
                                                         opened = current_index(s);
                                                         if (c.switch_to >= 0)
                                                           SendMessageA(s, PSM_SETCURSEL,
                                                                        static_cast<WPARAM>(c.switch_to), 0);
                                                         SendMessageA(s, PSM_PRESSBUTTON, PSBTN_CANCEL, 0);
                                                       }});
    EXPECT_FALSE(sheet.show(owner, c.caption));
    EXPECT_EQ(opened, c.opens_on);
    EXPECT_TRUE(IsWindowEnabled(owner));
  }
}

// A page supplier's own procedure (not page_proc) and its value, as page suppliers add them.
struct raw_page_t {
  std::vector<UINT> messages;
  LPARAM init_value = 0;
  LONG_PTR user_data = 0;
};
raw_page_t* raw_page = nullptr;  // the one shown; its procedure logs every message that reaches it
// Needs raw_page to be set before the first message arrives. At WM_INITDIALOG it records both the
// lParam of the page description and the window's user data, to prove that the value is already
// bound by then.
INT_PTR raw_page_proc(HWND hwnd, UINT message, WPARAM, LPARAM lparam) {
  raw_page->messages.push_back(message);
  if (message == WM_INITDIALOG) {
    raw_page->init_value = reinterpret_cast<const PROPSHEETPAGEA*>(lparam)->lParam;
    raw_page->user_data = GetWindowLongPtrA(hwnd, GWLP_USERDATA);
  }
  return message == WM_INITDIALOG;
}

TEST_F(dlg_property_sheet_shown, a_suppliers_procedure_finds_its_value_and_sees_only_its_windows_lifetime) {
  raw_page_t raw;
  raw_page = &raw;
  dialog_t layout(false);
  layout.width_ = 120;
  layout.height_ = 60;
  property_sheet_t sheet;
  // The object is no base_t; the cast merely carries its address. The same address must arrive in
  // the page's lParam and in the window's user data.
  sheet.add_page(layout.page_template("Supplied"), reinterpret_cast<base_t*>(&raw), raw_page_proc);
  kit.expect_modal("property_sheet", "Supplier", "", {IDOK, {}, nullptr});
  EXPECT_TRUE(sheet.show(owner, "Supplier"));
  EXPECT_EQ(raw.init_value, reinterpret_cast<LPARAM>(&raw));
  EXPECT_EQ(raw.user_data, reinterpret_cast<LONG_PTR>(&raw));
  ASSERT_FALSE(raw.messages.empty());
  EXPECT_EQ(raw.messages.front(), WM_INITDIALOG);  // nothing before the page is bound
  EXPECT_EQ(raw.messages.back(), WM_DESTROY);      // nor after it is unbound
  // Cleared only after show has returned, when no page window can call the procedure any more.
  raw_page = nullptr;
}

TEST_F(dlg_property_sheet_shown,
       a_sheet_without_pages_or_that_cannot_be_built_shows_nothing_and_loses_no_page) {
  property_sheet_t empty;
  EXPECT_FALSE(empty.show(owner, "Empty"));

  property_sheet_t broken;
  add_pages(broken);
  // The sheet takes ownership even though it cannot be built, so all three pages must be deleted
  // when show fails.
  auto* orphan = new page_t(log, "Orphan");
  broken.add_page(nullptr, orphan, page_proc);  // no template: the sheet cannot be built
  log.clear();
  EXPECT_FALSE(broken.show(owner, "Broken"));
  std::sort(log.begin(), log.end());
  EXPECT_EQ(log, (std::vector<std::string>{"deleted Advanced", "deleted General", "deleted Orphan"}));
  EXPECT_TRUE(IsWindowEnabled(owner));
  EXPECT_TRUE(kit.unused_answers().empty());
}

}  // namespace
