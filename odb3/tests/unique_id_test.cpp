/*
 * Checks how unique identifiers are given, kept and released as instances are inserted and removed
 * within operations. An inserted device keeps a free number at once, while a missing or colliding
 * one is settled at commit, when links inserted in the same operation are changed along with it.
 * The numbers taken are held in the in_use set of the manager's state, which the tests read
 * directly. Final numbers may therefore be read only after the commit.
 */
#include <gtest/gtest.h>

#include "fixture.h"

namespace odb3_test {
namespace {

// A device carries an identifier of its own, and a link names a device by that number instead of
// by pointer.
class unique_id_test : public db_test {
protected:
  class_t* device = ctx->create_class("device");
  class_t* link = ctx->create_class("link");

  void SetUp() override {
    device->add_member_uid("id", 0, 0);
    link->add_member_uid_ref("target", 0, 0);
  }

  instance_t* new_device(int id = 0) {
    auto* i = new instance_t(device);
    // 0 stands for no identifier: the member keeps its default and the insertion has to provide a
    // number.
    if (id) i->set("id", value_t(id));
    i->insert();
    return i;
  }
  instance_t* new_link(int target) {
    auto* i = new instance_t(link);
    i->set("target", value_t(target));
    i->insert();
    return i;
  }
  // Runs f as one complete operation. The name given here is also the undo description that the
  // commit failure test expects.
  void paste(const std::function<void()>& f) {
    ctx->begin_operation("Paste");
    f();
    ctx->commit_operation();
  }
  // Returns the live set, not a snapshot. As a multiset it shows a number registered twice, which
  // a plain set would hide.
  std::multiset<std::int32_t>& in_use() { return ctx->unique_id_manager->state->in_use; }
};

TEST_F(unique_id_test, provisional_ids_become_fresh_ids_at_commit) {
  instance_t* a = nullptr;
  instance_t* b = nullptr;
  paste([&] {
    a = new_device();
    // Until the commit the number is negative, so it can't be confused with a final one.
    EXPECT_LT(a->get_int("id"), 0);
  });
  paste([&] { b = new_device(); });
  EXPECT_EQ(a->get_int("id"), 1);
  EXPECT_EQ(b->get_int("id"), 2);
}

TEST_F(unique_id_test, colliding_id_is_replaced_and_references_follow) {
  paste([&] { new_device(5); });
  instance_t* copy = nullptr;
  instance_t* ref = nullptr;
  instance_t* old_ref = nullptr;
  paste([&] { old_ref = new_link(5); });
  EXPECT_EQ(old_ref->get_int("target"), 5);  // 5 was not pasted in that operation: left alone
  // 5 belongs to the first device, so the copy gets another number at commit. The link inserted
  // with it follows the copy, while old_ref stays with the original.
  paste([&] {
    copy = new_device(5);
    ref = new_link(5);
  });
  const int fresh = copy->get_int("id");
  EXPECT_NE(fresh, 5);
  EXPECT_GT(fresh, 0);
  EXPECT_EQ(ref->get_int("target"), fresh);
  EXPECT_EQ(old_ref->get_int("target"), 5);
}

TEST_F(unique_id_test, free_id_is_kept_at_once_and_released_on_removal) {
  instance_t* a = nullptr;
  ctx->begin_operation("Paste");
  a = new_device(7);
  EXPECT_EQ(in_use().count(7), 1u);  // registered before the commit
  ctx->commit_operation();
  // Removal has to give the number back, or the next device asking for 7 would be treated as a
  // collision.
  paste([&] { a->remove(); });
  EXPECT_EQ(in_use().count(7), 0u);
  instance_t* again = nullptr;
  paste([&] { again = new_device(7); });
  EXPECT_EQ(again->get_int("id"), 7);
}

TEST_F(unique_id_test, the_same_colliding_id_twice_gets_two_ids) {
  paste([&] { new_device(3); });
  instance_t* first = nullptr;
  instance_t* second = nullptr;
  instance_t* ref = nullptr;
  // Both copies collide with the registered 3 and each needs a number of its own; the link ends up
  // with that of the first copy.
  paste([&] {
    first = new_device(3);
    ref = new_link(3);
    second = new_device(3);
  });
  EXPECT_NE(first->get_int("id"), 3);
  EXPECT_NE(second->get_int("id"), 3);
  EXPECT_NE(first->get_int("id"), second->get_int("id"));
  EXPECT_EQ(ref->get_int("target"), first->get_int("id"));
  // Comparing the whole set also shows that nothing was registered twice or left behind.
  EXPECT_EQ(in_use(), (std::multiset<std::int32_t>{3, first->get_int("id"), second->get_int("id")}));
}

TEST_F(unique_id_test, removing_a_colliding_copy_keeps_the_original_registered) {
  instance_t* original = nullptr;
  paste([&] { original = new_device(4); });
  paste([&] {
    instance_t* copy = new_device(4);
    // The copy shares the number 4 but never held its registration, so removing it must not
    // release the original's.
    copy->remove();
  });
  EXPECT_EQ(in_use().count(4), 1u);
  EXPECT_EQ(original->get_int("id"), 4);
}

TEST_F(unique_id_test, abort_registers_the_restored_identifiers_again) {
  instance_t* original = nullptr;
  paste([&] { original = new_device(5); });
  ctx->begin_operation("Paste then delete");
  new_device(5);
  instance_t* copy = new_device(5);
  original->remove();
  copy->remove();
  // The rollback reinserts the copy first (it takes 5), then the original (queued), then takes
  // the copy out again, which releases 5.
  ctx->abort_operation();
  EXPECT_EQ(original->get_int("id"), 5);
  // Exactly one entry: with none, the later paste could take 5 as well; with two, 5 would stay
  // taken after the original is gone.
  EXPECT_EQ(in_use(), (std::multiset<std::int32_t>{5}));
  instance_t* later = nullptr;
  paste([&] { later = new_device(5); });
  EXPECT_NE(later->get_int("id"), 5);
}

TEST_F(unique_id_test, an_operation_left_open_has_its_identifiers_settled_by_the_next_begin) {
  paste([&] { new_device(8); });
  ctx->begin_operation("left open");
  instance_t* copy = new_device(8);
  // The first operation was not committed, so this call has to close it, and the copy's colliding
  // 8 must still be replaced.
  ctx->begin_operation("next");
  ctx->commit_operation();
  EXPECT_NE(copy->get_int("id"), 8);
  EXPECT_EQ(in_use().count(copy->get_int("id")), 1u);
}

TEST_F(unique_id_test, reinserted_in_one_operation_ends_with_one_id) {
  instance_t* a = nullptr;
  // The same instance asks for a number twice in one operation; the size check below would show a
  // second one that was never released.
  paste([&] {
    a = new_device();
    a->remove();
    a->insert();
  });
  EXPECT_GT(a->get_int("id"), 0);
  EXPECT_EQ(in_use().count(a->get_int("id")), 1u);
  EXPECT_EQ(in_use().size(), 1u);
}

TEST_F(unique_id_test, undo_and_redo_keep_identifiers_registered) {
  instance_t* a = nullptr;
  paste([&] { a = new_device(); });
  const int id = a->get_int("id");
  ctx->undo();
  // Undoing the insertion releases the number, and redo must register that same number again
  // instead of drawing a new one.
  EXPECT_TRUE(in_use().empty());
  ctx->redo();
  EXPECT_EQ(a->get_int("id"), id);
  EXPECT_EQ(in_use().count(id), 1u);
}

TEST_F(unique_id_test, exhausted_identifiers_fail_instead_of_looping) {
  // With a limit of 2 there are just two numbers to give. The argument names further numbers to
  // avoid: with 1 in use and 2 excluded, nothing is left and the call must throw.
  unique_id_manager_t small(2);
  small.state->in_use = {1, 2};
  EXPECT_THROW(small.allocate_id({}), ox::exception_t);
  small.state->in_use = {1};
  EXPECT_EQ(small.allocate_id({}), 2);
  EXPECT_THROW(small.allocate_id({2}), ox::exception_t);
}

TEST_F(unique_id_test, commit_failure_is_logged_and_the_operation_still_closes) {
  log_capture_t log;
  // Leaves a single number: the first paste takes it, and the second finds none at commit.
  ctx->unique_id_manager->state->max_id = 1;
  ctx->unique_id_manager->state->next_id = 1;
  paste([&] { new_device(); });
  paste([&] { new_device(); });
  ASSERT_EQ(log.lines.size(), 1u);
  EXPECT_EQ(log.lines[0], "exception in odb3::unique_id_manager_t::commit_operation - "
                          "allocate_id: every unique identifier is in use");
  // The failure is caught inside the commit, so the operation still ends up as an undo step, and
  // in_commit must be reset on this path too.
  EXPECT_EQ(ctx->get_undo_description(), "Paste");
  EXPECT_FALSE(ctx->unique_id_manager->state->in_commit);
}

TEST_F(unique_id_test, monitors_dump_their_member) {
  text_lines_t lines;
  device->dump_monitors(lines);
  link->dump_monitors(lines);
  // The class that holds the identifier reports superior=true and the one that refers to it false.
  // The order of the monitors is part of the expected text.
  EXPECT_EQ(lines, (text_lines_t{"undo_manager_t", "watch_manager_t", "instance_manager_t",
                                 "unique_id_monitor_t for member 'id' superior=true", "undo_manager_t",
                                 "watch_manager_t", "instance_manager_t",
                                 "unique_id_monitor_t for member 'target' superior=false"}));
}

}  // namespace
}  // namespace odb3_test
