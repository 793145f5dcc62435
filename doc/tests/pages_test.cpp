// Page lists, tabs, panes, order, visibility and password locks, with scripted dialog answers.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "doc/page_lock.h"
#include "doc/pages.h"
#include "doc_fixture.h"
#include "ox/sha0.h"
#include "plat/dialog.h"
#include "plat/testkit.h"
#include "plat/window.h"
#include "plat/wnd_system.h"

namespace doc_test {
namespace {

using doc::page_base::index;
using doc::page_base::lower_pane;
using doc::page_base::visible;

// The constructor prepares three kinds of page: "sheet" with the optional members, "bare_page"
// with no members at all, and the plain page class of holder, which lacks "show_tab". The tests
// compare how the page functions cope with each.
class pages_test : public fixture_t {
protected:
  pages_test() {
    // A page class as a schema file declares it, with the optional members.
    odb3::class_t* sheet = db.create_subclass_by_name("sheet", doc::page_base::class_name);
    sheet->add_member_bool("show_tab", true, 0);
    sheet->add_member_int("upper_last_child_focus", 0, 0);
    sheet->add_member_int("lower_last_child_focus", 0, 0);
    // A page class without "visible" and "lower_pane".
    db.create_class("bare_page");
    holder = add_page(nullptr, 0);
  }

  // A null parent stands for the fixture's own page. What is not set here keeps the default of the
  // class, so a new page is visible and in the upper pane.
  odb3::instance_t* add_page(odb3::instance_t* parent, int i, const std::string& cls = doc::page_base::class_name) {
    op_t op(db);
    odb3::instance_t* p = db.create_instance(cls);
    p->set(doc::page_base::parent, odb3::value_t(parent ? parent : page));
    p->set(index, odb3::value_t(i));
    p->insert();
    return p;
  }
  // The lock is written straight into the database, past the dialog and past set_page_visible.
  // That allows states which locking through the dialog does not leave behind, such as a locked
  // page that is still visible.
  odb3::instance_t* add_lock(odb3::instance_t* p, const std::string& hash, bool authenticated) {
    op_t op(db);
    odb3::instance_t* lock = db.create_instance(doc::page_lock_base::class_name);
    lock->set(doc::page_lock_base::parent, odb3::value_t(p));
    lock->set(doc::page_lock_base::hash, odb3::value_t(hash));
    lock->set(doc::page_lock_base::authenticated, odb3::value_t(authenticated));
    lock->insert();
    return lock;
  }
  // Every call starts with an empty map, since collect_pages adds to what it is given. The map is
  // keyed by index, so the result comes in ascending index order.
  std::vector<odb3::instance_t*> pages_of(int mode) {
    doc::page_map_t map;
    doc::collect_pages(holder, map, mode);
    std::vector<odb3::instance_t*> out;
    for (const auto& [i, p] : map) out.push_back(p);
    return out;
  }

  // Answers the next "Enter Password" dialog: the texts go into its edit boxes in order, then
  // the button is pressed; `after` runs next, inside the dialog.
  void answer_password(std::vector<std::string> texts, int button = IDOK, std::function<void(HWND)> after = {}) {
    plat::wnd::modal_answer_t answer;
    // The lambda runs later, once the dialog is up, so it holds copies of the texts and of the
    // callback. The answer must be queued before the call that opens the dialog.
    answer.action = [texts, button, after](HWND dialog) {
      std::size_t n = 0;
      // Each search continues behind the edit box found last and ends when either the boxes or the
      // texts run out. An empty list leaves the dialog's boxes untouched.
      for (HWND edit = FindWindowExA(dialog, nullptr, "EDIT", nullptr); edit && n < texts.size();
           edit = FindWindowExA(dialog, edit, "EDIT", nullptr))
        SetWindowTextA(edit, texts[n++].c_str());
      // SendMessageA returns only after the dialog has dealt with the button, so `after` already
      // sees the outcome, for instance a refused password with the dialog still open.
      SendMessageA(dialog, WM_COMMAND, button, 0);
      if (after) after(dialog);
    };
    kit.expect_modal("dialog", "^Enter Password$", "", answer);
  }
  // Refused: the dialog stays open until it is cancelled.
  static void cancel(HWND dialog) { SendMessageA(dialog, WM_COMMAND, IDCANCEL, 0); }
  static std::string first_edit_text(HWND dialog) {
    char text[64] = {};
    GetWindowTextA(FindWindowExA(dialog, nullptr, "EDIT", nullptr), text, sizeof text);
    return text;
  }

