// The command manager: ids, accelerators with their conflicts, item comparison and running an
// item at once.
#include "shell_fixture.h"

#include "cmd/manager.h"

#include "plat/dialog.h"

#include <memory>
#include <vector>

namespace {

using shell_test::fixture_t;

// The function comes first here although the item's constructor takes the text first, so a call
// can name only the function. An item made this way has an empty text and no arguments unless they
// are given.
cmd::item_t* make_item(const std::string& function, cmd::args_t args = {}, const std::string& text = "") {
  return new cmd::item_t(text, function, args);
}

class manager_test : public fixture_t {
protected:
  // GoogleTest builds a new fixture object for each test, so the ids of one test never shift the
  // numbers expected in another.
  cmd::manager_t manager;
};

TEST_F(manager_test, ids_start_at_1000_and_freed_ids_come_back_oldest_first) {
  EXPECT_EQ(manager.next_id(), 1000);
  EXPECT_EQ(manager.next_id(), 1001);
  EXPECT_EQ(manager.next_id(), 1002);
  // 1001 is freed before 1000, against their numeric order. The expected 1001, 1000 below
  // therefore shows a queue ordered by removal, not a search for the smallest free id.
  manager.insert(1001, make_item("a"), 0);
  manager.insert(1000, make_item("b"), 0);
  manager.remove(1001, true);
  manager.remove(1000, true);
  manager.remove(1000, true);  // no longer entered: nothing
  EXPECT_EQ(manager.next_id(), 1001);
  EXPECT_EQ(manager.next_id(), 1000);
  // The counter had reached 1002, so 1003 follows once the two freed ids are used up. Had the
  // second removal of 1000 queued it again, 1000 would come back here a second time.
  EXPECT_EQ(manager.next_id(), 1003);
  EXPECT_EQ(manager.get_item(1000), nullptr);
}

TEST_F(manager_test, an_id_entered_meanwhile_is_not_handed_out) {
  // The counter would give 1000 first. Since that id is already entered, next_id has to step over
  // it to 1001.
  manager.insert(1000, make_item("button"), 0);  // ids of another counter enter here too
  EXPECT_EQ(manager.next_id(), 1001);
}

TEST_F(manager_test, invalid_inserts_throw) {
  // The test keeps ownership because the insert that gets this item is expected to throw. The
  // other tests pass a raw pointer and leave it with the manager.
  auto item = std::unique_ptr<cmd::item_t>(make_item("f"));
  try {
    manager.insert(0, item.get(), 0);
    // Reached only when insert returns normally. Without this line a missing exception would let
    // the test pass, because the checks sit in the catch block.
    ADD_FAILURE();
  } catch (const ox::exception_t& e) {
    EXPECT_STREQ(e.what(), "cmd manager - attempt to insert command with invalid id");
  }
  try {
    manager.insert(1000, nullptr, 0);
    ADD_FAILURE();
  } catch (const ox::exception_t& e) {
    EXPECT_STREQ(e.what(), "cmd manager - attempt to insert null command");
  }
}

TEST_F(manager_test, a_different_command_on_a_taken_key_is_reported_and_the_first_keeps_it) {
  // Modifiers are flags combined with the key code in one number. Shift is part of this one, which
  // is why the reported text reads [ctl shift S].
  const std::uint32_t ctrl_s = cmd::accel_ctrl | cmd::accel_shift | 'S';
  manager.insert(1000, make_item("@KIV:file_save"), ctrl_s);
  // The answer has to be registered before the insert, since the box opens inside that call.
  kit.expect_message_box(exactly("Accelerator Conflict!"),
                         exactly("duplicate command accelerator [ctl shift S] for menu function [@KIV:other] with old "
                                 "item [@KIV:file_save] function fields are different\n"),
                         IDOK);
  manager.insert(1001, make_item("@KIV:other"), ctrl_s);
  // The loser of the conflict is still entered under its own id and can be found there. Only the
  // key stays with 1000.
  EXPECT_EQ(manager.find_accelerator(ctrl_s), 1000);
  EXPECT_EQ(manager.get_item(1001)->function, "@KIV:other");

  // keys below 32 are shown as hexadecimal
  manager.insert(1002, make_item("@KIV:tab"), 9);
  kit.expect_message_box("", exactly("duplicate command accelerator [0x9] for menu function [@KIV:x] with old item "
                                     "[@KIV:tab] function fields are different\n"),
                         IDOK);
  manager.insert(1003, make_item("@KIV:x"), 9);
  // An answer left over would mean that a conflict went unreported, so this proves that both boxes
  // were shown.
  EXPECT_TRUE(kit.unused_answers().empty());
}

TEST_F(manager_test, the_same_command_entered_again_takes_its_key_along) {
  const std::uint32_t f5 = 116;
  // The two items differ only in their "text" argument, which the comparison ignores. They count
  // as the same command, so the key moves to the newer id 1001 and no conflict box is expected.
  manager.insert(1000, make_item("@KIV:refresh", {{"function", "@KIV:refresh"}, {"text", "Refresh"}}), f5);
  manager.insert(1001, make_item("@KIV:refresh", {{"function", "@KIV:refresh"}, {"text", "Reload"}}), f5);
  EXPECT_EQ(manager.find_accelerator(f5), 1001);
  // Zero means that no command has the key. It cannot be mistaken for an id, because insert
  // refuses id 0.
  EXPECT_EQ(manager.find_accelerator(117), 0);
}

TEST_F(manager_test, items_compare_by_text_function_and_arguments_except_a_text_argument) {
  // The reason is the text items_equal leaves behind, and it stays empty when the items are equal.
  struct case_t {
    const char* name;
    cmd::item_t old_item, new_item;
    bool equal;
    const char* reason;
  };
  const cmd::args_t base{{"function", "f"}, {"text", "A"}, {"x", "1"}};
  cmd::args_t renamed = base;
  renamed["text"] = "B";
  cmd::args_t renamed_and_changed = renamed;
  renamed_and_changed["x"] = "2";
  cmd::args_t changed = base;
  changed["x"] = "2";
  // One key is swapped for another so that the map still has three entries. The size check then
  // passes and the missing key itself is reported, unlike the case with no arguments at all.
  cmd::args_t other_key = base;
  other_key.erase("x");
  other_key["y"] = "1";
  const case_t cases[] = {
      {"identical", {"A", "f", base}, {"A", "f", base}, true, ""},
      {"one text empty", {"", "f", base}, {"A", "f", base}, true, ""},
      {"texts differ", {"A", "f", base}, {"B", "f", base}, false, "text fields are different"},
      {"functions differ", {"A", "f", base}, {"A", "g", base}, false, "function fields are different"},
      {"another key", {"A", "f", base}, {"A", "f", other_key}, false, "key was not found in args map"},
      {"fewer arguments", {"A", "f", base}, {"A", "f", {}}, false, "args maps not same size"},
      {"a value differs", {"A", "f", base}, {"A", "f", changed}, false, "key values in args map were different"},
      {"only the text argument differs", {"A", "f", base}, {"A", "f", renamed}, true, ""},
      {"the text argument and another differ", {"A", "f", base}, {"A", "f", renamed_and_changed}, false,
       "key values in args map were different"},
  };
  for (const case_t& c : cases) {
    // A new string for each case keeps the reason of an earlier one from showing up in a case that
    // should give none.
    std::string reason;
    EXPECT_EQ(cmd::items_equal(c.old_item, c.new_item, reason), c.equal) << c.name;
    EXPECT_EQ(reason, c.reason) << c.name;
  }
}

TEST_F(manager_test, a_removed_id_takes_its_key_with_it_so_a_reused_id_never_inherits_one) {
  const std::uint32_t ctrl_d = cmd::accel_ctrl | 'D';
  manager.insert(1000, make_item("@KIV:delete"), ctrl_d);
  manager.remove(1000, true);
  EXPECT_EQ(manager.find_accelerator(ctrl_d), 0);
  // The freed id is handed out before the counter moves on. The rest of the test means something
  // only if the id really is reused, hence the assertion that stops it otherwise.
  const int reused = manager.next_id();
  ASSERT_EQ(reused, 1000);
  manager.insert(reused, make_item("@KIV:harmless"), 0);
  // If remove had left the key pointing at 1000, Ctrl+D would now run the new command, which was
  // entered without a key.
  EXPECT_EQ(manager.find_accelerator(ctrl_d), 0);
  // and the key is free for another command without a conflict
  manager.insert(1001, make_item("@KIV:other"), ctrl_d);
  EXPECT_EQ(manager.find_accelerator(ctrl_d), 1001);
}

// Records the commands a window receives, with the item entered under each id at that moment.
class receiver_t : public win::window_t {
public:
  explicit receiver_t(cmd::manager_t& m) : window_t(false), manager(m) {}
  const char* get_class_name() const override { return "oxw::command_receiver"; }
  // The id is in the low word of the parameter. The item is looked up while the command is being
  // handled, because send_command has taken it out again by the time it returns.
  LRESULT on_command(unsigned id_and_code, HWND) override {
    cmd::item_t* item = manager.get_item(LOWORD(id_and_code));
    seen.push_back(std::to_string(LOWORD(id_and_code)) + " " + (item ? item->function : "none"));
    return 0;
  }
  cmd::manager_t& manager;
  std::vector<std::string> seen;
};

TEST_F(manager_test, send_command_runs_the_item_under_a_fresh_id_and_takes_it_out_again) {
  receiver_t receiver(manager);
  ASSERT_TRUE(receiver.create(nullptr, "r", WS_OVERLAPPED, 0, 0, 0, 10, 10, nullptr));
  // The item lives on the stack, so send_command may enter it and take it out but must not delete
  // it.
  cmd::item_t item("", "@KIV:repaint", {});
  manager.send_command(&item, receiver.hwnd());
  manager.send_command(&item, receiver.hwnd());
  // The list is read without running a message loop, so each command must arrive within its call.
  // Both runs show 1000 because the first gave its id back.
  EXPECT_EQ(receiver.seen, (std::vector<std::string>{"1000 @KIV:repaint", "1000 @KIV:repaint"}));
  EXPECT_EQ(manager.get_item(1000), nullptr);
  EXPECT_EQ(item.function, "@KIV:repaint");  // still the caller's
  DestroyWindow(receiver.hwnd());
}

}  // namespace
