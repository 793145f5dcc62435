/*
 * Checks how definition documents turn into types, and how the resulting fields, items and
 * dimensions are evaluated. Each test builds a small document in memory, loads it through loaded_t
 * and inspects the scope, or compares the exact error text caught by error_of. Loading expands
 * templates, then reads macros, enumerations and structures in that order. Expressions that remain
 * after loading are evaluated on reading against the scope's algebra, so changing a variable
 * between two reads changes the result.
 */
#include <gtest/gtest.h>

#include "ox/exception.h"
#include "ox/strudel/instantiator.h"
#include "strudel_fixture.h"

namespace {

using namespace strudel_test;
using ox::strudel::length_entry_t;

// The elements are deliberately out of order: the structure uses N before the macro defines it,
// and still gets 4 * 2 = 8. An unknown element such as "ignored" causes no error.
TEST(strudel_load, macros_come_first_then_enumerations_then_structures) {
  loaded_t loaded(defs("<structure><name>s</name><member><name>m</name><count>N*2</count></member></structure>"
                       "<enumeration><name>mode</name><item>a</item><item value='10'>b</item><item>c</item></enumeration>"
                       "<macro><name>N</name><value>4</value></macro>"
                       "<enumeration><name>other</name><item value=' -3x'>z</item></enumeration>"
                       "<ignored/>"),
                  "", "/data/devices/gain.imp.xml");
  const auto& member = loaded.member("s");
  ASSERT_EQ(member.dimensions.entries.size(), 1u);
  EXPECT_EQ(member.dimensions.entries[0].value, 8);  // the macro was known when "count" was read
  using items_t = std::vector<std::pair<std::string, std::int32_t>>;
  // An item without a value continues from the one before, so c is 11 after b = 10, and counting
  // starts at 0. In the next check ' -3x' gives -3: the leading blank and the trailing letter are
  // tolerated.
  EXPECT_EQ(loaded.scope.enumerations.at("mode").items, (items_t{{"a", 0}, {"b", 10}, {"c", 11}}));
  EXPECT_EQ(loaded.scope.enumerations.at("other").items, (items_t{{"z", -3}}));
  // The folders are stripped, and only the file name is kept as the source.
  EXPECT_EQ(loaded.scope.type_get("s").source_name, "gain.imp.xml");
}

// The repeat runs from 1 to 3 inclusive and yields three members. They all have the same name,
// which a structure accepts.
TEST(strudel_load, definitions_are_expanded_by_the_template_preprocessor_first) {
  loaded_t loaded(defs("<structure><name>s</name>"
                       "<p:repeat index='k' first='1' last='3'><member><name>m</name></member></p:repeat>"
                       "</structure>"));
  EXPECT_EQ(loaded.scope.type_get("s").members.size(), 3u);
}

TEST(strudel_load, the_code_generator_path_selects_the_structures_element) {
  std::string document = "<imp><device_type_implementation><structures>"
                         "<structure><name>data</name></structure>"
                         "</structures></device_type_implementation></imp>";
  loaded_t loaded(document, "device_type_implementation/structures");
  EXPECT_TRUE(loaded.scope.type_exists("data"));
  // The first step of the path exists and only the second is absent, yet the message quotes the
  // whole path.
  EXPECT_EQ(error_of([] { loaded_t("<imp><device_type_implementation/></imp>", "device_type_implementation/structures"); }),
            "element 'device_type_implementation/structures' not found in document");
}

// Dimension fields of one member, as entries (kind, value or text) or the load's failure.
TEST(strudel_load, dimension_fields) {
  struct case_t {
    const char* fields;
    std::vector<std::pair<length_entry_t::kind_t, std::string>> entries;  // value or expression text
    bool dimensioned;
    const char* error;
  };
  using k = length_entry_t;
  // Level 0 comes from "count" or "dimension", level 1 from "count1" or "dimension1". An absent
  // level below a present one is filled with an unset entry of value 1, which is neutral when
  // levels are multiplied. At level 0 "dimension" wins over "count", but at level 1 having both is
  // an error. "count" is evaluated with macros, so N * 2 is 8, while "2 * N" in "count1" is
  // expected to give 2, its leading number.
  const case_t cases[] = {
      {"", {{k::unset, "1"}}, false, nullptr},
      {"<count>3</count>", {{k::integer, "3"}}, true, nullptr},
      {"<count>N * 2</count>", {{k::integer, "8"}}, true, nullptr},
      {"<dimension>i + 1</dimension>", {{k::expression, "i + 1"}}, true, nullptr},
      {"<count>3</count><dimension>i</dimension>", {{k::expression, "i"}}, true, nullptr},
      {"<count1>2 * N</count1>", {{k::unset, "1"}, {k::integer, "2"}}, true, nullptr},
      {"<count>2</count><dimension1>j</dimension1>", {{k::integer, "2"}, {k::expression, "j"}}, true, nullptr},
      {"<count>2</count><count1>3</count1><count3>4</count3>", {{k::integer, "2"}, {k::integer, "3"}}, true, nullptr},
      {"<count1>2</count1><dimension1>j</dimension1>", {}, false,
       "member_t::xml_load() -- member 'm' has conflict between 'count1' and 'dimension1'"},
      {"<count>1/0</count>", {}, false, "field 'count' of member 'm' does not evaluate: divide by zero"},
  };
  for (const auto& c : cases) {
    std::string text = defs("<macro><name>N</name><value>4</value></macro>"
                            "<structure><name>s</name><member><name>m</name>" +
                            std::string(c.fields) + "</member></structure>");
    // Error rows fail while loading, so they have no entries to compare. The division by zero
    // shows that "count" is evaluated at load time and not on first use.
    if (c.error) {
      EXPECT_EQ(error_of([&] { loaded_t loaded(text); }), c.error) << c.fields;
      continue;
    }
    loaded_t loaded(text);
    const auto& dimensions = loaded.member("s").dimensions;
    EXPECT_EQ(dimensions.dimensioned, c.dimensioned) << c.fields;
    ASSERT_EQ(dimensions.entries.size(), c.entries.size()) << c.fields;
    for (std::size_t i = 0; i < c.entries.size(); ++i) {
      const auto& entry = dimensions.entries[i];
      EXPECT_EQ(entry.kind, c.entries[i].first) << c.fields << " level " << i;
      // An expression entry is compared by its source text because it has no number yet; the other
      // kinds are compared by value.
      EXPECT_EQ(entry.kind == k::expression ? entry.text : std::to_string(entry.value), c.entries[i].second)
          << c.fields << " level " << i;
    }
  }
}

// Level 2 is absent, so "count3" is not reached as a dimension. It is not lost either, but can be
// read like any other field.
TEST(strudel_load, a_level_after_a_gap_stays_an_ordinary_field) {
  loaded_t loaded(defs("<structure><name>s</name><member><name>m</name><count>2</count><count1>3</count1>"
                       "<count3>4</count3></member></structure>"));
  EXPECT_TRUE(loaded.member("s").fields.exists("count3"));
}

TEST(strudel_load, inline_structures_and_duplicate_names) {
  // An inline structure replaces a type of its name silently; a later top-level one then fails.
  loaded_t loaded(defs("<structure><name>t</name><member><name>old</name></member></structure>"
                       "<structure><name>s</name><member><name>m</name>"
                       "<type><structure><name>t</name><member><name>new</name></member></structure></type>"
                       "</member><member><name>plain</name><type>int</type></member><member/></structure>"),
                  "", "x.imp.xml");
  EXPECT_EQ(loaded.member("s", 0).type_name, "t");
  EXPECT_EQ(loaded.member("s", 1).type_name, "int");
  EXPECT_EQ(loaded.member("s", 2).type_name, "");
  EXPECT_EQ(loaded.member("t").name, "new");
  // An inline type has no source name even though the document was given one; a top-level
  // structure gets the file name.
  EXPECT_EQ(loaded.scope.type_get("t").source_name, "");

  struct case_t {
    const char* body;
    const char* error;
  };
  // The third case shows the order of registration: a structure is entered after its members have
  // been read. The inline "s" is therefore already there when the outer "s" is added, and the
  // outer one fails. The last case also lacks a name, but enumerations report that with a
  // different message from structures.
  const case_t cases[] = {
      {"<structure><name>a</name></structure><structure><name>a</name></structure>",
       "scope_t::load_xml() -- type 'a' already defined."},
      {"<structure><name>s</name><member><type><structure><name>t</name></structure></type></member></structure>"
       "<structure><name>t</name></structure>",
       "scope_t::load_xml() -- type 't' already defined."},
      {"<structure><name>s</name><member><type><structure><name>s</name></structure></type></member></structure>",
       "scope_t::load_xml() -- type 's' already defined."},
      {"<structure><member/></structure>", "element 'name' not found in document"},
      {"<macro><name>N</name></macro>", "element 'value' not found in document"},
      {"<enumeration><item>a</item></enumeration>", "node cannot be converted to element"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of([&] { loaded_t loaded(defs(c.body)); }), c.error) << c.body;
}

// Field names are unique within a member, and a repeated one is replaced as a whole: the second
// label has no attributes and keeps none from the first. Fields of the enclosing structure are in
// a separate map, so "align" here is the member's 4 and not the structure's 2.
TEST(strudel_load, fields_and_structure_fields) {
  loaded_t loaded(defs("<structure><name>s</name><segment>seg_dmda</segment><align>2</align>"
                       "<member><name>m</name><align>4</align><label kind='x' more='y'>a</label>"
                       "<label>b</label></member></structure>"));
  auto& member = loaded.member("s");
  EXPECT_EQ(member.fields.get_raw("align").text, "4");
  EXPECT_EQ(member.fields.get_raw("label").text, "b");  // the later field replaces the earlier
  EXPECT_TRUE(member.fields.get_raw("label").attributes.empty());
  EXPECT_EQ(member.structure_fields.get_raw("segment").text, "seg_dmda");
  EXPECT_EQ(member.structure_fields.get_raw("name").text, "s");  // "name" is a structure field too
  EXPECT_FALSE(member.fields.exists("name"));
  EXPECT_EQ(error_of([&] { member.fields.get_raw("nothing"); }), "field_map_t::get_raw() -- no such field, 'nothing'");
  EXPECT_EQ(error_of([&] { loaded.scope.type_get("none"); }), "strudel::scope_t::type_get() -- no type, 'none'");
  loaded_t empty(defs("<structure><name>e</name></structure>"));
  // A structure without members loads without error; asking it for a member is what fails.
  EXPECT_EQ(error_of([&] { empty.scope.type_get("e").member_get(); }), "structure_t::member_get() -- no members exist");
}

// Only fields in the expression namespace are evaluated: "size" gives 6, while "size_text" with
// the same content stays as written. get_raw returns the source text in both cases, so evaluation
// does not overwrite it.
TEST(strudel_load, expression_fields_are_evaluated_on_every_read) {
  loaded_t loaded(defs("<structure><name>s</name><member><name>m</name>"
                       "<e:size>2 * 3</e:size><size_text>2 * 3</size_text><e:scaled>10 / d</e:scaled>"
                       "<e:words>a b</e:words><e:float>1.5</e:float></member></structure>"));
  auto& member = loaded.member("s");
  ox::strudel::evaluator_t evaluator(loaded.scope.algebra_get());
  ox::strudel::field_t out;
  ASSERT_TRUE(member.fields.get("size", out, evaluator));
  EXPECT_EQ(out.text, "6");
  EXPECT_EQ(member.fields.get_raw("size").text, "2 * 3");
  ASSERT_TRUE(member.fields.get("size_text", out, evaluator));
  EXPECT_EQ(out.text, "2 * 3");
  ASSERT_TRUE(member.fields.get("words", out, evaluator));
  EXPECT_EQ(out.text, "a b");  // does not parse: a literal
  ASSERT_TRUE(member.fields.get("float", out, evaluator));
  EXPECT_EQ(out.text, "1.500000");
  // get returns false for a missing field, whereas get_raw throws, so callers of get have to test
  // the result before using the output.
  EXPECT_FALSE(member.fields.get("nothing", out, evaluator));

  // A failed evaluation is an error on every read, and never turns the text into a literal.
  loaded.scope.algebra.variable_set_int("d", 0);
  for (int read = 0; read < 2; ++read)
    EXPECT_EQ(error_of([&] { member.fields.get("scaled", out, evaluator); }),
              "field 'scaled' of member 'm' of structure 's' does not evaluate: divide by zero");
  loaded.scope.algebra.variable_set_int("d", 2);
  ASSERT_TRUE(member.fields.get("scaled", out, evaluator));
  EXPECT_EQ(out.text, "5");
}

TEST(strudel_load, items_keep_order_and_are_evaluated_on_copies) {
  loaded_t loaded(defs("<structure><name>s</name><member><name>m</name>"
                       "<item>r0 = dm(i0, m6);</item><e:item>n * 2</e:item><e:item>1 / n</e:item></member></structure>"));
  auto& member = loaded.member("s");
  ox::strudel::evaluator_t evaluator(loaded.scope.algebra_get());
  loaded.scope.algebra.variable_set_int("n", 3);
  std::vector<std::string> texts;
  for (auto it = member.items.begin(evaluator); it != member.items.end(evaluator); ++it) texts.push_back((*it).text);
  // With n = 3 the second item is 3 * 2 = 6 and the third is 1 / 3, which is 0 in integer
  // division.
  EXPECT_EQ(texts, (std::vector<std::string>{"r0 = dm(i0, m6);", "6", "0"}));
  // Going through the items has evaluated this one, yet the stored item has not been decided
  // either way, so a later pass starts afresh with the values of that moment.
  EXPECT_EQ(member.items.items[1].state, ox::strudel::literal_or_expression_t::undecided);

  loaded.scope.algebra.variable_set_int("n", 0);
  auto third = member.items.begin(evaluator);
  // Moving forward raises no error; the failure comes on dereferencing, inside error_of. The
  // message counts items from 1, so the iterator two steps on is item 3.
  ++third;
  ++third;
  EXPECT_EQ(error_of([&] { *third; }), "item 3 of member 'm' of structure 's' does not evaluate: divide by zero");
}

TEST(strudel_load, element_count_multiplies_the_levels_evaluated_now) {
  loaded_t loaded(defs("<macro><name>THREE</name><value>3</value></macro>"
                       "<structure><name>s</name>"
                       "<member><name>a</name><count>4</count><dimension1>THREE</dimension1></member>"
                       "<member><name>b</name></member>"
                       "<member><name>c</name><count>65536</count><count1>65536</count1></member>"
                       "<member><name>d</name><dimension>x</dimension></member></structure>"));
  auto& algebra = loaded.scope.algebra_get();
  // The constant 4 is multiplied by THREE, evaluated during this call, giving 12. A member without
  // dimensions counts as 1 and not 0.
  EXPECT_EQ(loaded.member("s", 0).element_count(algebra), 12);
  EXPECT_EQ(loaded.member("s", 1).element_count(algebra), 1);
  // 65536 * 65536 is 4294967296, which would wrap to 0 in 32 bits. It is reported as an error
  // instead, and the text compared includes its closing line break.
  EXPECT_EQ(error_of([&] { loaded.member("s", 2).element_count(algebra); }),
            "dimensions of member 'c': length_t::operator()() -- more than 2147483647 instances\n");
  EXPECT_NE(error_of([&] { loaded.member("s", 3).element_count(algebra); }).find("dimensions of member 'd': "),
            std::string::npos);
  // The copy is taken after element_count has already worked out the same dimensions. It still
  // reports a dynamic size, so the evaluated value is not stored, and a length with an expression
  // level cannot be resolved without an algebra.
  ox::strudel::length_t unresolved = loaded.member("s", 0).dimensions;
  EXPECT_EQ(error_of([&] { unresolved(); }), "length_t::operator()() -- dynamic size\n");
}

}  // namespace
