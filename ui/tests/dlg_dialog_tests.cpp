/*
 * Checks how a dialog numbers, places, validates and stores its items, using a probe item that
 * writes the calls it receives to a shared log. The validation tests compare that log in full, so
 * a missing, extra or reordered call fails them. The first three tests show no dialog. The fixture
 * tests add a test-kit session, whose expected message boxes and modal answers must be registered
 * before the call that opens them.
 */
#include "ox/dlg/dialog.h"
#include "ox/exception.h"
#include "plat/dialog.h"
#include "plat/testkit.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using ox::dlg::dialog_t;
using ox::dlg::item_t;

// An item that records the calls the dialog makes on it.
class probe_t : public item_t {
public:
  // The log is held by reference and must outlive the dialog that owns the probe. The base
  // receives tag before the members are initialised, so moving it into tag_ afterwards is sound.
  // An id of -1 leaves the number to the dialog.
  explicit probe_t(std::vector<std::string>& log, std::string tag, int id = -1)
      : item_t(tag, 0x50010000, ox::dlg::atom_button, "", id), log_(log), tag_(std::move(tag)) {
    name_ = tag_;
    description_ = "must be valid";
  }
  void init() override { log_.push_back("init " + tag_); }
  bool validate() override {
    // Logged before the throw, so a check that fails by exception still leaves its entry.
    log_.push_back("validate " + tag_);
    if (throws) throw ox::exception_t("cannot evaluate");
    return valid;
  }
  void store() override { log_.push_back("store " + tag_); }
  void on_command(int code) override { log_.push_back("command " + tag_ + " " + std::to_string(code)); }

  bool valid = true;
  bool throws = false;

private:
  std::vector<std::string>& log_;
  std::string tag_;
};

TEST(dlg_dialog, identifiers_from_256_explicit_ones_kept_and_items_added_once) {
  std::vector<std::string> log;
  dialog_t d(false);
  auto* a = d.add(new probe_t(log, "a"));
  auto* fixed = d.add(new probe_t(log, "fixed", 40));
  auto* b = d.add(new probe_t(log, "b"));
  // The dialog already holds this item, so a second add must neither duplicate it nor use up a
  // number.
  d.add_item(a);
  EXPECT_EQ(a->id_, 256);
  EXPECT_EQ(fixed->id_, 40);
  EXPECT_EQ(b->id_, 257);
  // The explicit 40 takes nothing from the automatic sequence: a gets 256, b gets 257, and 258
  // comes next.
  EXPECT_EQ(d.next_id(), 258);
  EXPECT_EQ(d.items().size(), 3u);
  EXPECT_EQ(d.width_, 0);
  EXPECT_EQ(d.height_, 0);
}

TEST(dlg_dialog, render_places_items_and_puts_a_frame_before_its_contents) {
  std::vector<std::string> log;
  dialog_t d(false);
  auto* frame = new probe_t(log, "frame");
  auto* first = new probe_t(log, "first");
  auto* second = new probe_t(log, "second");
  {
    // The inner braces destroy the column scope before render_t takes the builder. The items then
    // belong to the dialog, so the raw pointers stay usable below.
    ox::lyt::builder_t b;
    {
      ox::lyt::column_scope_t column(b, frame, 7, 7, 7, 7, 4, 0);
      b.insert(first, 50, 14, 0, 0, 0, 0, 0);
      b.insert(second, 60, 10.7, 0, 0, 0, 0, 0);
    }
    ox::dlg::render_t render(b, d);
  }
  ASSERT_EQ(d.items().size(), 3u);
  EXPECT_EQ(d.items()[0].get(), frame);
  EXPECT_EQ(d.items()[1].get(), first);
  EXPECT_EQ(d.items()[2].get(), second);
  EXPECT_EQ(d.width_, 74);   // 60 + 2 * 7
  EXPECT_EQ(d.height_, 42);  // 14 + 4 + 10.7 + 2 * 7, truncated
  EXPECT_EQ(first->x_, 7);
  EXPECT_EQ(first->y_, 7);
  // Top margin 7, plus the first item's 14, plus the gap of 4.
  EXPECT_EQ(second->y_, 25);
  EXPECT_EQ(second->height_, 10);
  EXPECT_EQ(frame->id_, 256);
}

TEST(dlg_dialog, text_extent_is_four_by_eight_per_character) {
  // Five characters at 4 units each make 20; one line is 8 high.
  auto e = ox::dlg::text_extent("Level");
  EXPECT_EQ(e.width, 20);
  EXPECT_EQ(e.height, 8);
}

