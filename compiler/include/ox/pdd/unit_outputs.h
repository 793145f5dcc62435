// Elements of a processor unit's output files that the per-unit output step fills: the ring
// information of "configuration.xml" and the control list of "oxcman_config.xml".
#pragma once

#include <string>
#include <vector>

#include "ox/pdd/element_ops.h"
#include "plat/msxml.h"

namespace ox::pdd {

class code_generator_if;
struct mlor_bundle_t;

// Fills "ring_info" from the unit's MLOR bundle: one "bundle" per transmitting unit and DSP, in
// unit-name order, listing its transmitters and a "blink" per receiver entry (by receiving unit
// name, then DSP). With annotate, every element also gets the code generator's TCB symbols;
// a device without them throws. Transmitters must sit on DSP A or B and receivers on A to F.
void ring_info_annotate(const mlor_bundle_t& bundle, code_generator_if* code_generator, bool annotate,
                        IXMLDOMElement* ring_info);

// The "vorn_dsp" devices of the design by unit (role), each unit's in document order.
elements_by_role_t unit_dsp_devices(IXMLDOMElement* design_root);

// Fills "oxcman_configuration" with a copy of every control of the unit's "vorn_dsp" devices,
// in document order, addressed by its control path, and for a control bound to a DSP symbol the
// access function that reads, meters or writes it. Throws for a device or control without
// "ruid", or a device without a usable "chip" property. The second form takes the unit's devices
// as unit_dsp_devices lists them.
void oxcman_configuration_build(const std::string& unit_name, IXMLDOMElement* design_root,
                                IXMLDOMElement* configuration);
void oxcman_configuration_build(const std::string& unit_name, const std::vector<MSXML2::IXMLDOMElementPtr>& devices,
                                IXMLDOMElement* configuration);

}  // namespace ox::pdd
