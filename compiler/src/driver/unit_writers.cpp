// Seams for the unit's configuration and net map writers until the placement's writers land:
// the elements stay as the driver made them, and the net map is an empty "net_map".
#include "driver_internal.h"
#include "ox/pdd/processor_unit.h"

namespace ox::pdd {

void unit_configuration_write(vorn_ci_t&, IXMLDOMElement*, specifications_t*, code_generator_if&, const std::string&,
                              bool, bool) {}

void unit_net_map_write(vorn_ci_t&, IXMLDOMElement* root) {
  IXMLDOMDocumentPtr document = root->GetownerDocument();
  root->appendChild(document->createElement(_bstr_t("net_map")));
}

}  // namespace ox::pdd
