// The control-server configuration of a unit: which controls it lists and the DSP access
// function of each.
#include <gtest/gtest.h>

#include "ox/pdd/unit_outputs.h"
#include "pdd_fixture.h"

namespace {

using pdd_test::design_fixture;

// Values are pasted in without escaping. The role stands in double quotes so that a unit name may
// hold an apostrophe; the other values stand in single quotes and may not. An empty chip leaves
// the whole property out, so a case that wants a blank chip has to pass a space.
std::string device(const std::string& ruid, const std::string& family, const std::string& role,
                   const std::string& chip, const std::string& controls) {
  std::string properties = "<property ruid='role' type='string' value=\"" + role + "\" label=''/>";
  if (!chip.empty()) properties += "<property ruid='chip' type='string' value='" + chip + "' label=''/>";
  return "<device_instance ruid='" + ruid + "'><device_type_identifier><family value='" + family +
         "'/><type value='gain'/></device_type_identifier><properties>" + properties +
         "</properties><controls>" + controls + "</controls></device_instance>";
}

class oxcman_config : public design_fixture {
 protected:
  // Loads a fresh design, fills a new configuration element from it and returns that element as
  // text, so several calls in one test do not add up.
  std::string build(const std::string& unit, const std::string& devices) {
    load_text("<design><vorn_system_design><device_instances>" + devices +
              "</device_instances></vorn_system_design></design>");
    IXMLDOMElementPtr configuration = doc->createElement("oxcman_configuration");
    ox::pdd::oxcman_configuration_build(unit, doc->GetdocumentElement(), configuration);
    // The element is created by the document but belongs nowhere in it, and the build must leave
    // it so; placing it is up to the caller.
    EXPECT_FALSE(configuration->GetparentNode());
    return std::string(configuration->Getxml());
  }
};

// Two devices are left out: D2 for its family and D3 for its unit. The chip letter becomes a
// number counted from 1 in either case, so B gives 2 and a small a gives 1.
TEST_F(oxcman_config, lists_the_units_controls_with_their_access_functions) {
  // One control for each branch. Mode meter and mode read give a function with a result, any other
  // mode a poke with an argument. The comparison is case-sensitive, so "Read" ends up as a poke.
  // Without a dsp_symbol the control is listed but gets no function.
  const std::string controls =
      "<control ruid='level' label='Level' mode='meter' dsp_symbol='_lvl' min='0'><help>first</help>"
      "<range lo='0'/><help>second</help></control>"
      "<control ruid='gain' dsp_symbol='_g' label='Gain'/>"
      "<control ruid='peek' mode='read' dsp_symbol='_p'/>"
      "<control ruid='upper' mode='Read' dsp_symbol='_u'/>"
      "<control ruid='plain' mode='read' label='no symbol'/>";
  // In the copies, label and dsp_symbol are gone, the ruid has become a full path, and of the two
  // help elements only the second is left. Each function directly follows its control.
  EXPECT_EQ(
      build("n1", device("D1", "vorn_dsp", "n1", "B", controls) +
                      device("D2", "vorn_dsp_virtual", "n1", "A", "<control ruid='c'/>") +
                      device("D3", "vorn_dsp", "n2", "A", "<control ruid='c'/>") +
                      device("D4", "vorn_dsp", "n1", "a", "<control ruid='c' dsp_symbol='_c'/>")),
      "<oxcman_configuration vorn_ruid=\"n1\">"
      "<control ruid=\"//devices/D1/controls/level\" mode=\"meter\" min=\"0\"><range lo=\"0\"/>"
      "<help>second</help></control>"
      "<function dsp=\"2\" symbol=\"_lvl\" name=\"vorn_dsp_meter\"><result "
      "name=\"//devices/D1/controls/level\"/>"
      "</function>"
      "<control ruid=\"//devices/D1/controls/gain\"/>"
      "<function dsp=\"2\" symbol=\"_g\" name=\"vorn_dsp_poke\"><argument "
      "name=\"//devices/D1/controls/gain\"/>"
      "</function>"
      "<control ruid=\"//devices/D1/controls/peek\" mode=\"read\"/>"
      "<function dsp=\"2\" symbol=\"_p\" name=\"vorn_dsp_peek\"><result name=\"//devices/D1/controls/peek\"/>"
      "</function>"
      "<control ruid=\"//devices/D1/controls/upper\" mode=\"Read\"/>"
      "<function dsp=\"2\" symbol=\"_u\" name=\"vorn_dsp_poke\"><argument "
      "name=\"//devices/D1/controls/upper\"/>"
      "</function>"
      "<control ruid=\"//devices/D1/controls/plain\" mode=\"read\"/>"
      "<control ruid=\"//devices/D4/controls/c\"/>"
      "<function dsp=\"1\" symbol=\"_c\" name=\"vorn_dsp_poke\"><argument name=\"//devices/D4/controls/c\"/>"
      "</function>"
      "</oxcman_configuration>");
  // The design keeps its controls as they were.
  EXPECT_EQ(xml_of("//device_instance[@ruid='D1']/controls/control[@ruid='gain']"),
            "<control ruid=\"gain\" dsp_symbol=\"_g\" label=\"Gain\"/>");
}

// The unit name must reach the selection as one string. The apostrophe in o'neil must neither
// break the expression nor cut the name short, which would select D2 with its role "o".
TEST_F(oxcman_config, unit_names_are_quoted_into_the_selection) {
  EXPECT_EQ(build("n1", ""), "<oxcman_configuration vorn_ruid=\"n1\"/>");
  EXPECT_EQ(
      build("o'neil", device("D1", "vorn_dsp", "o'neil", "C", "<control ruid='c' dsp_symbol='s'/>") +
                          device("D2", "vorn_dsp", "o", "A", "<control ruid='c'/>")),
      "<oxcman_configuration vorn_ruid=\"o'neil\"><control ruid=\"//devices/D1/controls/c\"/>"
      "<function dsp=\"3\" symbol=\"s\" name=\"vorn_dsp_poke\"><argument name=\"//devices/D1/controls/c\"/>"
      "</function></oxcman_configuration>");
  // Pasted in unquoted, this name would turn the condition into one that holds for every device,
  // and D1 of n1 would be listed. Taken as a name it matches none, so the element stays empty.
  EXPECT_EQ(build("x' or '1'='1", device("D1", "vorn_dsp", "n1", "A", "<control ruid='c'/>")),
            "<oxcman_configuration vorn_ruid=\"x' or '1'='1\"/>");
}

// The chip cases carry no controls at all, so a device's chip is checked even when there is
// nothing to list for it. The last case is written out by hand because device() gives every
// property a value.
TEST_F(oxcman_config, malformed_devices_and_controls_are_named) {
  const struct {
    const char* what;
    std::string devices;
    const char* text;
  } cases[] = {
      {"no chip property", device("D1", "vorn_dsp", "n1", "", ""),
       "oxcman configuration: device D1 has no chip property"},
      {"a chip that is no letter", device("D1", "vorn_dsp", "n1", "1", ""),
       "oxcman configuration: device D1 has a bad chip '1'"},
      {"an empty chip", device("D1", "vorn_dsp", "n1", " ", ""),
       "oxcman configuration: device D1 has a bad chip ' '"},
      {"a control without ruid", device("D1", "vorn_dsp", "n1", "A", "<control/>"),
       "attribute 'ruid' not found in element 'control'"},
      {"a chip without value",
       "<device_instance ruid='D1'><device_type_identifier><family "
       "value='vorn_dsp'/></device_type_identifier>"
       "<properties><property ruid='role' value='n1'/><property ruid='chip'/></properties></device_instance>",
       "attribute 'value' not found in element 'property'"},
  };
  // The whole message is compared; the label only tells the cases apart when one fails.
  for (const auto& c : cases) EXPECT_EQ(message_of([&] { build("n1", c.devices); }), c.text) << c.what;
}

}  // namespace
