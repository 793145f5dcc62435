/*
 * Checks how structures loaded from XML text are walked: which callbacks a processor gets, in what
 * order and with what tiers. The walking tests load a small definition, run an instantiator over
 * it with a recorder_t, and check the recorded strings. Others fill the tiers by hand, to check
 * field lookup and the iteration letters without a walk. The letters live in the scope's algebra,
 * so what one lookup assigns is still there for the next evaluation.
 */
#include <gtest/gtest.h>

#include "ox/exception.h"
#include "ox/strudel/instantiator.h"
#include "strudel_fixture.h"

namespace {

using namespace strudel_test;
using ox::strudel::instantiator_t;
using ox::strudel::member_t;
using ox::strudel::structure_t;

// The tiers as text: member names with their indices, "B0/C2".
std::string tiers_text(const ox::strudel::hierarchy_t& hierarchy) {
  // Indices follow the name without a separator, so m with indices 2 and 1 reads "m21". A tier
  // without indices gives the bare name, as for the member itself in an accept call.
  std::string text;
  for (const auto& tier : hierarchy.tiers) {
    if (!text.empty()) text += '/';
    text += tier.member->name;
    for (auto index : tier.indices) text += std::to_string(index);
  }
  return text;
}

// Records every call with the tiers at that moment; a member named in `refused` is not accepted;
// `lookup` is a field looked up on every instance, as processors do.
class recorder_t : public ox::strudel::processor_t {
public:
  void structure_enter(instantiator_t& instantiator, structure_t& structure) override {
    calls.push_back("enter " + structure.name);
    processor_t::structure_enter(instantiator, structure);
  }
  void member_process(instantiator_t& instantiator, member_t& member) override {
    calls.push_back("process " + member.name + " [" + tiers_text(instantiator) + "]");
    ox::strudel::field_t out;
    // The value found is dropped; the lookup is made because it reassigns the iteration letters in
    // the middle of the walk.
    if (!lookup.empty()) instantiator.field_get(lookup, out);
  }
  bool member_accept(instantiator_t& instantiator, member_t& member) override {
    calls.push_back("accept " + member.name + " [" + tiers_text(instantiator) + "]");
    return member.name != refused;
  }

