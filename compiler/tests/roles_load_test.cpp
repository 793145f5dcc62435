#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "ox/pdd/roles_load.h"
#include "pdd_fixture.h"

namespace {

using namespace ox::pdd;

struct fake_unit_t {
    fake_unit_t(const std::string& role, info_ci_t& info, const code_generator_slot_t*) : role(role), info(&info) {}
    void members_process() { ++processed; }

    std::string role;
    info_ci_t* info;
    std::list<std::unique_ptr<info_ci_t>> members;
    int processed = 0;
};

class roles_test : public ::testing::Test {
protected:
    void load(const std::string& xml)
    {
        ASSERT_EQ(system.design_document->loadXML(_bstr_t(xml)), VARIANT_TRUE);
        system.design_root = system.design_document->GetdocumentElement();
        system.compile_report = std::make_unique<compile_report_t>(system.design_root);
        system.design_load();
    }

    std::vector<std::string> errors()
    {
        std::vector<std::string> out;
        IXMLDOMNodeListPtr nodes = system.design_root->selectNodes("compile_report/errors/error");
        for (LONG i = 0; i < nodes->Getlength(); ++i)
            out.push_back(std::string(nodes->Getitem(i)->Gettext()));
        return out;
    }

    com_scope_t com;
    vorn_system_ci_t system;
    role_map_T<fake_unit_t> roles;
};

TEST_F(roles_test, units_take_their_members_and_bad_roles_are_reported)
{
    std::ifstream in(pdd_test::data_path("report/roles_design.xml"));
    std::stringstream text;
    text << in.rdbuf();
    load(text.str());
    system.target_name = "NODE";
    roles_load(system, roles);

    ASSERT_EQ(roles.size(), 1u);
    const fake_unit_t& unit = *roles.at("it's");
    EXPECT_EQ(unit.info->ruid, "U1");
    EXPECT_EQ(unit.processed, 1);
    std::vector<std::string> members;
    for (const auto& m : unit.members)
        members.push_back(m->ruid);
    EXPECT_THAT(members, testing::ElementsAre("U1", "U2", "CPU"));

    // Message text, then the subject.
    EXPECT_THAT(errors(), testing::ElementsAre("NODE 'it's' has same Role name as another NODE - ignoring deviceorvonode_U2",
                                               "NODE Role name property is empty - ignoring devicevorn_U3",
                                               "Device assigned to non-existent NODE 'nowhere' - ignoring assignmentgain_2"));
    const device_t& stray = *system.devices.back()->device;
    EXPECT_EQ(stray.property_get("role").value, "");
    EXPECT_EQ(std::string(system.devices.back()->node->selectSingleNode("properties/property[@ruid='role']/@value")->Gettext()),
              "");
}

TEST_F(roles_test, devices_without_units_are_reported_once)
{
    load("<d><device_instances><device_instance ruid='1'><device_type_identifier><family value='vorn_dsp'/>"
         "<type value='t'/></device_type_identifier><ports/></device_instance></device_instances></d>");
    roles_load(system, roles);
    EXPECT_THAT(errors(), testing::ElementsAre("No VORN devices found, yet there are DSP devices present"));
}

TEST_F(roles_test, a_member_ruid_repeated_within_a_unit_ends_loading)
{
    const std::string member = "<device_instance ruid='M'><device_type_identifier><family value='vorn_cpu'/>"
                               "<type value='c'/></device_type_identifier><properties>"
                               "<property ruid='role' type='string' value='r' label=''/></properties></device_instance>";
    load("<d><device_instances><device_instance ruid='U'><device_type_identifier><family value='info'/>"
         "<type value='vorn'/></device_type_identifier><properties><property ruid='role' type='string' value='r' "
         "label=''/></properties></device_instance>" +
         member + member + "</device_instances></d>");
    EXPECT_THAT([&] { roles_load(system, roles); },
                testing::ThrowsMessage<ox::exception_t>("Duplicate device ruid found in design (c_M)"));
}

}  // namespace
