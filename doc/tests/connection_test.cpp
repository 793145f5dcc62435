// The wiring graph: creating a domain's instances, splitting segments, connecting and merging
// symbol points under the proposal function, tracing nets, and the bulk setters.
#include "wiring_fixture.h"

namespace doc_test {
namespace {

using connection_test = wiring_fixture_t;

TEST_F(connection_test, segments_come_from_the_class_or_the_constructor) {
  // The new segment is not inserted in the database yet, so it still belongs to the caller and the
  // test has to delete it by hand.
  odb3::instance_t* s = doc::create_segment_instance(&db, "audio");
  ASSERT_NE(nullptr, s);
  EXPECT_EQ("wire", s->get_class_name());
  EXPECT_FALSE(s->inserted);
  delete s;

  // The domain is copied before it is changed, so the registered audio domain keeps its own
  // settings.
  auto made = std::make_shared<doc::connection_domain_t>(*doc::find_connection_domain("audio"));
  made->segment_constructor = "@EVT:doc_test_make_segment";
  // Values are given as text and converted to the type of the member: "5" reads back as the
  // integer 5 and "yes" as true. The class has no member colour, which costs one console line but
  // stops neither the creation nor the setting of the other two.
  made->segment_members = {{"width", "5"}, {"colour", "red"}, {"attention", "yes"}};
  made->segment_class_name = "thick_wire";
  doc::connection_domain_registry()["made"] = made;
  on_event("doc_test_make_segment", [this](fun::event_t& e) {
    EXPECT_EQ(&db, e.context);
    return true;  // makes nothing: the class takes over
  });
  std::string console = console_of([&] { s = doc::create_segment_instance(&db, "made"); });
  ASSERT_NE(nullptr, s);
  // The fixture gives thick_wire a default width of 8, so 5 shows that the member list was applied
  // to the instance the class made.
  EXPECT_EQ(5, s->get_int("width"));
  EXPECT_TRUE(s->get_bool("attention"));
  EXPECT_EQ("exception setting member 'colour' to 'red' - lookup: 'colour' does not exist\n", console);
  delete s;

  // Registering under the same name replaces the earlier handler. This one supplies an instance,
  // and that wins over segment_class_name: the result is a wire, not a thick_wire.
  on_event("doc_test_make_segment", [this](fun::event_t& e) {
    e.instance = db.create_instance("wire");
    return true;
  });
  s = doc::create_segment_instance(&db, "made");
  ASSERT_NE(nullptr, s);
  EXPECT_EQ("wire", s->get_class_name());
  delete s;
}

TEST_F(connection_test, without_class_or_constructor_or_domain_nothing_is_made) {
  // A domain that is registered but names neither class nor constructor yields null silently, and
  // so does a null page. An unregistered domain also yields null but writes a console line, hence
  // two lines for the five calls below.
  auto bare = std::make_shared<doc::connection_domain_t>();
  bare->name = "bare";
  doc::connection_domain_registry()["bare"] = bare;
  double x = 0, y = 0;
  const std::string console = console_of([&] {
    EXPECT_EQ(nullptr, doc::create_segment_instance(&db, "bare"));
    EXPECT_EQ(nullptr, doc::create_symbolpoint(&db, "bare", page, x, y, false));
    EXPECT_EQ(nullptr, doc::create_segment_instance(&db, "nowhere"));
    EXPECT_EQ(nullptr, doc::create_waypoint(&db, "nowhere", page, x, y, false));
    EXPECT_EQ(nullptr, doc::create_symbolpoint(&db, "audio", nullptr, x, y, false));
  });
  EXPECT_EQ(
      "exception creating segment for domain 'nowhere' - domain does not exist\n"
      "exception creating waypoint for domain 'nowhere' - domain does not exist\n",
      console);
  // Neither call may leave a segment behind: the first has two good ends but a domain that can
  // make nothing, the second a good domain but a null end. The segment_base table also lists
  // instances of derived classes such as wire, so its being empty covers both.
  odb3::instance_t* a = jack("audio", "in");
  doc::create_connected_segment(&db, "bare", a, a);
  doc::create_connected_segment(&db, "audio", a, nullptr);
  EXPECT_TRUE(db.get_table("segment_base")->instances.empty());
}

TEST_F(connection_test, symbol_points_stack_one_height_apart) {
  // Both coordinates go in by reference, and y comes back advanced by the height of the point,
  // ready for the next one. With a height of 25 the first point covers 100 to 100 + 25 - 1 = 124
  // and leaves y at 125. The last argument centres the second point on y alone: 125 - 12.5 =
  // 112.5, stored as 112, while its left edge stays at 50.
  double x = 50, y = 100;
  odb3::instance_t* first = doc::create_symbolpoint(&db, "audio", page, x, y, false);
  odb3::instance_t* second = doc::create_symbolpoint(&db, "audio", page, x, y, true);
  ASSERT_TRUE(first && second);
  struct want_t {
    odb3::instance_t* point;
    int left, top, right, bottom;
  };
  for (const want_t& w : {want_t{first, 50, 100, 149, 124}, want_t{second, 50, 112, 149, 136}}) {
    EXPECT_EQ(w.left, w.point->get_int("rc_add_left"));
    EXPECT_EQ(w.top, w.point->get_int("rc_add_top"));
    EXPECT_EQ(w.right, w.point->get_int("rc_add_right"));
    EXPECT_EQ(w.bottom, w.point->get_int("rc_add_bottom"));
    EXPECT_EQ(page, w.point->get_instance("parent"));
    EXPECT_EQ("audio", w.point->get_string("domain"));
    EXPECT_EQ("in", w.point->get_string("type"));
  }
  EXPECT_DOUBLE_EQ(137.5, y);  // 100 + 25, less half of 25, + 25
  delete first;
  delete second;
}

TEST_F(connection_test, waypoints_centre_on_both_axes_unless_a_constructor_made_them) {
  double x = 50, y = 100;
  // A waypoint is 16 units square and centring moves it by half of that on both axes: 50 - 8 = 42
  // and 100 - 8 = 92. Right and bottom are inclusive, 42 + 16 - 1 = 57 and 92 + 16 - 1 = 107. On
  // return x holds the centred left edge, and y the next free position, 92 + 16 = 108.
  odb3::instance_t* w = doc::create_waypoint(&db, "audio", page, x, y, true);
  ASSERT_NE(nullptr, w);
  EXPECT_EQ(42, w->get_int("rc_add_left"));
  EXPECT_EQ(92, w->get_int("rc_add_top"));
  EXPECT_EQ(57, w->get_int("rc_add_right"));
  EXPECT_EQ(107, w->get_int("rc_add_bottom"));
  EXPECT_EQ(42, x);
  EXPECT_EQ(108, y);
  delete w;

  auto made = std::make_shared<doc::connection_domain_t>(*doc::find_connection_domain("audio"));
  made->waypoint_constructor = "@EVT:doc_test_make_point";
  doc::connection_domain_registry()["made"] = made;
  // The constructor event gets the position in values 4 and 5 and hands back the next one in
  // values 6 and 7. Although centring is asked for, 7 and 9 arrive unshifted, and 70 and 90 are
  // passed to the caller as they are.
  on_event("doc_test_make_point", [this](fun::event_t& e) {
    EXPECT_EQ(page, e.page);
    EXPECT_EQ(7, e.values[4]);
    EXPECT_EQ(9, e.values[5]);
    e.instance = db.create_instance("bend");
    e.values[6] = 70;
    e.values[7] = 90;
    return true;
  });
  x = 7;
  y = 9;
  w = doc::create_waypoint(&db, "made", page, x, y, true);
  ASSERT_NE(nullptr, w);
  // The handler leaves the domain unset, so this value was filled in by create_waypoint after the
  // event returned.
  EXPECT_EQ("made", w->get_string("domain"));
  EXPECT_EQ(70, x);
  EXPECT_EQ(90, y);
  delete w;
}

TEST_F(connection_test, splitting_a_segment_puts_a_waypoint_between_its_ends) {
  odb3::instance_t* a = jack("audio", "out");
  odb3::instance_t* b = jack("audio", "in");
  odb3::instance_t* s = wire(a, b);
  {
    op_t op(db);
    EXPECT_TRUE(doc::insert_waypoint(&db, s, page, 100, 100));
  }
  // The split segment is kept and ends at the waypoint from now on; a new segment runs from the
  // waypoint to the old far end b.
  odb3::instance_t* w = s->get_instance("second");
  ASSERT_TRUE(w->is_kind_of("waypoint_base"));
  EXPECT_TRUE(w->inserted);
  EXPECT_EQ(92, w->get_int("rc_add_left"));
  odb3::instance_list_t after;
  // Segments that have the point as "first" are listed ahead of those that have it as "second", so
  // the new one comes before s.
  doc::get_segments(&db, after, w);
  ASSERT_EQ(2u, after.size());
  EXPECT_EQ(s, after[1]);  // where the waypoint is "second"
  EXPECT_EQ(b, after[0]->get_instance("second"));

  // This segment joins an audio end to a video end and cannot be split. The count is taken after
  // the extra jack and wire exist, so that a refused split must leave it exactly as it is.
  odb3::instance_t* other = wire(a, jack("video", "in"));
  const std::size_t before = db.get_table("appearance")->instances.size();
  {
    op_t op(db);
    EXPECT_FALSE(doc::insert_waypoint(&db, other, page, 0, 0));
    EXPECT_FALSE(doc::insert_waypoint(&db, a, page, 0, 0));  // no segment
  }
  EXPECT_EQ(before, db.get_table("appearance")->instances.size());
}

TEST_F(connection_test, connecting_asks_the_proposal_with_the_type_counts) {
  // The net of a holds one jack of type out, that of b two of type in. The proposal sees the
  // counts of both nets added up, in 2 and out 1, and the ports add no entry of their own.
  odb3::instance_t* a = port("audio");
  odb3::instance_t* b = port("audio");
  wire(a, jack("audio", "out"));
  wire(b, jack("audio", "in"));
  wire(b, jack("audio", "in"));
  doc::instance_pair_list_t pairs;
  // The first flag chooses merging over connecting, the second carries the change out. Without the
  // second the call still asks the proposal and fills the pairs, but the database keeps its three
  // segments.
  EXPECT_TRUE(doc::connect_symbolpoints(&db, a, b, false, false, &pairs));  // preview
  EXPECT_EQ((doc::instance_pair_list_t{{a, b}}), pairs);
  ASSERT_EQ(1u, proposals.size());
  EXPECT_EQ((std::map<std::string, std::int32_t>{{"in", 2}, {"out", 1}}), proposals[0]);
  const std::size_t segments = db.get_table("segment_base")->instances.size();
  EXPECT_EQ(3u, segments);
  {
    op_t op(db);
    EXPECT_TRUE(doc::connect_symbolpoints(&db, a, b, false, true, nullptr));
  }
  EXPECT_EQ(4u, db.get_table("segment_base")->instances.size());

  // Now in one net: refused without asking.
  proposals.clear();
  EXPECT_FALSE(doc::check_proposal(&db, "audio", a, b));
  EXPECT_TRUE(proposals.empty());

  // From here the proposal says no, so the calls that still succeed are those that never depend on
  // its answer: an open second end, and a domain without a proposal function. The same point twice
  // and points of different domains are refused.
  allow = false;
  odb3::instance_t* c = port("audio");
  wire(c, jack("audio", "x"));
  EXPECT_FALSE(doc::connect_symbolpoints(&db, a, c, false, true, &pairs));
  EXPECT_TRUE(doc::connect_symbolpoints(&db, a, nullptr, false, false, &pairs));
  EXPECT_EQ((std::pair<odb3::instance_t*, odb3::instance_t*>{a, nullptr}), pairs.back());
  EXPECT_FALSE(doc::connect_symbolpoints(&db, a, a, false, false, nullptr));
  EXPECT_FALSE(doc::connect_symbolpoints(&db, a, port("video"), false, false, nullptr));
  EXPECT_TRUE(doc::connect_symbolpoints(&db, port("video"), port("video"), false, false, nullptr));  // no function
}

TEST_F(connection_test, a_failing_proposal_refuses_the_connection) {
  odb3::instance_t* a = jack("audio", "in");
  odb3::instance_t* b = jack("audio", "out");
  // The result is set to true before the throw to show that the exception outweighs it: the
  // connection is refused and the message goes to the console.
  on_event("doc_test_propose", [](fun::event_t& e) -> bool {
    e.result = true;
    throw std::runtime_error("no counts");
  });
  const std::string console = console_of([&] { EXPECT_FALSE(doc::check_proposal(&db, "audio", a, b)); });
  EXPECT_EQ("connection refused for domain 'audio' - no counts\n", console);
  // An unknown domain has no function to ask, so the failing handler is not reached and the answer
  // is yes.
  EXPECT_TRUE(doc::check_proposal(&db, "nowhere", a, b));
}

TEST_F(connection_test, merging_moves_segments_and_drops_those_that_would_loop) {
  odb3::instance_t* a = port("audio");
  odb3::instance_t* b = port("audio");
  odb3::instance_t* x = jack("audio", "in");
  odb3::instance_t* y = jack("audio", "out");
  odb3::instance_t* loop = wire(a, b);
  odb3::instance_t* out = wire(a, x);
  odb3::instance_t* in = wire(y, a);
  doc::instance_pair_list_t pairs;
  // Merging moves the segments of a over to b. The pairs name b and the far end whichever way the
  // segment runs, so y comes second although it is the "first" of its segment. The segment between
  // a and b would become b to b and is left out. It also puts both points in one net, which would
  // refuse a plain connection but does not stop a merge.
  EXPECT_TRUE(doc::connect_symbolpoints(&db, a, b, true, false, &pairs));
  EXPECT_EQ((doc::instance_pair_list_t{{b, x}, {b, y}}), pairs);
  EXPECT_EQ(a, out->get_instance("first"));  // previewed only
  ASSERT_EQ(1u, proposals.size());
  EXPECT_EQ((std::map<std::string, std::int32_t>{{"in", 1}, {"out", 1}}), proposals[0]);
  {
    op_t op(db);
    EXPECT_TRUE(doc::connect_symbolpoints(&db, a, b, true, true, nullptr));
  }
  EXPECT_FALSE(loop->inserted);
  EXPECT_EQ(b, out->get_instance("first"));
  EXPECT_EQ(b, in->get_instance("second"));
  EXPECT_FALSE(doc::connect_symbolpoints(&db, a, b, true, true, nullptr));  // a has no segments left
}

TEST_F(connection_test, tracing_follows_segments_names_and_external_points_in_walk_order) {
  odb3::instance_t* l1 = port("audio", "L1");
  odb3::instance_t* l1_too = port("audio", "L1");
  odb3::instance_t* l1_video = port("video", "L1");
  odb3::instance_t* j1 = jack("audio", "in");
  odb3::instance_t* j2 = jack("audio", "out");
  odb3::instance_t* s1 = wire(l1, j1);
  odb3::instance_t* s2 = wire(j2, l1_too);
  wire(l1_video, jack("video", "in"));
  odb3::instance_t* outer = add("externalpoint_base", page, 0, 0, 1, 1);
  odb3::instance_t* inner = add("internalpoint_base", page, 0, 0, 1, 1);
  set(inner, "xpoint", odb3::value_t(outer));
  odb3::instance_t* s3 = wire(j1, outer);
  odb3::instance_t* beyond = jack("audio", "x");
  odb3::instance_t* s4 = wire(inner, beyond);

  odb3::instance_list_t out;
  // Two audio ports of the same name count as joined, the video port of that name does not, and an
  // internal point leads to its external one through xpoint. Ports, external and internal points
  // are passed through but not reported as plain end points.
  doc::trace_net(&db, out, doc::trace_plain_endpoints, l1);
  EXPECT_EQ((odb3::instance_list_t{j1, j2, beyond}), out);
  out.clear();
  // The walk is breadth first and treats segments as steps of their own. From l1 it queues s1 and
  // l1_too; s1 then adds j1 and l1_too adds s2, which gives the order below.
  doc::trace_net(&db, out, doc::trace_all | doc::trace_segments | doc::trace_endpoints, l1);
  EXPECT_EQ((odb3::instance_list_t{l1, s1, l1_too, j1, s2, s3, j2, outer, inner, s4, beyond}), out);
  out.clear();
  // A path is listed from the target back to the start, and the side branch over l1_too to j2 does
  // not appear in it.
  doc::trace_net(&db, out, doc::trace_path | doc::trace_segments | doc::trace_endpoints, l1, beyond);
  EXPECT_EQ((odb3::instance_list_t{beyond, s4, inner, outer, s3, j1, s1, l1}), out);
  out.clear();
  doc::trace_net(&db, out, doc::trace_path | doc::trace_endpoints | doc::trace_exclude_given, l1, beyond);
  EXPECT_EQ((odb3::instance_list_t{inner, outer, j1}), out);
  out.clear();
  // The video port shares the name L1 but is not in this net, so there is no path and the list
  // stays empty.
  doc::trace_net(&db, out, doc::trace_path | doc::trace_endpoints, l1, l1_video);
  EXPECT_TRUE(out.empty());

  validated.clear();
  out.clear();
  // Starting at s1, the segment s3 is one step behind j1, while s2 is reached from l1 by way of
  // l1_too, so s3 comes first here.
  doc::trace_net(&db, out, doc::trace_validate_segments, s1);
  EXPECT_EQ((odb3::instance_list_t{s1, s3, s2, s4}), out);
  EXPECT_EQ((std::vector<odb3::instance_t*>{beyond}), validated);  // the last end point reached
}

TEST_F(connection_test, every_net_with_a_segment_is_validated_once) {
  odb3::instance_t* a = jack("audio", "in");
  odb3::instance_t* b = jack("audio", "out");
  wire(a, b);
  wire(b, jack("audio", "x"));
  odb3::instance_t* c = jack("audio", "in");
  wire(c, jack("audio", "y"));
  jack("audio", "alone");
  validated.clear();
  // The nets are a, b and x with two segments, and c and y with one. The jack without a segment
  // forms no net that counts.
  EXPECT_EQ(doc::validate_all_nets(&db), 2);
  EXPECT_EQ(2u, validated.size());
}

TEST_F(connection_test, precedence_answers_true_without_a_domain_function) {
  odb3::instance_t* first = port("audio", "first");
  odb3::instance_t* other = port("audio", "other");
  // The audio function tells the two names apart. The video and unknown domains below have no
  // function and say yes even to the name audio turns down.
  EXPECT_TRUE(doc::run_precedence_function(&db, first));
  EXPECT_FALSE(doc::run_precedence_function(&db, other));
  EXPECT_TRUE(doc::run_precedence_function(&db, port("video", "other")));
  EXPECT_TRUE(doc::run_precedence_function(&db, port("nowhere", "other")));
}

TEST_F(connection_test, flags_are_set_on_every_object_and_segment) {
  odb3::instance_t* a = jack("audio", "in");
  odb3::instance_t* d = add("device", page, 0, 0, 5, 5);
  odb3::instance_t* s = wire(a, a);
  {
    op_t op(db);
    for (odb3::instance_t* i : {a, d, s}) i->set("error", odb3::value_t(true));
    doc::set_flag_all(&db, "error", false);
    doc::set_flag_all(&db, "colour", true);  // not a flag: left alone
  }
  for (odb3::instance_t* i : {a, d, s}) EXPECT_FALSE(i->get_bool("error"));
}

TEST_F(connection_test, recursive_setting_visits_each_object_below_once) {
  odb3::instance_t* top = add("device", page, 0, 0, 5, 5);
  odb3::instance_t* mid = add("group", top, 0, 0, 5, 5);
  odb3::instance_t* low = add("device", mid, 0, 0, 5, 5);
  odb3::instance_t* aside = add("device", page, 0, 0, 5, 5);
  set(top, "parent", odb3::value_t(low));  // a cycle
  {
    // The parent links now run top, low, mid and back to top. A walk that did not remember where
    // it had been would never end here.
    op_t op(db);
    doc::set_member_recursive(&db, top, "ghost", true);
  }
  for (odb3::instance_t* i : {top, mid, low}) EXPECT_TRUE(i->get_bool("ghost"));
  EXPECT_FALSE(aside->get_bool("ghost"));
  doc::set_member_recursive(&db, page, "ghost", false);  // the page itself has no such member
  EXPECT_TRUE(top->get_bool("ghost"));                   // it is below low now, not below the page
  EXPECT_FALSE(aside->get_bool("ghost"));
}

}  // namespace
}  // namespace doc_test