  plat::testkit::session_t kit{[](const std::string& m) { ADD_FAILURE() << m; }};
  odb3::instance_t* holder = nullptr;
};

// Every setter is called on a page that lacks the member, where it has to do nothing. The same
// focus setters on "sheet" show that they do write where the member exists.
TEST_F(pages_test, members_a_page_lacks_read_as_defaults_and_are_never_written) {
  odb3::instance_t* sheet = add_page(nullptr, 1, "sheet");
  odb3::instance_t* bare = nullptr;
  {
    op_t op(db);
    bare = db.create_instance("bare_page");
    bare->insert();
  }
  {
    op_t op(db);
    doc::set_bool_member(bare, visible, false);
    doc::set_page_in_lower_pane(bare, true);
    doc::set_tab_visible(bare, false);
    doc::set_upper_last_child_focus(bare, 4);
    doc::set_upper_last_child_focus(sheet, 3);
    doc::set_lower_last_child_focus(sheet, 5);
  }
  // The value returned is the caller's fallback, once true and once false, so the false written
  // above has left no trace.
  EXPECT_TRUE(doc::get_bool_member(bare, visible, true));
  EXPECT_FALSE(doc::get_bool_member(bare, visible, false));
  // The page was sent to the lower pane and given focus 4, yet it reads as upper pane and focus 0.
  // A missing "visible" counts as visible.
  EXPECT_FALSE(doc::page_in_lower_pane(bare));
  EXPECT_TRUE(doc::is_page_shown(bare));
  EXPECT_EQ(doc::get_upper_last_child_focus(bare), 0);
  EXPECT_EQ(doc::get_upper_last_child_focus(sheet), 3);
  EXPECT_EQ(doc::get_lower_last_child_focus(sheet), 5);
  EXPECT_EQ(doc::get_lower_last_child_focus(nullptr), 0);
}

// Three sources are asked in turn: the page's own "show_tab", then a cookie whose parent is the
// page, then plain true.
TEST_F(pages_test, tabs_follow_show_tab_then_the_cookie_then_show) {
  odb3::instance_t* sheet = add_page(nullptr, 1, "sheet");
  EXPECT_TRUE(doc::is_page_tab_shown(holder));  // neither member nor cookie
  odb3::instance_t* cookie = nullptr;
  {
    op_t op(db);
    cookie = db.create_instance(doc::root_page_cookie_base::class_name);
    cookie->set(doc::root_page_cookie_base::parent, odb3::value_t(holder));
    cookie->set(doc::root_page_cookie_base::b_tab_visible, odb3::value_t(false));
    cookie->insert();
    doc::set_tab_visible(holder, true);  // no "show_tab": the cookie stays
  }
  EXPECT_FALSE(doc::is_page_tab_shown(holder));
  EXPECT_FALSE(cookie->get_bool(doc::root_page_cookie_base::b_tab_visible));
  {
    op_t op(db);
    // Changing the parent is all it takes to make this the cookie of "sheet". It still says false,
    // while the page's own member says true.
    cookie->set(doc::root_page_cookie_base::parent, odb3::value_t(sheet));
    doc::set_tab_visible(sheet, true);
  }
  EXPECT_TRUE(doc::is_page_tab_shown(sheet));  // its own member wins over the cookie
  set(sheet, "show_tab", odb3::value_t(false));
  EXPECT_FALSE(doc::is_page_tab_shown(sheet));
}

TEST_F(pages_test, pane_lists_hold_shown_pages_by_index_and_the_first_page_of_an_index) {
  // Index 2 is created before index 1, so the lists below can only be in the right order if they
  // go by index and not by creation.
  odb3::instance_t* upper = add_page(holder, 2);
  odb3::instance_t* lower = add_page(holder, 1);
  set(lower, lower_pane, odb3::value_t(true));
  odb3::instance_t* hidden = add_page(holder, 3);
  set(hidden, visible, odb3::value_t(false));
  odb3::instance_t* locked = add_page(holder, 4);
  add_lock(locked, ox::password_hash("", "x"), false);
  odb3::instance_t* opened = add_page(holder, 5);
  add_lock(opened, ox::password_hash("", "x"), true);
  odb3::instance_t* proxy = nullptr;
  odb3::instance_t* shadowed = nullptr;
  {
    op_t op(db);
    // Proxies are listed as themselves, next to real pages; this one does not even refer to a
    // page.
    proxy = db.create_instance(doc::page_proxy_base::class_name);
    proxy->set(doc::page_proxy_base::parent, odb3::value_t(holder));
    proxy->set(doc::page_proxy_base::index, odb3::value_t(0));
    proxy->insert();
    // Two entries with the same index cannot share the map. The page "upper" was there first and
    // keeps the place, so this proxy appears in none of the lists.
    shadowed = db.create_instance(doc::page_proxy_base::class_name);  // same index as "upper"
    shadowed->set(doc::page_proxy_base::parent, odb3::value_t(holder));
    shadowed->set(doc::page_proxy_base::index, odb3::value_t(2));
    shadowed->insert();
  }
  add_page(upper, 0);  // a grandchild belongs to another holder

  using list_t = std::vector<odb3::instance_t*>;
  // The full list holds indexes 0 to 5, hidden and locked pages included. The pane lists leave out
  // both, but keep the page whose lock is authenticated.
  EXPECT_EQ(pages_of(doc::all_pages), (list_t{proxy, lower, upper, hidden, locked, opened}));
  EXPECT_EQ(pages_of(doc::upper_pages), (list_t{proxy, upper, opened}));
  EXPECT_EQ(pages_of(doc::lower_pages), (list_t{lower}));
  EXPECT_TRUE(pages_of(3).empty());
  // One map goes through all four calls, so the sizes add up: lower gives 1, the unknown mode
  // nothing, proxy, upper and opened make 4, hidden and locked make 6.
  doc::page_map_t map;
  EXPECT_EQ(doc::get_lower_pages(holder, map), 1);
  EXPECT_EQ(doc::collect_pages(holder, map, 3), 1);  // the map's size; nothing added
  EXPECT_EQ(doc::get_upper_pages(holder, map), 4);   // not cleared first
  EXPECT_EQ(doc::get_all_pages(holder, map), 6);

  EXPECT_FALSE(doc::is_page_shown(locked));
  EXPECT_TRUE(doc::is_page_shown(opened));
  EXPECT_FALSE(doc::is_page_shown(hidden));
}

TEST_F(pages_test, moving_a_page_renumbers_its_siblings_in_one_operation) {
  odb3::instance_t* p[4];
  for (int i = 0; i < 4; ++i) p[i] = add_page(holder, i * 10);
  // The numbers are read in the fixed order of p, so entry i is the position of p[i], not the page
  // found at position i.
  auto indexes = [&] {
    std::vector<int> out;
    for (odb3::instance_t* x : p) out.push_back(x->get_int(index));
    return out;
  };
  // The indexes start as 0, 10, 20, 30. Moving p[2] to the front gives the order p[2], p[0], p[1],
  // p[3], numbered from 0 without gaps, hence 1, 2, 0, 3 for p[0] to p[3].
  doc::move_page_before(p[2], p[0]);
  EXPECT_EQ(indexes(), (std::vector<int>{1, 2, 0, 3}));
  EXPECT_EQ(db.get_undo_description(), "reorder pages");
  // Null as the second page means the end of the row: p[0], p[1], p[3], p[2], so p[2] gets 3 and
  // p[3] gets 2. A single undo puts all the numbers back.
  doc::move_page_before(p[2], nullptr);
  EXPECT_EQ(indexes(), (std::vector<int>{0, 1, 3, 2}));
  db.undo();
  EXPECT_EQ(indexes(), (std::vector<int>{1, 2, 0, 3}));
  const int steps = db.get_undo_count();
  // Moving a page before itself must not leave an empty step in the undo history.
  doc::move_page_before(p[1], p[1]);
  EXPECT_EQ(db.get_undo_count(), steps);
}

TEST_F(pages_test, locking_stores_the_hash_word_hides_the_page_and_one_undo_takes_it_back) {
  odb3::instance_t* p = add_page(holder, 0);
  answer_password({"Secret", "Secret"});
  // No operation is open here, so lock_page opens its own, whose name shows up in the undo
  // description below.
  EXPECT_TRUE(doc::lock_page(p, true));
  odb3::instance_t* lock = doc::find_page_lock(p);
  ASSERT_NE(lock, nullptr);
  const std::string hash = lock->get_string(doc::page_lock_base::hash);
  EXPECT_EQ(hash, ox::password_hash("", "Secret"));
  EXPECT_EQ(hash.size(), 40u);
  EXPECT_EQ(hash.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_FALSE(p->get_bool(visible));
  EXPECT_FALSE(doc::is_page_authenticated(p));
  EXPECT_EQ(db.get_undo_description(), "lock page");

  // Creating the lock and hiding the page belong to one step, so both go together. Redo brings
  // back the very same instance, and pointers to it hold again.
  db.undo();
  EXPECT_EQ(doc::find_page_lock(p), nullptr);
  EXPECT_TRUE(p->get_bool(visible));
  db.redo();
  EXPECT_EQ(doc::find_page_lock(p), lock);
}

TEST_F(pages_test, the_lock_dialog_refuses_an_empty_or_unconfirmed_password) {
  odb3::instance_t* p = add_page(holder, 0);
  // The beep count only ever grows during the run, so the test compares it with the value from
  // before the attempt.
  const unsigned beeps = plat::wnd::beep_count();
  // A refused entry keeps the dialog open. Without cancel as the last step the call to lock_page
  // would not return.
  answer_password({"", ""}, IDOK, cancel);
  EXPECT_FALSE(doc::lock_page(p, true));
  EXPECT_GT(plat::wnd::beep_count(), beeps);
  EXPECT_EQ(doc::find_page_lock(p), nullptr);

  // The message box comes up while the dialog is still handling OK, so it has to be expected
  // before lock_page is called.
  kit.expect_message_box("^Password error$", "^Passwords don't match$", IDOK);
  answer_password({"one", "One"}, IDOK, [](HWND dialog) {
    // The confirmation is the second edit box, found by searching on from the first. The first
    // still holds "one", so correcting this one is enough for the second OK.
    HWND confirm = FindWindowExA(dialog, FindWindowExA(dialog, nullptr, "EDIT", nullptr), "EDIT", nullptr);
    SetWindowTextA(confirm, "one");
    SendMessageA(dialog, WM_COMMAND, IDOK, 0);
  });
  EXPECT_TRUE(doc::lock_page(p, true));
  EXPECT_EQ(doc::find_page_lock(p)->get_string(doc::page_lock_base::hash), ox::password_hash("", "one"));
}

TEST_F(pages_test, showing_a_locked_page_asks_for_exactly_its_password) {
  odb3::instance_t* p = add_page(holder, 0);
  odb3::instance_t* lock = add_lock(p, ox::password_hash("", "Secret"), false);
  set(p, visible, odb3::value_t(false));

  answer_password({}, IDCANCEL);
  {
    op_t op(db);
    doc::set_page_visible(p, true);
  }
  EXPECT_FALSE(p->get_bool(visible));  // cancelled: nothing changes
  EXPECT_FALSE(lock->get_bool(doc::page_lock_base::authenticated));

  const unsigned beeps = plat::wnd::beep_count();
  // The start value differs from an empty text, so the check for "" also proves that the callback
  // has run and found the box emptied.
  std::string after_wrong = "?";
  // "secret" differs from the password in one capital letter only, which shows that the comparison
  // respects case.
  answer_password({"secret"}, IDOK, [&](HWND dialog) {
    after_wrong = first_edit_text(dialog);  // emptied, still open
    SetWindowTextA(FindWindowExA(dialog, nullptr, "EDIT", nullptr), "Secret");
    SendMessageA(dialog, WM_COMMAND, IDOK, 0);
  });
  {
    op_t op(db);
    doc::set_page_visible(p, true);
  }
  EXPECT_EQ(after_wrong, "");
  EXPECT_GT(plat::wnd::beep_count(), beeps);
  EXPECT_TRUE(p->get_bool(visible));
  EXPECT_TRUE(doc::is_page_shown(p));

  {
    op_t op(db);
    // Since the lock is closed again, the next attempt to show the page has to ask for the
    // password once more.
    doc::set_page_visible(p, false);  // hiding closes the lock again
  }
  EXPECT_FALSE(lock->get_bool(doc::page_lock_base::authenticated));
}

// The page starts with "visible" already true, so writing true alone would change nothing and
// observers would not be told that the page can now be shown.
TEST_F(pages_test, a_visible_locked_page_comes_back_through_a_change_of_visible) {
  odb3::instance_t* p = add_page(holder, 0);
  add_lock(p, ox::password_hash("", "pw"), false);  // visible, but not shown
  std::vector<std::set<std::string>> seen;
  struct observer_t : odb3::instance_observer_t {
    using odb3::instance_observer_t::instance_observer_t;
    void update(odb3::instance_t*, const std::set<std::string>& m) override { log->push_back(m); }
    std::vector<std::set<std::string>>* log = nullptr;
  } observer(&db);
  // The log must be set before the watch begins, because update() writes through it without a
  // check.
  observer.log = &seen;
  observer.begin_watch(p);
  answer_password({"pw"});
  {
    op_t op(db);
    doc::set_page_visible(p, true);
  }
  // One notification arrives for the whole operation, although "visible" was written twice. It
  // names the member even though the value ends up where it began.
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_TRUE(seen[0].count(visible));  // false, then true again: the containers hear of it
  EXPECT_TRUE(doc::is_page_shown(p));
}

TEST_F(pages_test, unlocking_asks_for_the_password_and_keeps_the_lock_on_cancel) {
  odb3::instance_t* p = add_page(holder, 0);
  add_lock(p, ox::password_hash("", "pw"), false);
  answer_password({"wrong"}, IDOK, cancel);
  {
    // Unlocking runs inside the operation of the caller, here and below. The result tells whether
    // the lock was removed, so a cancelled dialog gives false.
    op_t op(db);
    EXPECT_FALSE(doc::lock_page(p, false));
  }
  EXPECT_TRUE(doc::is_page_locked(p));
  answer_password({"pw"});
  {
    op_t op(db, "unlock page");
    EXPECT_TRUE(doc::lock_page(p, false));
  }
  EXPECT_FALSE(doc::is_page_locked(p));
  EXPECT_FALSE(doc::lock_page(p, false));  // no lock: no dialog
}

TEST_F(pages_test, locks_from_outside_the_first_counts_and_a_bad_hash_never_opens) {
  odb3::instance_t* p = add_page(holder, 0);
  odb3::instance_t* first = add_lock(p, "", false);
  // This second lock is authenticated, but the page still counts as not authenticated, because the
  // lock inserted first decides.
  add_lock(p, ox::password_hash("", ""), true);
  EXPECT_EQ(doc::find_page_lock(p), first);
  EXPECT_FALSE(doc::is_page_authenticated(p));
  for (const char* typed : {"", "x"}) {
    answer_password({typed}, IDOK, cancel);
    EXPECT_FALSE(doc::ask_page_password(p)) << typed;
  }
  set(first, doc::page_lock_base::hash, odb3::value_t(std::string("ZZ not a hash")));
  // The text typed is exactly the text stored. It is refused, so the stored word is not compared
  // with the raw input.
  answer_password({"ZZ not a hash"}, IDOK, cancel);
  EXPECT_FALSE(doc::ask_page_password(p));
  EXPECT_TRUE(doc::ask_page_password(holder));  // no lock
}

}  // namespace
}  // namespace doc_test