class dlg_validate : public ::testing::Test {
protected:
  plat::testkit::session_t session;
  std::vector<std::string> log;
};

TEST_F(dlg_validate, an_invalid_item_beeps_and_stores_nothing) {
  struct case_t {
    const char* what;
    bool valid, throws, messages;
  };
  const case_t cases[] = {{"invalid, quiet", false, false, false},
                          {"invalid, with message", false, false, true},
                          {"throwing check, with message", true, true, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    log.clear();
    dialog_t d(c.messages);
    d.add(new probe_t(log, "ok"));
    auto* bad = d.add(new probe_t(log, "bad"));
    bad->valid = c.valid;
    bad->throws = c.throws;
    bad->hint_ = "an even number";
    // The expected text is a pattern built from the probe's tag, description_ and hint_. The quiet
    // case registers no box at all.
    if (c.messages)
      session.expect_message_box("Invalid Property Value",
                                 "'bad' is invalid\\.\r\n\r\nmust be valid\r\n\r\nan even number.*",
                                 IDOK);
    // Read afresh for each case, so that only beeps from this one call are counted.
    unsigned beeps = plat::wnd::beep_count();
    EXPECT_FALSE(d.validate(true));
    // the error box may sound a beep of its own
    if (c.messages)
      EXPECT_GE(plat::wnd::beep_count(), beeps + 1);
    else
      EXPECT_EQ(plat::wnd::beep_count(), beeps + 1);
    // The first item passes and is still not stored: checking runs over the items before any store
    // begins.
    EXPECT_EQ(log, (std::vector<std::string>{"validate ok", "validate bad"}));
    EXPECT_TRUE(session.unused_answers().empty());
  }
}

TEST_F(dlg_validate, without_check_every_item_stores) {
  dialog_t d(true);
  // Passing false skips the checks altogether, so even an invalid item stores and no validate
  // entry appears.
  d.add(new probe_t(log, "a"))->valid = false;
  d.add(new probe_t(log, "b"));
  EXPECT_TRUE(d.validate(false));
  EXPECT_EQ(log, (std::vector<std::string>{"store a", "store b"}));
}

// OK with an invalid value keeps the dialog open and stores nothing; OK once it is valid stores
// every item and ends the dialog; commands reach the item owning the control.
TEST_F(dlg_validate, shown_modally_ok_waits_for_valid_values) {
  dialog_t d(false);
  auto* a = d.add(new probe_t(log, "a"));
  a->valid = false;
  a->throws = true;
  d.width_ = 100;
  d.height_ = 60;
  HWND owner = CreateWindowExA(0, "STATIC", "owner", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 200,
                               200, nullptr, nullptr, nullptr, nullptr);
  SetFocus(owner);
  std::vector<INT_PTR> answers;
  plat::wnd::modal_answer_t answer;
  answer.action = [&](HWND dialog) {
    ASSERT_EQ(d.hwnd_, dialog);
    EXPECT_EQ(a->control_, GetDlgItem(d.hwnd_, 256));
    // The low word 256 is the identifier of a, and the high word 5 is the code it receives.
    // Dispatch answers 0 for it, and 1 for 999, which no item owns.
    answers.push_back(d.dispatch(WM_COMMAND, MAKEWPARAM(256, 5), 0));
    answers.push_back(d.dispatch(WM_COMMAND, MAKEWPARAM(999, 0), 0));
    SendMessageA(d.hwnd_, WM_COMMAND, IDOK, 0);
  };
  session.expect_modal("dialog", "Probe", "", answer);
  // Registered ahead of show_modal, which returns only once the dialog ends. It runs after the
  // refused OK, repairs the item and presses OK again.
  session.when_idle([&] {
    EXPECT_TRUE(IsWindow(d.hwnd_));
    a->throws = false;
    a->valid = true;
    SendMessageA(d.hwnd_, WM_COMMAND, IDOK, 0);
  });
  EXPECT_EQ(d.show_modal(owner, "Probe", false), IDOK);
  EXPECT_EQ(log, (std::vector<std::string>{"init a", "command a 5", "validate a", "validate a",
                                           "store a"}));
  EXPECT_EQ(answers, (std::vector<INT_PTR>{0, 1}));
  EXPECT_EQ(GetFocus(), owner);
  DestroyWindow(owner);
}

}  // namespace