  std::vector<std::string> calls;
  std::string refused;
  std::string lookup;
};

// Calls add up in the recorder, so each walk needs a fresh one. If process throws, the exception
// passes through and the check for emptied tiers is skipped.
std::vector<std::string> walk(loaded_t& loaded, recorder_t& recorder, const std::string& structure = "data") {
  instantiator_t instantiator(loaded.scope);
  instantiator.process(recorder, loaded.scope.type_get(structure));
  EXPECT_TRUE(instantiator.tiers.empty());
  return recorder.calls;
}

const std::string worked_example = defs(
    "<structure><name>data</name>"
    "<member><name>A</name><type>int</type></member>"
    "<member><name>B</name><count>2</count><type>T</type></member></structure>"
    "<structure><name>T</name>"
    "<member><name>C</name><count>3</count><e:at>i * 10 + j</e:at></member>"
    "<member><name>D</name></member></structure>");

TEST(strudel_walk, the_worked_example) {
  loaded_t loaded(worked_example);
  recorder_t recorder;
  using calls_t = std::vector<std::string>;
  calls_t expected = {"enter data", "process A [A]", "accept B [B]"};
  for (int b = 0; b < 2; ++b) {
    std::string outer = "B" + std::to_string(b);
    // C is accepted anew in each instance of B, after T is entered and with B's index already in
    // the tiers. An instance makes 3 + 3 + 1 = 7 calls, so the whole list has 3 + 2 * 7 = 17.
    calls_t instance = {"process B [" + outer + "]", "enter T", "accept C [" + outer + "/C]"};
    for (int c = 0; c < 3; ++c) instance.push_back("process C [" + outer + "/C" + std::to_string(c) + "]");
    instance.push_back("process D [" + outer + "/D]");
    expected.insert(expected.end(), instance.begin(), instance.end());
  }
  EXPECT_EQ(walk(loaded, recorder), expected);
}

TEST(strudel_walk, which_members_get_which_calls) {
  struct case_t {
    const char* member;  // the one member of structure "data"
    const char* refused;
    std::vector<std::string> calls;
  };
  // Only a member with a length gets an accept call; refusing it drops its instances, and lengths
  // that are all 0 skip even the accept. With two lengths, count1 gives the first, slower index:
  // count 2 and count1 3 run m00, m01, m10 up to m21. An empty or unknown type is no error: the
  // member is processed and nothing is entered.
  const case_t cases[] = {
      {"<name>m</name><type>T</type>", "", {"enter data", "process m [m]", "enter T", "process t [m/t]"}},
      {"<name>m</name><count>3</count>", "",
       {"enter data", "accept m [m]", "process m [m0]", "process m [m1]", "process m [m2]"}},
      {"<name>m</name><count>3</count><type>T</type>", "m", {"enter data", "accept m [m]"}},
      {"<name>m</name><count>0</count><type>T</type>", "", {"enter data"}},
      {"<name>m</name><count>0</count><count1>0</count1>", "", {"enter data"}},
      {"<name>m</name><type></type>", "", {"enter data", "process m [m]"}},
      {"<name>m</name><type>unknown</type>", "", {"enter data", "process m [m]"}},
      {"<name>m</name><count>2</count><count1>3</count1>", "",
       {"enter data", "accept m [m]", "process m [m00]", "process m [m01]", "process m [m10]", "process m [m11]",
        "process m [m20]", "process m [m21]"}},
      // With one length not 0, a length of 0 or less gives its level the single index 0.
      {"<name>m</name><count>2</count><count1>0</count1>", "",
       {"enter data", "accept m [m]", "process m [m00]", "process m [m01]"}},
      {"<name>m</name><count>-5</count><count1>2</count1>", "",
       {"enter data", "accept m [m]", "process m [m00]", "process m [m10]"}},
  };
  for (const auto& c : cases) {
    loaded_t loaded(defs("<structure><name>data</name><member>" + std::string(c.member) + "</member></structure>"
                         "<structure><name>T</name><member><name>t</name></member></structure>"));
    recorder_t recorder;
    recorder.refused = c.refused;
    EXPECT_EQ(walk(loaded, recorder), c.calls) << c.member;
  }
}

TEST(strudel_walk, a_refused_member_does_not_stop_the_next) {
  loaded_t loaded(defs("<structure><name>data</name><member><name>a</name><count>2</count></member>"
                       "<member><name>b</name><count>1</count></member></structure>"));
  recorder_t recorder;
  recorder.refused = "a";
  EXPECT_EQ(walk(loaded, recorder), (std::vector<std::string>{"enter data", "accept a [a]", "accept b [b]", "process b [b0]"}));
}

TEST(strudel_walk, lookups_assign_the_iteration_letters_from_their_tier_outward) {
  loaded_t loaded(worked_example);
  auto& scope = loaded.scope;
  instantiator_t hierarchy(scope);
  member_t& b = *scope.type_get("data").members[1];
  member_t& c = *scope.type_get("T").members[0];
  // Only B gets this field, so a lookup that starts at C has to go one tier out to find it.
  b.fields.set([] {
    ox::strudel::field_t field;
    field.name = "outer";
    field.text = "i";
    field.expression_flag = true;
    return field;
  }());
  // The tiers stand at B1/C2. The field "at" is found on C, where i = 2 and j = 1, so i * 10 + j
  // gives 21.
  hierarchy.tiers = {{&b, {1}}, {&c, {2}}};
  ox::strudel::field_t out;
  // Starts at a value that two tiers cannot give, so a position left unset would show. Positions
  // count from 0 at the outermost tier.
  std::size_t position = 9;
  ASSERT_TRUE(hierarchy.field_find("at", out, position));  // on C: i = c, j = b
  EXPECT_EQ(out.text, "21");
  EXPECT_EQ(position, 1u);
  ASSERT_TRUE(hierarchy.field_find("outer", out, position));  // only on B: i = b
  EXPECT_EQ(out.text, "1");
  EXPECT_EQ(position, 0u);

  // A lookup that finds nothing leaves the letters assigned for the outermost tier.
  hierarchy.tiers = {{&b, {4}}, {&c, {7}}};
  // The inner tier is tried first and sets i = 7 and j = 4; the outer tier then sets i = 4 and has
  // no second index for j.
  EXPECT_FALSE(hierarchy.field_get("nothing", out));
  EXPECT_EQ(scope.algebra.evaluate("i").int_get(), 4);
  EXPECT_EQ(scope.algebra.evaluate("j").int_get(), 4);  // left by the inner tier's assignment

  // The bottom_ lookups see only the innermost tier: "at" on C gives 7 * 10 + 4 = 74, while
  // "outer" on B is out of their reach.
  EXPECT_TRUE(hierarchy.bottom_field_get("at", out));
  EXPECT_EQ(out.text, "74");
  EXPECT_FALSE(hierarchy.bottom_field_get("outer", out));
  EXPECT_TRUE(hierarchy.field_exists("outer"));
  EXPECT_FALSE(hierarchy.bottom_field_exists("outer"));
  // Without tiers there is no innermost one, and the lookups answer false instead of throwing.
  hierarchy.tiers.clear();
  EXPECT_FALSE(hierarchy.bottom_field_get("at", out));
  EXPECT_FALSE(hierarchy.bottom_structure_field_exists("name"));
}

TEST(strudel_walk, seventeen_indices_get_letters_and_eighteen_fail) {
  loaded_t loaded(defs("<structure><name>s</name><member><name>m</name></member></structure>"));
  member_t& m = loaded.member("s");
  ox::strudel::hierarchy_t hierarchy(loaded.scope.algebra_get());
  struct case_t {
    std::vector<std::size_t> indices_per_tier;  // outermost first
    bool fails;
  };
  // The letters i to y make 17, and the limit holds for the sum over the tiers: 9 + 0 + 8 fits, 9
  // + 9 does not. An empty tier uses up no letter.
  const case_t cases[] = {{{17}, false}, {{9, 0, 8}, false}, {{18}, true}, {{9, 9}, true}, {{1, 17}, true}};
  for (const auto& c : cases) {
    hierarchy.tiers.clear();
    // Numbering runs on across the tiers, so a letter's value tells which index it got. For 9, 0,
    // 8 the inner tier holds 109 to 116 and takes i to p; the outer holds 100 to 108 and takes q
    // to y.
    std::int32_t next = 100;
    for (auto count : c.indices_per_tier) {
      std::vector<std::int32_t> indices;
      for (std::size_t i = 0; i < count; ++i) indices.push_back(next++);
      hierarchy.tiers.push_back({&m, indices});
    }
    std::string error = error_of([&] { hierarchy.variables_of_iteration_set(hierarchy.tiers.size() - 1); });
    if (c.fails) {
      EXPECT_EQ(error, "hierarchy_t::variables_of_iteration_set() -- too many levels\n");
    } else {
      EXPECT_EQ(error, "no exception");
      // Innermost tier first, its indices in order; the last letter handed out is y.
      EXPECT_EQ(loaded.scope.algebra.evaluate("y").int_get(), c.indices_per_tier.size() == 1 ? 116 : 108);
      EXPECT_EQ(loaded.scope.algebra.evaluate("i").int_get(), c.indices_per_tier.size() == 1 ? 100 : 109);
    }
  }
}

TEST(strudel_walk, the_members_own_field_wins_over_its_structure_field) {
  loaded_t loaded(defs("<structure><name>s</name><size>1</size><member><name>a</name><size>2</size></member>"
                       "<member><name>b</name></member></structure>"));
  ox::strudel::hierarchy_t hierarchy(loaded.scope.algebra_get());
  ox::strudel::field_t out;
  // Member a has a size of its own, 2, which hides the structure's 1; b has none and falls back to
  // 1.
  hierarchy.tiers = {{&loaded.member("s", 0), {}}};
  ASSERT_TRUE(hierarchy.field_get("size", out));
  EXPECT_EQ(out.text, "2");
  hierarchy.tiers = {{&loaded.member("s", 1), {}}};
  ASSERT_TRUE(hierarchy.field_get("size", out));
  EXPECT_EQ(out.text, "1");
  EXPECT_TRUE(hierarchy.bottom_structure_field_exists("size"));
}

TEST(strudel_walk, nested_lengths_see_the_index_of_the_enclosing_instance) {
  loaded_t loaded(defs("<structure><name>data</name><member><name>o</name><count>3</count><type>T</type>"
                       "<e:x>i</e:x></member></structure>"
                       "<structure><name>T</name><member><name>n</name><dimension>i + 1</dimension></member></structure>"));
  recorder_t recorder;
  recorder.lookup = "x";
  std::vector<std::string> calls = walk(loaded, recorder);
  auto count = [&](const std::string& prefix) {
    return std::count_if(calls.begin(), calls.end(), [&](const std::string& c) { return c.rfind(prefix, 0) == 0; });
  };
  // The length i + 1 takes i from the enclosing o, so its indices 0, 1 and 2 give 1, 2 and 3
  // instances of n.
  EXPECT_EQ(count("process n [o0/"), 1);
  EXPECT_EQ(count("process n [o1/"), 2);
  EXPECT_EQ(count("process n [o2/"), 3);
}

TEST(strudel_walk, types_process_enters_every_structure_in_name_order) {
  loaded_t loaded(defs("<structure><name>b</name></structure><structure><name>a</name></structure>"
                       "<structure><name>B</name></structure>"));
  recorder_t recorder;
  instantiator_t instantiator(loaded.scope);
  instantiator.types_process(recorder);
  // Capitals sort before small letters, so B comes first, whatever the order in the XML. Without
  // members, entering is the only call.
  EXPECT_EQ(recorder.calls, (std::vector<std::string>{"enter B", "enter a", "enter b"}));
}

TEST(strudel_walk, failures_name_the_member) {
  struct case_t {
    const char* structures;
    const char* error;
  };
  // The instances counted are the product of the lengths, here 11 * 1 against a limit of 10. The
  // last case is a type cycle, data to T and back to data, which is reported instead of being
  // followed without end.
  const case_t cases[] = {
      {"<structure><name>data</name><member><name>big</name><count>11</count><count1>1</count1></member></structure>",
       "member 'big' has 11 instances, more than the 10 allowed"},
      {"<structure><name>data</name><member><name>m</name><dimension>1 / 0</dimension></member></structure>",
       "dimensions of member 'm' do not evaluate: divide by zero"},
      {"<structure><name>data</name><member><name>m</name><type>T</type></member></structure>"
       "<structure><name>T</name><member><name>back</name><type>data</type></member></structure>",
       "instantiator_t::structure_instantiate() -- structure 'data' contains itself"},
  };
  for (const auto& c : cases) {
    loaded_t loaded(defs(c.structures));
    loaded.scope.instances_max = 10;
    recorder_t recorder;
    EXPECT_EQ(error_of([&] { walk(loaded, recorder); }), c.error) << c.structures;
  }
  loaded_t at_limit(defs("<structure><name>data</name><member><name>m</name><count>10</count></member></structure>"));
  at_limit.scope.instances_max = 10;
  recorder_t recorder;
  // The limit itself is allowed: one enter, one accept and 10 process calls make 12.
  EXPECT_EQ(walk(at_limit, recorder).size(), 12u);
}

}  // namespace
