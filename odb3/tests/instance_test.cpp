/*
 * Follows an instance through its life: serial number, liveness, insertion and removal, binding to
 * a class, reading members by name and finding parents and children. Instances held on the stack
 * or in a unique_ptr are never inserted, while those that are inserted come from new and are left
 * to the context to free. Failures are compared as text through error_of.
 */
#include <gtest/gtest.h>

#include "fixture.h"

namespace odb3_test {
namespace {

// Returns a fixed text when nothing is thrown, so a missing exception shows up as a readable
// mismatch. Exceptions not derived from std::exception pass through to the test framework.
std::string error_of(const std::function<void()>& f) {
  try {
    f();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "no exception";
}

TEST_F(db_test, instances_take_consecutive_serials_and_sets_follow_them) {
  class_t* c = ctx->create_class("c");
  auto first = std::make_unique<instance_t>(c);
  auto second = std::make_unique<instance_t>(c);
  EXPECT_EQ(second->serial, first->serial + 1);
  // Filled in reverse, so finding the first instance at the front shows that the set sorts by
  // serial and not by order of insertion.
  instance_set_t set{second.get(), first.get()};
  EXPECT_EQ(*set.begin(), first.get());
  EXPECT_EQ(first->describe(), "Instance #" + to_string(first->serial) + " of class c");
}

TEST_F(db_test, an_instance_is_alive_from_construction_to_destruction_only) {
  class_t* c = ctx->create_class("c");
  auto kept = std::make_unique<instance_t>(c);
  // Copied out because the instance itself cannot be read once the block has ended.
  std::uint32_t gone_serial;
  {
    instance_t gone(c);
    gone_serial = gone.serial;
    EXPECT_TRUE(instance_alive(gone_serial));
  }
  EXPECT_FALSE(instance_alive(gone_serial));
  EXPECT_TRUE(instance_alive(kept->serial));
  // A later instance never takes a freed one's number, even at the same address.
  instance_t later(c);
  EXPECT_NE(later.serial, gone_serial);
  // A number that has not been handed out yet counts as not alive, just like a freed one.
  EXPECT_FALSE(instance_alive(later.serial + 1000000));
}

TEST_F(db_test, insert_and_remove_notify_once_and_keep_the_values) {
  class_t* c = ctx->create_class("c");
  c->add_member_int("a", 3, 0);
  recording_monitor_t m;
  c->add_monitor(&m);
  instance_t* i = new instance_t(c);
  i->insert();
  // The repeated insert and the repeated remove must be silent: five calls in all, three events.
  i->insert();
  i->remove();
  i->remove();
  // remove() takes the instance out of the document without freeing it, so its values can be read
  // and the same pointer inserted again.
  EXPECT_EQ(i->get_int("a"), 3);
  i->insert();
  const std::string tag = recording_monitor_t::tag(i);
  EXPECT_EQ(m.events, (std::vector<std::string>{"inserted " + tag, "removed " + tag, "inserted " + tag}));
}

TEST_F(db_test, set_class_binds_once) {
  class_t* c = ctx->create_class("c");
  // The default differs from the texts set below, so a member rebuilt by the second set_class(c)
  // would read "dflt" instead of "live".
  c->add_member_string("s", "dflt", 0);
  class_t* other = ctx->create_class("other");
  instance_t unbound;
  EXPECT_FALSE(unbound.has_member("s"));
  EXPECT_EQ(unbound.get_class_name(), "");
  // Without a class, reading throws, whereas the set() that follows is silently ignored.
  EXPECT_EQ(error_of([&] { unbound.get("s"); }), "instance has no class");
  unbound.set("s", value_t("ignored"));
  EXPECT_EQ(error_of([&] { unbound.set_class(nullptr); }), "Attempt to assign a NULL class to an instance");
  unbound.set_class(c);
  unbound.set("s", value_t("live"));
  unbound.set_class(c);  // the same class again keeps the live members
  EXPECT_EQ(unbound.get_string("s"), "live");
  EXPECT_EQ(error_of([&] { unbound.set_class(other); }), "Attempt to assign a different class to an instance");
}

TEST_F(db_test, typed_readers_convert) {
  class_t* c = ctx->create_class("c");
  c->add_member_string("s", "12", 0);
  c->add_member_int("i", 1, 0);
  instance_t i(c);
  EXPECT_EQ(i.get_int("s"), 12);
  // Reading an int as an instance gives null rather than an error.
  EXPECT_EQ(i.get_instance("i"), nullptr);
  EXPECT_TRUE(i.get_bool("i"));
  EXPECT_TRUE(i.is_kind_of("c"));
  // No class "d" is created here; an unknown name is simply not a match.
  EXPECT_FALSE(i.is_kind_of("d"));
}

// A member read by name is read as its manager reads it, whatever its kind, also where the read
// takes the inline path (the member found last) and where a base class's member is read through
// a derived class.
TEST_F(db_test, reading_by_name_matches_the_managers_own_read_for_every_kind) {
  class_t* base = ctx->create_class("base");
  base->add_member_double("level", 0.0, 0);
  class_t* c = ctx->create_subclass("c", base);
  c->add_member_int("count", 0, 0);
  c->add_member_float("gain", 0.0f, 0);
  c->add_member_reference("peer", nullptr, 0);
  c->add_member_bool("on", false, 0);
  c->add_member_string("text", "", 0);
  c->add_member_int("shared", 7, flag_shared);
  c->add_member_atom_string("atom", "", 0, ctx->atom_table.get());
  c->add_member_uid("uid", 0, 0);
  c->add_member_void("nothing", 0);
  // Declared before i, which refers to it, and therefore destroyed after it.
  instance_t other(c);
  instance_t i(c);
  const std::vector<std::pair<std::string, value_t>> cases = {
      {"level", value_t(2.5)},       {"count", value_t(-3)},           {"gain", value_t(0.25f)},
      {"peer", value_t(&other)},     {"on", value_t(true)},            {"text", value_t("words")},
      {"shared", value_t(7)},        {"atom", value_t("atomised")},    {"uid", value_t(41)},
      {"nothing", value_t(0)},
  };
  // These two are never set: "shared" is expected to show its declared default 7, and the void
  // member to equal 0.
  for (const auto& [name, value] : cases)
    if (name != "shared" && name != "nothing") i.set(name, value);
  for (const auto& [name, value] : cases) {
    SCOPED_TRACE(name);
    // Goes straight to the manager and the instance's storage, bypassing the lookup by name that
    // i.get() is tested for.
    const value_t own = c->find_member(name)->get(i.storage);
    for (int pass = 0; pass < 2; ++pass) {  // the second read is of the member found last
      const value_t read = i.get(name);
      // Types are compared between the two reads only, since the value in the table need not have
      // the member's own type.
      EXPECT_EQ(read.type, own.type);
      EXPECT_TRUE(read.equals(own) && own.equals(value));
    }
  }
}

TEST_F(db_test, parent_helpers) {
  class_t* page = ctx->create_class("page");
  class_t* arg = ctx->create_class("device_argument");
  arg->add_member_reference("parent", nullptr, 0);
  arg->add_member_string("ruid", "", 0);
  arg->add_member_string("value", "", 0);
  table_t* t = ctx->create_table("device_argument");
  t->add_index_reference("parent");
  // Attached before the arguments are inserted, so the table is told of each of them.
  arg->add_monitor(t);

  instance_t* p = insert_new(page);
  instance_t orphan(arg);
  // Starts non-null to show that get_parent clears it even when it returns false.
  instance_t* parent = p;
  EXPECT_FALSE(get_parent(p, parent));
  EXPECT_EQ(parent, nullptr);
  EXPECT_EQ(error_of([&] { get_parent_or_throw(p); }), "Instance has no parent");
  // True with a null result means that the class has a "parent" member but it is empty; false
  // above means that the class has no such member.
  EXPECT_TRUE(get_parent(&orphan, parent));
  EXPECT_EQ(parent, nullptr);

  // The wanted key comes second, so a search that took the first child without comparing "ruid"
  // would return "v_other".
  for (const char* key : {"other", "device_type"}) {
    instance_t* a = new instance_t(arg);
    a->set("parent", value_t(p));
    a->set("ruid", value_t(key));
    a->set("value", value_t(std::string("v_") + key));
    a->insert();
  }
  EXPECT_TRUE(is_parent(t->instances.rbegin().operator*(), p));
  EXPECT_EQ(find_child_value(p, "device_argument", "ruid", "device_type", "value").get_string(), "v_device_type");
  // No matching child yields a void value, not an exception.
  EXPECT_EQ(find_child_value(p, "device_argument", "ruid", "none", "value").type, type_void);
}

}  // namespace
}  // namespace odb3_test
