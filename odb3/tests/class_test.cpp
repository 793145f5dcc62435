/*
 * Exercises a context's registries of classes, tables and aliases, the layout and storage of
 * instances, visiting, change notification through chained monitors, and the atom table. The
 * db_test cases work on a context from the fixture: they create classes, add members while the
 * class is still unlocked, and then construct or insert instances to observe them. Expected
 * failures go through error_of, which turns an exception into its text so that it can be compared
 * like a value. Notifications are recorded as text, in a recording_monitor_t or in a log that
 * several monitors share, so order and repetition show up in one comparison.
 */
#include <gtest/gtest.h>

#include "fixture.h"
#include "odb3/atom_table.h"
#include "odb3/member_mgr.h"

namespace odb3_test {
namespace {

// Runs f and returns the text of the std::exception it throws. A normal return gives "no
// exception", so a failure that did not happen shows up as a text mismatch. Anything thrown that
// does not derive from std::exception passes through to the caller.
std::string error_of(const std::function<void()>& f) {
  try {
    f();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "no exception";
}

TEST_F(db_test, fresh_context_holds_the_built_in_classes_and_the_root) {
  ASSERT_EQ(ctx->classes.size(), 2u);
  EXPECT_TRUE(ctx->get_class("__root_class__", false));
  EXPECT_TRUE(ctx->get_class("__null_class__", false));
  EXPECT_TRUE(ctx->tables.empty());
  ASSERT_EQ(ctx->instance_manager->inserted.size(), 1u);
  EXPECT_EQ(*ctx->instance_manager->inserted.begin(), ctx->root);
  // The root is its own parent, so a walk up by "__parent__" must stop at the root; waiting for
  // null would loop.
  EXPECT_EQ(ctx->root->get_instance("__parent__"), ctx->root);
}

TEST_F(db_test, registry_failures_name_the_operation) {
  class_t* a = ctx->create_class("a");
  EXPECT_EQ(error_of([&] { ctx->create_class("a"); }), "create_class: 'a' already exists");
  EXPECT_EQ(ctx->get_class("a"), a);
  EXPECT_EQ(error_of([&] { ctx->create_subclass("a", a); }), "create_subclass: 'a' already exists");
  // What fails is the lookup of the base, so the message names get_class and the base, not the
  // create call or "b".
  EXPECT_EQ(error_of([&] { ctx->create_subclass_by_name("b", "nope"); }), "get_class: 'nope' does not exist");
  EXPECT_EQ(error_of([&] { ctx->get_table("t"); }), "get_table: 't' does not exist");
  ctx->create_table("t");
  // "t" is both the new name and the parent here, so the parent is found and the duplicate name is
  // what fails. It is reported under create_table although another method was called.
  EXPECT_EQ(error_of([&] { ctx->create_subtable_by_name("t", "t"); }), "create_table: 't' already exists");
  // Constructed directly instead of through create_class, so the context has no entry for it and
  // the lookup by pointer must fail although the object itself is alive.
  class_t stray(ctx.get(), "stray");
  EXPECT_EQ(error_of([&] { ctx->get_class_name(&stray); }), "get_class_name: class does not exist");
}

TEST_F(db_test, aliases_are_followed_and_cycles_count_as_missing) {
  class_t* c = ctx->create_class("c");
  // Two links, a to b to c: b is itself an alias, so the lookup must go on past the first step.
  ctx->add_class_alias("a", "b");
  ctx->add_class_alias("b", "c");
  EXPECT_EQ(ctx->get_class("a"), c);
  // The name returned is the registered one, not the alias that was asked for.
  EXPECT_EQ(ctx->get_class_name(ctx->get_class("a")), "c");
  // A dangling alias is accepted when added and fails on lookup. The message then carries the name
  // asked for, "gone", not the "missing" it leads to.
  ctx->add_class_alias("gone", "missing");
  EXPECT_EQ(ctx->get_class("gone", false), nullptr);
  EXPECT_EQ(error_of([&] { ctx->get_class("gone"); }), "get_class: 'gone' does not exist");
  // x leads to y and y back to x. The lookup has to notice this and end, with the same two
  // outcomes as a dangling alias: null when the second argument is false, otherwise the exception.
  ctx->add_class_alias("x", "y");
  ctx->add_class_alias("y", "x");
  EXPECT_EQ(ctx->get_class("x", false), nullptr);
  EXPECT_EQ(error_of([&] { ctx->get_class("y"); }), "get_class: 'y' does not exist");
  class_t* real_a = ctx->create_class("a");  // a real class wins over an alias
  EXPECT_EQ(ctx->get_class("a"), real_a);
}

// Throws the function name it was given, which shows both that the hook ran and that
// execute_function lets its exception out unchanged.
void hook(context_t*, const std::string& function, instance_t*) { throw ox::exception_t("ran " + function); }
void other_hook(context_t*, const std::string&, instance_t*) {}

TEST_F(db_test, script_hook_is_installed_once_and_its_exceptions_pass_through) {
  EXPECT_EQ(error_of([&] { ctx->execute_function("@KIV:x", ctx->root); }),
            "odb3::context_t::execute_function NOT IMPLEMENTED");
  execute_function_hook_t h = &hook;
  ctx->set_execute_function(h);
  EXPECT_EQ(error_of([&] { ctx->set_execute_function(&other_hook); }),
            "odb3::context_t::execute_function already installed");
  // The refused second installation must leave the first hook in place; other_hook throws nothing,
  // so it would give "no exception" here.
  EXPECT_EQ(error_of([&] { ctx->execute_function("@KIV:x", ctx->root); }), "ran @KIV:x");
}

TEST_F(db_test, members_are_laid_out_in_order_and_aligned) {
  class_t* c = ctx->create_class("c");
  auto* b = c->add_member_bool("b", false, 0);
  auto* d = c->add_member_double("d", 0.0, 0);
  auto* s = c->add_member_string("s", "", 0);
  auto* i = c->add_member_int("i", 0, 0);
  // The bool takes offset 0, so the double has to move up to the next multiple of its alignment.
  // Where that is 8, d lands at 8 and s can start no earlier than 16.
  EXPECT_EQ(b->offset, 0u);
  EXPECT_EQ(d->offset % alignof(double), 0u);
  EXPECT_GT(d->offset, b->offset);
  EXPECT_EQ(s->offset % alignof(std::string), 0u);
  EXPECT_GE(s->offset, d->offset + 8);
  // No gap is expected here: a string's size is a multiple of its alignment, which also suits the
  // int that follows.
  EXPECT_EQ(i->offset, s->offset + sizeof(std::string));
  class_t* sub = ctx->create_subclass("sub", c);
  auto* r = sub->add_member_reference("r", nullptr, 0);
  // The subclass's own members start at or after the end of the base's storage, so an offset fixed
  // in the base holds in a subclass instance too. The values set below through sub rely on that.
  EXPECT_GE(r->offset, static_cast<std::uint32_t>(c->size));
  EXPECT_EQ(r->offset % alignof(void*), 0u);
  instance_t inst(sub);
  inst.set("d", value_t(1.25));
  inst.set("s", value_t("text"));
  EXPECT_EQ(inst.get_double("d"), 1.25);
  EXPECT_EQ(inst.get_string("s"), "text");
}

TEST_F(db_test, adding_members_fails_when_locked_or_duplicate) {
  class_t* base = ctx->create_class("base");
  base->add_member_int("a", 0, 0);
  class_t* sub = ctx->create_subclass("sub", base);
  // Creating sub has locked base. Members of sub are placed from the base's size onwards, so a
  // base that grew later could overlap them.
  EXPECT_EQ(error_of([&] { base->add_member_int("b", 0, 0); }), "before_add_member: class is locked");
  // The duplicate check covers inherited members as well: "a" belongs to base, and the different
  // type does not make it acceptable.
  EXPECT_EQ(error_of([&] { sub->add_member_double("a", 0, 0); }), "before_add_member: 'a' already exists in class sub");
  sub->add_member_int("c", 0, 0);
  { instance_t i(sub); }
  // One instance, already destroyed again, is enough to lock the class; the lock does not end with
  // the instance.
  EXPECT_EQ(error_of([&] { sub->add_member_int("d", 0, 0); }), "before_add_member: class is locked");
  // The refused additions left nothing behind, and the inherited "a" is not counted among sub's
  // own members.
  EXPECT_EQ(sub->members_in_order.size(), 1u);
  EXPECT_EQ(error_of([&] { instance_t i(sub); i.get("zz"); }), "lookup: 'zz' does not exist");
}

// Storage is built base first, each class's members in the order they were added: provisional
// identifiers, drawn as members are built, follow that order; plain members take their defaults.
TEST_F(db_test, storage_is_built_base_first_in_order_of_addition) {
  class_t* base = ctx->create_class("base");
  base->add_member_uid("first", 0, 0);
  base->add_member_double("level", 2.5, 0);
  class_t* sub = ctx->create_subclass("sub", base);
  sub->add_member_uid("second", 0, 0);
  sub->add_member_string("label", "none", 0);
  sub->add_member_uid("third", 0, 0);
  // The comparisons are relative, so they hold in the second round too, whatever identifiers the
  // first instance has used up.
  for (int round = 0; round < 2; ++round) {
    instance_t i(sub);
    EXPECT_LT(i.get_int("first"), i.get_int("second"));
    EXPECT_LT(i.get_int("second"), i.get_int("third"));
    EXPECT_EQ(i.get_double("level"), 2.5);
    EXPECT_EQ(i.get_string("label"), "none");
  }
}

// Visits as text lines, to check order and values.
class lines_visitor_t : public member_visitor_abc {
public:
  void visit_void(const std::string& n, std::uint32_t) override { lines.push_back("void " + n); }
  void visit_bool(const std::string& n, bool v, std::uint32_t) override { lines.push_back(n + "=" + (v ? "1" : "0")); }
  // Logs whether a reference is set and not the pointer, which would differ from run to run.
  void visit_instance(const std::string& n, instance_t* v, std::uint32_t) override {
    lines.push_back(n + (v ? "=ref" : "=null"));
  }
  void visit_string(const std::string& n, const std::string& v, std::uint32_t) override { lines.push_back(n + "=" + v); }
  void visit_float(const std::string& n, float v, std::uint32_t) override { lines.push_back(n + "=" + std::to_string(v)); }
  void visit_double(const std::string& n, double v, std::uint32_t) override { lines.push_back(n + "=" + std::to_string(v)); }
  void visit_int(const std::string& n, std::int32_t v, std::uint32_t) override { lines.push_back(n + "=" + std::to_string(v)); }
  std::vector<std::string> lines;
};

TEST_F(db_test, visitor_sees_base_members_first_each_class_by_name) {
  class_t* base = ctx->create_class("base");
  base->add_member_int("z", 1, 0);
  base->add_member_bool("b", true, 0);
  class_t* sub = ctx->create_subclass("sub", base);
  sub->add_member_atom_string("name", "dflt", 0, ctx->atom_table.get());
  sub->add_member_void("act", 0);
  sub->add_member_reference("a_ref", nullptr, 0);
  instance_t i(sub);
  lines_visitor_t v;
  i.accept(v);
  // Both classes add their members against name order: z before b, then name, act, a_ref. Sorting
  // within each class gives b, z and a_ref, act, name; sorting across both would have put a_ref
  // first.
  EXPECT_EQ(v.lines, (std::vector<std::string>{"b=1", "z=1", "a_ref=null", "void act", "name=dflt"}));
}

TEST_F(db_test, set_notifies_only_real_changes_of_inserted_instances) {
  class_t* c = ctx->create_class("c");
  c->add_member_int("plain", 0, 0);
  c->add_member_int("every", 0, flag_notify_every_store);
  c->add_member_int("fixed", 5, flag_constant);
  c->add_member_reference("ref", nullptr, 0);
  c->add_member_void("v", flag_notify_every_store);
  c->add_member_void("quiet", 0);
  recording_monitor_t m;
  c->add_monitor(&m);
  c->add_monitor(&m);  // a second subscription has no effect

  instance_t* i = new instance_t(c);
  i->set("plain", value_t("12abc"));  // not inserted: stored silently
  EXPECT_EQ(i->get_int("plain"), 12);
  EXPECT_TRUE(m.events.empty());
  i->insert();
  // Drops what the insertion recorded, so the final comparison sees the sets below alone.
  m.events.clear();
  // Six sets, two events. "plain" already holds 12 and "every" already holds 0, but the latter has
  // flag_notify_every_store and is told as 0->0. The constant keeps its 5, and the reference stays
  // null because an int does not convert to one. A void member is told when it has the flag, with
  // the value passed on both sides (4->4), and is silent without it.
  i->set("plain", value_t(12));
  i->set("every", value_t(0));
  i->set("fixed", value_t(9));
  i->set("ref", value_t(3));
  i->set("v", value_t(4));
  i->set("quiet", value_t(4));
  EXPECT_EQ(i->get_int("fixed"), 5);
  EXPECT_EQ(i->get_instance("ref"), nullptr);
  EXPECT_EQ(i->get("v").type, type_int);
  const std::string tag = recording_monitor_t::tag(i);
  EXPECT_EQ(m.events, (std::vector<std::string>{"changed " + tag + " every 0->0", "changed " + tag + " v 4->4"}));
}

TEST_F(db_test, shared_members_are_one_value_for_all_instances) {
  class_t* c = ctx->create_class("c");
  c->add_member_string("shared", "x", flag_shared);
  c->add_member_atom_string("shared_atom", "y", flag_shared, ctx->atom_table.get());
  // Shared members take no room in an instance, so a class with nothing else has size 0.
  EXPECT_EQ(c->size, 0);
  instance_t a(c), b(c);
  a.set("shared", value_t("changed"));
  b.set("shared_atom", value_t("z"));
  EXPECT_EQ(b.get_string("shared"), "changed");
  EXPECT_EQ(a.get_string("shared_atom"), "z");
}

TEST_F(db_test, class_monitors_chain_up_the_base) {
  class_t* base = ctx->create_class("base");
  base->add_member_int("a", 0, 0);
  class_t* sub = ctx->create_subclass("sub", base);
  recording_monitor_t on_base, on_sub;
  base->add_monitor(&on_base);
  sub->add_monitor(&on_sub);
  instance_t* i = insert_new(sub);
  i->set("a", value_t(1));
  // Two events: the insertion done by insert_new and the change of "a" from 0 to 1.
  EXPECT_EQ(on_sub.events.size(), 2u);
  EXPECT_EQ(on_base.events, on_sub.events);
  text_lines_t lines;
  sub->dump_monitors(lines);
  // The base stands in sub's monitor list as an entry of its own, dumped as "class_t" ahead of the
  // recorder added later.
  EXPECT_EQ(lines, (text_lines_t{"class_t", "recording"}));
}

// Logs each change it hears as "<name>:#serial" and runs its hook, once, on the first.
class hook_monitor_t : public handles_instance_change_notifications_t {
public:
  hook_monitor_t(std::string name_, std::vector<std::string>& log_) : name(std::move(name_)), log(log_) {}
  void instance_inserted(instance_t*) override {}
  void instance_removed(instance_t*) override {}
  void instance_changed(instance_t* i, const std::string&, const value_t&, const value_t&, std::uint32_t) override {
    log.push_back(name + ":" + recording_monitor_t::tag(i));
    // The hook is emptied before it is called, so a change made inside it that comes back to this
    // monitor does not run it again. The log entry is written first, so entries of nested changes
    // follow it.
    if (hook) std::exchange(hook, nullptr)();
  }
  void dump(text_lines_t& lines) override { lines.push_back(name); }

  std::string name;
  std::vector<std::string>& log;
  std::function<void()> hook;
};

// A class tells a change along the route it keeps for the member; edits of the monitors made
// while the change is told leave it told as the walk over the chain of lists would tell it.
TEST_F(db_test, monitors_edited_while_a_change_is_told_hear_it_as_the_chain_reaches_them) {
  class_t* top = ctx->create_class("top");
  top->add_member_int("a", 0, 0);
  class_t* mid = ctx->create_subclass("mid", top);
  class_t* leaf = ctx->create_subclass("leaf", mid);
  std::vector<std::string> log;
  hook_monitor_t first("first", log), second("second", log), third("third", log);
  hook_monitor_t added("added", log), late("late", log);
  top->add_monitor(&first);
  mid->add_monitor(&second);
  leaf->add_monitor(&third);
  instance_t* i = insert_new(leaf);
  instance_t* j = insert_new(leaf);
  const std::string ti = recording_monitor_t::tag(i), tj = recording_monitor_t::tag(j);

  // Added behind the one told, to a list still being walked: it hears the same change.
  second.hook = [&] { mid->add_monitor(&added); };
  // "added" joins mid's list behind "second" while that list is being walked, so it hears this
  // change before leaf's "third" does.
  i->set("a", value_t(1));
  EXPECT_EQ(log, (std::vector<std::string>{"first:" + ti, "second:" + ti, "added:" + ti, "third:" + ti}));

  // Added to a list walked already, and another change told meanwhile: that change reaches it;
  // the first goes on after the one told, and no one hears it twice.
  log.clear();
  second.hook = [&] {
    top->add_monitor(&late);
    j->set("a", value_t(2));
  };
  i->set("a", value_t(3));
  // The hook of "second" interrupts the change of i to set j. The change of j walks the whole
  // chain as it now stands: first, late, second with its hook spent, added, third. The change of i
  // then resumes behind "second" with added and third; "late" misses it because top's list had
  // already been passed.
  EXPECT_EQ(log, (std::vector<std::string>{"first:" + ti, "second:" + ti, "first:" + tj, "late:" + tj,
                                           "second:" + tj, "added:" + tj, "third:" + tj, "added:" + ti,
                                           "third:" + ti}));
}

// The monitors a change reaches are found once per member and found again after any edit of
// what may act on it: each case changes the member, edits, and changes it again.
TEST_F(db_test, a_change_reaches_what_was_set_up_after_the_member_changed_last) {
  struct case_t {
    const char* edit;
    std::function<void(class_t*)> make;
    std::function<bool(instance_t*)> heard;
  };
  recording_monitor_t monitor;
  std::vector<instance_t*> acted;
  struct acted_t : action_t {
    explicit acted_t(std::vector<instance_t*>& to_) : to(to_) {}
    void execute(instance_t* instance) override { to.push_back(instance); }
    std::string dump() override { return "acted"; }
    std::vector<instance_t*>& to;
  };
  // The cases capture this variable by reference, so the loop must point it at the current class's
  // action monitor before it calls make.
  action_monitor_t* actions = nullptr;
  const std::vector<case_t> cases = {
      {"a monitor added", [&](class_t* c) { c->add_monitor(&monitor); },
       [&](instance_t*) { return monitor.events.size() == 1; }},
      {"an index added", [&](class_t* c) { ctx->get_table(c->name)->add_index_double("d"); },
       [&](instance_t* i) {
         instance_list_t found;
         ctx->get_table(i->get_class_name())->find_equal_to("d", found, value_t(2.0));
         return found == instance_list_t{i};
       }},
      {"an action added", [&](class_t*) { actions->add_on_change("d", std::make_unique<acted_t>(acted)); },
       [&](instance_t* i) {
         // Pending updates are dispatched before the check, so the action has had its turn. The
         // exact comparison also shows that the earlier change, made before the action was added,
         // is not delivered late.
         ctx->dispatch_updates();
         return acted == std::vector<instance_t*>{i};
       }},
  };
  int n = 0;
  for (const case_t& k : cases) {
    // A new class for each case, so no route kept for an earlier case can affect this one.
    class_t* c = make_item_class("item" + std::to_string(n++));
    auto owned = std::make_unique<action_monitor_t>(ctx.get());
    actions = owned.get();
    c->adopt_monitor(std::move(owned));
    instance_t* i = insert_new(c);
    // This change makes the class find and keep its route for "d". Without it the edit would come
    // before any route existed, and a stale route could not be detected.
    i->set("d", value_t(1.0));
    k.make(c);
    i->set("d", value_t(2.0));
    EXPECT_TRUE(k.heard(i)) << k.edit;
  }
}

TEST(atom_table, interns_texts_with_stable_storage) {
  atom_table_t t;
  // A new table already holds the empty text as atom 0, hence the count of 1.
  EXPECT_EQ(t.count, 1u);
  EXPECT_EQ(t.atomise(""), 0u);
  const std::uint32_t a = t.atomise("A");
  // A new text takes the next index, a known one returns its old index, and upper and lower case
  // are distinct.
  EXPECT_EQ(t.atomise("B"), a + 1);
  EXPECT_EQ(t.atomise("A"), a);
  EXPECT_NE(t.atomise("a"), a);
  const std::string& first = t.text_of(a);
  // Makes the table grow by ten thousand texts while "first" still refers to an early one; storage
  // that moved its texts would leave that reference dangling.
  for (int n = 0; n < 10000; ++n) t.atomise("text " + std::to_string(n));
  EXPECT_EQ(&first, &t.text_of(a));  // still the same text object
  EXPECT_EQ(first, "A");
  // Indexes start at 0, so count is one past the last atom and the lowest index that must be
  // refused.
  EXPECT_EQ(error_of([&] { t.text_of(t.count); }), "internal error line 57 .\\odb3_atom_table");
}

}  // namespace
}  // namespace odb3_test
