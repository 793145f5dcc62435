/*
 * Checks how a device type's object and cycle-script lists are loaded and picked, and how computed
 * costs are reused between devices. The list tests load small XML documents through info_of or
 * fill the lists by hand, then ask for the first item whose validator accepts the variables of an
 * algebra. The cache tests build property sets with the helper properties, insert a result under a
 * type name and a set of relevant property names, and look it up for other devices. Each failure
 * case compares the message caught by error_of, so the wording of those messages is part of what
 * is tested.
 */
#include <gtest/gtest.h>

#include "ox/exception.h"
#include "ox/pte/algo_info.h"
#include "ox/pte/cost_cache.h"
#include "strudel_fixture.h"

namespace {

using strudel_test::error_of;

// The type name is fixed to "mix", which is why the default file names expected below start with
// it. An exception from xml_load passes through to the caller, and the error table depends on
// that.
ox::pte::auxilliary_algo_info_t info_of(const std::string& implementation_children) {
  ox::lxml::document_t document;
  document.load_text("<imp><device_type_implementation>" + implementation_children +
                     "</device_type_implementation></imp>");
  ox::pte::auxilliary_algo_info_t info("mix");
  info.xml_load(document);
  return info;
}

TEST(algo_info, lists_and_their_defaults) {
  using list_t = ox::pte::auxilliary_algo_info_t::list_t;
  // Without any group, each list gets a single item with validator "1" and a name built from the
  // type name. The process variant carries a trailing underscore: "mix_.obj" beside "mix.obj".
  auto bare = info_of("");
  EXPECT_EQ(bare.crunch_objects, (list_t{{"1", "mix.obj"}}));
  EXPECT_EQ(bare.process_objects, (list_t{{"1", "mix_.obj"}}));
  EXPECT_EQ(bare.crunch_cycle_scripts, (list_t{{"1", "mix.cyc.js"}}));
  EXPECT_EQ(bare.process_cycle_scripts, (list_t{{"1", "mix_.cyc.js"}}));
  // An empty group counts as a missing one and keeps the defaults. An empty crunch or process
  // element inside a group is an error instead, as the table further down shows.
  auto empty_groups = info_of("<objects/><costs/>");
  EXPECT_EQ(empty_groups.process_objects, bare.process_objects);
  EXPECT_EQ(empty_groups.crunch_cycle_scripts, bare.crunch_cycle_scripts);

  // Items must keep their document order, since selection takes the first match. Filling only the
  // process list must leave the crunch list at its default.
  auto listed = info_of("<costs><process><item validator='channels &gt; 4' value='wide_.cyc.js'/>"
                        "<item validator='1' value='narrow_.cyc.js'/></process></costs>");
  EXPECT_EQ(listed.process_cycle_scripts, (list_t{{"channels > 4", "wide_.cyc.js"}, {"1", "narrow_.cyc.js"}}));
  EXPECT_EQ(listed.crunch_cycle_scripts, bare.crunch_cycle_scripts);

  struct case_t {
    const char* children;
    const char* error;
  };
  // The last row shows that a validator has no default: leaving it out fails the load instead of
  // making the item unconditional.
  const case_t cases[] = {
      {"<objects><crunch/></objects>", "auxilliary_algo_info_t::xml_load() -- empty crunch object file list"},
      {"<objects><process/></objects>", "auxilliary_algo_info_t::xml_load() -- empty process object file list"},
      {"<costs><crunch/></costs>", "auxilliary_algo_info_t::xml_load() -- empty cost script 'crunch' file list"},
      {"<costs><process/></costs>", "auxilliary_algo_info_t::xml_load() -- empty cost script 'process' file list"},
      {"<objects><crunch><item value='a.obj'/></crunch></objects>", "attribute validator not found in element item"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of([&] { info_of(c.children); }), c.error) << c.children;
  ox::lxml::document_t other;
  other.load_text("<imp><structures/></imp>");
  ox::pte::auxilliary_algo_info_t info("x");
  EXPECT_EQ(error_of([&] { info.xml_load(other); }), "element 'device_type_implementation' not found in document");
}

TEST(algo_info, the_first_item_whose_validator_is_exactly_one_wins) {
  struct case_t {
    const char* validator;
    bool selects;
  };
  // The expected results fit a number cut to an integer and compared with 1: 1.9 becomes 1 and
  // selects, while 0.5 becomes 0 and does not. A validator is thus no plain truth value, since 2
  // and -1 are refused, and the quoted '1' is a string that does not count as the number.
  const case_t cases[] = {{"1", true},        {"1.9", true},  {"channels == 8", true}, {"2", false},
                          {"-1", false},      {"0.5", false}, {"'1'", false},          {"channels < 8", false}};
  ox::alg::algebra_t algebra;
  algebra.variable_set_int("channels", 8);
  for (const auto& c : cases) {
    ox::pte::auxilliary_algo_info_t info("t");
    // The case under test stands first and an accepting item second, so a refused validator shows
    // up as "fallback.obj" and not as an error.
    info.crunch_objects = {{c.validator, "chosen.obj"}, {"1", "fallback.obj"}};
    EXPECT_EQ(info.crunch_object_get(algebra), c.selects ? "chosen.obj" : "fallback.obj") << c.validator;
  }

  ox::pte::auxilliary_algo_info_t none("t");
  // All four lists refuse their only item, so each getter has to fail under its own name.
  none.crunch_objects = none.process_objects = none.crunch_cycle_scripts = none.process_cycle_scripts = {{"0", "x"}};
  EXPECT_EQ(error_of([&] { none.crunch_object_get(algebra); }),
            "auxilliary_algo_info_t::crunch_object_get() -- no object file was valid");
  EXPECT_EQ(error_of([&] { none.process_object_get(algebra); }),
            "auxilliary_algo_info_t::process_object_get() -- no object file was valid");
  EXPECT_EQ(error_of([&] { none.crunch_cycle_script_get(algebra); }),
            "auxilliary_algo_info_t::crunch_cycle_script_get() -- no script file was valid");
  EXPECT_EQ(error_of([&] { none.process_cycle_script_get(algebra); }),
            "auxilliary_algo_info_t::process_cycle_script_get() -- no script file was valid");
  // An unknown variable in a validator must raise an error that names it, and must not pass for a
  // refusal. Only the name is searched for, which leaves the rest of the message free.
  none.crunch_objects = {{"missing_name", "x"}};
  EXPECT_NE(error_of([&] { none.crunch_object_get(algebra); }).find("missing_name"), std::string::npos);
}

// The triples are written name, type, value, but property_set takes the value before the type.
// Keep the swap in mind when adding cases.
ox::pdd::properties_t properties(std::initializer_list<std::array<const char*, 3>> list) {
  ox::pdd::properties_t set;
  for (const auto& [name, type, value] : list) set.property_set(name, value, type, "label");
  return set;
}

TEST(cost_cache, a_later_device_reuses_an_entry_when_its_relevant_properties_match) {
  ox::pte::cycle_cost_cache_t cache;
  ox::pte::cycles_t first;
  first.counters[ox::pte::cycles_t::proc_signal] = 100;
  // The first device has channels and gain; "mode" is relevant too but it lacks it.
  cache.insert("mix",
               properties({{"channels", "int", "4"}, {"gain", "float", "1"}, {"label", "string", "a"}}).range_get(),
               first, {"channels", "gain", "mode"});

  struct case_t {
    const char* what;
    std::string type;
    ox::pdd::properties_t device;
    bool hit;
  };
  // The key compares the texts of both type and value, so "1" and "1.0" differ although the
  // numbers are equal. Absence is part of the key too: the first device had no "mode", so a device
  // that has one must miss.
  const case_t cases[] = {
      {"same relevant values, others differ", "mix",
       properties({{"channels", "int", "4"}, {"gain", "float", "1"}, {"label", "string", "b"}}), true},
      {"a value differs", "mix", properties({{"channels", "int", "8"}, {"gain", "float", "1"}}), false},
      {"1 is not 1.0", "mix", properties({{"channels", "int", "4"}, {"gain", "float", "1.0"}}), false},
      {"a type text differs", "mix", properties({{"channels", "integer", "4"}, {"gain", "float", "1"}}), false},
      {"a key property is missing", "mix", properties({{"channels", "int", "4"}}), false},
      {"has a relevant property the first lacked", "mix",
       properties({{"channels", "int", "4"}, {"gain", "float", "1"}, {"mode", "int", "2"}}), false},
      {"another type", "gain", properties({{"channels", "int", "4"}, {"gain", "float", "1"}}), false},
  };
  for (const auto& c : cases) {
    const ox::pte::cycles_t* found = cache.find(c.type, c.device.range_get());
    EXPECT_EQ(found != nullptr, c.hit) << c.what;
    // The guard keeps a wrong miss from dereferencing null, so the remaining cases still run.
    if (found) {
      EXPECT_EQ(*found, first) << c.what;
    }
  }

  // The first matching entry stays; an empty relevant set matches every later device of its type.
  ox::pte::cycles_t second;
  // A different counter from the one set in first makes the two results unequal, so the lookups
  // below tell which entry answered.
  second.counters[ox::pte::cycles_t::proc_parameter] = 7;
  cache.insert("mix", properties({{"channels", "int", "4"}, {"gain", "float", "1"}}).range_get(), second,
               {"channels", "gain", "mode"});
  EXPECT_EQ(*cache.find("mix", properties({{"channels", "int", "4"}, {"gain", "float", "1"}}).range_get()), first);
  cache.insert("meter", properties({{"x", "int", "1"}}).range_get(), second, {});
  EXPECT_EQ(*cache.find("meter", properties({{"y", "int", "9"}}).range_get()), second);
  // The "meter" entry matched any properties, so a null result after this can only come from the
  // clearing.
  cache.clear();
  EXPECT_EQ(cache.find("meter", properties({}).range_get()), nullptr);
}

TEST(cost_cache, memory_entries_are_deep_copies) {
  ox::pte::instance_cost_cache_t cache;
  ox::pte::allocation_map_t allocations;
  allocations["data"].words = 12;
  cache.insert("gain", properties({}).range_get(), allocations, {});
  // Changing the caller's map after the insert must not reach the cache, which still has to answer
  // 12.
  allocations["data"].words = 99;
  EXPECT_EQ(cache.find("gain", properties({}).range_get())->at("data").words, 12);
}

}  // namespace
