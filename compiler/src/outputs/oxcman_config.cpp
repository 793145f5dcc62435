// The "oxcman_configuration" element: the controls of a unit that the control server may operate.
#include <cctype>

#include "ox/exception.h"
#include "ox/msxml.h"
#include "ox/pdd/element_ops.h"
#include "ox/pdd/unit_outputs.h"
#include "ox/text.h"

namespace ox::pdd {

namespace {

// The chip number of a device: 1 for chip "A" or "a", 2 for "B", ...
std::string chip_number(IXMLDOMElement* device, const std::string& device_ruid) {
  // The path is relative, so only the device's own properties are searched. A device without a
  // chip throws, since its number goes into the dsp attribute of each function element.
  IXMLDOMElementPtr chip = device->selectSingleNode("properties/property[@ruid='chip']");
  if (!chip) throw exception_t("oxcman configuration: device %s has no chip property", device_ruid.c_str());
  const std::string letter = msxml::attribute_text(chip, "value");
  // An empty value becomes 0, which isalpha rejects. The cast matters because isalpha is undefined
  // for a negative char.
  const unsigned char first = letter.empty() ? 0 : static_cast<unsigned char>(letter[0]);
  // The 0x7F bound keeps out bytes that a locale may class as letters but that have no place in
  // the a to z arithmetic below.
  if (!std::isalpha(first) || first > 0x7F)
    throw exception_t("oxcman configuration: device %s has a bad chip '%s'", device_ruid.c_str(),
                      letter.c_str());
  // Only the first letter counts: "C" gives 'c' - 'a' + 1 = 3.
  return std::to_string(std::tolower(first) - 'a' + 1);
}

// The DSP access function of a control by its mode, and the child naming its value.
void access_function(const std::string& mode, const char*& name, const char*& child) {
  if (mode == "read") {
    name = "vorn_dsp_peek";
    child = "result";
  } else if (mode == "meter") {
    name = "vorn_dsp_meter";
    child = "result";
  } else {
    // Every mode but "read" and "meter" lands here, including the "read_write" that the caller
    // supplies when the attribute is absent.
    name = "vorn_dsp_poke";
    child = "argument";
  }
}

IXMLDOMElementPtr element_new(IXMLDOMNode* anchor, const char* name) {
  // A node is created through the document that owns the anchor. It is not attached to anything
  // yet, so the caller must append it.
  IXMLDOMDocumentPtr document = anchor->GetownerDocument();
  if (!document) _com_issue_error(E_POINTER);
  return document->createElement(name);
}

}  // namespace

elements_by_role_t unit_dsp_devices(IXMLDOMElement* design_root) {
  if (!design_root) _com_issue_error(E_POINTER);
  return elements_by_role(design_root,
                          "//device_instances/device_instance[device_type_identifier/family[@value='vorn_dsp']]");
}

void oxcman_configuration_build(const std::string& unit_name, IXMLDOMElement* design_root,
                                IXMLDOMElement* configuration) {
  // Narrows the design's DSP devices to those of this unit, then hands them to the overload below.
  oxcman_configuration_build(unit_name, elements_of_role(unit_dsp_devices(design_root), unit_name), configuration);
}

void oxcman_configuration_build(const std::string& unit_name, const std::vector<IXMLDOMElementPtr>& devices,
                                IXMLDOMElement* configuration) {
  if (!configuration) _com_issue_error(E_POINTER);
  configuration->setAttribute("vorn_ruid", _variant_t(unit_name.c_str()));
  for (const IXMLDOMElementPtr& device : devices) {
    const std::string device_ruid = msxml::attribute_text(device, "ruid");
    const std::string dsp = chip_number(device, device_ruid);

    IXMLDOMNodeListPtr controls = device->selectNodes("controls/control");
    for (LONG c = 0; c < controls->Getlength(); ++c) {
      IXMLDOMElementPtr control = controls->Getitem(c);
      const std::string path = format("//devices/%s/controls/%s", device_ruid.c_str(),
                                      msxml::attribute_text(control, "ruid").c_str());

      // The deep clone keeps the design tree unchanged, so dsp_symbol can be removed from the copy
      // here and still be read from the original control below.
      IXMLDOMElementPtr copy = control->cloneNode(VARIANT_TRUE);
      copy->setAttribute("ruid", _variant_t(path.c_str()));
      // The path "help" matches direct children only, which is what removeChild requires.
      if (IXMLDOMNodePtr help = copy->selectSingleNode("help")) copy->removeChild(help);
      copy->removeAttribute("label");
      copy->removeAttribute("dsp_symbol");
      configuration->appendChild(copy);

      // A control without a symbol stays listed in the configuration but gets no access function.
      if (!msxml::has_attribute(control, "dsp_symbol")) continue;
      const char* name = nullptr;
      const char* child = nullptr;
      access_function(msxml::attribute_string(control, "mode", "read_write"), name, child);
      IXMLDOMElementPtr function = element_new(configuration, "function");
      function->setAttribute("dsp", _variant_t(dsp.c_str()));
      function->setAttribute("symbol", _variant_t(msxml::attribute_text(control, "dsp_symbol").c_str()));
      function->setAttribute("name", _variant_t(name));
      IXMLDOMElementPtr value = element_new(configuration, child);
      function->appendChild(value);
      // The same path as the copied control's ruid, which ties the function's result or argument
      // to that control.
      value->setAttribute("name", _variant_t(path.c_str()));
      configuration->appendChild(function);
    }
  }
}

}  // namespace ox::pdd
