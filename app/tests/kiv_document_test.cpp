// The document and instance objects that plug-ins receive, used from the test plug-in; the class
// monitors and watches that run references; the start-up step that prepares the document.
#include "document_fixture.h"

#include "doc/connection.h"
#include "kiv/host.h"
#include "kiv/monitors.h"

#include "odb3/class.h"

#include <functional>

namespace shell_test {
namespace {

using results_t = std::map<std::string, std::string>;

// The start-up step has already run in the fixture; this test reads its recorded outcome and
// console text. One schema fails to load and one setting is malformed, yet the remaining schema,
// the default limit and the execute hook must all be in place.
TEST_F(document_fixture_t, start_up_prepares_the_document_and_reports_what_failed) {
  const setup_outcome_t& o = setup_outcome();
  EXPECT_FALSE(o.loaded);  // broken.xml
  EXPECT_NE(o.console.find("broken.xml"), std::string::npos) << o.console;
  EXPECT_NE(o.console.find("undo_limit 'lots' is not a count of steps; using 100"), std::string::npos) << o.console;
  EXPECT_EQ(db->get_undo_limit(), 100);
  EXPECT_NE(db->get_class("thing", false), nullptr);  // the schema after the broken one still loads
  EXPECT_NE(db->get_class(doc::page_lock_base::class_name, false), nullptr);
  try {
    // Start-up has installed this hook already, so the second call must throw. Reaching the next
    // line is the failure.
    db->set_execute_function(&kiv::execute_function_hook);
    ADD_FAILURE() << "a second hook was accepted";
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "odb3::context_t::execute_function already installed");
  }
}

// An absent setting gives 100 without a message, while a malformed one gives 100 with a message.
// Zero is a valid count; a sign, trailing letters, an empty text and a number too large are
// refused.
TEST_F(document_fixture_t, undo_limit_setting_takes_plain_counts_only) {
  const struct {
    const char* text;
    int limit;
    bool reported;
  } cases[] = {{nullptr, 100, false}, {"250", 250, false}, {"0", 0, false},     {"-5", 100, true},
               {"12x", 100, true},    {"", 100, true},     {"99999999999", 100, true}};
  for (const auto& c : cases) {
    app::preferences.clear();
    if (c.text) app::preferences.items()["undo_limit"] = c.text;
    // Starts at a value that no case expects, so a call that left it unset would show.
    int limit = -1;
    const std::string console = console_of([&] { limit = doc::undo_limit_setting(); });
    EXPECT_EQ(limit, c.limit) << (c.text ? c.text : "absent");
    // Compares both ways: a message must appear for the refused texts and must not appear for the
    // accepted ones.
    EXPECT_EQ(!console.empty(), c.reported) << (c.text ? c.text : "absent");
  }
}

TEST_F(document_fixture_t, every_instance_slot_from_the_plugin) {
  odb3::instance_t* t = thing();
  // The operation is opened here and not in the plug-in, so everything the plug-in changes falls
  // into one undo step.
  db->begin_operation("probe");
  const results_t e = run("instance_slots", t, {{"cycle", "yes"}});
  db->commit_operation();
  EXPECT_EQ(e, (results_t{{"valid", "yes"},
                                  {"class", "thing"},
                                  {"has_n", "yes"},
                                  {"has_zz", "no"},
                                  {"n", "7"},
                                  {"d", "2.500000"},
                                  {"s", "text"},
                                  {"flag", "no"},
                                  {"parent", "page_base"},
                                  {"kind", "yes"},
                                  {"inserted", "yes"},
                                  {"pointers", "yes"},
                                  {"after_remove", "no"},
                                  {"after_insert", "yes"}}));
  EXPECT_EQ(t->get_int("n"), 7);
  EXPECT_EQ(t->get_instance(doc::object_base::parent), page);
  // A single undo takes n from 7 back to 0.
  db->undo();  // the plug-in's changes were one operation
  EXPECT_EQ(t->get_int("n"), 0);
}

// What a plug-in writes untracked, in an operation, is the document's own state: the operation
// records no step and the redo waits, while the index finds the new value.
TEST_F(document_fixture_t, untracked_slots_from_the_plugin) {
  odb3::instance_t* t = thing();
  set(t, "n", odb3::value_t(3));
  // Leaves one step waiting for redo. An ordinary tracked change would discard it, which is what
  // the last check looks for.
  db->undo();
  // Read after the undo, so that the comparison below covers the plug-in's operation alone.
  const std::int32_t count = db->get_undo_count();
  db->begin_operation("timer");
  run("untracked", t, {{"d", "4.5"}, {"s", "kept"}});
  db->commit_operation();
  EXPECT_EQ(t->get_double("d"), 4.5);
  EXPECT_EQ(t->get_string("s"), "kept");
  // Searching by the new value shows that the index was updated although no undo step was
  // recorded.
  EXPECT_EQ(db->find_equal_to_string("thing", "s", "kept"), odb3::instance_list_t{t});
  EXPECT_EQ(db->get_undo_count(), count);
  EXPECT_EQ(db->get_redo_description(), "set");
}

TEST_F(document_fixture_t, every_context_slot_from_the_plugin) {
  // Only the third hook is filled. It answers true, which is where "modified" = "yes" comes from.
  const kiv::document_hooks_t old = kiv::set_document_hooks({nullptr, nullptr, [] { return true; }});
  // The expected counts are relative to this number, so operations made earlier by the fixture do
  // not matter.
  const std::int32_t count = db->get_undo_count();  // a running count of operations
  const results_t e = run("context_slots", nullptr, {{"flush", "yes"}, {"remove_all", "yes"}});
  // Put back straight after the run, before the checks, so that the hooks are restored whatever
  // these find.
  kiv::set_document_hooks(old);
  EXPECT_EQ(e, (results_t{{"root", "yes"},
                                  {"undo", std::to_string(count + 1)},
                                  {"modified", "yes"},
                                  {"loading", "no"},
                                  {"all", "1"},
                                  {"equal", "1"},
                                  {"equal_string", "1"},
                                  {"equal_instance", "1"},
                                  {"equal_empty", "0"},
                                  {"any", "1"},
                                  {"s_after", "every"},
                                  {"flag_after", "no"},
                                  {"all_after_abort", "1"},
                                  {"error", "get_class: 'no_such_class' does not exist"},
                                  {"undo_flushed", std::to_string(count + 2)},  // flushing keeps the count
                                  {"all_removed", "0"}}));
  EXPECT_FALSE(page->inserted);  // remove_all takes everything but the root
}

TEST_F(document_fixture_t, without_hooks_the_document_is_unmodified_and_locating_only_marks) {
  // Clears the hooks on construction and restores the saved ones in its destructor, so they also
  // come back if the test leaves by an exception.
  struct no_hooks_t {
    const kiv::document_hooks_t saved = kiv::set_document_hooks({});
    ~no_hooks_t() { kiv::set_document_hooks(saved); }
  } no_hooks;
  kiv::context_t context(db);
  EXPECT_FALSE(context.is_modified());
  // The flag is set on the document directly and cleared again before an instance is created, so
  // the rest runs in the normal state.
  db->set_flags(odb3::context_flag_loading);
  EXPECT_TRUE(context.is_loading());
  db->clear_flags(odb3::context_flag_loading);
  odb3::instance_t* t = thing();
  db->begin_operation("locate");
  // With no hook to bring the instance into view, what remains of locate is the attention mark, a
  // document change that needs the open operation.
  context.locate({kiv::wrap(t)}, true);
  db->commit_operation();
  EXPECT_TRUE(t->get_bool(doc::appearance_base::attention));
}

// An instance object never reaches a freed instance, and over no instance it does nothing.
TEST_F(document_fixture_t, an_instance_object_outliving_its_instance_reads_as_not_valid) {
  odb3::instance_t* t = thing();
  // The first run makes the plug-in keep its instance object beyond the event; the second run uses
  // that kept object.
  run("stale", t, {{"keep", "yes"}});
  db->begin_operation("remove");
  t->remove();
  db->commit_operation();
  // Until the flush the removed instance still exists, because undo could bring it back. Only
  // after it does the kept object stand for something freed.
  db->flush_undo();  // frees the removed instance
  const results_t e = run("stale", nullptr, {{"use", "yes"}});
  // The reads give the same neutral values as an object over no instance: zero, an empty text and
  // a null pointer.
  EXPECT_EQ(e, (results_t{{"valid", "no"}, {"n", "0"}, {"class", ""}, {"pointer", "null"}}));
}

TEST_F(document_fixture_t, every_slot_over_no_instance_answers_empty) {
  kiv::instance_ref_t none = kiv::wrap(nullptr);
  odb3::instance_t* t = thing();
  const std::int32_t count = db->get_undo_count();
  // The writes are made inside an operation, so one that did get through would be recorded and
  // raise the undo count.
  db->begin_operation("none");
  none->insert();
  none->remove();
  none->set_instance("parent", kiv::wrap(t));
  none->set_string("s", "x");
  none->set_double("d", 1);
  none->set_int("n", 1);
  db->commit_operation();
  EXPECT_FALSE(none->is_valid());
  EXPECT_FALSE(none->has_member("n"));
  EXPECT_EQ(none->get_class_name(), "");
  EXPECT_EQ(none->get_int("n"), 0);
  EXPECT_EQ(none->get_double("d"), 0.0);
  EXPECT_EQ(none->get_string("s"), "");
  EXPECT_FALSE(none->get_bool("flag"));
  // A missing parent comes back as an object that is not valid, not as an empty reference, so the
  // result can be used without a check.
  EXPECT_FALSE(none->get_instance("parent")->is_valid());
  EXPECT_FALSE(none->is_kind_of("thing"));
  EXPECT_FALSE(none->is_inserted());
  EXPECT_EQ(none->get_odb3_instance(), nullptr);
  EXPECT_EQ(none->get_odb3_pointer(), nullptr);
  EXPECT_EQ(db->get_undo_count(), count);  // "none" recorded nothing
}

// A foreign object stands for no instance in every argument.
class foreign_instance_t : public kiv::instance_t {
public:
  using kiv::instance_t::instance_t;
};

// Empty references and empty lists give empty results, whereas an unknown table or class name is
// an error and throws.
TEST_F(document_fixture_t, empty_and_foreign_arguments_stand_for_no_instance) {
  kiv::context_t context(db);
  odb3::instance_t* t = thing();
  EXPECT_TRUE(context.find_equal_to_instance("thing", "parent", {}).empty());
  EXPECT_TRUE(context.get_segments({}).empty());
  EXPECT_TRUE(context.get_segment_ends({}).empty());
  EXPECT_TRUE(context.trace_net(1, {}, {}).empty());
  kiv::instance_ref_t subclassed = new foreign_instance_t(t);  // the host's class counts, derived too
  EXPECT_EQ(kiv::host_instance(subclassed.get()), t);
  EXPECT_THROW(context.find_all("no_table"), std::exception);
  kiv::string_list_t members{"n"};
  // The member list is valid here, so the unknown class is what makes the call throw.
  EXPECT_THROW(context.add_class_monitor("nope", "", "", "", members), std::exception);
}

TEST_F(document_fixture_t, a_removal_watch_runs_once_on_removal_and_never_on_changes) {
  odb3::instance_t* t = thing();
  // An empty member list asks for a removal watch; named members would ask for a change watch.
  run("watch", t, {{"members", ""}, {"reference", "@EVT:kivdoc_record"}});
  set(t, "n", odb3::value_t(3));
  EXPECT_TRUE(recorder->calls.empty());
  db->begin_operation("remove");
  t->remove();
  db->commit_operation();
  // The recorded text is argument, class and context. On removal there is no member to pass, so
  // the first part is empty.
  EXPECT_EQ(recorder->calls, (std::vector<std::string>{"|thing|context"}));
  EXPECT_FALSE(watch_manager2_t::get().is_watched(t));
  // Undo brings the same instance back, so the second removal would run the reference again if the
  // watch had been kept or restored.
  db->undo();  // back in the document: the watch is gone
  db->begin_operation("remove again");
  t->remove();
  db->commit_operation();
  EXPECT_EQ(recorder->calls.size(), 1u);
}

TEST_F(document_fixture_t, member_watches_under_one_reference_run_it_once_per_change) {
  odb3::instance_t* t = thing();
  run("watch", t, {{"members", "n"}, {"reference", "@EVT:kivdoc_record"}});
  // Adds to the first watch under the same reference: n is now named twice and s once. The change
  // to s below must run the reference one time.
  run("watch", t, {{"members", "n,s"}, {"reference", "@EVT:kivdoc_record"}});
  set(t, "s", odb3::value_t(std::string("changed")));
  EXPECT_EQ(recorder->calls.size(), 1u);
  set(t, "d", odb3::value_t(2.0));  // not watched
  EXPECT_EQ(recorder->calls.size(), 1u);
  db->begin_operation("remove");
  t->remove();  // member watches never fire on removal
  db->commit_operation();
  EXPECT_EQ(recorder->calls.size(), 1u);
  db->undo();
  // Sets a fresh watch after the undo, so that there is surely one for the unwatch call to take
  // away. The change to n must then leave the count at 1.
  run("watch", t, {{"members", "n"}, {"reference", "@EVT:kivdoc_record"}});
  run("watch", t, {{"unwatch", "yes"}});
  set(t, "n", odb3::value_t(9));
  EXPECT_EQ(recorder->calls.size(), 1u);
}

TEST_F(document_fixture_t, class_monitors_run_their_references_with_the_member_as_argument) {
  // If the test is repeated in one process, adding the monitor again would run each reference
  // twice.
  static bool added = false;  // classes keep their monitors for the rest of the run
  if (!added) {
    run("class_monitor", nullptr,
        {{"class", "jack"},
         {"create", "@EVT:kivdoc_record"},
         {"destroy", "@EVT:kivdoc_record"},
         {"change", "@EVT:kivdoc_record"},
         {"members", "direction,domain"}});
    added = true;
  }
  // Creation, changes and removal all happen in one operation, and the calls are expected in that
  // order. The member name arrives as the argument for a change and is empty for creation and
  // removal.
  db->begin_operation("jack");
  odb3::instance_t* j = db->create_instance("jack");
  j->insert();
  j->set("type", odb3::value_t(std::string("x")));  // not listed: nothing
  j->set("direction", odb3::value_t(4));
  j->remove();
  db->commit_operation();
  EXPECT_EQ(recorder->calls, (std::vector<std::string>{"|jack|context", "direction|jack|context", "|jack|context"}));

  odb3::text_lines_t lines;
  odb3::class_t* jack = db->get_class("jack");
  // The class may carry monitors of other kinds, so only the script ones are dumped. The dump
  // gives one line for each listed member, even those that share a reference.
  for (auto* m : jack->monitors)
    if (dynamic_cast<class_monitor_script_t*>(m)) m->dump(lines);
  EXPECT_EQ(lines, (odb3::text_lines_t{"class_monitor_script_base_t", "  _on_create => @EVT:kivdoc_record",
                                       "  _on_destroy => @EVT:kivdoc_record",
                                       "  _on_change : direction => @EVT:kivdoc_record",
                                       "  _on_change : domain => @EVT:kivdoc_record"}));
}

// Stands in for the two hooks that bring instances into view. A single instance is stored as a
// list of one, so both hooks fill the same record. It is static and has to be cleared before use.
struct located_t {
  static inline std::vector<std::vector<odb3::instance_t*>> calls;
  static void one(odb3::instance_t* i) { calls.push_back({i}); }
  static void many(const odb3::instance_list_t& list) { calls.push_back(list); }
};

TEST_F(document_fixture_t, locate_marks_the_instances_and_their_ancestors_then_brings_them_into_view) {
  // Builds the chain outer, inner, below, so that locating the middle one has both an ancestor and
  // a child to affect.
  odb3::instance_t* outer = thing();
  odb3::instance_t* inner = thing(outer);
  odb3::instance_t* below = thing(inner);
  set(below, doc::appearance_base::ghost, odb3::value_t(true));
  located_t::calls.clear();
  const kiv::document_hooks_t old = kiv::set_document_hooks({&located_t::one, &located_t::many, nullptr});

  // With marking off, the instance is passed to the hook and its attention flag stays as it was.
  run("locate", inner, {{"count", "1"}, {"mark", "no"}});
  EXPECT_EQ(located_t::calls, (std::vector<std::vector<odb3::instance_t*>>{{inner}}));
  EXPECT_FALSE(inner->get_bool(doc::appearance_base::attention));

  db->begin_operation("locate");
  run("locate", inner, {{"count", "3"}, {"mark", "yes"}});  // the empty element is left out
  db->commit_operation();
  EXPECT_EQ(located_t::calls.back(), (std::vector<odb3::instance_t*>{inner, page}));
  EXPECT_TRUE(inner->get_bool(doc::appearance_base::attention));
  EXPECT_TRUE(outer->get_bool(doc::appearance_base::attention));
  // The child loses its ghost flag but gets no attention mark: marking goes up the parents, not
  // down.
  EXPECT_FALSE(below->get_bool(doc::appearance_base::ghost));
  EXPECT_FALSE(below->get_bool(doc::appearance_base::attention));

  db->begin_operation("reset");
  // Reset clears the attention marks left by the previous step and sets ghost on all three,
  // including inner, which is itself being located.
  run("locate", inner, {{"count", "1"}, {"mark", "no"}, {"reset", "yes"}});
  db->commit_operation();
  for (odb3::instance_t* i : {outer, inner, below}) {
    EXPECT_FALSE(i->get_bool(doc::appearance_base::attention));
    EXPECT_TRUE(i->get_bool(doc::appearance_base::ghost));
  }
  // The hooks are shared beyond this test, so the earlier ones are put back.
  kiv::set_document_hooks(old);
}

// With a under b and b under a, a walk up the parents has no natural end. Marking must stop once
// it comes round, with both instances marked.
TEST_F(document_fixture_t, marking_ends_at_a_parent_cycle) {
  odb3::instance_t* a = thing();
  odb3::instance_t* b = thing(a);
  set(a, doc::object_base::parent, odb3::value_t(b));  // a document from outside
  db->begin_operation("locate");
  run("locate", b, {{"count", "1"}, {"mark", "yes"}});
  db->commit_operation();
  EXPECT_TRUE(a->get_bool(doc::appearance_base::attention));
  EXPECT_TRUE(b->get_bool(doc::appearance_base::attention));
}

TEST_F(document_fixture_t, wiring_slots_follow_the_segments) {
  db->begin_operation("wire");
  odb3::instance_t* ends[2];
  // Both jacks need the page as their parent and must exist before the wire can refer to them.
  for (auto*& e : ends) {
    e = db->create_instance("jack");
    e->set(doc::object_base::parent, odb3::value_t(page));
    e->insert();
  }
  odb3::instance_t* w = db->create_instance("wire");
  w->set(doc::segment_base::first, odb3::value_t(ends[0]));
  w->set(doc::segment_base::second, odb3::value_t(ends[1]));
  w->insert();
  db->commit_operation();
  // Asked from the wire, the slot gives the jacks at its two ends.
  EXPECT_EQ(run("wiring", w, {{"flags", "1"}})["ends"], "2");
  // Asked from one jack, the search finds the single wire, and tracing with this flag follows it
  // to reach the other jack, so the net counts 2.
  results_t at_end = run("wiring", ends[0], {{"flags", std::to_string(doc::trace_plain_endpoints)}});
  EXPECT_EQ(at_end["segments"], "1");
  EXPECT_EQ(at_end["net_empty"], "0");
  EXPECT_EQ(at_end["net"], "2");  // both jacks
}

TEST_F(document_fixture_t, events_hand_out_the_hosts_document_objects) {
  odb3::instance_t* t = thing();
  fun::event_t event;
  // Only the context and the instance are filled in; the page is left out on purpose for the check
  // further down.
  event.context = db;
  event.instance = t;
  kiv::ref_t<kiv::context_if> context = event.get_context();
  ASSERT_TRUE(context);
  EXPECT_EQ(context->get_root()->get_odb3_instance(), db->root);
  EXPECT_EQ(event.get_instance()->get_odb3_instance(), t);
  // Passing an object over no instance overwrites the event's instance with null, so t is no
  // longer in the event afterwards.
  event.set_instance(event.get_page());  // no page: an object over none
  EXPECT_EQ(event.instance, nullptr);
  // Without a context the event hands out an empty reference, unlike the missing page, which came
  // as an object. Callers have to test the context before using it.
  fun::event_t without;
  EXPECT_FALSE(without.get_context());
}

}  // namespace
}  // namespace shell_test
