/*
 * Checks the binary document writer and reader against each other, and the reader against
 * documents assembled byte by byte. The fixture makes classes in a context, stores instances in a
 * private folder and loads them again; the reader hands over instances the test then owns and must
 * free. Sound documents must come back with their values, references and order, and odd but
 * readable ones with a count of what was ignored. Damaged ones must be refused with an exact
 * message and leave no instance alive, and a store that fails must leave the previous file as it
 * was.
 */
#include <sys/resource.h>

#include <csignal>
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <map>
#include <random>
#include <stdexcept>
#include <array>

#include "odb3/restore.h"
#include "odb3/store.h"
#include "odb3/token.h"
#include "damaged_document.h"
#include "stored_document.h"
#include "persist_fixture.h"

namespace odb3_test {
namespace {

// Four bytes, lowest first, as the format keeps its indexes, lengths and ids: u32(2) gives 02 00
// 00 00. Written out by shifts, so the expected bytes do not depend on the byte order of the
// machine running the test.
std::string u32(std::uint32_t v) {
  return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
}
// A text at its first mention: the mark "!", its index, its length and its bytes, 9 bytes more
// than the text itself, so "page" takes 13. Later mentions are "@" and the index alone, 5 bytes
// whatever the text's length.
std::string new_string(std::uint32_t index, const std::string& text) { return "!" + u32(index) + u32(text.size()) + text; }

// Instances made here are not inserted in the context, and neither the writer nor the reader needs
// them to be. The fixture therefore owns them itself, the ones it makes and the ones a load hands
// over.
class store_restore_test : public persist_test {
protected:
  // page: name (string), parent (reference), visible (bool).
  class_t* make_page_class() {
    // The order of these members is the order of the members in a stored record, so the byte-exact
    // example depends on it.
    class_t* c = ctx->create_class("page");
    c->add_member_string("name", "", 0);
    c->add_member_reference("parent", nullptr, 0);
    c->add_member_bool("visible", false, 0);
    return c;
  }

  // Every stored type, one not-persisted member and a void member.
  class_t* make_all_class() {
    // The defaults 7 and 5 are not zero, so a member left at its class default can be told from
    // one that was merely zeroed.
    class_t* c = ctx->create_class("all");
    c->add_member_int("i", 7, 0);
    c->add_member_float("f", 0, 0);
    c->add_member_double("d", 0, 0);
    c->add_member_string("s", "", 0);
    c->add_member_atom_string("a", "", 0, ctx->atom_table.get());
    c->add_member_reference("r", nullptr, 0);
    c->add_member_bool("b", false, 0);
    c->add_member_int("volatile", 5, flag_not_stored);
    c->add_member_void("v", 0);
    return c;
  }

  // What one load gave. The set holds bare pointers and frees nothing: pass it to adopt once, or
  // delete its instances by hand.
  struct loaded_t {
    instance_set_t instances;
    std::int32_t ignored = 0;
    // The instances in the set's order, which is creation order. It equals file order only while
    // no record refers forward, since a forward reference makes its target before that target's
    // own record is reached.
    std::vector<instance_t*> list() const { return {instances.begin(), instances.end()}; }
  };

  // Reads a whole document with the given instance standing for the root, which has no record of
  // its own. The reader is gone on return while its instances live on, so the caller owns them. An
  // exception from the reader passes straight through, and then there is nothing to adopt.
  loaded_t load(const std::string& file, instance_t* root) {
    loaded_t out;
    restore_bin_t reader(ctx.get(), file);
    reader.set_root(root);
    reader.load();
    reader.get_instances(out.instances);
    out.ignored = reader.ignored;
    return out;
  }

  // Writes the items in creation order, whatever order they are listed in. A reference to the root
  // is written as id 1, and one to an instance that is neither the root nor among the items reads
  // back as null.
  void store(const std::string& file, const std::vector<instance_t*>& items, instance_t* root) {
    store_bin_t writer(ctx.get(), file);
    writer.set_root(root);
    for (auto* i : items) writer.add_instance(i);
    writer.store();
  }

