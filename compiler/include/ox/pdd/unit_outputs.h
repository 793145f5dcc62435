// Elements of a processor unit's output files that the per-unit output step fills: the ring
// information of "configuration.xml" and the control list of "oxcman_config.xml".
#pragma once

#include <string>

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

// Fills "oxcman_configuration" with a copy of every control of the unit's "vorn_dsp" devices,
// in document order, addressed by its control path, and for a control bound to a DSP symbol the
// access function that reads, meters or writes it. Throws for a device or control without
// "ruid", or a device without a usable "chip" property.
void oxcman_configuration_build(const std::string& unit_name, IXMLDOMElement* design_root,
                                IXMLDOMElement* configuration);

}  // namespace ox::pdd
