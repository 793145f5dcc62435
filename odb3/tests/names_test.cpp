#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "fixture.h"
#include "odb3/name_set.h"
#include "odb3/names.h"

namespace odb3_test {
namespace {

// Every length from empty to past two words, and each length once with every single byte changed:
// a comparison that read a word short, or past the name, would take two of them for one.
std::vector<std::string> names_differing_by_one_byte() {
  std::vector<std::string> names;
  for (std::size_t length = 0; length <= 40; ++length) {
    names.push_back(std::string(length, 'x'));
    for (std::size_t at = 0; at < length; ++at) {
      names.push_back(std::string(length, 'x'));
      names.back()[at] = 'y';
    }
  }
  return names;
}

TEST(names, short_and_long_names_compare_by_every_byte) {
  const std::vector<std::string> names = names_differing_by_one_byte();
  for (const std::string& a : names)
    for (const std::string& b : names) {
      if (a.size() != b.size()) continue;
      ASSERT_EQ(detail::same_name(a, b), a == b) << a << " " << b;
      ASSERT_EQ(detail::same_short_name(a, b), a == b && a.size() <= 16) << a << " " << b;
      if (a == b) {
        ASSERT_EQ(detail::name_hash(a), detail::name_hash(std::string(b))) << a;
      }
    }
}

// Members are found by name through a hashed index of the class and its bases; every name of the
// set above, half in a base and half in the class derived from it, is found as itself and no other.
TEST_F(db_test, members_are_found_by_every_byte_of_their_names_through_the_chain) {
  const std::vector<std::string> names = names_differing_by_one_byte();
  class_t* base = ctx->create_class("base");
  for (std::size_t n = 0; n < names.size(); n += 2) base->add_member_int(names[n], 0, 0);
  class_t* sub = ctx->create_subclass("sub", base);
  for (std::size_t n = 1; n < names.size(); n += 2) sub->add_member_int(names[n], 0, 0);
  for (std::size_t n = 0; n < names.size(); ++n) {
    member_mgr_abc* found = sub->find_member(names[n]);
    ASSERT_NE(found, nullptr) << names[n];
    EXPECT_EQ(found->name, names[n]);
    EXPECT_EQ(base->find_member(names[n]) != nullptr, n % 2 == 0) << names[n];
  }
  EXPECT_EQ(sub->find_member(std::string(41, 'x')), nullptr);
  EXPECT_EQ(sub->find_member("xz"), nullptr);
  EXPECT_EQ(ctx->create_class("empty")->find_member("x"), nullptr);
}

// Tables and indexes found last are remembered by name: one of the same length that differs in a
// single byte is another table.
TEST_F(db_test, tables_and_indexes_of_nearly_the_same_name_are_told_apart) {
  for (const std::size_t length : {1u, 3u, 5u, 8u, 12u, 16u, 17u, 30u}) {
    const std::string a(length, 'a');
    std::string b = a;
    b[length / 2] = 'b';
    table_t* ta = ctx->create_table("t" + a);
    table_t* tb = ctx->create_table("t" + b);
    ta->add_index_int(a);
    ta->add_index_int(b);
    for (int round = 0; round < 2; ++round) {
      EXPECT_EQ(ctx->get_table("t" + a), ta) << length;
      EXPECT_EQ(ctx->get_table("t" + b), tb) << length;
      EXPECT_EQ(ta->find_index(a), ta->indexes.at(a).get()) << length;
      EXPECT_EQ(ta->find_index(b), ta->indexes.at(b).get()) << length;
    }
  }
}

// A name set holds what it was made of and nothing that differs from one of its names in a single
// byte or in length, short, long or past the lengths it keeps a bit for.
TEST(names, a_name_set_holds_its_names_and_no_other) {
  std::vector<std::string> names = names_differing_by_one_byte();
  names.push_back(std::string(70, 'x'));
  names.push_back(std::string(70, 'y'));
  std::set<std::string> chosen;
  for (std::size_t n = 0; n < names.size(); n += 3) chosen.insert(names[n]);
  const name_set_t set(chosen.begin(), chosen.end());
  for (const std::string& name : names) {
    ASSERT_EQ(set.contains(name), chosen.count(name) == 1) << name.size() << " " << name;
    ASSERT_EQ(set.any_of({"unknown", name}), chosen.count(name) == 1) << name;
  }
  EXPECT_FALSE(set.any_of({}));
  EXPECT_FALSE(name_set_t{}.contains(""));
}

}  // namespace
}  // namespace odb3_test
