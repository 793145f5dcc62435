/*
 * Builds a chip's path from its unit's owner, for example "<owner path>/chips/a" for letter "a".
 */
#include "ox/pdd/dsp_path.h"

#include "ox/pdd/processor_unit.h"
#include "ox/pdd/verify.h"

namespace ox::pdd {

std::string dsp_path_get(const dsp_t& dsp) {
  verify(dsp.unit && dsp.unit->owner, "DSP chip belongs to no unit");
  return dsp.unit->owner->path_get() + "/chips/" + dsp.letter;
}

}  // namespace ox::pdd
