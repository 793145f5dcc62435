/*
 * Checks how roles_load turns the device records of a loaded design into units keyed by role, with
 * their members, chips and derived properties. Designs come from a data file or are put together
 * as XML text, and the fixture's load must run before roles_load. Recoverable mistakes are read
 * back from the compile report, which lives in the design document itself, while fatal ones arrive
 * as exceptions. The later tests cover role order, the generator objects tied to a unit's life,
 * and the dependencies between units.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "ox/pdd/system.h"
#include "pdd_fixture.h"
#include "support/recording_code_generator.h"
#include "plat/testkit_files.h"

namespace {

using namespace ox::pdd;

// An empty type leaves the property out altogether instead of writing an empty value. The role
// goes into a single-quoted attribute unescaped, so a role with an apostrophe cannot be built
// here; the test that needs one reads its design from a file.
std::string unit_element(const std::string& ruid, const std::string& role, const std::string& type = "6N") {
  std::string properties = "<property ruid='role' type='string' value='" + role + "' label=''/>";
  if (!type.empty()) properties += "<property ruid='type' type='string' value='" + type + "' label=''/>";
  return "<device_instance ruid='" + ruid +
         "'><device_type_identifier><family value='info'/>"
         "<type value='vorn'/></device_type_identifier><properties>" +
         properties + "</properties></device_instance>";
}

std::string design(const std::string& instances) {
  return "<d><device_instances>" + instances + "</device_instances></d>";
}

class roles_test : public ::testing::Test {
 protected:
  // The order matters: the root comes from the parsed document, the report is built on that root,
  // and only then are the devices loaded. A failed ASSERT leaves only this function, so the test
  // itself runs on.
  void load(vorn_system_ci_t& target, const std::string& xml) {
    ASSERT_EQ(target.design_document->loadXML(_bstr_t(xml)), VARIANT_TRUE);
    target.design_root = target.design_document->GetdocumentElement();
    target.compile_report = std::make_unique<compile_report_t>(target.design_root);
    target.design_load();
  }
  void load(const std::string& xml) { load(system, xml); }

  // The text of an error node is its message and its subject run together without a space, so
  // "ignoring device" about vorn_U3 reads "ignoring devicevorn_U3". The system is a parameter
  // because some tests load their own.
  static std::vector<std::string> errors(vorn_system_ci_t& target) {
    std::vector<std::string> out;
    IXMLDOMNodeListPtr nodes = target.design_root->selectNodes("compile_report/errors/error");
    for (LONG i = 0; i < nodes->Getlength(); ++i) out.push_back(std::string(nodes->Getitem(i)->Gettext()));
    return out;
  }
  std::vector<std::string> errors() { return errors(system); }

  // Declared before the system, so it is destroyed after it and still in force while the system
  // lets go of its document.
  com_scope_t com;
  vorn_system_ci_t system;
};

TEST_F(roles_test, units_take_their_members_and_bad_roles_are_reported) {
  load(plat::testkit::read_file(pdd_test::data_path("report/roles_design.xml")));
  // Set before roles_load because the messages use this name for the kind of unit: NODE in the
  // errors below, where other tests see VORN.
  system.target_name = "NODE";
  system.roles_load();

  ASSERT_EQ(system.roles_get().size(), 1u);
  const vorn_ci_t& unit = *system.role_find("it's");
  EXPECT_EQ(unit.record->ruid, "U1");
  EXPECT_EQ(unit.unit->owner, &unit);
  std::vector<std::string> members;
  for (const auto& m : unit.members) members.push_back(m->ruid);
  // U2 is a unit device whose role was already taken. It makes no second unit, but it still joins
  // the first one as a member, although the message says it is ignored.
  EXPECT_THAT(members, testing::ElementsAre("U1", "U2", "CPU", "Q1", "Q2"));

  // The unit starts from its design record's properties and adds what it derives.
  EXPECT_EQ(unit.value_get("role"), "it's");
  EXPECT_EQ(unit.property_get("type").label, "Node type");
  const property_t& count = unit.property_get("dsp_count");
  EXPECT_EQ(count.value + "|" + count.type + "|" + count.label, "3|int|DSP count");
  // The later card's values win; the first card's type and label stay. A card of another
  // role is no member.
  const property_t& rate = unit.property_get("tv_sample_rate");
  EXPECT_EQ(rate.value + "|" + rate.type + "|" + rate.label, "96000|frequency|Card rate");
  EXPECT_EQ(unit.value_get("tv_latency"), "3");

  // Message text, then the subject.
  EXPECT_THAT(errors(), testing::ElementsAre(
                            "NODE 'it's' has same Role name as another NODE - ignoring deviceorvonode_U2",
                            "NODE Role name property is empty - ignoring devicevorn_U3",
                            "Device assigned to non-existent NODE 'nowhere' - ignoring assignmentgain_2"));
  // The assignment to a role without a unit is wiped in both places, the loaded property and the
  // design document, so the two stay in step.
  const device_t& stray = *system.devices.back()->device;
  EXPECT_EQ(stray.property_get("role").value, "");
  EXPECT_EQ(std::string(system.devices.back()
                            ->node->selectSingleNode("properties/property[@ruid='role']/@value")
                            ->Gettext()),
            "");
}

TEST_F(roles_test, the_node_type_gives_the_chips) {
  // An unknown or absent type is reported and falls back to six chips, so loading goes on. The
  // match is exact: "2n" is as unknown as "5N".
  const struct {
    const char* type;  // empty: no "type" property
    std::int32_t chips;
    bool bogus;
  } rows[] = {{"6N", 6, false}, {"4N", 4, false}, {"3N", 3, false}, {"2N", 2, false},
              {"", 6, true},    {"5N", 6, true},  {"2n", 6, true}};
  for (const auto& row : rows) {
    vorn_system_ci_t unit_system;
    load(unit_system, design(unit_element("U", "main", row.type)));
    unit_system.roles_load();
    const vorn_ci_t& unit = *unit_system.role_find("main");
    SCOPED_TRACE(row.type);
    EXPECT_EQ(unit.dsp_count_get(), row.chips);
    EXPECT_EQ(unit.value_get("dsp_count"), std::to_string(row.chips));
    // The two literals join into one string, message and subject, just as the report gives them.
    EXPECT_EQ(errors(unit_system), row.bogus ? std::vector<std::string>{"VORN type property is bogus"
                                                                        "vorn_U"}
                                             : std::vector<std::string>{});

    ASSERT_EQ(unit.unit->dsps_get().size(), static_cast<std::size_t>(row.chips));
    ASSERT_EQ(unit.dsp_cis.size(), static_cast<std::size_t>(row.chips));
    for (std::int32_t i = 0; i < row.chips; ++i) {
      const dsp_t& chip = *unit.unit->dsps_get()[i];
      // The lists count from 0 but the chip's own index counts from 1: the entry at position 1 has
      // index 2 and letter B. The design-side chip objects run in parallel, one for each chip at
      // the same position.
      EXPECT_EQ(chip.index, i + 1);
      EXPECT_EQ(chip.letter, std::string(1, static_cast<char>('A' + i)));
      EXPECT_EQ(chip.unit, unit.unit.get());
      EXPECT_EQ(chip.dsp_ci_get(), unit.dsp_cis[i].get());
    }
  }
}

TEST_F(roles_test, unit_and_chip_paths_carry_the_target_name) {
  system.target_name = "OrvoNode";
  load(design(unit_element("U", "main", "2N")));
  system.roles_load();
  const vorn_ci_t& unit = *system.role_find("main");
  // The first part is the target name with an "s" added, then the role; a chip adds "chips" and
  // its letter.
  EXPECT_EQ(unit.path_get(), "OrvoNodes/main");
  EXPECT_EQ(unit.dsp_cis[1]->path_get(), "OrvoNodes/main/chips/B");
}

TEST_F(roles_test, roles_sort_by_byte_value_and_unknown_roles_find_nothing) {
  // Byte order puts the capital U before every small u, "unit10" before "unit2" because '1' is
  // less than '2', and the two bytes of the accented letter after the digits. Sorting by locale or
  // by signed characters would give another order.
  load(design(unit_element("1", "unit2") + unit_element("2", "unit10") + unit_element("3", "Unit3") +
              unit_element("4", "unit\xc3\xa9")));
  system.roles_load();
  std::vector<std::string> order;
  for (const auto& [role, unit] : system.roles_get()) {
    EXPECT_EQ(unit->name_get(), role);
    order.push_back(role);
  }
  EXPECT_THAT(order, testing::ElementsAre("Unit3", "unit10", "unit2", "unit\xc3\xa9"));
  EXPECT_EQ(system.role_find("unit2"), system.roles_get().at("unit2").get());
  // The lookup is case-sensitive, and an unknown or empty role gives null instead of an exception.
  EXPECT_EQ(system.role_find("UNIT2"), nullptr);
  EXPECT_EQ(system.role_find(""), nullptr);
}

TEST_F(roles_test, the_code_generator_keeps_an_object_per_unit_while_the_unit_lives) {
  auto record = std::make_shared<pdd_test::code_generator_record_t>();
  const auto& log = record->calls;
  {
    vorn_system_ci_t owner;
    load(owner, design(unit_element("1", "b") + unit_element("2", "a")));
    owner.code_generator = std::make_unique<pdd_test::recording_code_generator_t>(record);
    owner.roles_load();
    // Objects are created in design order, b then a, whereas the units are dropped in role order,
    // a then b.
    EXPECT_THAT(log, testing::ElementsAre("vorn_ti_create b", "vorn_ti_create a"));
  }
  // Units go before the generator that drops their objects.
  EXPECT_THAT(log, testing::ElementsAre("vorn_ti_create b", "vorn_ti_create a", "vorn_ti_destroy a",
                                        "vorn_ti_destroy b"));

  // The log is a reference to this list, so it is emptied as well.
  record->calls.clear();
  {
    vorn_system_ci_t owner;
    load(owner, design(unit_element("1", "early")));
    owner.roles_load();
    // Set only after the units exist, so no create call can be logged for them.
    owner.code_generator = std::make_unique<pdd_test::recording_code_generator_t>(record);
  }
  // Made before the generator existed: it never had an object, and it is dropped anyway,
  // which the generator accepts.
  EXPECT_THAT(log, testing::ElementsAre("vorn_ti_destroy early"));
}

TEST_F(roles_test, dependencies_keep_one_entry_per_unit_in_role_order) {
  load(design(unit_element("1", "c") + unit_element("2", "a") + unit_element("3", "b")));
  system.roles_load();
  vorn_ci_t& a = *system.role_find("a");
  vorn_ci_t& b = *system.role_find("b");
  vorn_ci_t& c = *system.role_find("c");
  // Both b and a are added out of role order, and b twice. The klor list still reads a, b, and the
  // health entry for a is kept in a list of its own.
  c.dependency_add(&b, dependency_klor);
  c.dependency_add(&a, dependency_klor);
  c.dependency_add(&b, dependency_klor);
  c.dependency_add(&a, dependency_health);
  std::vector<std::string> klor;
  for (const vorn_ci_t* unit : c.dependencies_get(dependency_klor)) klor.push_back(unit->name_get());
  EXPECT_THAT(klor, testing::ElementsAre("a", "b"));
  EXPECT_EQ(c.dependencies_get(dependency_health).size(), 1u);
  EXPECT_TRUE(c.dependencies_get(dependency_comms).empty());
  // One value below the policies and one above; adding and reading both check the range.
  for (const std::int32_t bad : {-1, 3}) {
    EXPECT_THAT([&] { c.dependency_add(&a, bad); },
                testing::ThrowsMessage<ox::exception_t>("bad fault policy enumeration"));
    EXPECT_THAT([&] { c.dependencies_get(bad); },
                testing::ThrowsMessage<ox::exception_t>("bad fault policy enumeration"));
  }
}

TEST_F(roles_test, devices_without_units_are_reported_once) {
  load(
      "<d><device_instances><device_instance ruid='1'><device_type_identifier><family value='vorn_dsp'/>"
      "<type value='t'/></device_type_identifier><ports/></device_instance></device_instances></d>");
  system.roles_load();
  EXPECT_TRUE(system.roles_get().empty());
  // The lone DSP device is not blamed by name: the message is about the whole design, so no
  // subject follows it.
  EXPECT_THAT(errors(), testing::ElementsAre("No VORN devices found, yet there are DSP devices present"));
}

// Unlike a repeated role, which is reported and passed over, a repeated ruid among one unit's
// members throws. The message names the device by type and ruid, c_M.
TEST_F(roles_test, a_member_ruid_repeated_within_a_unit_ends_loading) {
  const std::string member =
      "<device_instance ruid='M'><device_type_identifier><family value='vorn_cpu'/>"
      "<type value='c'/></device_type_identifier><properties>"
      "<property ruid='role' type='string' value='r' label=''/></properties></device_instance>";
  load(design(unit_element("U", "r") + member + member));
  EXPECT_THAT([&] { system.roles_load(); },
              testing::ThrowsMessage<ox::exception_t>("Duplicate device ruid found in design (c_M)"));
}

}  // namespace
