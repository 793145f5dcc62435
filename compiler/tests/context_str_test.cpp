/*
 * Checks the texts and indices derived from a hierarchy, a stack of tiers that each hold a
 * structure member and its iteration indices. Tiers run from outermost to innermost, and the tests
 * replace them directly before each group of checks. Failures are compared by their exact message.
 */
#include <gtest/gtest.h>

#include "ox/exception.h"
#include "ox/pte/context_str.h"
#include "strudel_fixture.h"

namespace {

using namespace strudel_test;

class context_str_test : public ::testing::Test {
protected:
  // Members a and c share type T with b of type U between them, so a lookup by type has two
  // candidates. Only a has the expression field found, which evaluates to the index i.
  context_str_test()
      : loaded(defs("<structure><name>s</name>"
                    "<member><name>a</name><type>T</type><e:found>i</e:found></member>"
                    "<member><name>b</name><type>U</type></member>"
                    "<member><name>c</name><type>T</type></member></structure>")),
        hierarchy(loaded.scope.algebra_get()) {}

  ox::strudel::member_t* member(std::size_t index) { return &loaded.member("s", index); }

  // Must stay declared before the hierarchy, which is built from this scope's algebra and whose
  // tiers point at its members.
  loaded_t loaded;
  ox::strudel::hierarchy_t hierarchy;
};

TEST_F(context_str_test, texts_of_the_tiers) {
  // With no tiers the prefix still gets its closing underscore, whereas the bottom variant throws
  // on an empty hierarchy.
  EXPECT_EQ(ox::pte::context_str_get(hierarchy, "_gain_3"), "_gain_3_");
  hierarchy.tiers = {{member(0), {2, 0}}, {member(1), {}}};
  EXPECT_EQ(ox::pte::context_str_get(hierarchy, "P"), "P_a_2_0_b");
  // Only the innermost member is named, without the outer tiers or their indices.
  EXPECT_EQ(ox::pte::bottom_context_str_get(hierarchy, "P"), "P_b");
  hierarchy.tiers = {{member(1), {}}, {member(2), {7}}};
  EXPECT_EQ(ox::pte::context_str_get(hierarchy, "P"), "P_b_c_7");
  hierarchy.tiers.pop_back();
  EXPECT_EQ(ox::pte::bottom_context_str_get(hierarchy, "P"), ox::pte::context_str_get(hierarchy, "P"));
  hierarchy.tiers.clear();
  EXPECT_EQ(error_of([&] { ox::pte::bottom_context_str_get(hierarchy, "P"); }),
            "bottom_context_str_get() -- hierarchy is empty\n");
}

TEST_F(context_str_test, text_up_to_the_tier_holding_a_field) {
  hierarchy.tiers = {{member(0), {5}}, {member(1), {1}}, {member(2), {}}};
  ox::strudel::field_t out;
  // The text stops at the tier that has the field, so b and c are left out, and i takes that
  // tier's index 5.
  EXPECT_EQ(ox::pte::context_str_get_at_field_find(hierarchy, "found", out, "P"), "P_a_5");
  EXPECT_EQ(out.text, "5");
  EXPECT_EQ(error_of([&] { ox::pte::context_str_get_at_field_find(hierarchy, "none", out, "P"); }),
            "context_str_get_at_field_find() -- no field, 'none'");
}

TEST_F(context_str_test, indices_by_order_and_by_type) {
  hierarchy.tiers = {{member(0), {1, 2}}, {member(1), {3}}, {member(2), {}}};
  struct case_t {
    std::int32_t order;
    std::int32_t index;
  };
  // From the innermost outward, passing over the tier without indices.
  for (const auto& c : {case_t{0, 3}, case_t{1, 2}, case_t{2, 1}}) EXPECT_EQ(ox::pte::index_get(hierarchy, c.order), c.index);
  // The tiers hold three indices, so 3 is the first order past the end.
  for (std::int32_t order : {3, -1})
    EXPECT_EQ(error_of([&] { ox::pte::index_get(hierarchy, order); }),
              "index_get() -- no variable of iteration of order '" + std::to_string(order) + "'");

  // The innermost tier of the type wins; its indices count from the first.
  hierarchy.tiers = {{member(0), {1, 2}}, {member(1), {3}}, {member(2), {8, 9}}};
  EXPECT_EQ(ox::pte::msv_index_get_after_type(hierarchy, 0, "T"), 8);
  EXPECT_EQ(ox::pte::msv_index_get_after_type(hierarchy, 1, "T"), 9);
  EXPECT_EQ(ox::pte::msv_index_get_after_type(hierarchy, 0, "U"), 3);
  // Tier b has the single index 3. The search does not run on into the indices of c, the tier
  // inside it.
  EXPECT_EQ(error_of([&] { ox::pte::msv_index_get_after_type(hierarchy, 1, "U"); }),
            "msv_index_get_after_type() -- no index of order 1 following tier 'U'\n");
  EXPECT_EQ(error_of([&] { ox::pte::msv_index_get_after_type(hierarchy, 0, "V"); }),
            "msv_index_get_after_type() -- no tier, 'V'");
}

}  // namespace