  // As a member of the derived fixture this is destroyed before the context held by a base, so the
  // instances go while their classes still exist.
  std::vector<std::unique_ptr<instance_t>> owned;
  instance_t* make(class_t* c) { return owned.emplace_back(std::make_unique<instance_t>(c)).get(); }
  // Takes over the instances of one load. Calling it twice for the same load would free them
  // twice. The set stays usable afterwards, since only the ownership moves and the pointers remain
  // the same.
  void adopt(loaded_t& l) {
    for (auto* i : l.instances) owned.emplace_back(i);
  }
};

// Pins the format byte for byte, so a change to the layout shows here even when the writer and the
// reader change together and still agree.
TEST_F(store_restore_test, two_pages_give_the_123_byte_example_and_read_back) {
  class_t* page = make_page_class();
  instance_t* root = make(page);
  instance_t* p1 = make(page);
  instance_t* p2 = make(page);
  for (auto* p : {p1, p2}) {
    p->set("name", value_t("P1"));
    p->set("parent", value_t(root));
  }
  // Only the first page is visible, so the two records end in different bool bytes, "t" and "f".
  p1->set("visible", value_t(true));
  store(path("doc"), {p1, p2}, root);

  // The first record defines each text and takes 82 bytes; the second repeats them by index and
  // takes 39. With the opening and closing brackets that makes 123. Ids start at 2 because 1
  // stands for the root, which both parent members name.
  const std::string expected = "[{" + new_string(0, "page") + u32(2) + "s" + new_string(1, "name") +
                               new_string(2, "P1") + "r" + new_string(3, "parent") + u32(1) + "b" +
                               new_string(4, "visible") + "t}" + "{@" + u32(0) + u32(3) + "s@" + u32(1) + "@" +
                               u32(2) + "r@" + u32(3) + u32(1) + "b@" + u32(4) + "f}]";
  ASSERT_EQ(expected.size(), 123u);
  EXPECT_EQ(read_file(path("doc")), expected);

  // Loading under another root than the one stored shows that id 1 means whatever root the reader
  // is given, not a particular instance.
  instance_t* other_root = make(page);
  loaded_t l = load(path("doc"), other_root);
  adopt(l);
  ASSERT_EQ(l.instances.size(), 2u);
  EXPECT_EQ(l.ignored, 0);
  auto items = l.list();
  EXPECT_EQ(items[0]->get_string("name"), "P1");
  EXPECT_EQ(items[0]->get_instance("parent"), other_root);
  EXPECT_TRUE(items[0]->get_bool("visible"));
  EXPECT_FALSE(items[1]->get_bool("visible"));
  // The document alone is in the folder: the store left no temporary file beside it.
  EXPECT_EQ(file_count(), 1u);
}

TEST_F(store_restore_test, round_trip_keeps_values_and_references) {
  class_t* all = make_all_class();
  instance_t* root = make(all);
  instance_t* a = make(all);
  instance_t* b = make(all);
  instance_t* outside = make(all);
  // a refers forward to b (b is stored after a, since it was created later).
  a->set("r", value_t(b));
  b->set("r", value_t(outside));
  a->set("i", value_t(-123456));
  a->set("f", value_t(1.5f));
  // Far outside the range of a float, so the value would be lost if a double passed through one on
  // the way.
  a->set("d", value_t(-2.25e300));
  // The length is given because the text holds a zero byte: built from the literal alone it would
  // end after "x". The byte 0xff checks that the text is not treated as characters of some
  // encoding.
  a->set("s", value_t(std::string("x\0y\xff", 4)));
  a->set("a", value_t("atom"));
  a->set("b", value_t(true));
  // Set to something other than the default 5, so that reading 5 back proves the value was not
  // stored.
  a->set("volatile", value_t(99));
  b->set("s", value_t(""));
  // The instance called outside is not listed, so the reference from b has no record to lead to
  // and must not keep a dangling id in the file.
  store(path("doc"), {a, b}, root);

  loaded_t l = load(path("doc"), root);
  adopt(l);
  ASSERT_EQ(l.instances.size(), 2u);
  auto items = l.list();
  instance_t *ra = items[0], *rb = items[1];
  EXPECT_EQ(ra->get_instance("r"), rb) << "forward reference resolves to the built instance";
  EXPECT_EQ(rb->get_instance("r"), nullptr) << "reference outside the set reads back as null";
  EXPECT_EQ(ra->get_int("i"), -123456);
  EXPECT_EQ(ra->get("f").get_float(), 1.5f);
  EXPECT_EQ(ra->get_double("d"), -2.25e300);
  EXPECT_EQ(ra->get_string("s"), std::string("x\0y\xff", 4));
  EXPECT_EQ(ra->get_string("a"), "atom");
  EXPECT_TRUE(ra->get_bool("b"));
  EXPECT_EQ(ra->get_int("volatile"), 5) << "not-persisted member takes the class default";
  EXPECT_EQ(rb->get_string("s"), "");
  // Even the member's name is absent from the file, so a reader never meets it and has nothing to
  // ignore.
  EXPECT_EQ(read_file(path("doc")).find("volatile"), std::string::npos);
}

// Records after the first of a class are read by the layout the first one showed: every type,
// a text new or repeated or empty, a reference back, forward or to nothing, must come back as it
// went out in each of them.
TEST_F(store_restore_test, later_records_of_a_class_keep_every_value) {
  class_t* all = make_all_class();
  instance_t* root = make(all);
  struct values_t {
    std::int32_t i;
    float f;
    double d;
    std::string s;
    bool b;
    int refers_to;  // index into the items, -1 for none
  };
  // The references go forward (0 to 2), back (1 to 0 and 3 to 1) and nowhere (-1). The text
  // "shared" is defined by the first record and repeated by index in the second, while "its own"
  // is new in a record already read by the remembered layout.
  const values_t values[] = {{-1, 0.25f, 1e-300, "shared", true, 2},
                             {2000000000, -3.5f, -0.0, "shared", false, 0},
                             {0, 1e30f, 7.125, "", true, -1},
                             {-7, 0.0f, 3.0, "its own", false, 1}};
  std::vector<instance_t*> items;
  // All items are made before any member is set, because item 0 refers to item 2, which must exist
  // by then.
  for (std::size_t n = 0; n < std::size(values); ++n) items.push_back(make(all));
  for (std::size_t n = 0; n < items.size(); ++n) {
    const values_t& v = values[n];
    items[n]->set("i", value_t(v.i));
    items[n]->set("f", value_t(v.f));
    items[n]->set("d", value_t(v.d));
    items[n]->set("s", value_t(v.s));
    items[n]->set("b", value_t(v.b));
    items[n]->set("r", value_t(v.refers_to < 0 ? nullptr : items[std::size_t(v.refers_to)]));
  }
  store(path("doc"), items, root);
  loaded_t l = load(path("doc"), root);
  adopt(l);
  // A forward reference makes its target early, so creation order is not file order: the items
  // are told apart by their distinct ints.
  std::map<std::int32_t, instance_t*> back;
  for (instance_t* i : l.instances) back[i->get_int("i")] = i;
  // Equal sizes show that no two records came back with the same int, which the lookups below rely
  // on.
  ASSERT_EQ(back.size(), items.size());
  for (const values_t& v : values) {
    SCOPED_TRACE(v.i);
    ASSERT_EQ(back.count(v.i), 1u);
    const instance_t* i = back[v.i];
    EXPECT_EQ(i->get("f").get_float(), v.f);
    // The sign is compared by itself because -0.0 == 0.0 holds, so the comparison of values would
    // not notice a lost sign.
    EXPECT_EQ(std::signbit(i->get_double("d")), std::signbit(v.d));
    EXPECT_EQ(i->get_double("d"), v.d);
    EXPECT_EQ(i->get_string("s"), v.s);
    EXPECT_EQ(i->get_bool("b"), v.b);
    EXPECT_EQ(i->get_instance("r"), v.refers_to < 0 ? nullptr : back[values[v.refers_to].i]);
  }
}

// The set made while reading goes whole to the first empty set asked for; any later or non-empty
// set receives the same instances, in creation order, forward references included.
TEST_F(store_restore_test, instances_read_reach_every_set_asked_for) {
  class_t* page = make_page_class();
  instance_t* root = make(page);
  std::vector<instance_t*> items{make(page), make(page), make(page)};
  items[0]->set("parent", value_t(items[2]));
  store(path("doc"), items, root);
  restore_bin_t reader(ctx.get(), path("doc"));
  reader.set_root(root);
  reader.load();
  // One set is empty and asked first, one is empty and asked second, and one already holds an
  // instance. The count returned is that of the instances read, so the third call gives 3 although
  // its set then holds 4.
  instance_set_t first, second, holding{root};
  EXPECT_EQ(reader.get_instances(first), 3u);
  EXPECT_EQ(reader.get_instances(second), 3u);
  EXPECT_EQ(reader.get_instances(holding), 3u);
  // Only the first set is adopted. The others hold the same pointers, and adopting them too would
  // free each instance more than once.
  for (instance_t* i : first) owned.emplace_back(i);
  EXPECT_EQ(second, first);
  holding.erase(root);
  EXPECT_EQ(holding, first);
  // The third record's instance was made, for the first one's reference, before the second's.
  EXPECT_EQ((*first.begin())->get_instance("parent"), *std::next(first.begin()));
}

// Records read by their class's layout, texts repeated or empty, end at every place in a record
// as they cross the 32 KiB block edges; each keeps every value.
TEST_F(store_restore_test, layout_records_across_block_edges_keep_every_value) {
  class_t* all = make_all_class();
  instance_t* root = make(all);
  const std::string texts[] = {"", "one", "second text", "third"};
  std::vector<instance_t*> items;
  for (int n = 0; n < 4000; ++n) {
    instance_t* i = make(all);
    i->set("i", value_t(n));
    i->set("f", value_t(n * 0.5f));
    i->set("d", value_t(n + 0.125));
    // The text has a period of 4, the reference of 3 and the bool of 5, so a combination of the
    // three recurs only after 60 records and meets the block edges at shifting places.
    i->set("s", value_t(texts[n % 4]));
    i->set("a", value_t(texts[(n + 1) % 4]));
    // For n = 0 the remainder is 0 and items.back() is not evaluated, which matters because the
    // vector is still empty. The other references go to the record just before, never forward, so
    // creation order is file order and the loop below can compare by position.
    i->set("r", value_t(n % 3 ? items.back() : nullptr));
    i->set("b", value_t(n % 5 == 0));
    items.push_back(i);
  }
  store(path("doc"), items, root);
  loaded_t l = load(path("doc"), root);
  adopt(l);
  auto back = l.list();
  ASSERT_EQ(back.size(), items.size());
  for (std::size_t n = 0; n < back.size(); ++n) {
    SCOPED_TRACE(n);
    ASSERT_EQ(back[n]->get_int("i"), static_cast<int>(n));
    // Exact comparison is sound here: n * 0.5f and n + 0.125 have exact binary values for every n
    // below 4000.
    ASSERT_EQ(back[n]->get("f").get_float(), n * 0.5f);
    ASSERT_EQ(back[n]->get_double("d"), n + 0.125);
    ASSERT_EQ(back[n]->get_string("s"), texts[n % 4]);
    ASSERT_EQ(back[n]->get_string("a"), texts[(n + 1) % 4]);
    ASSERT_EQ(back[n]->get_instance("r"), n % 3 ? back[n - 1] : nullptr);
    ASSERT_EQ(back[n]->get_bool("b"), n % 5 == 0);
  }
}

TEST_F(store_restore_test, values_across_block_boundaries_and_long_strings_survive) {
  class_t* all = make_all_class();
  instance_t* root = make(all);
  std::vector<instance_t*> items;
  // Distinct strings of growing length shift every value across the 32 KiB block edges.
  for (int n = 0; n < 600; ++n) {
    instance_t* i = make(all);
    // Lengths run from 0 to 599, 179700 bytes of text in total, which is more than five blocks of
    // 32 KiB. The text is new in each record, so none of these is shortened to an index.
    i->set("s", value_t(std::string(n, char('a' + n % 26))));
    i->set("d", value_t(n + 0.125));
    i->set("i", value_t(n));
    items.push_back(i);
  }
  // Longer than three whole buffers, so the text has to be put together from at least four
  // wherever it starts. The records after number 300 then show that reading goes on at the right
  // byte.
  const std::string huge(3 * restore_bin_t::buffer_size + 17, 'z');
  items[300]->set("a", value_t(huge));
  store(path("doc"), items, root);
  loaded_t l = load(path("doc"), root);
  adopt(l);
  auto back = l.list();
  ASSERT_EQ(back.size(), items.size());
  for (std::size_t n = 0; n < back.size(); ++n) {
    ASSERT_EQ(back[n]->get_string("s"), items[n]->get_string("s"));
    ASSERT_EQ(back[n]->get_double("d"), n + 0.125);
    ASSERT_EQ(back[n]->get_int("i"), static_cast<int>(n));
  }
  EXPECT_EQ(back[300]->get_string("a"), huge);
}

TEST_F(store_restore_test, empty_set_is_two_bytes) {
  store(path("doc"), {}, ctx->root);
  EXPECT_EQ(read_file(path("doc")), "[]");
  loaded_t l = load(path("doc"), ctx->root);
  EXPECT_TRUE(l.instances.empty());
  EXPECT_EQ(l.ignored, 0);
}

TEST_F(store_restore_test, tolerated_oddities) {
  make_page_class();
  // An opened record up to its id, 2, left unclosed so that a case can add members and the closing
  // brace.
  const std::string page = "{" + new_string(0, "page") + u32(2);
  struct case_t {
    const char* what;
    std::string bytes;
    std::size_t instances;
    // Counts the unknown class and, separately, each member that found no place. The first case
    // gives 2, for the class and its one member; the last gives 4, because two records each have
    // an unknown class and one member.
    std::int32_t ignored;
  };
  const case_t cases[] = {
      {"unknown class becomes the null class", "[{" + new_string(0, "gone") + u32(2) + "i" + new_string(1, "n") + u32(4) + "}]", 1, 2},
      {"unknown member is ignored", "[" + page + "i" + new_string(1, "nope") + u32(1) + "}]", 1, 1},
      // No class is remembered after an unknown one, not even for the largest index.
      {"class by the largest index after an unknown class",
       "[{" + new_string(0, "gone") + u32(2) + "s" + new_string(1, "name") + new_string(0xFFFFFFFFu, "gone") + "}{@" +
           u32(0xFFFFFFFFu) + u32(3) + "s@" + u32(1) + new_string(2, "x") + "}]",
       2, 4},
  };
  for (const auto& c : cases) {
    log_capture_t log;
    write_file(path("doc"), c.bytes);
    loaded_t l = load(path("doc"), ctx->root);
    adopt(l);
    EXPECT_EQ(l.instances.size(), c.instances) << c.what;
    EXPECT_EQ(l.ignored, c.ignored) << c.what;
  }
}

// An unknown class is not an error: its record still becomes an instance, of the null class, so
// that references to it have a target. The log names the class as the file spells it.
TEST_F(store_restore_test, bool_byte_other_than_t_is_false_and_unknown_class_is_logged) {
  make_page_class();
  log_capture_t log;
  // The capital "T" is deliberate: only the small letter means true, and any other byte is read as
  // false without refusing the file.
  write_file(path("doc"), "[{" + new_string(0, "page") + u32(2) + "b" + new_string(1, "visible") + "T}" + "{" +
                              new_string(2, "old") + u32(3) + "}]");
  loaded_t l = load(path("doc"), ctx->root);
  adopt(l);
  auto items = l.list();
  ASSERT_EQ(items.size(), 2u);
  EXPECT_FALSE(items[0]->get_bool("visible"));
  EXPECT_EQ(items[1]->get_class_name(), "__null_class__");
  EXPECT_EQ(log.lines, std::vector<std::string>{"class old does not exist"});
}

TEST_F(store_restore_test, class_alias_applies_to_stored_class_names) {
  make_page_class();
  // The file says "sheet", a class that was never created. The alias leads to page before the
  // class is looked up, so nothing counts as ignored and the member name is found as usual.
  ctx->add_class_alias("sheet", "page");
  write_file(path("doc"), "[{" + new_string(0, "sheet") + u32(2) + "s" + new_string(1, "name") + new_string(2, "S") + "}]");
  loaded_t l = load(path("doc"), ctx->root);
  adopt(l);
  ASSERT_EQ(l.instances.size(), 1u);
  EXPECT_EQ((*l.instances.begin())->get_class_name(), "page");
  EXPECT_EQ((*l.instances.begin())->get_string("name"), "S");
  EXPECT_EQ(l.ignored, 0);
}

// Hand-made files may number records in any order and with any ids, near or far.
TEST_F(store_restore_test, ids_in_any_order_and_size_resolve) {
  make_page_class();
  // Close to the largest 32-bit value, so ids cannot be taken as positions in an array sized by
  // the largest of them.
  const std::uint32_t far = 0xFFFFFFF0u;
  const std::string name = new_string(1, "name"), parent = new_string(2, "parent");
  // 7 refers forward to the far id, which refers back to 7 and forward to 3.
  write_file(path("doc"), "[{" + new_string(0, "page") + u32(7) + "s" + name + new_string(3, "seven") + "r" + parent +
                              u32(far) + "}{@" + u32(0) + u32(far) + "s@" + u32(1) + new_string(4, "far") + "r@" +
                              u32(2) + u32(7) + "}{@" + u32(0) + u32(3) + "r@" + u32(2) + u32(far) + "}]");
  loaded_t l = load(path("doc"), ctx->root);
  adopt(l);
  ASSERT_EQ(l.instances.size(), 3u);
  std::map<std::string, instance_t*> by_name;
  for (instance_t* i : l.instances) by_name[i->get_string("name")] = i;
  EXPECT_EQ(by_name.at("seven")->get_instance("parent"), by_name.at("far"));
  EXPECT_EQ(by_name.at("far")->get_instance("parent"), by_name.at("seven"));
  // The third record gives no name, so it keeps the class default and is found under the empty
  // text.
  EXPECT_EQ(by_name.at("")->get_instance("parent"), by_name.at("far"));
  // The set keeps creation order although the far instance was made early, for the forward
  // reference, and the ids in the file are not ascending.
  EXPECT_TRUE(std::is_sorted(l.instances.begin(), l.instances.end(), instance_order_t()));

  // Of several ids referenced without a record, near and far, the lowest is named.
  write_file(path("doc"), "[{" + new_string(0, "page") + u32(2) + "r" + parent + u32(far) + "r@" + u32(2) + u32(40) +
                              "r@" + u32(2) + u32(9) + "}]");
  // The ids without a record are 0xFFFFFFF0, 40 and 9, and the message names 9. Its value starts
  // at offset 55: 19 bytes up to the first member, 20 for that member with its new name, 10 for
  // the second, and 6 for the token, mark and name index of the third.
  try {
    load(path("doc"), ctx->root);
    ADD_FAILURE() << "accepted";
  } catch (const ox::exception_t& e) {
    // The first reference to it in the file.
    EXPECT_STREQ(e.what(), "file contains corrupt or invalid data at offset 55 of 61 bytes: after 0 whole records, in "
                           "record 1 (id 2, class page) starting at offset 1, where member parent refers to id 9, "
                           "which no record has");
  }
}

// Members are found by name whatever order, class or base a record names them in.
TEST_F(store_restore_test, members_resolve_in_any_order_and_class) {
  class_t* page = make_page_class();
  class_t* item = ctx->create_subclass("item", page);
  item->add_member_int("count", 0, 0);
  class_t* note = ctx->create_class("note");
  note->add_member_int("name", 0, 0);  // same name as page's text member, another type
  // The indexes are not first met in ascending order: the file defines 0, 3, 6, 5, 1, 7, 2 and
  // then 4. Each of these strings is a definition, used at the first mention; later mentions give
  // the index.
  const std::string name = new_string(3, "name"), count = new_string(4, "count"), visible = new_string(5, "visible");
  // Opens a record whose class text has already been defined, so it only works after a record that
  // spells the class out.
  const auto rec = [](std::uint32_t cls, std::uint32_t id) { return "{@" + u32(cls) + u32(id); };
  const std::string bytes =
      "[{" + new_string(0, "page") + u32(2) + "s" + name + new_string(6, "a") + "b" + visible + "t}" +
      "{" + new_string(1, "note") + u32(3) + "i@" + u32(3) + u32(41) + "}" +   // note: name is an int
      rec(0, 4) + "b@" + u32(5) + "ts@" + u32(3) + new_string(7, "b") + "}" +  // page, members swapped
      "{" + new_string(2, "item") + u32(5) + "i" + count + u32(3) + "s@" + u32(3) + "@" + u32(7) + "}" +
      rec(0, 6) + "s@" + u32(3) + "@" + u32(6) + "i@" + u32(4) + u32(1) + "b@" + u32(5) + "t}" +  // page has no count
      rec(2, 7) + "i@" + u32(4) + u32(8) + "s@" + u32(3) + "@" + u32(6) + "}]";
  write_file(path("doc"), bytes);
  log_capture_t log;
  loaded_t l = load(path("doc"), ctx->root);
  adopt(l);
  auto items = l.list();
  ASSERT_EQ(items.size(), 6u);
  // What one record must give. A count of -1 means that the class has no such member and it is not
  // looked up. The name is compared as text, so the note's int 41 is expected as "41".
  struct expect_t {
    const char* cls;
    std::string name;
    bool visible;
    std::int32_t count;
  };
  const expect_t expected[] = {{"page", "a", true, -1}, {"note", "41", false, -1}, {"page", "b", true, -1},
                               {"item", "b", false, 3}, {"page", "a", true, -1}, {"item", "a", false, 8}};
  for (std::size_t n = 0; n < items.size(); ++n) {
    SCOPED_TRACE(n);
    EXPECT_EQ(items[n]->get_class_name(), expected[n].cls);
    EXPECT_EQ(items[n]->get_string("name"), expected[n].name);
    if (expected[n].count >= 0) {
      EXPECT_EQ(items[n]->get_int("count"), expected[n].count);
    }
    // Asked first because note has no such member; for it the false in the table is only a filler.
    if (items[n]->has_member("visible")) {
      EXPECT_EQ(items[n]->get_bool("visible"), expected[n].visible);
    }
  }
  EXPECT_EQ(l.ignored, 1);
  EXPECT_EQ(log.lines, std::vector<std::string>{"ignoring count=1"});
}

// Values whose file type differs from the member's, and members the class guards, end up as a set
// through the class leaves them; two records, so that the second meets the members remembered.
TEST_F(store_restore_test, values_are_stored_as_the_class_would_store_them) {
  class_t* c = ctx->create_class("mixed");
  c->add_member_int("fixed", 9, flag_constant);
  c->add_member_double("d", 0, 0);
  c->add_member_string("s", "", 0);
  c->add_member_int("i", 0, 0);
  c->add_member_bool("b", false, 0);
  c->add_member_float("f", 0, 0);
  c->add_member_uid("uid", 0, 0);
  c->add_member_reference("r", nullptr, 0);
  // Starts in the middle of a member: the leading 4 is the value of fixed, whose token and name
  // are written where the file is put together. The token before each name gives the type in the
  // file, here mostly different from the member's own.
  std::string record = u32(4) + "i" + new_string(2, "d") + u32(5) + "i" + new_string(3, "s") + u32(6) + "s" +
                       new_string(4, "i") + new_string(5, "12") + "s" + new_string(6, "b") + new_string(7, "yes") +
                       "d" + new_string(8, "f") + std::string("\0\0\0\0\0\0\xf8\x3f", 8) + "i" + new_string(9, "uid") +
                       u32(77) + "i" + new_string(10, "r") + u32(3) + "}";
  // The same values with each text given by its index, as a second record of the class has them.
  // The eight bytes are the double 1.5, lowest byte first, with their length given because they
  // begin with zeros.
  const std::string again = u32(4) + "i@" + u32(2) + u32(5) + "i@" + u32(3) + u32(6) + "s@" + u32(4) + "@" + u32(5) +
                            "s@" + u32(6) + "@" + u32(7) + "d@" + u32(8) + std::string("\0\0\0\0\0\0\xf8\x3f", 8) +
                            "i@" + u32(9) + u32(77) + "i@" + u32(10) + u32(3) + "}";
  write_file(path("doc"), "[{" + new_string(0, "mixed") + u32(2) + "i" + new_string(1, "fixed") + record + "{@" +
                              u32(0) + u32(3) + "i@" + u32(1) + again + "]");
  loaded_t l = load(path("doc"), ctx->root);
  adopt(l);
  ASSERT_EQ(l.instances.size(), 2u);
  // The expected values are not written out: the same values are set through the class on a fresh
  // instance, so the test follows whatever conversions and guards the class applies.
  instance_t* expected = make(c);
  expected->set("fixed", value_t(4));
  expected->set("d", value_t(5));
  expected->set("s", value_t(6));
  expected->set("i", value_t("12"));
  expected->set("b", value_t("yes"));
  expected->set("f", value_t(1.5));
  expected->set("uid", value_t(77));
  expected->set("r", value_t(3));
  for (instance_t* i : l.instances)
    for (const char* m : {"fixed", "d", "s", "i", "b", "f", "uid"}) {
      EXPECT_EQ(i->get(m).type, expected->get(m).type) << m;
      EXPECT_EQ(i->get_string(m), expected->get_string(m)) << m;
    }
  // The file gives r the int 3, and a record with id 3 does exist. A plain int is still not taken
  // as a reference to it, so the member stays null.
  for (instance_t* i : l.instances) EXPECT_EQ(i->get_instance("r"), nullptr);
  EXPECT_EQ(l.ignored, 0);
}

// Records of a class are read by the string indexes of their names once one record has shown
// them; a damaged file that defines an index again (here as a value) must still be read by the
// texts it now names.
TEST_F(store_restore_test, text_index_defined_again_names_its_new_text) {
  make_page_class();
  ctx->create_class("note")->add_member_int("name", 0, 0);
  // Always names the class by index 0, so once that index is defined again the same bytes mean
  // another class.
  const auto rec = [](std::uint32_t id) { return "{@" + u32(0) + u32(id); };
  // Two plain records come first, the second by indexes only, so the layout of the class has been
  // remembered and used before an index changes its meaning.
  const std::string first = "[{" + new_string(0, "page") + u32(2) + "s" + new_string(1, "name") + new_string(2, "a") + "}" +
                            rec(3) + "s@" + u32(1) + "@" + u32(2) + "}";
  struct case_t {
    const char* what;
    std::string rest;
    std::vector<std::string> classes, names;
    std::int32_t ignored;
  };
  // In the first case record 4 takes "gone" as its name and thereby redefines index 1, so record 5
  // sets a member called gone, which page lacks: one ignored, name empty. In the second case index
  // 0 becomes "note", so record 5 is a note and its int 42 is read into that class's name.
  const case_t cases[] = {
      {"member name", rec(4) + "s@" + u32(1) + new_string(1, "gone") + "}" + rec(5) + "s@" + u32(1) + "@" + u32(2) + "}]",
       {"page", "page", "page", "page"}, {"a", "a", "gone", ""}, 1},
      {"class name", rec(4) + "s@" + u32(1) + new_string(0, "note") + "}" + rec(5) + "i@" + u32(1) + u32(42) + "}]",
       {"page", "page", "page", "note"}, {"a", "a", "note", "42"}, 0},
  };
  for (const auto& c : cases) {
    log_capture_t log;
    write_file(path("doc"), first + c.rest);
    loaded_t l = load(path("doc"), ctx->root);
    adopt(l);
    std::vector<std::string> classes, names;
    for (instance_t* i : l.instances) {
      classes.push_back(i->get_class_name());
      names.push_back(i->get_string("name"));
    }
    EXPECT_EQ(classes, c.classes) << c.what;
    EXPECT_EQ(names, c.names) << c.what;
    EXPECT_EQ(l.ignored, c.ignored) << c.what;
  }
}

// Messages are compared whole, so the offsets and the wording are part of what is checked. A
// message says only what is known where reading stopped: the id and class appear once they have
// been read.
TEST_F(store_restore_test, damaged_files_are_refused_and_create_nothing) {
  make_page_class();
  const std::string page = "{" + new_string(0, "page");
  struct case_t {
    const char* what;
    std::string bytes;
    std::string message;
  };
  const std::string corrupt = "file contains corrupt or invalid data";
  const std::string early = "unexpected end of file";
  // Offsets in the first record can be counted: the bracket at 0, the record at 1, the class text
  // from 2 to 14, the id at 15 and the first member at 19.
  const std::string in_first = ", in record 1 (id 2, class page) starting at offset 1";
  // Example, the id defined twice: the first record ends with its brace at 19, the second starts
  // at 20, and its mark and class index fill 21 to 25, so the repeated id lies at 26 of 32 bytes.
  const case_t cases[] = {
      {"empty file", "", early + " at offset 0 of 0 bytes: after 0 whole records, where the document must start"},
      {"only the start", "[",
       early + " at offset 1 of 1 byte: after 0 whole records, where a record or the end of the document must start"},
      {"wrong first byte", "{]", corrupt + " at offset 0 of 2 bytes: after 0 whole records, where the document must start"},
      {"truncated value", "[" + page + u32(2) + "i" + new_string(1, "n") + "\x01\x02",
       early + " at offset 32 of 32 bytes: after 0 whole records" + in_first},
      // Stopped where the text would start.
      {"string longer than the file", "[{!" + u32(0) + u32(0xFFFFFFF0u) + "page",
       early + " at offset 11 of 15 bytes: after 0 whole records, in record 1 starting at offset 1"},
      // The token, not the name after it.
      {"unknown member token", "[" + page + u32(2) + "q" + new_string(1, "n") + "}]",
       corrupt + " at offset 19 of 32 bytes: after 0 whole records" + in_first +
           ", where a member or the end of the record must start"},
      {"unknown string token", "[{#",
       corrupt + " at offset 2 of 3 bytes: after 0 whole records, in record 1 starting at offset 1, where a text must start"},
      {"unknown string token of a value", "[" + page + u32(2) + "s" + new_string(1, "n") + "#}]",
       corrupt + " at offset 30 of 33 bytes: after 0 whole records" + in_first + ", where a text must start"},
      {"record with id 0", "[" + page + u32(0) + "}]",
       corrupt + " at offset 15 of 21 bytes: after 0 whole records, in record 1 (id 0, class page) starting at offset 1, "
                 "where the record's id must be 2 or more, not 0"},
      {"record with id 1", "[" + page + u32(1) + "}]",
       corrupt + " at offset 15 of 21 bytes: after 0 whole records, in record 1 (id 1, class page) starting at offset 1, "
                 "where the record's id must be 2 or more, not 1"},
      {"id defined twice", "[" + page + u32(2) + "}{@" + u32(0) + u32(2) + "}]",
       corrupt + " at offset 26 of 32 bytes: after 1 whole record, in record 2 (id 2, class page) starting at offset 20, "
                 "where the record's id must be its own, not that of record 1 starting at offset 1"},
      {"reference never defined", "[" + page + u32(2) + "r" + new_string(1, "parent") + u32(9) + "}]",
       corrupt + " at offset 35 of 41 bytes: after 0 whole records" + in_first +
           ", where member parent refers to id 9, which no record has"},
      // The writer defines every text before it repeats it.
      {"text index never defined", "[" + page + u32(2) + "s" + new_string(1, "name") + "@" + u32(77) + "}]",
       corrupt + " at offset 34 of 40 bytes: after 0 whole records" + in_first +
           ", where a text index must name a text defined before it, not 77"},
      {"class by an index never defined", "[{@" + u32(3) + u32(2) + "}]",
       corrupt + " at offset 3 of 13 bytes: after 0 whole records, in record 1 starting at offset 1, "
                 "where a text index must name a text defined before it, not 3"},
      {"unfinished record", "[" + page + u32(2) + "r" + new_string(1, "parent") + u32(3),
       early + " at offset 39 of 39 bytes: after 0 whole records" + in_first},
      // The first record shows name as an int, which is not read straight into the text; zero
      // bytes where the second record's member should be are no member at all.
      {"zero bytes for a member not read straight",
       "[" + page + u32(2) + "i" + new_string(1, "name") + u32(5) + "}{@" + u32(0) + u32(3) + std::string(16, '\0') + "}]",
       corrupt + " at offset 48 of 66 bytes: after 1 whole record, in record 2 (id 3, class page) starting at offset 38, "
                 "where a member or the end of the record must start"},
      // A class name that is no plain text is not repeated in the message.
      {"class name of control bytes", "[{" + new_string(0, "p\x01") + u32(2) + "X",
       corrupt + " at offset 17 of 18 bytes: after 0 whole records, in record 1 (id 2) starting at offset 1, "
                 "where a member or the end of the record must start"},
  };
  const std::size_t live_before = ctx->instance_manager->inserted.size();
  log_capture_t log;
  for (const auto& c : cases) {
    write_file(path("doc"), c.bytes);
    // Made outside the try block: even an empty file must open without an error, and the refusal
    // has to come from load.
    restore_bin_t reader(ctx.get(), path("doc"));
    reader.set_root(ctx->root);
    try {
      reader.load();
      ADD_FAILURE() << c.what << ": accepted";
    } catch (const ox::exception_t& e) {
      EXPECT_EQ(e.what(), c.message) << c.what;
    }
    instance_set_t out;
    // Holds also where a sound record came before the damage, as with the id defined twice: after
    // a refusal none of the document is handed out.
    EXPECT_EQ(reader.get_instances(out), 0u) << c.what;
  }
  EXPECT_EQ(ctx->instance_manager->inserted.size(), live_before);
}

// Instances alive in the process, loaded or not.
std::size_t live_instances() {
  // One bit is set for each living instance, so the bits set in all words together are the count;
  // a word of binary 1011 adds 3. The context's set of inserted instances would not show a leak,
  // as an instance can live without being inserted.
  std::size_t count = 0;
  for (std::uint64_t word : detail::alive_bits) count += static_cast<std::size_t>(std::popcount(word));
  return count;
}

TEST_F(store_restore_test, a_document_damaged_anywhere_is_refused_with_its_place) {
  const std::vector<damaged_document_t> cases = damaged_documents(ctx.get(), path("written"), owned);
  ASSERT_FALSE(cases.empty());
  // The undamaged document loads, with four instances, so the refusals below are due to the damage
  // alone.
  loaded_t whole = load(path("written"), ctx->root);
  adopt(whole);
  ASSERT_EQ(whole.instances.size(), 4u);
  const std::size_t inserted = ctx->instance_manager->inserted.size();
  for (const damaged_document_t& c : cases) {
    SCOPED_TRACE(c.what);
    write_file(path("doc"), c.bytes);
    const std::size_t live = live_instances();
    restore_bin_t reader(ctx.get(), path("doc"));
    reader.set_root(ctx->root);
    try {
      reader.load();
      ADD_FAILURE() << "accepted";
    } catch (const ox::exception_t& e) {
      EXPECT_EQ(e.what(), c.message);
    }
    // Compared while the reader still exists, so a refused load must have freed what it made by
    // the time it throws, not only when the reader is destroyed.
    EXPECT_EQ(live_instances(), live);
    instance_set_t out;
    EXPECT_EQ(reader.get_instances(out), 0u);
    for (instance_t* i : out) delete i;  // what an accepted file made
  }
  EXPECT_EQ(ctx->instance_manager->inserted.size(), inserted);
}

// The document of a page, a device on it, two points of the device and two wires between them,
// as a save writes it, damaged in the references a save follows and in its repeated texts: each
// copy is refused by a reader that takes only what a save keeps, with the place (the record, its
// id and class, and the member), and creates nothing. The first wire was made first, so it comes
// before what it depends on: the record named is the first whose own reference leads nowhere, not
// the first that a save would leave out. Damaged references alone are refused only when the
// caller asks; a text index never defined always is.
TEST_F(store_restore_test, a_record_a_save_would_leave_out_is_refused_with_its_place) {
  class_t* page = make_page_class();
  class_t* device = ctx->create_class("device");
  device->add_member_reference("parent", nullptr, 0);
  class_t* point = ctx->create_class("point");
  point->add_member_reference("parent", nullptr, 0);
  point->add_member_string("name", "", 0);
  class_t* wire = ctx->create_class("wire");
  wire->add_member_reference("first", nullptr, 0);
  wire->add_member_reference("second", nullptr, 0);
  ctx->create_class("note")->add_member_int("n", 0, 0);  // refers to nothing: a save never keeps one
  ctx->begin_operation("build");
  // The first wire is inserted before the page, the device and the points, so its record comes
  // first and its references all lead forward. The second is inserted last, so that its member
  // names are already defined and stand as indexes.
  instance_t* wires[2] = {insert_new(wire), nullptr};
  instance_t* p = insert_new(page);
  p->set("parent", value_t(ctx->root));
  instance_t* d = insert_new(device);
  d->set("parent", value_t(p));
  instance_t* ends[2];
  for (instance_t*& end : ends) {
    end = insert_new(point);
    end->set("parent", value_t(d));
    end->set("name", value_t("in"));
  }
  wires[1] = insert_new(wire);  // names its ends by the texts the first wire defines
  for (int n = 0; n < 2; ++n) {
    // The ends are crossed: the first wire goes from point 5 to point 6, the second from 6 to 5.
    wires[n]->set("first", value_t(ends[n]));
    wires[n]->set("second", value_t(ends[1 - n]));
  }
  ctx->commit_operation();
  // Starts with the root alone. The store adds the instances that depend on it, and no note is
  // among them as none was made.
  instance_set_t saved{ctx->root};
  store_file(path("written"), saved, ctx.get(), ctx->root, format_binary);
  const std::string doc = read_file(path("written"));
  // Ids 2 to 7: wire, page, device, points, wire.
  const std::vector<test_main::stored_record_t> r = test_main::stored_records(doc);
  ASSERT_EQ(r.size(), 6u);
  ASSERT_EQ(r[0].class_name, "wire");
  {
    // The document must first pass as it is under the strict rule, or the refusals below would
    // prove nothing.
    restore_bin_t reader(ctx.get(), path("written"));
    reader.set_root(ctx->root);
    reader.load(restore_abc::accept_t::dependents_of_root);
    instance_set_t whole;
    EXPECT_EQ(reader.get_instances(whole), 6u);
    for (instance_t* i : whole) delete i;
  }

  const auto put = test_main::with_u32;
  // The place of the n-th record, from its size on.
  const auto record = [&](std::size_t n, const char* head) {
    // n counts from 1 as the messages do, while r counts from 0, so record 2 is r[1]. The size is
    // that of the undamaged document, which fits because the edits replace bytes in place; the
    // case that adds a record spells out its own place, 19 bytes longer.
    return " of " + std::to_string(doc.size()) + " bytes: after " + std::to_string(n - 1) +
           (n == 2 ? " whole record" : " whole records") + ", in record " + std::to_string(n) + " " + head +
           " starting at offset " + std::to_string(r[n - 1].start);
  };
  const std::string corrupt = "file contains corrupt or invalid data at offset ";
  const std::string out = ": a save would leave the record out";
  const test_main::stored_member_t& page_parent = r[1].member("parent");
  const test_main::stored_member_t& device_parent = r[2].member("parent");
  const test_main::stored_member_t& second = r[5].member("second");
  std::string unknown = doc, as_number = doc, wire_end = doc;
  unknown[r[2].start + 15] = 'f';  // "{!", index, length, "device": the device's class is "devicf"
  // Only the type token changes. An int takes four bytes like a reference, so the rest of the
  // record still reads correctly and the type is the only thing to object to.
  as_number[page_parent.at] = 'i';
  // The second end named by the first end's name index.
  wire_end.replace(second.at + 2, 4, doc.substr(r[5].member("first").at + 2, 4));
  struct case_t {
    const char* what;
    std::string bytes;
    std::string message;
    // True where the damage stops the reading itself, so that accept_t::any_records refuses the
    // file too. The others can be read in full and break only the rule about what a save keeps.
    bool refused_by_any;
  } cases[] = {
      {"a page's parent set to none", put(doc, page_parent.value_at, 0),
       corrupt + std::to_string(page_parent.value_at) + record(2, "(id 3, class page)") +
           ", where member parent refers to no record" + out,
       false},
      {"a device's parent set to none", put(doc, device_parent.value_at, 0),
       corrupt + std::to_string(device_parent.value_at) + record(3, "(id 4, class device)") +
           ", where member parent refers to no record" + out,
       false},
      {"a page's parent set to the page", put(doc, page_parent.value_at, 3),
       corrupt + std::to_string(page_parent.value_at) + record(2, "(id 3, class page)") +
           ", where member parent refers to the record itself" + out,
       false},
      {"a wire's second end named as its first", wire_end,
       corrupt + std::to_string(r[5].start) + record(6, "(id 7, class wire)") + ", which has no member second" + out, false},
      {"a wire's end set to the wire", put(doc, second.value_at, 7),
       corrupt + std::to_string(second.value_at) + record(6, "(id 7, class wire)") +
           ", where member second refers to the record itself" + out,
       false},
      // None of them leads to the root, nor nowhere: the first in the file is named.
      {"a page and its device each other's parent", put(doc, page_parent.value_at, 4),
       corrupt + std::to_string(r[0].member("first").value_at) + record(1, "(id 2, class wire)") +
           ", where member first refers to record 4 (id 5, class point) starting at offset " + std::to_string(r[3].start) +
           ", which a save leaves out: it would leave this record out too",
       false},
      {"points on a device of a class not known", unknown,
       corrupt + std::to_string(r[3].member("parent").value_at) + record(4, "(id 5, class point)") +
           ", where member parent refers to record 3 (id 4, class devicf) starting at offset " +
           std::to_string(r[2].start) + ", of a class not known here: a save would leave both out",
       false},
      {"a record of a class that refers to nothing", doc.substr(0, doc.size() - 1) + "{" + new_string(99, "note") + u32(8) + "}]",
       corrupt + std::to_string(doc.size() - 1) + " of " + std::to_string(doc.size() + 19) +
           " bytes: after 6 whole records, in record 7 (id 8, class note) starting at offset " +
           std::to_string(doc.size() - 1) + ", which refers to no record" + out,
       false},
      {"a page's parent stored as a number", as_number,
       corrupt + std::to_string(page_parent.at) + record(2, "(id 3, class page)") + ", where member parent must be a reference" + out,
       false},
      // The second point's name is read by the layout of the first point's record.
      {"a repeated text's index never defined", put(doc, r[4].member("name").value_at + 1, 9999),
       corrupt + std::to_string(r[4].member("name").value_at + 1) + record(5, "(id 6, class point)") +
           ", where a text index must name a text defined before it, not 9999",
       true},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.what);
    write_file(path("doc"), c.bytes);
    const std::size_t live = live_instances();
    for (const auto accept : {restore_abc::accept_t::dependents_of_root, restore_abc::accept_t::any_records}) {
      log_capture_t log;
      restore_bin_t reader(ctx.get(), path("doc"));
      reader.set_root(ctx->root);
      try {
        reader.load(accept);
        // Getting here is right in one situation: any records are accepted and the case is not one
        // that every reader refuses.
        EXPECT_TRUE(accept == restore_abc::accept_t::any_records && !c.refused_by_any) << "accepted";
      } catch (const ox::exception_t& e) {
        EXPECT_EQ(e.what(), c.message);
      }
      instance_set_t made;
      reader.get_instances(made);
      // Frees what an accepted load made, so that the count of living instances after both loads
      // can be compared with the one before them.
      for (instance_t* i : made) delete i;
    }
    EXPECT_EQ(live_instances(), live);
  }
}

// Documents of every shape of reference a save meets (none, the instance itself, a cycle, a
// removed target, an instance outside the document, a reference the store does not follow, a class
// without references), each stored as a save stores the root's dependents: every record the writer
// wrote is read back by a reader that takes only what a save keeps.
TEST_F(store_restore_test, every_document_the_writer_writes_reads_back_whole) {
  class_t* page = make_page_class();
  class_t* wire = ctx->create_class("wire");
  wire->add_member_reference("first", nullptr, 0);
  wire->add_member_reference("second", nullptr, 0);
  class_t* note = ctx->create_class("note");
  note->add_member_reference("parent", nullptr, 0);
  note->add_member_reference("link", nullptr, flag_shared);
  class_t* loose = ctx->create_class("loose");
  loose->add_member_int("n", 0, 0);
  // Never inserted, so it can be referred to but has no record. It is declared outside the loop
  // because the instances of each round may refer to it until they are cleared away.
  instance_t outside(page);
  // A fixed seed with plain remainders: the sequence of mt19937 is set by the standard, so the
  // same documents are built on each run and with each library.
  std::mt19937 random(121);
  std::size_t written = 0, left_out = 0;
  for (int round = 0; round < 40; ++round) {
    SCOPED_TRACE(round);
    std::vector<instance_t*> made;
    // One pick in six is none, one the root and one the instance outside. The remaining half falls
    // on the instances of this round, and by chance also gives cycles and repeated targets.
    const auto any = [&]() -> instance_t* {
      switch (random() % 6) {
        case 0: return nullptr;
        case 1: return ctx->root;
        case 2: return &outside;
        default: return made.empty() ? ctx->root : made[random() % made.size()];
      }
    };
    ctx->begin_operation("build");
    for (int n = 0; n < 60; ++n) {
      class_t* cls = std::array<class_t*, 4>{page, wire, note, loose}[random() % 4];
      made.push_back(insert_new(cls));
    }
    for (instance_t* i : made) {
      // One reference in five is set to the instance itself; the others go through the mix above.
      for (const std::string& member : i->instance_class->reference_members) i->set(member, value_t(random() % 5 ? any() : i));
      if (i->instance_class == note) i->set("link", value_t(any()));
    }
    ctx->commit_operation();
    ctx->begin_operation("remove");  // what refers to these goes with them
    for (int n = 0; n < 3; ++n) made[random() % made.size()]->remove();
    ctx->commit_operation();
    instance_set_t saved{ctx->root};
    store_file(path("doc"), saved, ctx.get(), ctx->root, format_binary);
    restore_bin_t reader(ctx.get(), path("doc"));
    reader.set_root(ctx->root);
    reader.load(restore_abc::accept_t::dependents_of_root);
    instance_set_t read;
    // The root is in the saved set but gets no record, hence one less. An unequal count would mean
    // that the writer wrote a record the strict reader does not return, or the reverse.
    EXPECT_EQ(reader.get_instances(read), saved.size() - 1);
    for (instance_t* i : read) delete i;
    written += saved.size() - 1;
    // Instances still inserted that the store did not add to the set.
    left_out += ctx->instance_manager->inserted.size() - saved.size();
    // Clears the document for the next round. The history still holds the removed instances until
    // it is flushed.
    ctx->begin_operation("empty");
    ctx->remove_all();
    ctx->commit_operation();
    ctx->flush_undo();
  }
  // Both kinds in numbers: the shapes are met.
  EXPECT_GT(written, 100u);
  EXPECT_GT(left_out, 100u);
}

TEST_F(store_restore_test, missing_file_and_unsupported_formats) {
  log_capture_t log;
  instance_set_t out;
  // The inner handler checks the text and throws again, so that the outer check still sees an
  // exception of the right type. The message gives the system's reason, while the log line names
  // the operation that failed.
  EXPECT_THROW(
      {
        try {
          restore_file(out, ctx->root, ctx.get(), path("none"), format_binary);
        } catch (const ox::exception_t& e) {
          EXPECT_EQ(e.what(), "cannot open file " + path("none") + ": No such file or directory");
          throw;
        }
      },
      ox::exception_t);
  EXPECT_EQ(log.lines, std::vector<std::string>{"open failed on " + path("none")});
  try {
    // The path still does not exist, yet the complaint is about the format: it is judged before
    // the file is opened.
    restore_file(out, ctx->root, ctx.get(), path("none"), format_flat_xml);
    ADD_FAILURE();
  } catch (const ox::exception_t& e) {
    EXPECT_STREQ(e.what(), "Restoration from XML not supported");
  }
  try {
    store_file(path("x"), out, ctx.get(), ctx->root, 7);
    ADD_FAILURE();
  } catch (const ox::exception_t& e) {
    EXPECT_STREQ(e.what(), "Unexpected case");
  }
}

// The top itself is not written. It takes the place of the root in the file, so the child's parent
// is stored as id 1 and reads back as the root given to the reader. The page called unrelated
// refers to nothing and is left out.
TEST_F(store_restore_test, store_dependents_writes_the_subtree_under_its_top) {
  class_t* page = make_page_class();
  ctx->begin_operation("build");
  instance_t* top = insert_new(page);
  instance_t* child = insert_new(page);
  instance_t* unrelated = insert_new(page);
  child->set("parent", value_t(top));
  child->set("name", value_t("child"));
  unrelated->set("name", value_t("unrelated"));
  ctx->commit_operation();
  store_dependents(top, path("doc"), format_binary);

  loaded_t l = load(path("doc"), ctx->root);
  adopt(l);
  ASSERT_EQ(l.instances.size(), 1u);
  EXPECT_EQ((*l.instances.begin())->get_string("name"), "child");
  EXPECT_EQ((*l.instances.begin())->get_instance("parent"), ctx->root);
}

TEST_F(store_restore_test, failed_store_keeps_the_previous_file) {
  class_t* all = make_all_class();
  write_file(path("doc"), "previous");
  {
    log_capture_t log;
    try {
      // The constructor already opens the file to be written, so a folder that does not exist is
      // reported here and not at the store.
      store_bin_t writer(ctx.get(), path("missing/doc"));
      ADD_FAILURE();
    } catch (const ox::exception_t& e) {
      EXPECT_STREQ(e.what(), "cannot create file");
    }
    EXPECT_EQ(log.lines, std::vector<std::string>{"fopen failed on " + path("missing/doc")});
  }

  // A file size limit makes the writes fail part way.
  std::vector<instance_t*> items;
  // Each text has over 100 characters and its number makes it distinct, so it cannot be shortened
  // to an index: over 200000 bytes in all against a limit of 4096.
  for (int n = 0; n < 2000; ++n) {
    items.push_back(make(all));
    items.back()->set("s", value_t(std::string(100, 'q') + std::to_string(n)));
  }
  // By default this signal ends the process when a write passes the limit. Ignored, it lets the
  // write fail with an error, which is the path under test.
  auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit old_limit;
  ::getrlimit(RLIMIT_FSIZE, &old_limit);
  // Only the soft limit is lowered. The hard one stays, so the old value can be put back without
  // privileges.
  rlimit limit = old_limit;
  limit.rlim_cur = 4096;
  ::setrlimit(RLIMIT_FSIZE, &limit);
  log_capture_t log;
  // The message is kept and compared later, because the limit holds for the whole process: it and
  // the signal handler are restored before anything is checked or reported.
  std::string message;
  try {
    store(path("doc"), items, ctx->root);
  } catch (const ox::exception_t& e) {
    message = e.what();
  }
  ::setrlimit(RLIMIT_FSIZE, &old_limit);
  std::signal(SIGXFSZ, old_handler);
  EXPECT_EQ(message, "file write failure");
  EXPECT_EQ(log.lines, std::vector<std::string>{"fwrite failed"});
  // The old content survives whole although the writer had already begun: the new bytes do not go
  // into the document itself before the store succeeds.
  EXPECT_EQ(read_file(path("doc")), "previous");
  EXPECT_EQ(file_count(), 1u) << "temporary file removed";
}

TEST_F(store_restore_test, instance_without_class_is_not_stored) {
  make_page_class();
  instance_t bare;
  write_file(path("doc"), "previous");
  {
    // Adding the instance is accepted; the refusal comes from store. The block ends before the
    // file is read, so the writer's destructor has run too and must not have touched the previous
    // document.
    store_bin_t writer(ctx.get(), path("doc"));
    writer.add_instance(&bare);
    EXPECT_THROW(writer.store(), ox::exception_t);
  }
  EXPECT_EQ(read_file(path("doc")), "previous");
}

}  // namespace
}  // namespace odb3_test
